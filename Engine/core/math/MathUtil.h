#pragma once
// Small math helpers: angle constants, the quantised-float decoder of vertex streams and
// compressed keys, and the spherical form of normals.
#include <cstdint>

#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

inline constexpr float kPi = 3.14159265358979f;
inline constexpr float kHalfPi = 1.57079632679490f;
inline constexpr float kRadToDeg = 57.29578f;
inline constexpr float kDegToRad = 0.017453292f;

// The first value when the second is smaller than it, else the second (so a tie, or a value that
// is not a number, gives the second).
inline float MaxFloat(const float& a, const float& b) { return b < a ? a : b; }

// lo + (hi - lo) * (code & m) / m with m = 2^bits - 1 and lo, hi the ordered bounds, clamped to
// [lo, hi]. Widths of 32 bits and more use the whole code; a width of 0 or less gives lo.
float DecompressFloat(uint32_t code, int bits, float a, float b);

// trunc(m * (value - lo) / (hi - lo)) with m = 2^bits - 1 and the value clamped to the ordered
// bounds; 0 for a value that is not finite, for equal bounds and for a width of 0 or less.
uint32_t CompressFloat(float value, int bits, float a, float b);

// (theta, phi) of a normal: theta = atan2(n.y, n.x) (0 when both are 0), phi = acos(n.z) (0 at
// n.z >= 1, pi at n.z <= -1). A component that is not a number gives (0, 0) and a console line,
// at most 50 times per run.
Vector2 NormalToSpherical(const Vector3& n);

// (cos theta * sin phi, sin theta * sin phi, cos phi): the inverse of NormalToSpherical.
Vector3 SphericalToNormal(float theta, float phi);
