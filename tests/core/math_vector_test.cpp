/*
 * Checks the vector, matrix, polar and range math, and the packing of floats into small codes,
 * against literal expected values. Most tests walk a table of inputs and results, so a new edge
 * case is usually one more row. Results that must be exact are compared with EXPECT_EQ, while
 * those that pass through trigonometry or lossy packing get a tolerance. The tests build their own
 * values, but the random generator's seed and the debug output capture are global, so the tests
 * that need them set them first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "core/math/CheckedConversion.h"
#include "core/math/MathUtil.h"
#include "core/math/Matrix4.h"
#include "core/math/Polar.h"
#include "core/math/TRange.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsRandom.h"
#include "support/ConsoleCapture.h"
#include "support/MathExpect.h"

namespace {
using test::ExpectNear;

const float kNaN = std::numeric_limits<float>::quiet_NaN();

} // namespace

TEST(MathVector, Constants)
{
    EXPECT_EQ(Vector3(), Vector3(0, 0, 0));
    EXPECT_EQ(Vector2(), Vector2(0, 0));
    EXPECT_EQ(Vector3::Zero, Vector3(0, 0, 0));
    EXPECT_EQ(Vector3::Up, Vector3(0, 1, 0));
    EXPECT_EQ(Vector3::Down, Vector3(0, -1, 0));
    EXPECT_EQ(Vector3::Right, Vector3(-1, 0, 0));
    EXPECT_EQ(Vector3::PositiveX, Vector3(1, 0, 0));
    EXPECT_EQ(Vector3::Forward, Vector3(0, 0, 1));
    EXPECT_EQ(Vector3::Backward, Vector3(0, 0, -1));
    EXPECT_EQ(Vector3::One, Vector3(1, 1, 1));
    EXPECT_EQ(Vector3::Million, Vector3(1000000, 1000000, 1000000));
    // Right-handed with +Y up and +Z forward: up x forward is +X, which is left.
    EXPECT_EQ(Cross(Vector3::Up, Vector3::Forward), Vector3::PositiveX);

    // A default-constructed Matrix4 must already be the identity, not zeros or leftover memory.
    Matrix4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);
}

TEST(MathVector, NormalizeAndDirectionToSpherical)
{
    Vector3 v(3, 0, 4);
    v.Normalize();
    EXPECT_EQ(v, Vector3(0.6f, 0.0f, 0.8f));
    // The square of 1e-21 is 1e-42, below the smallest normal float, so no dependable length can
    // be taken from it. Normalize has to leave such a vector as it is instead of dividing by a
    // near-zero length.
    Vector3 tiny(1e-21f, 0, 0);
    tiny.Normalize();
    EXPECT_EQ(tiny, Vector3(1e-21f, 0, 0));

    struct Case {
        Vector3 v;
        Vector3 expected; // (length, yaw, pitch)
    };
    // Yaw runs from +Z toward +X, so (3, 0, 0) gives +kHalfPi. Pitch is negative for upward
    // directions: (0, 5, 0) gives -kHalfPi, the opposite sign to the elevation that Polar takes.
    const Case cases[] = {
        {Vector3(0, 0, 2), Vector3(2, 0, 0)},
        {Vector3(3, 0, 0), Vector3(3, kHalfPi, 0)},
        {Vector3(-1, 0, 0), Vector3(1, -kHalfPi, 0)},
        {Vector3(0, 5, 0), Vector3(5, 0, -kHalfPi)},
        {Vector3(0, 0, -1), Vector3(1, kPi, 0)},
        // Below 1e-20 the length reads 0 and the raw components give the angles.
        {Vector3(0, 0, 1e-21f), Vector3(0, 0, 0)},
        {Vector3(1e-21f, 0, 0), Vector3(0, kHalfPi, 0)},
        {Vector3::Zero, Vector3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v.ToString().c_str());
        ExpectNear(Vector3::DirectionToSpherical(c.v), c.expected, 1e-6f);
    }
}

TEST(MathVector, TextForms)
{
    EXPECT_EQ(Vector3(1, 2, 3).ToString(), "1.000000,2.000000,3.000000");
    EXPECT_EQ(Vector3(-0.5f, 0.0f, 1e6f).ToString(), "-0.500000,0.000000,1000000.000000");
    EXPECT_EQ(Vector3(0.1f, 0, 0).ToString(), "0.100000,0.000000,0.000000");
    // The first number has 39 digits before the point, so with its sign, the point and six
    // decimals it takes 47 characters. The other two are ",0.000000", 9 characters each. Text this
    // long must not be cut off.
    EXPECT_EQ(Vector3(-3.4e38f, 0, 0).ToString().size(), 47u + 18u);

    struct Case {
        const char* text;
        Vector3 expected;
    };
    // Each component is read up to its comma and trailing text is ignored, so "1x" is 1. A
    // component with no readable number is 0, as in ",,5". When the commas run out, the last
    // component read fills the rest: "1,2" gives (1, 2, 2), and "1;2;3" gives (1, 1, 1) because it
    // has no comma at all.
    const Case cases[] = {
        {"1,2,3", Vector3(1, 2, 3)},
        {"1.000000,2.000000,3.000000", Vector3(1, 2, 3)},
        {" \t1.5, -2e1 ,3", Vector3(1.5f, -20, 3)},
        {".5,-.5,+2.", Vector3(0.5f, -0.5f, 2)},
        {"1x,2y,3z", Vector3(1, 2, 3)},
        {"1e,2E+1,3e-1", Vector3(1, 20, 0.3f)},
        {"abc", Vector3(0, 0, 0)},
        {"", Vector3(0, 0, 0)},
        {"7", Vector3(7, 7, 7)},
        {"1,2", Vector3(1, 2, 2)},
        {",,5", Vector3(0, 0, 5)},
        {"1;2;3", Vector3(1, 1, 1)},
        {"-,4,5", Vector3(0, 4, 5)},
        {"1e39,-1e39,1e-50", Vector3(INFINITY, -INFINITY, 0)},
        // Only decimal numbers: no hexadecimal, infinity or not-a-number words.
        {"0x10,inf,nan", Vector3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        // Starting from nines shows up any component that FromString fails to write.
        Vector3 v(9, 9, 9);
        v.FromString(c.text);
        EXPECT_EQ(v, c.expected) << c.text;
    }
    Vector3 v(9, 9, 9);
    v.FromString(static_cast<const char*>(nullptr));
    EXPECT_EQ(v, Vector3::Zero);

    // These values are exact in binary and need at most three decimals, so the six that ToString
    // prints lose nothing. A value such as 1e-7 would print as 0.000000 and not come back.
    Vector3 original(0.125f, -7.75f, 1000.5f), back;
    back.FromString(original.ToString());
    EXPECT_EQ(back, original);
}

TEST(MathVector, EquivalenceAndStoredForm)
{
    // The bound on the squared distance lies between the two values noted below. A NaN component
    // makes the distance NaN, and such a vector must not count as equivalent.
    Vector3 v(1, 2, 3);
    EXPECT_TRUE(v.IsEquivalent(Vector3(1, 2, 3)));
    EXPECT_TRUE(v.IsEquivalent(Vector3(1.00005f, 2, 3)));  // squared distance 2.5e-9
    EXPECT_FALSE(v.IsEquivalent(Vector3(1.0002f, 2, 3)));  // 4e-8
    EXPECT_FALSE(v.IsEquivalent(Vector3(1, 2, kNaN)));

    uint8_t bytes[Vector3::kStoredSize] = {};
    Vector3(1, 2, -3).WriteBytes(bytes);
    const uint8_t expected[12] = {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0x40, 0xC0};
    EXPECT_EQ(0, memcmp(bytes, expected, 12));
    Vector3 back;
    EXPECT_TRUE(back.ReadBytes(bytes, sizeof(bytes)));
    EXPECT_EQ(back, Vector3(1, 2, -3));
    // Input that is one byte short, or null, must be refused before any component is written.
    Vector3 untouched(4, 5, 6);
    EXPECT_FALSE(untouched.ReadBytes(bytes, 11));
    EXPECT_FALSE(untouched.ReadBytes(nullptr, 12));
    EXPECT_EQ(untouched, Vector3(4, 5, 6));
}

TEST(MathVector, DecompressFloatAndMaxFloat)
{
    struct Case {
        uint32_t code;
        int bits;
        float a, b;
        float expected;
    };
    // The value is low + (high - low) * code / (2^bits - 1), so code 512 of 10 bits in [-2, 2]
    // gives about 0.002. The extreme widths need care: 0 bits would make the divisor 0, and
    // shifting a 32-bit word by 32 is undefined in C++.
    const Case cases[] = {
        {0, 8, -1, 1, -1},
        {255, 8, -1, 1, 1},
        {0x1FF, 8, -1, 1, 1},         // bits above the width are masked off
        {0, 8, 1, -1, -1},            // bounds given reversed are ordered first
        {255, 8, 1, -1, 1},
        {512, 10, -2, 2, -2.0f + 4.0f * 512.0f / 1023.0f},
        {1023, 10, 5, 5, 5},
        {3, 2, 0, 3, 3},
        {0xFFFFFFFFu, 32, 0, 1, 1},   // the whole word
        {0x80000000u, 32, 0, 1, 0.5f},
        {7, 0, 2, 4, 2},              // no bits: the low bound
    };
    for (const Case& c : cases) {
        float value = DecompressFloat(c.code, c.bits, c.a, c.b);
        EXPECT_FLOAT_EQ(value, c.expected) << c.code << " " << c.bits;
        // Rounding must not carry a decoded value past either bound, whichever way round they were
        // given.
        EXPECT_GE(value, std::min(c.a, c.b));
        EXPECT_LE(value, std::max(c.a, c.b));
    }

    // The results match a > b ? a : b, so the argument order matters. std::max answers the first
    // argument on a tie or a NaN, so it can't stand in here. The two zeros compare equal, and only
    // the sign bit tells which one came back.
    float one = 1, two = 2, negZero = -0.0f, zero = 0.0f;
    EXPECT_EQ(MaxFloat(two, one), 2.0f);
    EXPECT_EQ(MaxFloat(one, two), 2.0f);
    // A tie or a comparison with a value that is not a number answers the second.
    EXPECT_TRUE(std::signbit(MaxFloat(zero, negZero)));
    EXPECT_FALSE(std::signbit(MaxFloat(negZero, zero)));
    EXPECT_TRUE(std::isnan(MaxFloat(one, kNaN)));
    EXPECT_EQ(MaxFloat(kNaN, one), 1.0f);
}

TEST(MathVector, SphericalNormals)
{
    struct Case {
        Vector3 n;
        float theta, phi;
    };
    // Theta comes from x and y, phi from z alone. A z beyond 1 or -1 counts as the pole, since
    // acos(1.5) would be NaN. At the poles x and y are both 0 and theta is 0.
    const Case cases[] = {
        {Vector3(0, 0, 1), 0, 0},
        {Vector3(0, 0, -1), 0, kPi},
        {Vector3(0, 0, 1.5f), 0, 0},
        {Vector3(0, 0, -2), 0, kPi},
        {Vector3(1, 0, 0), 0, kHalfPi},
        {Vector3(0, 1, 0), kHalfPi, kHalfPi},
        {Vector3(-1, 0, 0), kPi, kHalfPi},
        {Vector3(0, -0.6f, 0.8f), -std::atan2(0.6f, 0.0f), std::acos(0.8f)},
    };
    for (const Case& c : cases) {
        Vector2 s = NormalToSpherical(c.n);
        EXPECT_EQ(s.x, c.theta) << c.n.ToString().c_str();
        EXPECT_EQ(s.y, c.phi) << c.n.ToString().c_str();
    }
    EXPECT_EQ(NormalToSpherical(Vector3(0, 0, -1)), Vector2(0, kPi));

    // SphericalToNormal inverts it.
    for (Vector3 n : {Vector3(0.48f, -0.6f, 0.64f), Vector3(-0.6f, 0.0f, -0.8f), Vector3(0, 1, 0)}) {
        // The two angles carry no length, so only unit vectors like these survive the round trip.
        Vector2 s = NormalToSpherical(n);
        ExpectNear(SphericalToNormal(s.x, s.y), n, 1e-6f);
    }
}

TEST(MathVector, InvalidNormalIsLoggedAtMostFiftyTimes)
{
    test::ConsoleCapture capture;
    os::BeginDebugCapture();
    for (int i = 0; i < 60; ++i) {
        // The NaN moves through x, y and z in turn. Without it the vector would be the valid (0,
        // 0, 1), so each component's own check is exercised.
        Vector3 n(i % 3 == 0 ? kNaN : 0.0f, i % 3 == 1 ? kNaN : 0.0f, i % 3 == 2 ? kNaN : 1.0f);
        EXPECT_EQ(NormalToSpherical(n), Vector2(0, 0));
    }
    // The line ring keeps only the most recent lines, so count what reached the debugger output.
    const std::string text = os::GetDebugCapture();
    const std::string message = "NormalToSpherical - given invalid normal\n";
    int count = 0;
    for (size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
        ++count;
    // The newest complete line is the message, at level 0 on no channel.
    ASSERT_GE(capture.Lines().size(), 2u);
    TextBuffer::Line last = capture.LastLineRecord();
    // The debugger text keeps the newline that ended the message; the console line is stored
    // without it.
    EXPECT_EQ(last.text, "NormalToSpherical - given invalid normal");
    EXPECT_EQ(last.level, 0);
    EXPECT_EQ(last.channel, nullptr);
    EXPECT_EQ(count, 50);
    os::EndDebugCapture();
}

TEST(MathVector, PolarAndRange)
{
    Polar p;
    EXPECT_EQ(p.mR, 1.0f);
    EXPECT_EQ(p.mTheta, 0.0f);
    EXPECT_EQ(p.mPhi, 0.0f);
    ExpectNear(p.GetVector(), Vector3::Forward, 0);
    // Elevation turns toward up, yaw turns forward toward +X.
    ExpectNear(Polar(2, 0, kHalfPi).GetVector(), Vector3(0, 2, 0), 1e-6f);
    ExpectNear(Polar(3, kHalfPi, 0).GetVector(), Vector3(3, 0, 0), 1e-6f);
    // With radius 2 and an elevation of 30 degrees, the height is 2 * sin 30 = 1 and the
    // horizontal part is 2 * cos 30 = sqrt(3). The quarter-turn yaw puts that part on x.
    ExpectNear(Polar(2, kHalfPi, kPi / 6).GetVector(), Vector3(std::sqrt(3.0f), 1, 0), 1e-6f);

    // A difference of about 5e-7 is within the tolerance and one of 1e-5 is not.
    EXPECT_TRUE(Polar(1, 2, 3).IsEquivalent(Polar(1.0000005f, 2, 3)));
    EXPECT_FALSE(Polar(1, 2, 3).IsEquivalent(Polar(1, 2.00001f, 3)));
    EXPECT_FALSE(Polar(1, 2, 3).IsEquivalent(Polar(1, 2, kNaN)));

    TRange<float> fixed(2, 2);
    EXPECT_EQ(fixed.GetRandom(), 2.0f);
    EXPECT_EQ(TRange<float>(), TRange<float>(0, 0));

    // min + (max - min) * rand() / 32767: both ends can be drawn.
    os::SRand(1234);
    TRange<float> unit(0, 1);
    bool sawZero = false, sawOne = false;
    // An evenly spread generator with 32768 outcomes would give each about 61 times in two million
    // draws. The loop ends early once both ends have been seen.
    for (int i = 0; i < 2000000 && !(sawZero && sawOne); ++i) {
        float r = unit.GetRandom();
        ASSERT_GE(r, 0.0f);
        ASSERT_LE(r, 1.0f);
        sawZero |= r == 0.0f;
        sawOne |= r == 1.0f;
    }
    EXPECT_TRUE(sawZero);
    EXPECT_TRUE(sawOne);
    // Seeding twice with the same number makes GetRandom consume the draw already read here. The
    // expected value divides in double and then narrows to float, because the comparison is exact.
    os::SRand(77);
    int draw = os::Rand();
    os::SRand(77);
    EXPECT_EQ(TRange<float>(-3, 5).GetRandom(), -3.0f + 8.0f * (float)(draw / 32767.0));
}

TEST(MathVector, CompressFloatBoxCodesAndTruncation)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float value;
        int bits;
        float a, b;
        uint32_t code;
    };
    // Codes are truncated, not rounded: 0.5 * 255 = 127.5 gives 127. Finite values outside the
    // range clamp to its ends, yet infinity gives 0 like NaN does. Bounds given as (1, 0) are put
    // in order first, so 0.25 is 63 and not 191. Equal bounds or zero bits give 0.
    for (const Case& c : {Case{0.5f, 8, 0, 1, 127}, Case{1.0f, 8, 0, 1, 255}, Case{2.0f, 8, 0, 1, 255},
                          Case{-1.0f, 8, 0, 1, 0}, Case{0.25f, 8, 1, 0, 63}, Case{nan, 8, 0, 1, 0},
                          Case{inf, 8, 0, 1, 0}, Case{0.5f, 8, 3, 3, 0}, Case{0.5f, 0, 0, 1, 0}})
        EXPECT_EQ(CompressFloat(c.value, c.bits, c.a, c.b), c.code) << c.value << " " << c.bits;

    const Vector3 lo(-1, 0, 10), hi(1, 2, 10);
    // The x code sits in the low byte and y in the next. Here x is at its upper bound, 255, and y
    // is halfway, 127.5 cut to 127.
    const uint32_t code = Vector3::Compress24(Vector3(1, 1, 10), lo, hi);
    EXPECT_EQ(code, 255u | (127u << 8));  // z has no extent: 0
    const Vector3 back = Vector3::Decompress24(code, lo, hi);
    EXPECT_EQ(back.x, 1.0f);
    // Code 127 decodes to 2 * 127 / 255, about 0.996. Truncation can lose up to one step, so the
    // tolerance is a whole step and not half of one.
    EXPECT_NEAR(back.y, 1.0f, 2.0f / 255.0f);
    EXPECT_EQ(back.z, 10.0f);
    EXPECT_EQ(Vector3::Decompress24(0, lo, hi), lo);

    // The fraction is dropped toward zero on both sides. NaN and out-of-range values need defined
    // answers because a plain C++ cast of them is undefined.
    EXPECT_EQ(CheckedToInt32(2.9), 2);
    EXPECT_EQ(CheckedToInt32(-2.9), -2);
    EXPECT_EQ(CheckedToInt32(std::nan("")), 0);
    EXPECT_EQ(CheckedToInt32(1e13), INT32_MAX);
    EXPECT_EQ(CheckedToInt32(-1e13), INT32_MIN);
}
