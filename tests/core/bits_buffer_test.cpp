#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/bits/BitBuffer.h"

namespace {

// Bit by bit, straight from the definition: bit n is bit (n mod 8) of byte n / 8.
uint32_t ReferenceBits(const std::vector<uint8_t>& bytes, uint32_t pos, uint32_t count)
{
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t n = pos + i;
        uint32_t bit = n / 8 < bytes.size() ? (bytes[n / 8] >> (n % 8)) & 1u : 0u;
        v |= bit << i;
    }
    return v;
}

// The float's 32 bits stored from the given bit on, in a zeroed block with a byte to spare.
std::vector<uint8_t> FloatAtBit(float value, uint32_t bit)
{
    uint32_t pattern;
    std::memcpy(&pattern, &value, 4);
    std::vector<uint8_t> bytes(bit / 8 + 5, 0);
    for (uint32_t i = 0; i < 32; ++i)
        if (pattern & (1u << i))
            bytes[(bit + i) / 8] |= (uint8_t)(1u << ((bit + i) % 8));
    return bytes;
}

} // namespace

TEST(BitBuffer, ReadBitsMatchesTheBitOrderAtEveryPositionAndWidth)
{
    const std::vector<uint8_t> bytes = {0xB5, 0x3C, 0xE1, 0x07, 0x9A, 0xFF, 0x00, 0x62};
    BitBuffer buffer;
    buffer.Attach(bytes.data(), (int32_t)bytes.size());
    for (uint32_t pos = 0; pos <= 32; ++pos) {
        for (uint32_t count = 0; count <= 32; ++count) {
            buffer.SetBitPosition(pos);
            ASSERT_EQ(buffer.ReadBits(count), ReferenceBits(bytes, pos, count)) << "pos " << pos << " count " << count;
            ASSERT_EQ(buffer.GetBitPosition(), pos + count);
        }
    }
}

TEST(BitBuffer, ReadFloatTakesThe32BitsAtAnyAlignment)
{
    for (float value : {1.5f, -0.15625f, 3.0e38f}) {
        for (uint32_t bit : {0u, 3u, 7u, 8u, 13u}) {
            std::vector<uint8_t> bytes = FloatAtBit(value, bit);
            BitBuffer buffer;
            buffer.Attach(bytes.data(), (int32_t)bytes.size());
            buffer.SetBitPosition(bit);
            EXPECT_EQ(buffer.ReadFloat(), value) << "bit " << bit;
            EXPECT_EQ(buffer.GetBitPosition(), bit + 32);
        }
    }
}

TEST(BitBuffer, ReadsPastTheEndGiveZeroBitsAndNeverLeaveTheBuffer)
{
    // Heap bytes of exactly the buffer's size, so the sanitizer sees any read beyond them.
    auto* bytes = new uint8_t[2]{0xFF, 0xFF};
    BitBuffer buffer;
    buffer.Attach(bytes, 2);
    buffer.SetBitPosition(12);
    EXPECT_EQ(buffer.ReadBits(8), 0x0Fu);  // the 4 bits left, then zeros
    EXPECT_TRUE(buffer.IsPastEnd());
    EXPECT_EQ(buffer.GetBitPosition(), 20u);
    buffer.SetBitPosition(4000);
    EXPECT_EQ(buffer.ReadFloat(), 0.0f);
    buffer.SetBitPosition(16);
    EXPECT_FALSE(buffer.IsPastEnd());
    delete[] bytes;

    // No bytes, or a negative size, hold no bits.
    BitBuffer empty;
    EXPECT_EQ(empty.ReadBits(32), 0u);
    uint8_t one = 0xFF;
    BitBuffer negative;
    negative.Attach(&one, -4);
    EXPECT_EQ(negative.ReadBits(8), 0u);
    EXPECT_TRUE(negative.IsPastEnd());
}

TEST(BitBuffer, AttachAllocateAndReleaseFollowOwnership)
{
    uint8_t outside[4] = {1, 2, 3, 4};
    BitBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(16));
    EXPECT_TRUE(buffer.mbOwnsData);
    EXPECT_EQ(buffer.mSize, 16);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(buffer.mpData[i], 0) << i;

    // Attaching frees the owned bytes, which zeroes the position too.
    buffer.SetBitPosition(9);
    buffer.Attach(outside, 4);
    EXPECT_FALSE(buffer.mbOwnsData);
    EXPECT_EQ(buffer.mpData, outside);
    EXPECT_EQ(buffer.GetBitPosition(), 0u);

    // A view keeps its position when attached again, and Release leaves it alone.
    buffer.SetBitPosition(9);
    buffer.Attach(outside + 1, 3);
    EXPECT_EQ(buffer.GetBitPosition(), 9u);
    buffer.Release();
    EXPECT_EQ(buffer.mpData, outside + 1);
    EXPECT_EQ(buffer.mSize, 3);

    // Copies of an owning buffer own bytes of their own.
    BitBuffer owner;
    ASSERT_TRUE(owner.Allocate(4));
    owner.mpData[0] = 0x5A;
    BitBuffer copy(owner);
    EXPECT_TRUE(copy.mbOwnsData);
    EXPECT_NE(copy.mpData, owner.mpData);
    EXPECT_EQ(copy.ReadBits(8), 0x5Au);
    owner.Release();
    EXPECT_EQ(owner.mpData, nullptr);
    EXPECT_EQ(owner.mSize, 0);
    EXPECT_FALSE(owner.mbOwnsData);
}
