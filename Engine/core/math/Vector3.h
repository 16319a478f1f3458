#pragma once
// Three floats x, y, z. The frame is right-handed with +Y up and +Z forward, so +X points to the
// left and the engine's right is (-1, 0, 0).
#include <cstddef>
#include <cstdint>

#include "core/string/String.h"
#include "core/TypeName.h"

class MetaClassDescription;

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float inX, float inY, float inZ) : x(inX), y(inY), z(inZ) {}

    static const Vector3 Zero;
    static const Vector3 Up;
    static const Vector3 Down;
    static const Vector3 Right;     // (-1, 0, 0)
    static const Vector3 PositiveX; // (1, 0, 0)
    static const Vector3 Forward;
    static const Vector3 Backward;
    static const Vector3 One;
    static const Vector3 Million;   // (1000000, 1000000, 1000000)

    Vector3 operator+(const Vector3& v) const { return Vector3(x + v.x, y + v.y, z + v.z); }
    Vector3 operator-(const Vector3& v) const { return Vector3(x - v.x, y - v.y, z - v.z); }
    Vector3 operator*(float s) const { return Vector3(x * s, y * s, z * s); }
    Vector3 operator/(float s) const { return Vector3(x / s, y / s, z / s); }
    Vector3 operator-() const { return Vector3(-x, -y, -z); }
    Vector3& operator+=(const Vector3& v) { return *this = *this + v; }
    Vector3& operator-=(const Vector3& v) { return *this = *this - v; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    bool operator==(const Vector3& v) const { return x == v.x && y == v.y && z == v.z; }
    bool operator!=(const Vector3& v) const { return !(*this == v); }

    float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const;
    // Divides by the length unless it is below 1e-20 (then the vector stays as it is).
    void Normalize();
    Vector3 Normalized() const
    {
        Vector3 v = *this;
        v.Normalize();
        return v;
    }

    // (length, yaw, pitch) = (|v|, atan2(x, z), -asin(y)) of v normalised; a length below 1e-20
    // gives length 0 and the angles of the raw components.
    static Vector3 DirectionToSpherical(const Vector3& v);

    // A point inside a box as 8 bits per axis (x in bits 0-7, y 8-15, z 16-23): t = (p - min) /
    // (max - min), 0 where the extent is not positive, code trunc(t * 255). Points outside the
    // box are taken at its edge.
    static uint32_t Compress24(const Vector3& point, const Vector3& boxMin, const Vector3& boxMax);
    // min + (max - min) * (byte / 255) per axis.
    static Vector3 Decompress24(uint32_t code, const Vector3& boxMin, const Vector3& boxMax);

    // Text form "%f,%f,%f" and its lenient reader.
    String ToString() const;
    void FromString(const char* text);
    void FromString(const String& text) { FromString(text.c_str()); }

    // Equal when the squared distance is below 1e-8.
    bool IsEquivalent(const Vector3& other) const;

    // Stored form: x, y, z as three little-endian 4-byte floats.
    static constexpr size_t kStoredSize = 12;
    void WriteBytes(uint8_t* out) const;
    // Reads the stored form; false, with the vector unchanged, when fewer bytes are available.
    [[nodiscard]] bool ReadBytes(const uint8_t* data, size_t available);

    // Type description: members, class flags and installed operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

inline constexpr Vector3 Vector3::Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::Up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::Down{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::Right{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::PositiveX{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::Forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::Backward{0.0f, 0.0f, -1.0f};
inline constexpr Vector3 Vector3::One{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::Million{1000000.0f, 1000000.0f, 1000000.0f};

inline Vector3 operator*(float s, const Vector3& v) { return v * s; }
inline float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return Vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

QV_META_TYPE_NAME(Vector3, "class Vector3");
