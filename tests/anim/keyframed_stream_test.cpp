/*
 * Checks how keyframed tracks and single values are laid out in a stream and how they come back.
 * Each test writes an object, or builds its bytes by hand, into a byte vector, then reopens that
 * vector as a MetaStream and reads it through the same serialize operation. Several tests patch or
 * cut the bytes in between. Fixed offsets are counted from BodyOffset, because the header grows
 * with the number of listed types. Tracks have two readers: the direct path reached through
 * Meta::PerformOperation, and the member-wise Meta::MetaOperation_Serialize, which leaves the
 * reciprocal times alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/KeyframedValue.h"
#include "anim/SingleValue.h"
#include "meta/MetaIntrinsics.h"
#include "meta/stream/MetaSerialize.h"
#include "support/Bytes.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"

namespace {

// A resource type of the tests' own, for handle tracks.
struct TestTexture {
    // Adds no members to the description; the handle test stores only a handle's name, so the
    // texture itself needs no layout.
    static void InitMetaClassDescription(MetaClassDescription&) {}
};

// The intrinsic types are installed before each test body, since the bodies look up type
// descriptions straight away.
struct KeyframedStreamFixture : test::ConsoleTest {
    void SetUp() override { Meta::InstallIntrinsics(); }
};

// Where the body of a plain stream starts: magic, type count, 12 bytes per type.
size_t BodyOffset(const std::vector<uint8_t>& file) { return 8 + 12 * (size_t)test::ReadWordAt(file, 4); }

// Serializing is one operation for both directions, and the stream it is given decides which. The
// check inside the callback is not fatal, so the bytes come back even when writing fails, and a
// caller's later size checks may then fail as a consequence.
template <class X>
std::vector<uint8_t> Write(X& object, bool blocked = false)
{
    return test::WriteStream(
        [&](MetaStream& s) {
            EXPECT_EQ(Meta::PerformOperation(&object, GetMetaClassDescription<X>(), nullptr, eMetaOpSerialize, &s),
                      eMetaOp_Succeed);
        },
        blocked);
}

// The sample's reciprocal time is not set here, so a correct value seen after a read was derived
// by the reader and not carried over from the writer. Callers add keys in ascending time.
template <class T>
void AddKey(KeyframedValue<T>& track, float time, const T& value, int mode = eTangentKnot, bool interpolate = true)
{
    typename KeyframedValue<T>::Sample s;
    s.mTime = time;
    s.mValue = value;
    s.mTangentMode = mode;
    s.mbInterpolateToNextKey = interpolate;
    track.mSamples.Add(s);
}

// The stored size of one value in a keyframed track, and whether a length word precedes it.
template <class T>
void ExpectLengthWords(const T& value, uint32_t valueBytes, bool lengthWord)
{
    // Names the value type in failure messages, since one test runs this check for many types.
    SCOPED_TRACE(GetMetaClassDescription<T>()->GetTypeName().c_str());
    KeyframedValue<T> out;
    // Both bounds hold the same value as the key, so the file contains three equally large copies
    // and the expected size needs only one value size.
    out.mMinVal = value;
    out.mMaxVal = value;
    AddKey(out, 0.25f, value);
    std::vector<uint8_t> file = Write(out);
    size_t body = BodyOffset(file);
    // The 9 fixed bytes of a sample are its time (4), the interpolate character (1) and the
    // tangent mode (4). For the String "ab", with 6 value bytes and a length word, the body is 24
    // + 2 * 10 + 8 + 9 + 10 = 71 bytes.
    uint32_t word = lengthWord ? 4 : 0;
    // Base blocks 24, then min and max, the samples block and count, one sample.
    EXPECT_EQ(file.size() - body, 24 + 2 * (word + valueBytes) + 8 + 9 + word + valueBytes);
    if (lengthWord) {
        // The word counts its own four bytes: the 6 bytes of the String "ab" give 10.
        EXPECT_EQ(test::ReadWordAt(file, body + 24), 4 + valueBytes);
    }

    // The direct path consumes exactly these bytes.
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    KeyframedValue<T> in;
    EXPECT_EQ(Meta::PerformOperation(&in, GetMetaClassDescription<KeyframedValue<T>>(), nullptr, eMetaOpSerialize, &r),
              eMetaOp_Succeed);
    EXPECT_FALSE(r.Failed());
    // A reader that took a length word for data, or skipped one that is not there, would end at
    // the wrong place even if it reported success.
    EXPECT_EQ(r.GetRemainingBytes(), 0u);
    // Fatal, because the next line indexes the first sample.
    ASSERT_EQ(in.mSamples.mSize, 1);
    EXPECT_TRUE(in.mSamples[0].mValue == value);
    EXPECT_TRUE(in.mMaxVal == value);
}

} // namespace

// Stands outside the unnamed namespace but ahead of the tests, so the name is in place before the
// handle test asks for the type's description.
QV_META_TYPE_NAME(TestTexture, "class TestTexture");

TEST_F(KeyframedStreamFixture, AnEmptyTrackStoresItsBaseBlocksBoundsAndACountOfZero)
{
    KeyframedValue<float> out;
    out.mName = Symbol("jaw");
    out.mFlags = 0x1020;
    out.mMinVal = -1.0f;
    out.mMaxVal = 2.0f;
    std::vector<uint8_t> file = Write(out);
    size_t b = BodyOffset(file);
    // 24 bytes of base blocks, two 4-byte floats without length words, then the samples block's
    // length and its count: 24 + 8 + 8 = 40.
    ASSERT_EQ(file.size() - b, 40u);
    EXPECT_EQ(test::ReadWordAt(file, b), 24u);       // Baseclass_AnimatedValueInterface<T>
    EXPECT_EQ(test::ReadWordAt(file, b + 4), 20u);   // Baseclass_AnimationValueInterfaceBase
    // The name is stored as a 64-bit CRC with the low word first, so the high word lies at b + 12
    // and the debug string's length follows at b + 16.
    EXPECT_EQ(test::ReadWordAt(file, b + 8), (uint32_t)Symbol("jaw").mCrc64);
    EXPECT_EQ(test::ReadWordAt(file, b + 16), 0u);   // empty debug string
    EXPECT_EQ(test::ReadWordAt(file, b + 20), 0x1020u);
    float minVal, maxVal;
    std::memcpy(&minVal, &file[b + 24], 4);
    std::memcpy(&maxVal, &file[b + 28], 4);
    EXPECT_EQ(minVal, -1.0f);
    EXPECT_EQ(maxVal, 2.0f);
    EXPECT_EQ(test::ReadWordAt(file, b + 32), 8u);   // mSamples block: the count only
    EXPECT_EQ(test::ReadWordAt(file, b + 36), 0u);

    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    KeyframedValue<float> in;
    AddKey(in, 3.0f, 3.0f);  // a track read over keys it held keeps only the keys read
    EXPECT_EQ(Meta::PerformOperation(&in, GetMetaClassDescription<KeyframedValue<float>>(), nullptr, eMetaOpSerialize, &r),
              eMetaOp_Succeed);
    EXPECT_EQ(in.mName, Symbol("jaw"));
    EXPECT_EQ(in.mFlags, 0x1020);
    EXPECT_EQ(in.mMinVal, -1.0f);
    EXPECT_EQ(in.mMaxVal, 2.0f);
    EXPECT_TRUE(in.IsEmpty());
    EXPECT_TRUE(in.IsConstant());
}

TEST_F(KeyframedStreamFixture, OnlyTheDirectPathDerivesTheReciprocalTimes)
{
    // The last key has no successor and gets 1.0. A gap of 0.5 gives 1 / 0.5 = 2.0, but a gap of
    // 0.00005 gives 0.0 and not 20000, so nearly coincident keys cannot produce a huge factor. In
    // the last case the third key gets 1 / 1.49995, about 0.6667.
    struct Case {
        std::vector<float> times;
        std::vector<float> recips;
    };
    const Case cases[] = {
        {{1.5f}, {1.0f}},
        {{0.0f, 0.00005f}, {0.0f, 1.0f}},
        {{0.0f, 0.5f}, {2.0f, 1.0f}},
        {{0.0f, 0.5f, 0.50005f, 2.0f}, {2.0f, 0.0f, 1.0f / (2.0f - 0.50005f), 1.0f}},
    };
    // The derived times must not depend on which of the two stream forms carried the track.
    for (bool blocked : {false, true}) {
        for (const Case& c : cases) {
            KeyframedValue<float> out;
            for (float t : c.times)
                AddKey(out, t, t * 10.0f);
            std::vector<uint8_t> file = Write(out, blocked);

            MetaStream direct;
            ASSERT_TRUE(test::OpenForRead(direct, file));
            KeyframedValue<float> in;
            MetaClassDescription* desc = GetMetaClassDescription<KeyframedValue<float>>();
            EXPECT_EQ(Meta::PerformOperation(&in, desc, nullptr, eMetaOpSerialize, &direct), eMetaOp_Succeed);
            ASSERT_EQ(in.mSamples.mSize, (int32_t)c.times.size());
            for (size_t i = 0; i < c.times.size(); ++i) {
                EXPECT_EQ(in.mSamples[(int32_t)i].mTime, c.times[i]);
                // Stored times must return exactly, while this value is computed, so it is
                // compared with a tolerance for rounding.
                EXPECT_FLOAT_EQ(in.mSamples[(int32_t)i].mRecipTimeToNextSample, c.recips[i]) << i;
            }

            // Read member-wise, every sample keeps the array reader's 1.0.
            MetaStream memberWise;
            ASSERT_TRUE(test::OpenForRead(memberWise, file));
            KeyframedValue<float> plain;
            // Calling the generic operation by name goes around the type's own serializer, which
            // PerformOperation would have chosen for the same description.
            EXPECT_EQ(Meta::MetaOperation_Serialize(&plain, desc, nullptr, &memberWise), eMetaOp_Succeed);
            ASSERT_EQ(plain.mSamples.mSize, (int32_t)c.times.size());
            for (const auto& s : plain.mSamples)
                EXPECT_EQ(s.mRecipTimeToNextSample, 1.0f);
            EXPECT_EQ(plain.mSamples[0].mValue, in.mSamples[0].mValue);
        }
    }
}

TEST_F(KeyframedStreamFixture, InterpolateFlagReadsTrueOnlyForTheCharacterOne)
{
    KeyframedValue<float> out;
    AddKey(out, 0.0f, 1.0f, eTangentSmooth, false);
    std::vector<uint8_t> file = Write(out);
    // 24 bytes of base blocks, 8 for the two float bounds, 8 for the samples block and count, and
    // 4 for the first key's time put the flag at 44.
    size_t flag = BodyOffset(file) + 44;
    EXPECT_EQ(file[flag], 0x30);
    EXPECT_EQ(test::ReadWordAt(file, flag + 1), (uint32_t)eTangentSmooth);
    // 0x31 is the character '1'. A raw binary 1 and the character '2' must both read as false, so
    // the reader cannot simply test for a nonzero byte.
    for (uint8_t byte : {0x31, 0x32, 0x30, 0x01}) {
        file[flag] = byte;
        MetaStream r;
        ASSERT_TRUE(test::OpenForRead(r, file));
        KeyframedValue<float> in;
        Meta::PerformOperation(&in, GetMetaClassDescription<KeyframedValue<float>>(), nullptr, eMetaOpSerialize, &r);
        ASSERT_EQ(in.mSamples.mSize, 1);
        EXPECT_EQ(in.mSamples[0].mbInterpolateToNextKey, byte == 0x31) << (int)byte;
        // The tangent mode follows the flag directly, so a flag read at the wrong width would
        // spoil it.
        EXPECT_EQ(in.mSamples[0].mTangentMode, eTangentSmooth);
    }
}

TEST_F(KeyframedStreamFixture, LengthWordsStandBeforeValuesOfTypesWithoutTheNoBlockFlag)
{
    ExpectLengthWords<bool>(true, 1, false);
    ExpectLengthWords<int>(-7, 4, false);
    ExpectLengthWords<float>(0.5f, 4, false);
    ExpectLengthWords<Color>(Color(0.1f, 0.2f, 0.3f, 0.4f), 16, false);
    ExpectLengthWords<Vector3>(Vector3(1, 2, 3), 12, false);
    ExpectLengthWords<Quaternion>(Quaternion(0, 0, 1, 0), 16, false);
    ExpectLengthWords<String>(String("ab"), 4 + 2, true);
    // An enum's value is a block of its own: a length word, the text's length and two characters
    // make 10 bytes, and the track puts a further length word before them.
    ScriptEnum word;
    word.mCurValue = "ab";
    ExpectLengthWords<ScriptEnum>(word, 4 + 4 + 2, true);
    PhonemeKey key;
    key.mPhoneme = Symbol("MM");
    key.mHoldTime = 0.25f;
    ExpectLengthWords<PhonemeKey>(key, 12 + 16, true);
    ExpectLengthWords<AnimOrChore>(AnimOrChore(), 2 * (4 + 4), true);  // two empty handles, each blocked
    ExpectLengthWords<Handle<TestTexture>>(Handle<TestTexture>(), 4, true);  // the empty name
}

TEST_F(KeyframedStreamFixture, AStreamWithoutLengthWordsIsReadDirectlyToo)
{
    // A file that reports no length blocks.
    struct NoBlocksFile : FileMemory {
        // Tells the reader to expect no length words, so the base blocks, the samples block and
        // the String values all appear bare in the body built below.
        bool HasMemberBlocks() override { return false; }
    };
    MetaClassDescription* desc = GetMetaClassDescription<KeyframedValue<String>>();
    std::vector<uint8_t> body;
    // Words are stored lowest byte first, whatever the byte order of the machine running the test.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            body.push_back((uint8_t)(v >> (8 * i)));
    };
    auto putText = [&](const char* text) {
        put32((uint32_t)std::strlen(text));
        body.insert(body.end(), text, text + std::strlen(text));
    };
    put32((uint32_t)Symbol("mouth").mCrc64);
    put32((uint32_t)(Symbol("mouth").mCrc64 >> 32));
    put32(0);              // debug string
    put32(5);              // flags
    putText("lo");         // mMinVal
    putText("hi");         // mMaxVal
    put32(2);              // two samples
    for (float t : {0.0f, 0.25f}) {
        uint32_t bits;
        std::memcpy(&bits, &t, 4);
        put32(bits);
        body.push_back(0x31);
        put32(eTangentKnot);
        putText(t == 0.0f ? "a" : "b");
    }
    std::vector<uint8_t> file = test::WriteStream(
        [&](MetaStream& s) {
            // The header must list the track's type; a type missing from the table is not read by
            // the direct path. Only the table entry is added here, as the body is written raw.
            s.AddVersion(desc->GetSerializedVersionInfo());
            s.WriteData(body.data(), (uint32_t)body.size());
        },
        false);

    MetaStream r;
    r.mMode = eMetaStream_Read;
    auto* f = new NoBlocksFile;
    f->Write(file.data(), (int)file.size());
    // Writing left the position at the end, so the file is rewound before ReadHeader looks for the
    // magic.
    f->Seek(0, 0);
    r.mpFile = f;
    ASSERT_TRUE(r.ReadHeader(0));
    KeyframedValue<String> in;
    EXPECT_EQ(Meta::PerformOperation(&in, desc, nullptr, eMetaOpSerialize, &r), eMetaOp_Succeed);
    EXPECT_EQ(r.GetRemainingBytes(), 0u);
    EXPECT_EQ(in.mName, Symbol("mouth"));
    EXPECT_EQ(in.mFlags, 5);
    EXPECT_EQ(in.mMinVal, "lo");
    EXPECT_EQ(in.mMaxVal, "hi");
    ASSERT_EQ(in.mSamples.mSize, 2);
    EXPECT_EQ(in.mSamples[1].mValue, "b");
    // The keys are 0.25 apart, and 1 / 0.25 = 4; the direct path therefore ran here too.
    EXPECT_EQ(in.mSamples[0].mRecipTimeToNextSample, 4.0f);
}

TEST_F(KeyframedStreamFixture, ASampleCountBeyondTheRemainingBytesFailsBeforeAnythingIsAllocated)
{
    KeyframedValue<Vector3> out;
    AddKey(out, 0.0f, Vector3(1, 1, 1));
    std::vector<uint8_t> file = Write(out);
    // Past the base blocks, the two 12-byte bounds and the samples block's length word lies the
    // count.
    size_t count = BodyOffset(file) + 24 + 12 + 12 + 4;
    ASSERT_EQ(test::ReadWordAt(file, count), 1u);
    // One Vector3 sample takes 4 + 1 + 4 + 12 = 21 bytes, and only that many follow the count.
    // Even 2 must be refused, so comparing the count with the number of bytes left would not be
    // enough. The larger counts would demand huge allocations.
    for (uint32_t bad : {2u, 0x10000000u, 0x7FFFFFFFu}) {
        std::memcpy(&file[count], &bad, 4);
        MetaStream r;
        ASSERT_TRUE(test::OpenForRead(r, file));
        KeyframedValue<Vector3> in;
        EXPECT_EQ(Meta::PerformOperation(&in, GetMetaClassDescription<KeyframedValue<Vector3>>(), nullptr,
                                         eMetaOpSerialize, &r),
                  eMetaOp_Fail);
        EXPECT_TRUE(r.Failed());
        EXPECT_EQ(in.mSamples.mSize, 0);
        // Zero capacity shows that the count was checked before the array was grown, not after.
        EXPECT_EQ(in.mSamples.GetCapacity(), 0);
        EXPECT_NE(LastLine().find("element count " + std::to_string((int32_t)bad)), std::string::npos) << LastLine();
    }
    // A negative count reads as no samples.
    uint32_t negative = 0xFFFFFFFFu;
    std::memcpy(&file[count], &negative, 4);
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    KeyframedValue<Vector3> in;
    Meta::PerformOperation(&in, GetMetaClassDescription<KeyframedValue<Vector3>>(), nullptr, eMetaOpSerialize, &r);
    EXPECT_EQ(in.mSamples.mSize, 0);
}

TEST_F(KeyframedStreamFixture, ATrackMissingFromTheTypeTableIsLeftToTheMemberWiseReader)
{
    KeyframedValue<float> out;
    AddKey(out, 0.0f, 1.0f);
    std::vector<uint8_t> file = Write(out);
    // Rename the keyframed type's table entry: the type is no longer listed.
    Symbol listed = GetMetaClassDescription<KeyframedValue<float>>()->mTypeSymbol;
    // Table entries are 12 bytes each and begin with the low word of the type's CRC. Flipping one
    // byte of it keeps the table's size, and with it the body's offset, unchanged.
    for (size_t at = 8; at < BodyOffset(file); at += 12)
        if (test::ReadWordAt(file, at) == (uint32_t)listed.mCrc64)
            file[at] ^= 0xFF;
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    KeyframedValue<float> in;
    EXPECT_EQ(Meta::PerformOperation(&in, GetMetaClassDescription<KeyframedValue<float>>(), nullptr, eMetaOpSerialize, &r),
              eMetaOp_Fail);
    EXPECT_EQ(LastLine(), "(\"\") Version information \"KeyframedValue<float>\" not found.");
}

TEST_F(KeyframedStreamFixture, ASingleValueStoresItsValueAlone)
{
    SingleValue<float> f;
    // Name and flags are set only to show that they leave no trace: the body is just the 4 bytes
    // of the float.
    f.mName = Symbol("ignored");
    f.mFlags = 7;
    f.mValue = 1.5f;
    std::vector<uint8_t> file = Write(f);
    ASSERT_EQ(file.size() - BodyOffset(file), 4u);
    float stored;
    std::memcpy(&stored, &file[BodyOffset(file)], 4);
    EXPECT_EQ(stored, 1.5f);

    SingleValue<int> i;
    i.mValue = 5;
    file = Write(i);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + (long)BodyOffset(file), file.end()),
              (std::vector<uint8_t>{5, 0, 0, 0}));

    SingleValue<String> s;
    s.mValue = "abc";
    file = Write(s);
    // The text's length word and three characters, with no block length around them.
    ASSERT_EQ(file.size() - BodyOffset(file), 7u);
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    SingleValue<String> in;
    EXPECT_EQ(Meta::PerformOperation(&in, GetMetaClassDescription<SingleValue<String>>(), nullptr, eMetaOpSerialize, &r),
              eMetaOp_Succeed);
    EXPECT_EQ(in.mValue, "abc");
    EXPECT_EQ(in.mName, Symbol());

    // The answer is 1 even when the value could not be read.
    MetaStream empty;
    ASSERT_TRUE(test::OpenForRead(empty, test::WriteStream([](MetaStream&) {}, false)));
    EXPECT_EQ(Meta::PerformOperation(&in, GetMetaClassDescription<SingleValue<String>>(), nullptr, eMetaOpSerialize,
                                     &empty),
              eMetaOp_Succeed);
}

TEST_F(KeyframedStreamFixture, EveryTruncationOfAStoredTrackReadsSafely)
{
    KeyframedValue<String> out;
    out.mMinVal = "min";
    AddKey(out, 0.0f, String("first"));
    AddKey(out, 0.5f, String("second"));
    AddKey(out, 1.0f, String("third"));
    std::vector<uint8_t> file = Write(out);
    size_t body = BodyOffset(file);
    // Starting at the body keeps the header and type table whole, so opening succeeds and the cut
    // always falls inside the track. The full size is left out, as that file is complete.
    for (size_t cut = body; cut < file.size(); ++cut) {
        std::vector<uint8_t> part(file.begin(), file.begin() + (long)cut);
        MetaStream r;
        ASSERT_TRUE(test::OpenForRead(r, part));
        KeyframedValue<String> in;
        EXPECT_EQ(Meta::PerformOperation(&in, GetMetaClassDescription<KeyframedValue<String>>(), nullptr,
                                         eMetaOpSerialize, &r),
                  eMetaOp_Fail)
            << cut;
        EXPECT_TRUE(r.Failed());
        // A cut may come after some keys were read, so the number left is bounded by the stored
        // count and not fixed.
        EXPECT_LE(in.mSamples.mSize, 3);
    }
}
