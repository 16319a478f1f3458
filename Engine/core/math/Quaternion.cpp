/*
 * Builds, combines, interpolates and stores rotations held as quaternions. SetDirection goes
 * through SetEuler, which ends by normalising, while products and Slerp leave any drift in length
 * to the caller. Compress32 and Decompress32 must change together, since they share the bit
 * layout, the 2047 steps for w and a grid of directions whose rows grow towards the horizon. The
 * text and byte forms pass through FloatFields in the order x, y, z, w.
 */
#include "core/math/Quaternion.h"

#include <cmath>

#include "core/math/FloatFields.h"
#include "core/math/MathUtil.h"
#include "core/math/Polar.h"

Quaternion Quaternion::FromAxisHalfAngle(const Vector3& axis, float halfAngle)
{
    float s = std::sin(halfAngle);
    Quaternion q(axis.x * s, axis.y * s, axis.z * s, std::cos(halfAngle));
    // This restores unit length but not the angle for a non-unit axis: (0, 2, 0) with half angle
    // pi/4 ends at a half angle of about 63 degrees instead of 45.
    q.Normalize();
    return q;
}

const Quaternion& Quaternion::HalfTurnUp()
{
    static const Quaternion q = FromAxisHalfAngle(Vector3::Up, kHalfPi);
    return q;
}

const Quaternion& Quaternion::QuarterTurnX()
{
    static const Quaternion q = FromAxisHalfAngle(Vector3::PositiveX, kPi / 4.0f);
    return q;
}

const Quaternion& Quaternion::QuarterTurnXBack()
{
    static const Quaternion q = FromAxisHalfAngle(Vector3::PositiveX, -kPi / 4.0f);
    return q;
}

// Built when the engine starts, like the other math constants.
[[maybe_unused]] static const bool sConstantRotationsBuilt =
    (Quaternion::HalfTurnUp(), Quaternion::QuarterTurnX(), Quaternion::QuarterTurnXBack(), true);

Quaternion Quaternion::operator*(const Quaternion& q) const
{
    return Quaternion(w * q.x + x * q.w + y * q.z - z * q.y,
                      w * q.y - x * q.z + y * q.w + z * q.x,
                      w * q.z + x * q.y - y * q.x + z * q.w,
                      w * q.w - x * q.x - y * q.y - z * q.z);
}

Vector3 Quaternion::operator*(const Vector3& v) const
{
    // (w^2 - |u|^2) v + 2 (u.v) u + 2 w (u x v) with u the vector part.
    Vector3 u(x, y, z);
    // The formula assumes a unit quaternion; any other also scales the result by its squared
    // length.
    float s = w * w - ::Dot(u, u);
    return v * s + u * (2.0f * ::Dot(u, v)) + Cross(u, v) * (2.0f * w);
}

float Quaternion::Length() const { return std::sqrt(x * x + y * y + z * z + w * w); }

void Quaternion::Normalize()
{
    float length = Length();
    if (length < 1e-20f) {
        *this = Identity;
        return;
    }
    x = x / length;
    y = y / length;
    z = z / length;
    w = w / length;
}

void Quaternion::Slerp(const Quaternion& to, float t, Quaternion& out) const
{
    Quaternion target = to;
    float d = Dot(target);
    // q and -q are the same rotation, so flipping one end only changes which way round the path
    // goes.
    if (d < 0.0f) {
        target = -target;
        d = -d;
    }
    float k0;
    float k1;
    // Close to d = 1 the sine nears 0 and the division breaks down, so plain linear weights are
    // used. A d rounded above 1 lands there too and never reaches acos.
    if (1.0f - d > 1e-6f) {
        float a = std::acos(d);
        float s = std::sin(a);
        k0 = std::sin((1.0f - t) * a) / s;
        k1 = std::sin(t * a) / s;
    } else {
        k0 = 1.0f - t;
        k1 = t;
    }
    // The result is complete before it is assigned, so out may be this quaternion or to.
    out = Quaternion(k0 * x + k1 * target.x, k0 * y + k1 * target.y, k0 * z + k1 * target.z,
                     k0 * w + k1 * target.w);
}

void Quaternion::SetEuler(float ax, float ay, float az)
{
    float sX = std::sin(ax * 0.5f), cX = std::cos(ax * 0.5f);
    float sY = std::sin(ay * 0.5f), cY = std::cos(ay * 0.5f);
    float sZ = std::sin(az * 0.5f), cZ = std::cos(az * 0.5f);
    w = cX * cY * cZ + sX * sY * sZ;
    x = sX * cY * cZ - cX * sY * sZ;
    y = cX * sY * cZ + sX * cY * sZ;
    z = cX * cY * sZ - sX * sY * cZ;
    Normalize();
}

void Quaternion::GetEuler(float& ax, float& ay, float& az) const
{
    // t is half the sine of az. Past 0.499 (az beyond about 86 degrees) ax and ay turn about
    // nearly the same axis, so ax is set to 0 and ay takes the whole turn.
    float t = x * y + z * w;
    if (t > 0.499f) {
        ax = 0.0f;
        ay = 2.0f * std::atan2(x, w);
        az = kHalfPi;
    } else if (t < -0.499f) {
        ax = 0.0f;
        ay = -2.0f * std::atan2(x, w);
        az = -kHalfPi;
    } else {
        ay = std::atan2(2.0f * (w * y - x * z), 1.0f - 2.0f * y * y - 2.0f * z * z);
        az = std::asin(2.0f * t);
        ax = std::atan2(2.0f * (x * w - y * z), 1.0f - 2.0f * x * x - 2.0f * z * z);
    }
}

