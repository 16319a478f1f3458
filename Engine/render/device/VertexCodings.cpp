/*
 * Turns floats into the small integer codes of vertex streams and back. DequantizeExact and
 * QuantizeUp share MaxCode and the same single-precision formula, so a change to one's arithmetic
 * must be made in the other. Normals and weights go through CompressFloat and DecompressFloat
 * instead, with the last component derived from the others. The functions keep no state, so calls
 * can come in any order.
 */
#include "render/device/VertexCodings.h"

#include <cmath>

#include "core/math/CheckedConversion.h"
#include "core/math/MathUtil.h"

namespace {
uint64_t MaxCode(uint32_t bits) { return bits >= 32 ? 0xFFFFFFFFull : (1ull << bits) - 1; }
} // namespace

float DequantizeExact(uint32_t code, uint32_t bits, float low, float high)
{
    const uint64_t m = MaxCode(bits);
    // The end codes are answered before the formula, whose rounding could miss the bounds
    // slightly.
    if (code == m)
        return high;
    if (code == 0)
        return low;
    float value = low + (high - low) * (float)code / (float)m;
    // The bounds may come in descending order, so they are sorted before the clamp.
    const float lo = low < high ? low : high;
    const float hi = low < high ? high : low;
    if (value < lo)
        value = lo;
    if (value > hi)
        value = hi;
    return value;
}

uint32_t QuantizeUp(float value, uint32_t bits, float low, float high)
{
    const uint64_t m = MaxCode(bits);
    // Equal bounds: the climb starts at 0 and every code decodes to low, so it stops at once or
    // runs to m; answered without the climb (up to 2^32 steps).
    if (high == low)
        return low < value ? (uint32_t)m : 0;
    // With 2 bits over [0, 1], value 0.5 starts at trunc(1.5) = 1; code 1 decodes to 0.333, too
    // low, so the climb ends at 2 (0.667).
    const double start = std::trunc((double)((value - low) / (high - low) * (float)m));
    // The negated test also sends NaN to 0, and the cast only sees values below m.
    uint64_t i = !(start > 0.0) ? 0 : (start >= (double)m ? m : (uint64_t)start);
    while (i < m && low + (high - low) * (float)i / (float)m < value)
        ++i;
    return (uint32_t)i;
}

uint16_t ToFixed16(float value, int fractionBits)
{
    if (fractionBits == 10)
        return (uint16_t)CheckedToInt32(value * 1024.0f);
    if (fractionBits == 11)
        return (uint16_t)CheckedToInt32(value * 2048.0f);
    return 0;
}

Vector3 UnpackNormal15(uint32_t code)
{
    const float x = DecompressFloat(code & 0x7F, 7, -1.0f, 1.0f);
    const float y = DecompressFloat((code >> 7) & 0x7F, 7, -1.0f, 1.0f);
    // Rounded x and y can lie outside the unit circle; a negative rest would make the root NaN.
    const float rest = 1.0f - x * x - y * y;
    float z = std::sqrt(rest > 0.0f ? rest : 0.0f);
    if (code & 0x4000)
        z = -z;
    return Vector3(x, y, z);
}

uint16_t PackWeights16(const Vector3& weights)
{
    // Negative weights count as 0 in the sum; (2, 1, 1) gives the pair 0.5 and 0.25.
    const float a = weights.x > 0.0f ? weights.x : 0.0f;
    const float b = weights.y > 0.0f ? weights.y : 0.0f;
    const float c = weights.z > 0.0f ? weights.z : 0.0f;
    const float sum = a + b + c;
    float first = 1.0f, second = 0.0f;
    if (!(sum < 0.000001f)) {
        first = a / sum;
        second = b / sum;
    }
    return (uint16_t)(CompressFloat(first, 8, 0.0f, 1.0f) | (CompressFloat(second, 8, 0.0f, 1.0f) << 8));
}

Vector3 UnpackWeights16(uint32_t code)
{
    const float a = DecompressFloat(code & 0xFF, 8, 0.0f, 1.0f);
    const float b = DecompressFloat((code >> 8) & 0xFF, 8, 0.0f, 1.0f);
    return Vector3(a, b, 1.0f - a - b);
}

int64_t CompressedPositionsSize(int64_t count) { return 4 * count + 6144; }
