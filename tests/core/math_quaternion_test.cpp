#include <gtest/gtest.h>

#include <cmath>

#include "core/math/MathUtil.h"
#include "core/math/Quaternion.h"
#include "core/math/Transform.h"
#include "support/MathExpect.h"

namespace {
using test::ExpectNear;

Quaternion AboutAxis(const Vector3& axis, float angle) { return Quaternion::FromAxisHalfAngle(axis, angle / 2.0f); }

} // namespace

TEST(MathQuaternion, ConstantsAndNormalize)
{
    EXPECT_EQ(Quaternion(), Quaternion(0, 0, 0, 1));
    EXPECT_EQ(Quaternion::Identity, Quaternion(0, 0, 0, 1));
    ExpectNear(Quaternion::HalfTurnUp(), Quaternion(0, 1, 0, 0), 1e-6f);
    ExpectNear(Quaternion::QuarterTurnX(), Quaternion(0.70710678f, 0, 0, 0.70710678f), 1e-6f);
    ExpectNear(Quaternion::QuarterTurnXBack(), Quaternion(-0.70710678f, 0, 0, 0.70710678f), 1e-6f);
    // The half turn about up carries forward onto backward.
    ExpectNear(Quaternion::HalfTurnUp() * Vector3::Forward, Vector3::Backward, 1e-6f);

    Quaternion q(0, 3, 0, 4);
    q.Normalize();
    EXPECT_EQ(q, Quaternion(0, 0.6f, 0, 0.8f));
    Quaternion tiny(1e-21f, 0, 0, 0);
    tiny.Normalize();
    EXPECT_EQ(tiny, Quaternion::Identity);
    Quaternion zero(0, 0, 0, 0);
    zero.Normalize();
    EXPECT_EQ(zero, Quaternion::Identity);
}

TEST(MathQuaternion, RotationConventions)
{
    // +Y up, +Z forward: a positive quarter turn about up carries forward onto +X (the left).
    ExpectNear(AboutAxis(Vector3::Up, kHalfPi) * Vector3::Forward, Vector3::PositiveX, 1e-6f);
    ExpectNear(AboutAxis(Vector3::Up, -kHalfPi) * Vector3::Forward, Vector3::Right, 1e-6f);

    // q1 * q2 applies q2 first.
    Quaternion q1 = AboutAxis(Vector3::Up, 0.7f);
    Quaternion q2 = AboutAxis(Vector3::PositiveX, -1.1f);
    Vector3 v(0.3f, -2.0f, 5.0f);
    ExpectNear((q1 * q2) * v, q1 * (q2 * v), 1e-5f);

    // SetEuler turns about X first, then Y, then Z.
    Quaternion e;
    e.SetEuler(0.3f, 0.5f, 0.2f);
    Quaternion qx = AboutAxis(Vector3::PositiveX, 0.3f);
    Quaternion qy = AboutAxis(Vector3::Up, 0.5f);
    Quaternion qz = AboutAxis(Vector3::Forward, 0.2f);
    ExpectNear(e * v, qz * (qy * (qx * v)), 1e-5f);
    ExpectNear(e, qz * qy * qx, 1e-6f);
}

