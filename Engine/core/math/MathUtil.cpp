/*
 * Maps floats to and from unsigned codes of a chosen bit width, and normals to and from a pair of
 * angles. Both float routines order their bounds first and build the same mask, so a code must be
 * read with the width and bounds it was written with. Encoding truncates, so a round trip can lose
 * up to about one step.
 */
#include "core/math/MathUtil.h"

#include <cmath>
#include <cstdint>

#include "core/console/ConsoleBase.h"

float DecompressFloat(uint32_t code, int bits, float a, float b)
{
    float lo = a < b ? a : b;
    float hi = a < b ? b : a;
    if (bits <= 0)
        return lo;
    uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    float value = lo + (hi - lo) * (float)(code & mask) / (float)mask;
    if (value < lo)
        value = lo;
    if (value > hi)
        value = hi;
    return value;
}

uint32_t CompressFloat(float value, int bits, float a, float b)
{
    if (!std::isfinite(value) || bits <= 0)
        return 0;
    const float lo = a < b ? a : b;
    const float hi = a < b ? b : a;
    if (lo == hi)
        return 0;
    if (value < lo)
        value = lo;
    if (value > hi)
        value = hi;
    const uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1u;
    const double code = std::trunc((double)(float)((float)mask * (value - lo) / (hi - lo)));
    // At 32 bits (float)mask rounds up to 2^32, so the test against mask must come before the
    // cast, which would overflow.
    return code <= 0.0 ? 0u : (code >= (double)mask ? mask : (uint32_t)code);
}

Vector2 NormalToSpherical(const Vector3& n)
{
    static int sInvalidNormalLines = 0;
    if (std::isnan(n.x) || std::isnan(n.y) || std::isnan(n.z)) {
        if (sInvalidNormalLines < 50) {
            ++sInvalidNormalLines;
            ConsoleOut(kConsoleLevelMessage) << "NormalToSpherical - given invalid normal\n";
        }
        return Vector2(0.0f, 0.0f);
    }
    // atan2 of two zeros can return pi, depending on their signs.
    float theta = (n.x == 0.0f && n.y == 0.0f) ? 0.0f : std::atan2(n.y, n.x);
    float phi;
    // acos returns NaN outside -1 to 1, which rounding can reach.
    if (n.z >= 1.0f)
        phi = 0.0f;
    else if (n.z <= -1.0f)
        phi = kPi;
    else
        phi = std::acos(n.z);
    return Vector2(theta, phi);
}

Vector3 SphericalToNormal(float theta, float phi)
{
    float sinPhi = std::sin(phi);
    return Vector3(std::cos(theta) * sinPhi, std::sin(theta) * sinPhi, std::cos(phi));
}
