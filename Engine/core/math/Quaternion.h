#pragma once
// Rotation as a unit quaternion, stored x, y, z, w (Hamilton convention, radians). The product
// q1 * q2 applies q2 first.
#include <cstddef>
#include <cstdint>

#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/TypeName.h"

class MetaClassDescription;

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float inX, float inY, float inZ, float inW) : x(inX), y(inY), z(inZ), w(inW) {}

    static const Quaternion Identity;

    // (axis * sin(half), cos(half)), then normalised. The axis is taken as given.
    static Quaternion FromAxisHalfAngle(const Vector3& axis, float halfAngle);

    // Rotations built once at start-up: a half turn about up, and quarter turns about +X
    // (half angle pi/4) and the other way (half angle -pi/4).
    static const Quaternion& HalfTurnUp();
    static const Quaternion& QuarterTurnX();
    static const Quaternion& QuarterTurnXBack();

    Quaternion operator*(const Quaternion& q) const;
    Vector3 operator*(const Vector3& v) const;
    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }
    Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }

    Quaternion Conjugate() const { return Quaternion(-x, -y, -z, w); }
    float Dot(const Quaternion& q) const { return x * q.x + y * q.y + z * q.z + w * q.w; }
    float Length() const;

    // Divides by the length; a length below 1e-20 gives the identity.
    void Normalize();

    // Spherical interpolation from this toward to by t (extrapolates outside [0, 1]); takes the
    // shorter way by negating to when the dot product is negative; not renormalised.
    void Slerp(const Quaternion& to, float t, Quaternion& out) const;

    // Rotation by ax about X, then ay about Y, then az about Z (q = qZ * qY * qX), normalised.
    void SetEuler(float ax, float ay, float az);
    // Angles such that q = qY(ay) * qZ(az) * qX(ax): not the order SetEuler builds, so the two
    // agree only when ay or az is 0.
    void GetEuler(float& ax, float& ay, float& az) const;
    // For a unit v (length 0.999999 to 1.000001; else nothing changes, a NaN length included):
    // the rotation that turns +Z onto v without roll, SetEuler(-asin(v.y), atan2(v.x, v.z), 0).
    void SetDirection(const Vector3& v);

    // The 32-bit code of compressed rotation keys: bits 0-2 the signs of x, y, z, bits 3-13 a
    // code of w, bits 14-31 the direction of the vector part on a grid over one octant.
    uint32_t Compress32() const;
    void Decompress32(uint32_t code);

    // Text form "%f,%f,%f,%f" and its lenient reader.
    String ToString() const;
    void FromString(const char* text);
    void FromString(const String& text) { FromString(text.c_str()); }

    // Equal only when all four components are exactly equal.
    bool IsEquivalent(const Quaternion& other) const { return *this == other; }

    // Stored form: x, y, z, w as four little-endian 4-byte floats.
    static constexpr size_t kStoredSize = 16;
    void WriteBytes(uint8_t* out) const;
    // Reads the stored form; false, with the quaternion unchanged, when fewer bytes are available.
    [[nodiscard]] bool ReadBytes(const uint8_t* data, size_t available);

    // Type description: members, class flags and installed operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

inline constexpr Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};

QV_META_TYPE_NAME(Quaternion, "class Quaternion");
