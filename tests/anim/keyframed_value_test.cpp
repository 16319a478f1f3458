#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <tuple>
#include <vector>

#include "anim/KeyframedValue.h"
#include "anim/SingleValue.h"
#include "meta/MetaIntrinsics.h"
#include "support/ConsoleCapture.h"

namespace {

struct TestSkin {
    static void InitMetaClassDescription(MetaClassDescription&) {}
};

struct KeyframedFixture : test::ConsoleTest {
    void SetUp() override { Meta::InstallIntrinsics(); }
};

// Keys as (time, value, tangent mode), with the reciprocal times a reader would derive.
template <class T>
void SetKeys(KeyframedValue<T>& track, const std::vector<std::tuple<float, T, int>>& keys)
{
    track.mSamples.ClearElements();
    for (const auto& [time, value, mode] : keys) {
        typename KeyframedValue<T>::Sample s;
        s.mTime = time;
        s.mValue = value;
        s.mTangentMode = mode;
        track.mSamples.Add(s);
    }
    for (int32_t i = 0; i + 1 < track.mSamples.mSize; ++i)
        track.mSamples[i].mRecipTimeToNextSample = 1.0f / (track.mSamples[i + 1].mTime - track.mSamples[i].mTime);
}

template <class T>
T ValueAt(KeyframedValue<T>& track, float time)
{
    track.ComputeValue(time);
    return *static_cast<T*>(track.GetValuePtr());
}

} // namespace

QV_META_TYPE_NAME(TestSkin, "class TestSkin");

TEST_F(KeyframedFixture, EmptyAndOneKeyTracks)
{
    KeyframedValue<Quaternion> empty;
    EXPECT_EQ(empty.GetMinTime(), 1000000.0f);
    EXPECT_EQ(empty.GetMaxTime(), 0.0f);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(empty.IsConstant());
    EXPECT_EQ(empty.GetContribution(0.0f), 1.0f);  // as constructed
    EXPECT_EQ(ValueAt(empty, 1.0f), Quaternion(0, 0, 0, 0));
    EXPECT_EQ(empty.GetContribution(1.0f), 0.0f);

    // The base and the constant keep the base's times.
    SingleValue<float> single;
    EXPECT_EQ(single.GetMinTime(), 10000.0f);
    EXPECT_EQ(single.GetMaxTime(), 0.0f);
    EXPECT_TRUE(single.IsConstant());
    EXPECT_FALSE(single.IsEmpty());
    EXPECT_EQ(single.GetContribution(0.0f), 1.0f);

    KeyframedValue<float> one;
    SetKeys<float>(one, {{0.5f, 3.0f, eTangentSmooth}});
    EXPECT_TRUE(one.IsConstant());
    EXPECT_FALSE(one.IsEmpty());
    EXPECT_EQ(one.GetMinTime(), 0.5f);
    EXPECT_EQ(one.GetMaxTime(), 0.5f);
    for (float t : {-1.0f, 0.5f, 9.0f})
        EXPECT_EQ(ValueAt(one, t), 3.0f);
    EXPECT_EQ(one.GetContribution(0.0f), 1.0f);
}