TEST(MathQuaternion, EulerRoundTrips)
{
    struct Case {
        float in[3];
        float out[3];
    };
    // GetEuler decomposes qY * qZ * qX, so angles come back unchanged only when the y or the
    // z angle is 0.
    const Case cases[] = {
        {{0.3f, 0.5f, 0.2f}, {0.20312f, 0.50852f, 0.17524f}},
        {{0.3f, 0.5f, 0.0f}, {0.3f, 0.5f, 0.0f}},
        {{-1.2f, 0.0f, 0.4f}, {-1.2f, 0.0f, 0.4f}},
        {{0.0f, -2.5f, 0.0f}, {0.0f, -2.5f, 0.0f}},
        {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        Quaternion q;
        q.SetEuler(c.in[0], c.in[1], c.in[2]);
        float ax, ay, az;
        q.GetEuler(ax, ay, az);
        SCOPED_TRACE(testing::Message() << c.in[0] << "," << c.in[1] << "," << c.in[2]);
        EXPECT_NEAR(ax, c.out[0], 5e-6f);
        EXPECT_NEAR(ay, c.out[1], 5e-6f);
        EXPECT_NEAR(az, c.out[2], 5e-6f);
    }
}

TEST(MathQuaternion, EulerNearThePoles)
{
    // A turn about Z alone has t = x*y + z*w = sin(angle)/2; past 0.499 the z angle reads as
    // exactly +-pi/2 and the x angle as 0.
    for (float sign : {1.0f, -1.0f}) {
        float half = std::asin(0.4995f * 2.0f) / 2.0f;
        Quaternion q(0, 0, sign * std::sin(half), std::cos(half));
        ASSERT_GT(sign * (q.x * q.y + q.z * q.w), 0.499f);
        float ax = 1, ay = 1, az = 1;
        q.GetEuler(ax, ay, az);
        EXPECT_EQ(ax, 0.0f);
        EXPECT_EQ(ay, 0.0f);
        EXPECT_EQ(az, sign * 1.5707964f);
    }
    // With an x component the y angle is 2 atan2(x, w), with the sign of the branch.
    Quaternion q(0.1f, 0.2f, 0.7f, 0.69f);
    float ax, ay, az;
    q.GetEuler(ax, ay, az);
    EXPECT_EQ(ax, 0.0f);
    EXPECT_FLOAT_EQ(ay, 2.0f * std::atan2(0.1f, 0.69f));
    EXPECT_EQ(az, kHalfPi);
    Quaternion n(0.1f, -0.2f, -0.7f, 0.69f);
    n.GetEuler(ax, ay, az);
    EXPECT_FLOAT_EQ(ay, -2.0f * std::atan2(0.1f, 0.69f));
    EXPECT_EQ(az, -kHalfPi);
}

TEST(MathQuaternion, SetDirection)
{
    const Vector3 directions[] = {Vector3::Forward, Vector3::PositiveX, Vector3::Right, Vector3::Backward,
                                  Vector3(0.6f, 0.0f, 0.8f), Vector3(0.0f, 0.6f, 0.8f),
                                  Vector3(0.48f, -0.6f, 0.64f)};
    for (const Vector3& d : directions) {
        Quaternion q;
        q.SetDirection(d);
        ExpectNear(q * Vector3::Forward, d, 1e-6f);
        // No roll: local +X stays level.
        EXPECT_NEAR((q * Vector3::PositiveX).y, 0.0f, 1e-6f);
    }
    // Outside the unit-length window the rotation is left as it was.
    for (const Vector3& d : {Vector3(0, 0, 1.00001f), Vector3(0, 0, 0.99999f), Vector3(0, 2, 0), Vector3::Zero}) {
        Quaternion q(0.1f, 0.2f, 0.3f, 0.9f);
        q.SetDirection(d);
        EXPECT_EQ(q, Quaternion(0.1f, 0.2f, 0.3f, 0.9f));
    }
}

TEST(MathQuaternion, Slerp)
{
    Quaternion from = Quaternion::Identity;
    Quaternion to = AboutAxis(Vector3::Up, kHalfPi);
    Quaternion out;
    from.Slerp(to, 0.0f, out);
    ExpectNear(out, from, 1e-6f);
    from.Slerp(to, 1.0f, out);
    ExpectNear(out, to, 1e-6f);
    from.Slerp(to, 0.5f, out);
    ExpectNear(out, AboutAxis(Vector3::Up, kHalfPi / 2.0f), 1e-6f);
    // Extrapolation past the target.
    from.Slerp(to, 2.0f, out);
    ExpectNear(out, AboutAxis(Vector3::Up, kPi), 1e-6f);
    // The shorter way: a target with negative dot product is negated first.
    from.Slerp(-to, 0.5f, out);
    ExpectNear(out, AboutAxis(Vector3::Up, kHalfPi / 2.0f), 1e-6f);

    // Toward the negated quaternion: the weights become 1 - t and t and q comes back.
    Quaternion q(0.2f, -0.4f, 0.4f, 0.8f);
    for (float t : {-1.0f, 0.0f, 0.25f, 0.5f, 0.9f, 1.0f, 2.0f}) {
        q.Slerp(-q, t, out);
        EXPECT_FLOAT_EQ(out.x, q.x);
        EXPECT_FLOAT_EQ(out.y, q.y);
        EXPECT_FLOAT_EQ(out.z, q.z);
        EXPECT_FLOAT_EQ(out.w, q.w);
    }

    // Not renormalised: linear weights between two unnormalised, nearly equal quaternions.
    Quaternion a(0, 0, 0, 2), b(0, 0, 0, 2);
    a.Slerp(b, 0.5f, out);
    EXPECT_EQ(out, Quaternion(0, 0, 0, 2));
}

TEST(MathQuaternion, Compress32)
{
    // The identity has w code 0 and index 0.
    EXPECT_EQ(Quaternion::Identity.Compress32(), 0u);
    Quaternion d(0.5f, 0.5f, 0.5f, 0.5f);
    d.Decompress32(0);
    EXPECT_EQ(d, Quaternion::Identity);
    // Any word with a zero w code decodes to the identity.
    d.Decompress32(0xFFFFC007u);
    EXPECT_EQ(d, Quaternion::Identity);

    // A quarter turn about up: w = cos(pi/4), direction straight up (ring 0, index 0).
    Quaternion quarter = AboutAxis(Vector3::Up, kHalfPi);
    uint32_t code = quarter.Compress32();
    EXPECT_EQ(code & 7u, 0u);
    EXPECT_EQ((code >> 3) & 0x7FFu, (uint32_t)(std::sqrt(1.0f - quarter.w) * 2047.0f));
    EXPECT_EQ(code >> 14, 0u);
    // Straight forward: pitch 0 gives ring 510 and yaw 0 slot 0.
    EXPECT_EQ(AboutAxis(Vector3::Forward, 1.0f).Compress32() >> 14, 510u * 510u);
    // Along +X: yaw 90 degrees gives slot 2 * 510.
    EXPECT_EQ(AboutAxis(Vector3::PositiveX, 1.0f).Compress32() >> 14, 510u * 510u + 1020u);
    // Sign bits of x, y and z.
    EXPECT_EQ(Quaternion(-0.1f, 0.2f, -0.3f, 0.9f).Compress32() & 7u, 5u);

    // Round trips within the grid's precision, for both signs of w: a quaternion with w < 0
    // decodes to its negation (the same rotation).
    const Quaternion rotations[] = {
        Quaternion(0.119647f, 0.257859f, 0.058857f, 0.956937f), Quaternion(-0.1f, 0.2f, -0.3f, -0.9f),
        Quaternion(0.5f, -0.5f, 0.5f, -0.5f), Quaternion(0.0f, 0.0f, -0.99f, 0.1f),
        Quaternion(0.7f, 0.1f, 0.0f, 0.7f),
    };
    for (Quaternion q : rotations) {
        q.Normalize();
        Quaternion expected = q.w < 0.0f ? -q : q;
        Quaternion back;
        back.Decompress32(q.Compress32());
        SCOPED_TRACE(q.ToString().c_str());
        ExpectNear(back, expected, 2e-3f);
        EXPECT_NEAR(back.Length(), 1.0f, 1e-6f);
    }
}

TEST(MathQuaternion, TextForms)
{
    EXPECT_EQ(Quaternion::Identity.ToString(), "0.000000,0.000000,0.000000,1.000000");
    EXPECT_EQ(Quaternion(-0.5f, 0.25f, 1e6f, 0.0000004f).ToString(), "-0.500000,0.250000,1000000.000000,0.000000");

    struct Case {
        const char* text;
        Quaternion expected;
    };
    const Case cases[] = {
        {"0.1,0.2,0.3,0.9", Quaternion(0.1f, 0.2f, 0.3f, 0.9f)},
        {"  -1 , 2.5e1,+3,.5", Quaternion(-1, 25, 3, 0.5f)},
        {"7", Quaternion(7, 7, 7, 7)},
        {"1,2", Quaternion(1, 2, 2, 2)},
        {"x,1,y,2", Quaternion(0, 1, 0, 2)},
        {"", Quaternion(0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        Quaternion q(9, 9, 9, 9);
        q.FromString(c.text);
        EXPECT_EQ(q, c.expected) << c.text;
    }
    Quaternion q(0.25f, -0.125f, 0.5f, 0.75f), back;
    back.FromString(q.ToString());
    EXPECT_TRUE(back.IsEquivalent(q));
}

TEST(MathQuaternion, EquivalenceAndStoredForm)
{
    Quaternion q(0.1f, 0.2f, 0.3f, 0.9f);
    EXPECT_TRUE(q.IsEquivalent(Quaternion(0.1f, 0.2f, 0.3f, 0.9f)));
    EXPECT_FALSE(q.IsEquivalent(Quaternion(0.1f, 0.2f, 0.3f, std::nextafter(0.9f, 1.0f))));
    // The same rotation with the other sign is a different value.
    EXPECT_FALSE(q.IsEquivalent(-q));

    uint8_t bytes[Quaternion::kStoredSize + 1] = {};
    Quaternion(1.0f, -2.0f, 0.0f, 0.5f).WriteBytes(bytes);
    const uint8_t expected[16] = {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0, 0x3F};
    EXPECT_EQ(0, memcmp(bytes, expected, 16));
    EXPECT_EQ(bytes[16], 0);
    Quaternion back;
    EXPECT_TRUE(back.ReadBytes(bytes, 16));
    EXPECT_EQ(back, Quaternion(1.0f, -2.0f, 0.0f, 0.5f));
    Quaternion untouched(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_FALSE(untouched.ReadBytes(bytes, 15));
    EXPECT_EQ(untouched, Quaternion(0.1f, 0.2f, 0.3f, 0.4f));
}

TEST(MathTransform, ApplyInverseAndComposition)
{
    Transform identity;
    EXPECT_EQ(identity.mRot, Quaternion::Identity);
    EXPECT_EQ(identity.mTrans, Vector3::Zero);

    Transform parent(AboutAxis(Vector3::Up, kHalfPi), Vector3(10, 0, 0));
    Transform child(AboutAxis(Vector3::PositiveX, 0.4f), Vector3(0, 0, 2));
    Vector3 p(1, 2, 3);
    // A point maps to mRot * p + mTrans: (1, 2, 3) turned a quarter about up is (3, 2, -1).
    ExpectNear(parent.Apply(p), Vector3(13, 2, -1), 1e-5f);
    ExpectNear(parent.ApplyInverse(parent.Apply(p)), p, 1e-5f);
    ExpectNear(parent.Inverse().Apply(parent.Apply(p)), p, 1e-5f);
    // The child applies first.
    Transform world = parent * child;
    ExpectNear(world.Apply(p), parent.Apply(child.Apply(p)), 1e-5f);
    ExpectNear(world.mTrans, Vector3(12, 0, 0), 1e-5f);
}