void Quaternion::SetDirection(const Vector3& v)
{
    // Asked as a range so that a length that is not a number (a NaN or infinite component)
    // leaves the quaternion as it is.
    double length = v.Length();
    if (!(length >= 0.999999 && length <= 1.000001))
        return;
    // A positive turn about +X tips +Z downwards, hence the minus. For v = (1, 0, 0) the pitch is
    // 0 and the yaw pi/2.
    SetEuler(-std::asin(v.y), std::atan2(v.x, v.z), 0.0f);
}

// Truncation toward zero for the code fields, kept inside [0, limit] so that a value that is not
// a number, or one pushed past the range by rounding, cannot overflow the conversion.
static uint32_t TruncField(float value, uint32_t limit)
{
    if (!(value > 0.0f))
        return 0;
    if (value >= (float)limit)
        return limit;
    return (uint32_t)value;
}

static float ClampUnit(float v) { return v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : v); }

uint32_t Quaternion::Compress32() const
{
    Quaternion q = *this;
    q.Normalize();
    // With w made non-negative, its sign needs no bit in the code.
    if (q.w < 0.0f)
        q = -q;
    float oneMinusW = 1.0f - q.w;
    // The square root gives finer steps near w = 1, where small rotations lie. For w = 0.75 it is
    // 0.5, so c = 1023, which decodes to about 0.7502.
    uint32_t c = TruncField(std::sqrt(oneMinusW > 0.0f ? oneMinusW : 0.0f) * 2047.0f, 2047);
    uint32_t code = c << 3;
    if (q.x < 0.0f)
        code |= 1;
    if (q.y < 0.0f)
        code |= 2;
    if (q.z < 0.0f)
        code |= 4;

    Vector3 d(std::fabs(q.x), std::fabs(q.y), std::fabs(q.z));
    float length = d.Length();
    uint32_t index = 0;
    if (!(length < 1e-20f)) {
        d = d / length;
        float yaw = std::fabs(std::atan2(d.x, d.z)) * kRadToDeg;
        float pitch = std::fabs(std::asin(ClampUnit(d.y))) * kRadToDeg;
        // Row e runs from 0 at the pole to 510 at the horizon and holds 2e + 1 yaw cells starting
        // at e * e. Pitch 45 and yaw 45 give e = 255, g = 255 and index 65280. The largest index,
        // 510 * 510 + 1020 = 261120, fits the 18 bits left above bit 13.
        uint32_t e = 510 - TruncField(pitch / 90.0f * 510.0f, 510);
        uint32_t g = TruncField(yaw / 90.0f * 2.0f * (float)e, 2 * e);
        index = e * e + g;
    }
    return code | (index << 14);
}

void Quaternion::Decompress32(uint32_t code)
{
    uint32_t c = (code >> 3) & 0x7FF;
    // A zero step means w is 1 or just below it; the direction and sign bits are then ignored.
    if (c == 0) {
        *this = Identity;
        return;
    }
    float cw = (float)c / 2047.0f;
    float qw = 1.0f - cw * cw;

    uint32_t index = code >> 14;
    // Since g is at most 2e, the index stays below (e + 1)^2 and its integer square root is the
    // row: 65280 gives back e = 255 and g = 255.
    uint32_t e = (uint32_t)std::floor(std::sqrt((float)index));
    // Keep e the exact integer square root whatever the rounding of the float root.
    while (e * e > index)
        --e;
    while ((e + 1) * (e + 1) <= index)
        ++e;
    uint32_t g = index - e * e;
    float pitch = (float)(510 - (int)e) / 510.0f * 90.0f;
    // Row 0 is the single pole cell, where the division would be by zero.
    float yaw = e == 0 ? 0.0f : (float)g / (float)(2 * e) * 90.0f;

    Vector3 d = Polar(1.0f, yaw * kDegToRad, pitch * kDegToRad).GetVector();
    float length = d.Length();
    if (!(length < 1e-20f)) {
        // A unit quaternion's vector part has length sqrt(1 - w^2), so w alone fixes the scale of
        // the direction.
        float oneMinusW2 = 1.0f - qw * qw;
        d = d * (std::sqrt(oneMinusW2 > 0.0f ? oneMinusW2 : 0.0f) / length);
    }
    // The grid covers only the octant of non-negative components, so the signs go on last.
    if (code & 1)
        d.x = -d.x;
    if (code & 2)
        d.y = -d.y;
    if (code & 4)
        d.z = -d.z;
    *this = Quaternion(d.x, d.y, d.z, qw);
    Normalize();
}

String Quaternion::ToString() const
{
    const float values[4] = {x, y, z, w};
    return FloatFields::Format(values, 4);
}

void Quaternion::FromString(const char* text)
{
    float values[4];
    FloatFields::Parse(text, values, 4);
    *this = Quaternion(values[0], values[1], values[2], values[3]);
}

void Quaternion::WriteBytes(uint8_t* out) const
{
    const float values[4] = {x, y, z, w};
    FloatFields::WriteBytes(out, values, 4);
}

bool Quaternion::ReadBytes(const uint8_t* data, size_t available)
{
    if (!data || available < kStoredSize)
        return false;
    float values[4];
    FloatFields::ReadBytes(data, values, 4);
    *this = Quaternion(values[0], values[1], values[2], values[3]);
    return true;
}