TEST_F(KeyframedFixture, FloatSegmentsFollowTheTangentModes)
{
    struct Case {
        int modeA, modeB;
        float time, expected;
    };
    const Case cases[] = {
        {eTangentKnot, eTangentKnot, 0.25f, 0.25f},       // linear
        {eTangentFlat, eTangentFlat, 0.25f, 0.15625f},    // -2u^3 + 3u^2
        {eTangentFlat, eTangentFlat, 0.5f, 0.5f},
        {eTangentUnknown, eTangentUnknown, 0.25f, 0.25f}, // reflected outer points make it linear
        {eTangentStepped, eTangentKnot, 0.9f, 0.0f},      // the earlier key holds
        {eTangentKnot, eTangentStepped, 0.25f, 0.25f},    // a stepped later key reflects
        {7, 7, 0.25f, 0.25f},                             // unknown modes act as eTangentUnknown
        {eTangentKnot, eTangentKnot, -1.0f, 0.0f},        // before the first key
        {eTangentKnot, eTangentKnot, 1.0f, 1.0f},         // at and after the last key
        {eTangentKnot, eTangentKnot, 5.0f, 1.0f},
    };
    for (const Case& c : cases) {
        KeyframedValue<float> track;
        SetKeys<float>(track, {{0.0f, 0.0f, c.modeA}, {1.0f, 1.0f, c.modeB}});
        EXPECT_FLOAT_EQ(ValueAt(track, c.time), c.expected) << c.modeA << "," << c.modeB << " at " << c.time;
    }

    KeyframedValue<float> knots;
    SetKeys<float>(knots, {{0.0f, 0.0f, eTangentKnot}, {2.0f, 10.0f, eTangentKnot}});
    EXPECT_EQ(ValueAt(knots, 0.5f), 2.5f);
    EXPECT_EQ(ValueAt(knots, 2.0f), 10.0f);

    // Smooth keys take their neighbours (or themselves at the ends) as outer points; an inner key
    // time starts the segment at that key.
    KeyframedValue<float> smooth;
    SetKeys<float>(smooth, {{0.0f, 0.0f, eTangentSmooth}, {1.0f, 1.0f, eTangentSmooth}, {2.0f, 0.0f, eTangentSmooth}});
    EXPECT_EQ(ValueAt(smooth, 1.0f), 1.0f);
    // First segment: P0 is the first key itself, P3 the third key.
    CatmullRomSegment<float> seg;
    seg.CatmullRomSetup(0.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_EQ(ValueAt(smooth, 0.5f), seg.CatmullRomEvaluate(0.5f));
}

TEST_F(KeyframedFixture, OtherValueTypes)
{
    KeyframedValue<int> ints;
    SetKeys<int>(ints, {{0.0f, 0, eTangentUnknown}, {1.0f, 1, eTangentUnknown}});
    EXPECT_EQ(ValueAt(ints, 0.99f), 0);  // truncated toward zero
    SetKeys<int>(ints, {{0.0f, 0, eTangentKnot}, {1.0f, 10, eTangentKnot}});
    EXPECT_EQ(ValueAt(ints, 0.25f), 2);

    KeyframedValue<bool> bools;
    SetKeys<bool>(bools, {{0.0f, false, eTangentKnot}, {1.0f, true, eTangentKnot}});
    EXPECT_FALSE(ValueAt(bools, 0.4f));
    EXPECT_TRUE(ValueAt(bools, 0.5f));
    // false, false with a true outer point (a smooth later key before a true key).
    SetKeys<bool>(bools, {{0.0f, false, eTangentFlat}, {1.0f, false, eTangentSmooth}, {2.0f, true, eTangentKnot}});
    EXPECT_FALSE(ValueAt(bools, 0.0f));
    EXPECT_TRUE(ValueAt(bools, 0.1f));

    KeyframedValue<String> texts;
    SetKeys<String>(texts, {{0.0f, String("a"), eTangentUnknown}, {1.0f, String("b"), eTangentUnknown}});
    EXPECT_EQ(ValueAt(texts, 0.49f), "a");
    EXPECT_EQ(ValueAt(texts, 0.5f), "b");

    KeyframedValue<Quaternion> rotations;
    Quaternion q1(0.0f, 0.0f, 0.70710677f, 0.70710677f);
    SetKeys<Quaternion>(rotations, {{0.0f, Quaternion(), eTangentKnot}, {1.0f, q1, eTangentKnot}});
    Quaternion expected;
    Quaternion().Slerp(q1, 0.5f, expected);
    EXPECT_EQ(ValueAt(rotations, 0.5f), expected);

    KeyframedValue<PhonemeKey> phonemes;
    PhonemeKey a, b;
    a.mPhoneme = Symbol("AA");
    b.mPhoneme = Symbol("EE");
    SetKeys<PhonemeKey>(phonemes, {{0.0f, a, eTangentKnot}, {1.0f, b, eTangentKnot}});
    EXPECT_EQ(ValueAt(phonemes, 0.9f), a);
    SetKeys<PhonemeKey>(phonemes, {{0.0f, a, eTangentFlat}, {1.0f, b, eTangentFlat}});
    EXPECT_EQ(ValueAt(phonemes, 0.5f), PhonemeKey());
    EXPECT_EQ(PhonemeKey().mPhoneme, Symbol("Neutral"));
    EXPECT_EQ(PhonemeKey().mTargetContribution, 1.0f);

    // Handles: the later key between knots, P3 on curves.
    TestSkin skins[3];
    Handle<TestSkin> h0("a.skin", &skins[0]), h1("b.skin", &skins[1]), h2("c.skin", &skins[2]);
    KeyframedValue<Handle<TestSkin>> handles;
    SetKeys<Handle<TestSkin>>(handles, {{0.0f, h0, eTangentKnot}, {1.0f, h1, eTangentKnot}, {2.0f, h2, eTangentKnot}});
    EXPECT_TRUE(ValueAt(handles, 0.0f) == h1);
    SetKeys<Handle<TestSkin>>(handles, {{0.0f, h0, eTangentFlat}, {1.0f, h1, eTangentFlat}, {2.0f, h2, eTangentKnot}});
    EXPECT_TRUE(ValueAt(handles, 0.5f) == h0);
    SetKeys<Handle<TestSkin>>(handles, {{0.0f, h0, eTangentUnknown}, {1.0f, h1, eTangentSmooth}, {2.0f, h2, eTangentKnot}});
    EXPECT_TRUE(ValueAt(handles, 0.5f) == h2);
    EXPECT_TRUE(ValueAt(handles, -1.0f) == h0);
}

TEST_F(KeyframedFixture, KeyAccessIsCheckedAndFlagsAreRead)
{
    KeyframedValue<Vector3> track;
    SetKeys<Vector3>(track, {{0.0f, Vector3(1, 2, 3), eTangentKnot}, {1.0f, Vector3(4, 5, 6), eTangentKnot}});
    track.mName = Symbol("root");
    track.mFlags = (int32_t)0xFE000020u;
    KeyframedValueInterface& keys = track;
    EXPECT_EQ(keys.GetName(), Symbol("root"));
    EXPECT_EQ(keys.GetNumKeys(), 2);
    EXPECT_EQ(keys.GetSample(1), &track.mSamples[1]);
    EXPECT_EQ(keys.GetSampleValuePtr(0), &track.mSamples[0].mValue);
    for (int32_t bad : {-1, 2, 1000}) {
        EXPECT_EQ(keys.GetSample(bad), nullptr);
        EXPECT_EQ(keys.GetSampleValuePtr(bad), nullptr);
    }
    EXPECT_TRUE(keys.TestFlags(0x20));
    EXPECT_FALSE(keys.TestFlags(0x1));
    EXPECT_EQ(keys.GetFlagByte(), -2);
    EXPECT_EQ(keys.GetValueClassDescription(), GetMetaClassDescription<Vector3>());
    EXPECT_EQ(keys.GetSampleClassDescription(), GetMetaClassDescription<KeyframedValue<Vector3>::Sample>());
    EXPECT_EQ(keys.GetMetaClassDescription(), GetMetaClassDescription<KeyframedValue<Vector3>>());
    EXPECT_EQ(keys.GetObjectPointer(), &track);

    // Reached through the other base, the answers are the same.
    AnimationValueInterfaceBase& value = track;
    EXPECT_EQ(value.GetObjectPointer(), &track);
    EXPECT_EQ(value.GetMetaClassDescription(), GetMetaClassDescription<KeyframedValue<Vector3>>());
    EXPECT_NE(static_cast<void*>(&value), static_cast<void*>(&track));

    // The bare interface answers its empty defaults.
    KeyframedValueInterface bare;
    EXPECT_EQ(bare.GetNumKeys(), 0);
    EXPECT_EQ(bare.GetSample(0), nullptr);
    EXPECT_EQ(bare.GetName(), Symbol());
    EXPECT_EQ(bare.GetMetaClassDescription(), GetMetaClassDescription<KeyframedValueInterface>());
}

TEST_F(KeyframedFixture, IntegerKeysFromFilesStayInsideTheIntRange)
{
    // Found by fuzzing: keys at the ends of the range, and key times that are not numbers, made
    // the integer arithmetic overflow (the sanitizer build stops on that).
    KeyframedValue<int> track;
    SetKeys<int>(track, {{0.0f, INT32_MIN, eTangentKnot}, {1.0f, INT32_MAX, eTangentKnot}});
    EXPECT_EQ(ValueAt(track, 0.5f), 0);
    track.mSamples[0].mRecipTimeToNextSample = std::nanf("");
    EXPECT_EQ(ValueAt(track, 0.5f), 0);

    // On the curve the coefficients and the result stop at the ends of the range.
    SetKeys<int>(track, {{0.0f, INT32_MIN, eTangentUnknown}, {1.0f, INT32_MAX, eTangentUnknown}});
    EXPECT_EQ(ValueAt(track, 0.0f), INT32_MIN);
    for (float time : {0.1f, 0.5f, 0.9f})
        ValueAt(track, time);
}
