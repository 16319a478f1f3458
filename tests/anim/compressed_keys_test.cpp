/*
 * Checks how a compressed key track is read from a stream into a memory block supplied by the
 * caller. BitWriter packs the bits of a time block for TimeBlockWriter, TrackBytes puts that block
 * after the count, values and tangent bytes, and StreamOf turns the result into a stream that
 * SerializeIn reads through a LinearAllocator. The tests with well-formed tracks compare the
 * pointers, sizes and offsets left behind, then read a marker to show that reading stopped at the
 * right byte. Broken tracks must end up without keys.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/CompressedKeys.h"
#include "meta/MetaIntrinsics.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"

namespace {

struct CompressedFixture : test::ConsoleTest {
    void SetUp() override { Meta::InstallIntrinsics(); }
};

// Writes fields of any width, least significant bit first, bit k of the block being bit k % 8
// of byte k / 8.
class BitWriter {
public:
    // Appends the low `count` bits of the value; higher bits are dropped and a count of 0 writes
    // nothing. The count may not exceed 32, because the value is shifted by the bit index.
    void Put(uint32_t value, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i, ++mBit) {
            // A byte is added when its first bit arrives, so the unused high bits of the last byte
            // stay 0.
            if (mBit / 8 >= mBytes.size())
                mBytes.push_back(0);
            if ((value >> i) & 1)
                mBytes[mBit / 8] |= (uint8_t)(1u << (mBit % 8));
        }
    }
    const std::vector<uint8_t>& Bytes() const { return mBytes; }

private:
    std::vector<uint8_t> mBytes;
    uint32_t mBit = 0;
};

// A key-time block: the 13-bit header (step-width field size, run-length field size, range
// fraction size, range table index), then runs of keys.
class TimeBlockWriter {
public:
    TimeBlockWriter(uint32_t widthBits, uint32_t lengthBits, uint32_t fractionBits, uint32_t rangeIndex)
        : mWidthBits(widthBits), mLengthBits(lengthBits), mFractionBits(fractionBits)
    {
        mBits.Put(widthBits, 3);
        // Stored less one, so three bits cover sizes 1 to 8: a size of 2 is written as 1. A size
        // of 0 would wrap and be written like 8.
        mBits.Put(lengthBits - 1, 3);
        // The fraction size takes four bits, low half first: 4 goes out as 0 and then 1.
        mBits.Put(fractionBits & 3, 2);
        mBits.Put(fractionBits >> 2, 2);
        mBits.Put(rangeIndex, 3);
    }
    // A run header (a count of 0 standing for 256), the range fraction when the step width is
    // not 0, then one step code per key.
    void Run(bool secondOrder, uint32_t stepBits, uint32_t count, uint32_t rangeCode, const std::vector<uint32_t>& steps)
    {
        mBits.Put(secondOrder ? 1 : 0, 1);
        // When the width field has no bits, nothing is written here, so such a block can only
        // describe runs of step width 0.
        mBits.Put(stepBits, mWidthBits);
        mBits.Put(count, mLengthBits);
        if (stepBits != 0)
            mBits.Put(rangeCode, mFractionBits);
        // The caller must pass as many steps as the count announces; nothing compares the two.
        for (uint32_t q : steps)
            mBits.Put(q, stepBits);
    }
    const std::vector<uint8_t>& Bytes() const { return mBits.Bytes(); }

private:
    BitWriter mBits;
    uint32_t mWidthBits, mLengthBits, mFractionBits;
};

// The body of a compressed track: count, values, tangent bytes, length-prefixed time block,
// then a marker word that the next reader finds.
struct TrackBytes {
    std::vector<uint8_t> mBytes;
    void U16(uint32_t v)
    {
        // Low byte first, so 300 becomes 0x2C 0x01. Bits above the sixteenth are lost.
        mBytes.push_back((uint8_t)v);
        mBytes.push_back((uint8_t)(v >> 8));
    }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            mBytes.push_back((uint8_t)(v >> (8 * i)));
    }
    void Float(float f)
    {
        uint32_t bits;
        // Copies the bit pattern; a cast would convert the number and turn 1.5 into 1.
        std::memcpy(&bits, &f, 4);
        U32(bits);
    }
    void Raw(const std::vector<uint8_t>& bytes) { mBytes.insert(mBytes.end(), bytes.begin(), bytes.end()); }
    void TimeBlock(const std::vector<uint8_t>& block)
    {
        // The byte 255 announces the long form, so a single length byte reaches only to 254, and a
        // block of exactly 255 bytes already takes three length bytes.
        if (block.size() < 255) {
            mBytes.push_back((uint8_t)block.size());
        } else {
            mBytes.push_back(255);
            U16((uint32_t)block.size());
        }
        Raw(block);
    }
};

// Written right behind a track: reading it back intact proves that the track's reader took neither
// too few nor too many bytes.
constexpr uint32_t kMarker = 0xDEADBEEF;

std::vector<uint8_t> StreamOf(const TrackBytes& track, bool blocked = false)
{
    return test::WriteStream([&](MetaStream& s) { s.WriteData(track.mBytes.data(), (uint32_t)track.mBytes.size()); },
                             blocked);
}

uint32_t ReadMarker(MetaStream& s)
{
    // Starts at 0 so that a read that delivers nothing cannot pass for the marker.
    uint32_t v = 0;
    s.ReadData(&v, 4);
    return v;
}

} // namespace

TEST(CompressedTimeBlock, TheTestWriterFollowsTheBitLayout)
{
    // Step width field 0 bits, run length field 2 bits, no range fraction, range index 0; one
    // second-order run of 3 keys without step bits.
    TimeBlockWriter w(0, 2, 0, 0);
    w.Run(true, 0, 3, 0, {});
    // Bits 0 to 12 are the header, where only bit 3 is set (the length size 2 stored as 1), which
    // gives 0x08. Bits 13 to 15 hold the second-order flag and the count 3 in two bits, which
    // gives 0xE0.
    EXPECT_EQ(w.Bytes(), (std::vector<uint8_t>{0x08, 0xE0}));
}

TEST_F(CompressedFixture, NoKeysReadTheCountAndTheTimeBlockOnly)
{
    TimeBlockWriter times(0, 2, 0, 0);
    times.Run(true, 0, 3, 0, {});
    TrackBytes t;
    t.U16(0);
    t.TimeBlock(times.Bytes());
    t.U32(kMarker);

    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, StreamOf(t, true)));
    alignas(4) char block[16];
    LinearAllocator context(&s, block, sizeof(block));
    CompressedKeys<float> keys;
    keys.SerializeIn(&context);
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(keys.mNumKeys, 0);
    EXPECT_EQ(keys.mKeyValues, nullptr);
    EXPECT_EQ(keys.mTangentBits.mSize, 0);
    ASSERT_EQ(keys.mTimes.mBits.mSize, 2);
    // Without values and tangents the time block is the first allocation, so it sits at the very
    // start of the block.
    EXPECT_EQ(keys.mTimes.mBits.mpData, reinterpret_cast<uint8_t*>(block));
    EXPECT_FALSE(keys.mTimes.mBits.mbOwnsData);
    EXPECT_EQ(block[0], 0x08);
    EXPECT_EQ((uint8_t)block[1], 0xE0);
    // The two bytes taken are rounded up to a multiple of 4.
    EXPECT_EQ(context.mOffset, 4u);
    EXPECT_EQ(ReadMarker(s), kMarker);

    // The decoding state starts over.
    EXPECT_EQ(keys.mTimes.mBits.GetBitPosition(), 13u);
    // Position 13 is the first bit after the header. Both times start one step of 1/30 before
    // zero.
    EXPECT_EQ(keys.mTimes.mPrevTime, -1.0f / 30.0f);
    EXPECT_EQ(keys.mTimes.mNextTime, -1.0f / 30.0f);
    EXPECT_EQ(keys.mTimes.mStep, 1.0f / 30.0f);
    EXPECT_EQ(keys.mTimes.mKeyIndex, -1);
    EXPECT_EQ(keys.mTimes.mRunLeft, 1);

    EXPECT_EQ(keys.GetContribution(1.0f), 0.0f);
    // The stale 9 shows that computing without keys writes 0 instead of leaving the old value.
    keys.mCurrentValue = 9.0f;
    keys.ComputeValue(0.5f);
    EXPECT_EQ(keys.mCurrentValue, 0.0f);
}

TEST_F(CompressedFixture, FiveKeysTakeTheirValuesTwoTangentBytesAndTheTimeBlockFromTheContext)
{
    TimeBlockWriter times(3, 3, 4, 5);
    // The run takes 1 + 3 + 3 + 4 + 5 * 4 = 31 bits; with the 13 header bits that makes 44 bits,
    // or 6 bytes.
    times.Run(false, 4, 5, 15, {2, 4, 4, 4, 4});
    TrackBytes t;
    t.U16(5);
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f})
        t.Float(v);
    // Tangents take two bits per key, so five keys need 10 bits, or two bytes.
    t.Raw({0x1B, 0x02});
    t.TimeBlock(times.Bytes());
    t.U32(kMarker);

    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, StreamOf(t)));
    // The values are used in place as floats, so the block must be aligned for them.
    alignas(4) char block[64];
    LinearAllocator context(&s, block, sizeof(block));
    CompressedKeys<float> keys;
    keys.SerializeIn(&context);
    EXPECT_FALSE(s.Failed());
    ASSERT_EQ(keys.mNumKeys, 5);
    EXPECT_EQ(static_cast<void*>(keys.mKeyValues), static_cast<void*>(block));
    EXPECT_FALSE(keys.mOwnsValues);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(keys.mKeyValues[i], (float)(i + 1));
    ASSERT_EQ(keys.mTangentBits.mSize, 2);
    EXPECT_EQ(keys.mTangentBits.mpData, reinterpret_cast<uint8_t*>(block + 20));
    EXPECT_EQ(keys.mTangentBits.mpData[0], 0x1B);
    EXPECT_EQ(keys.mTangentBits.mpData[1], 0x02);
    ASSERT_EQ(keys.mTimes.mBits.mSize, (int32_t)times.Bytes().size());
    // The values fill bytes 0 to 19, and the two tangent bytes at 20 are padded up to 24.
    EXPECT_EQ(keys.mTimes.mBits.mpData, reinterpret_cast<uint8_t*>(block + 24));
    EXPECT_EQ(std::vector<uint8_t>(keys.mTimes.mBits.mpData, keys.mTimes.mBits.mpData + keys.mTimes.mBits.mSize),
              times.Bytes());
    // The 6 bytes of the time block are padded to 8, which puts the offset at 32.
    EXPECT_EQ(context.mOffset, 24u + ((uint32_t)times.Bytes().size() + 3) / 4 * 4);
    EXPECT_EQ(ReadMarker(s), kMarker);
    EXPECT_EQ(keys.GetContribution(0.0f), 1.0f);
}

TEST_F(CompressedFixture, ALongTimeBlockIsAnnouncedByTheByte255AndASixteenBitLength)
{
    // 300 keys of 7 step bits: a run of 256 (length field 0) and one of 44.
    TimeBlockWriter times(3, 8, 4, 2);
    times.Run(false, 7, 0, 15, std::vector<uint32_t>(256, 9));
    times.Run(true, 7, 44, 7, std::vector<uint32_t>(44, 64));
    // Guards the premise of the test: 13 + 1808 + 324 = 2145 bits make 269 bytes, too many for the
    // one-byte length.
    ASSERT_GT(times.Bytes().size(), 255u);
    TrackBytes t;
    t.U16(300);
    for (int i = 0; i < 300; ++i)
        t.Float((float)i);
    t.Raw(std::vector<uint8_t>(75, 0x55));
    t.TimeBlock(times.Bytes());
    t.U32(kMarker);
    // Behind the count (2 bytes), 300 floats and 75 tangent bytes comes the length byte.
    ASSERT_EQ(t.mBytes[2 + 1200 + 75], 255);

    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, StreamOf(t, true)));
    // The reader needs 1200 + 76 + 272 = 1548 bytes with padding, so 1600 are enough.
    std::vector<uint32_t> block(1600 / 4);
    LinearAllocator context(&s, block.data(), 1600);
    CompressedKeys<float> keys;
    keys.SerializeIn(&context);
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(keys.mNumKeys, 300);
    EXPECT_EQ(keys.mKeyValues[299], 299.0f);
    EXPECT_EQ(keys.mTangentBits.mSize, 75);
    ASSERT_EQ(keys.mTimes.mBits.mSize, (int32_t)times.Bytes().size());
    EXPECT_EQ(std::vector<uint8_t>(keys.mTimes.mBits.mpData, keys.mTimes.mBits.mpData + keys.mTimes.mBits.mSize),
              times.Bytes());
    EXPECT_EQ(ReadMarker(s), kMarker);
}

TEST_F(CompressedFixture, TextValuesOwnAHeapArray)
{
    TrackBytes t;
    t.U16(2);
    for (const char* text : {"ab", "c"}) {
        // A string is stored as a 32-bit length and its characters, without a terminator.
        t.U32((uint32_t)std::strlen(text));
        t.Raw(std::vector<uint8_t>(text, text + std::strlen(text)));
    }
    t.Raw({0x04});
    t.TimeBlock({0x08, 0xE0});
    t.U32(kMarker);

    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, StreamOf(t)));
    alignas(4) char block[8];
    LinearAllocator context(&s, block, sizeof(block));
    CompressedKeys<String> keys;
    keys.SerializeIn(&context);
    ASSERT_EQ(keys.mNumKeys, 2);
    EXPECT_TRUE(keys.mOwnsValues);
    EXPECT_EQ(keys.mKeyValues[0], "ab");
    EXPECT_EQ(keys.mKeyValues[1], "c");
    EXPECT_EQ(context.mOffset, 8u);  // only the tangent byte and the time block
    EXPECT_EQ(ReadMarker(s), kMarker);

    // A copy owns an array of its own; each frees only its own.
    auto* copy = new CompressedKeys<String>(keys);
    EXPECT_NE(copy->mKeyValues, keys.mKeyValues);
    EXPECT_EQ(copy->mKeyValues[1], "c");
    // The time bits are shared, not copied: both objects point into the caller's block, which has
    // to outlive them.
    EXPECT_EQ(copy->mTimes.mBits.mpData, keys.mTimes.mBits.mpData);
    // The copy goes first, so that the next check would notice if it had freed the original's
    // strings.
    delete copy;
    EXPECT_EQ(keys.mKeyValues[0], "ab");
}

TEST_F(CompressedFixture, CountsAndLengthsThatDoNotFitFailWithoutReadingOutside)
{
    // `blockSize` is what the allocator is told it may use, and `logged` is the exact text
    // expected as the last console line.
    struct Case {
        const char* name;
        TrackBytes bytes;
        uint32_t blockSize;
        const char* logged;
    };
    std::vector<Case> cases;
    {
        // Behind the count remain 4 + 3 + 4 = 11 bytes, the marker included.
        Case c{"key count beyond the stream", {}, 64, "CompressedKeys::SerializeIn: (\"\") 1000 keys do not fit the 11 bytes that remain"};
        c.bytes.U16(1000);
        c.bytes.Float(1.0f);
        c.bytes.Raw({0, 0, 0});
        c.bytes.U32(kMarker);
        cases.push_back(c);
    }
    {
        Case c{"time block beyond the stream", {}, 64,
               "CompressedKeys::SerializeInHeader: (\"\") time stream of 200 bytes does not fit the 6 bytes that remain"};
        c.bytes.U16(1);
        c.bytes.Float(1.0f);
        // The length byte claims 200 bytes, but only two more and the four of the marker follow.
        c.bytes.Raw({0x01, 200, 0x08, 0xE0});
        c.bytes.U32(kMarker);
        cases.push_back(c);
    }
    {
        // From here on the stream is complete and the block is too small: five floats need 20
        // bytes.
        Case c{"values beyond the block", {}, 8, "LinearAllocator::Allocate: 20 bytes do not fit the 8 bytes left in the block"};
        c.bytes.U16(5);
        for (int i = 0; i < 5; ++i)
            c.bytes.Float(1.0f);
        c.bytes.Raw({0, 0});
        c.bytes.TimeBlock({0x08, 0xE0});
        cases.push_back(c);
    }
    {
        // The single float uses up the whole block of 4 bytes.
        Case c{"tangent bytes beyond the block", {}, 4, "LinearAllocator::Allocate: 1 bytes do not fit the 0 bytes left in the block"};
        c.bytes.U16(1);
        c.bytes.Float(1.0f);
        c.bytes.Raw({0x01});
        c.bytes.TimeBlock({0x08, 0xE0});
        cases.push_back(c);
    }
    {
        // The float and the padded tangent byte fill the 8 bytes, so the failure comes at the last
        // allocation.
        Case c{"time block beyond the block", {}, 8, "LinearAllocator::Allocate: 300 bytes do not fit the 0 bytes left in the block"};
        c.bytes.U16(1);
        c.bytes.Float(1.0f);
        c.bytes.Raw({0x01});
        c.bytes.TimeBlock(std::vector<uint8_t>(300, 0));
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MetaStream s;
        ASSERT_TRUE(test::OpenForRead(s, StreamOf(c.bytes)));
        // The memory is 64 bytes in each case, the largest size announced to the allocator.
        std::vector<uint32_t> block(16);
        LinearAllocator context(&s, block.data(), c.blockSize);
        CompressedKeys<float> keys;
        keys.SerializeIn(&context);
        EXPECT_TRUE(s.Failed());
        // Parts that were read before the failure must be dropped too, such as the values and
        // tangents in the last case.
        EXPECT_EQ(keys.mNumKeys, 0);
        EXPECT_EQ(keys.mKeyValues, nullptr);
        EXPECT_EQ(keys.mTangentBits.mSize, 0);
        EXPECT_EQ(keys.mTimes.mBits.mSize, 0);
        EXPECT_EQ(keys.GetContribution(1.0f), 0.0f);
        EXPECT_EQ(LastLine(), c.logged);
    }

    // A heap-stored track gives its array back when the rest does not fit.
    TrackBytes t;
    t.U16(1);
    t.U32(1);
    // The string and the tangent byte are read properly; the length of 200 with nothing behind it
    // fails only once the array exists.
    t.Raw({'x', 0x01, 200});
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, StreamOf(t)));
    alignas(4) char block[8];
    LinearAllocator context(&s, block, sizeof(block));
    CompressedKeys<String> keys;
    keys.SerializeIn(&context);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(keys.mKeyValues, nullptr);
}

TEST_F(CompressedFixture, EveryTruncationOfACompressedTrackLeavesItWithoutKeys)
{
    TrackBytes t;
    t.U16(3);
    for (const char* text : {"ab", "cde", ""}) {
        t.U32((uint32_t)std::strlen(text));
        t.Raw(std::vector<uint8_t>(text, text + std::strlen(text)));
    }
    t.Raw({0x2A});
    t.TimeBlock({0x08, 0xE0});
    // The full track has 23 bytes, so the cuts run from 0 to 22 and even a track that lacks just
    // its last time byte must be refused.
    for (size_t cut = 0; cut < t.mBytes.size(); ++cut) {
        TrackBytes part;
        part.mBytes.assign(t.mBytes.begin(), t.mBytes.begin() + (long)cut);
        MetaStream s;
        ASSERT_TRUE(test::OpenForRead(s, StreamOf(part)));
        // The tangent byte and the time block need 8 bytes with padding, so the block is large
        // enough and the failures come from the stream.
        std::vector<uint32_t> block(4);
        LinearAllocator context(&s, block.data(), 16);
        CompressedKeys<String> keys;
        keys.SerializeIn(&context);
        EXPECT_EQ(keys.mNumKeys, 0) << cut;
        EXPECT_EQ(keys.mKeyValues, nullptr) << cut;
        EXPECT_EQ(keys.mTimes.mBits.mSize, 0) << cut;
    }
}
