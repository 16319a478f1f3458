/*
 * Holds the parts of the three-float vector that need more than inline arithmetic: length, packing
 * into a box, angles and stored forms. Compress24 and Decompress24 work only as a pair given the
 * same box, which the code does not carry. Text and bytes go through FloatFields in the order x,
 * y, z.
 */
#include "core/math/Vector3.h"

#include <cmath>

#include "core/math/FloatFields.h"

float Vector3::Length() const { return std::sqrt(LengthSquared()); }

void Vector3::Normalize()
{
    float length = Length();
    if (length < 1e-20f)
        return;
    x = x / length;
    y = y / length;
    z = z / length;
}

namespace {
uint32_t CompressAxis(float p, float lo, float hi)
{
    const float extent = hi - lo;
    // Written as a negation so that a NaN extent also gives 0, as a flat box does.
    if (!(extent > 0.0f))
        return 0;
    float t = (p - lo) / extent;
    // A NaN t becomes 0 here, which keeps the cast below defined.
    if (!(t > 0.0f))
        t = 0.0f;
    if (t > 1.0f)
        t = 1.0f;
    // Truncation leaves 255 to points at or extremely near the upper edge: 5 in a box from 0 to 10
    // gives 127, which decodes to about 4.98.
    return (uint32_t)(t * 255.0f);
}
} // namespace

uint32_t Vector3::Compress24(const Vector3& point, const Vector3& boxMin, const Vector3& boxMax)
{
    return CompressAxis(point.x, boxMin.x, boxMax.x) | (CompressAxis(point.y, boxMin.y, boxMax.y) << 8) |
           (CompressAxis(point.z, boxMin.z, boxMax.z) << 16);
}

Vector3 Vector3::Decompress24(uint32_t code, const Vector3& boxMin, const Vector3& boxMax)
{
    auto axis = [](uint32_t byte, float lo, float hi) { return lo + (hi - lo) * ((float)byte / 255.0f); };
    return Vector3(axis(code & 0xFF, boxMin.x, boxMax.x), axis((code >> 8) & 0xFF, boxMin.y, boxMax.y),
                   axis((code >> 16) & 0xFF, boxMin.z, boxMax.z));
}

Vector3 Vector3::DirectionToSpherical(const Vector3& v)
{
    float length = v.Length();
    Vector3 d = v;
    if (length < 1e-20f)
        length = 0.0f;
    else
        d = v / length;
    // Yaw and pitch follow the same signs as Quaternion::SetDirection, so they can serve as its
    // Euler angles.
    return Vector3(length, std::atan2(d.x, d.z), -std::asin(d.y));
}

String Vector3::ToString() const
{
    const float values[3] = {x, y, z};
    return FloatFields::Format(values, 3);
}

void Vector3::FromString(const char* text)
{
    float values[3];
    FloatFields::Parse(text, values, 3);
    x = values[0];
    y = values[1];
    z = values[2];
}

bool Vector3::IsEquivalent(const Vector3& other) const { return (*this - other).LengthSquared() < 1e-8f; }

void Vector3::WriteBytes(uint8_t* out) const
{
    const float values[3] = {x, y, z};
    FloatFields::WriteBytes(out, values, 3);
}

bool Vector3::ReadBytes(const uint8_t* data, size_t available)
{
    if (!data || available < kStoredSize)
        return false;
    float values[3];
    FloatFields::ReadBytes(data, values, 3);
    x = values[0];
    y = values[1];
    z = values[2];
    return true;
}
