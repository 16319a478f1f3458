/*
 * Feeds hand-built words and bytes to the packed animation values and checks what they decode to
 * and how much of the stream they consume. Constant vectors and rotations go through
 * Meta::PerformOperation, while packed key tracks are read by SerializeIn from a LinearAllocator
 * that joins a stream to a caller's buffer. The bodies carry no type table entries, so their
 * header is 8 bytes long.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "anim/CompressedPackedKeys.h"
#include "anim/LinearAllocator.h"
#include "anim/ProceduralLookAtValue.h"
#include "anim/SingleVector3Value.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaOperations.h"
#include "support/Bytes.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"

namespace {

// Type descriptions are looked up in every test, so the intrinsics are installed first.
struct PackedFixture : test::ConsoleTest {
    void SetUp() override { Meta::InstallIntrinsics(); }
};

std::vector<uint8_t> Words(std::initializer_list<uint32_t> words)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : words)
        test::AppendWord(bytes, w);
    return bytes;
}

// Copies the bits unchanged, so a float can stand among the integer words of a body.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

std::vector<uint8_t> StreamOf(const std::vector<uint8_t>& body)
{
    return test::WriteStream([&](MetaStream& s) { s.WriteData(body.data(), (uint32_t)body.size()); }, false);
}

// Returns the operation's result and, if asked, the bytes left unread, which shows whether a value
// took exactly its own part of the stream.
template <class X>
MetaOpResult Read(X& value, const std::vector<uint8_t>& body, uint32_t* pRemaining = nullptr)
{
    MetaStream s;
    EXPECT_TRUE(test::OpenForRead(s, StreamOf(body)));
    MetaOpResult r = Meta::PerformOperation(&value, GetMetaClassDescription<X>(), nullptr, eMetaOpSerialize, &s);
    if (pRemaining)
        *pRemaining = s.GetRemainingBytes();
    return r;
}

} // namespace

TEST_F(PackedFixture, ConstantVectorsReadPackedOrEscapedWords)
{
    // The top two bits choose a range of 1, 1.5 or 2, and each component has 10 bits, x lowest. A
    // field n becomes -r + 2 * r * n / 1023, so 0 gives -r and 1023 gives r. All bits set is the
    // escape, followed by three plain floats; it also carries index 3, so it must be told apart
    // from the meaningless index 3 words.
    struct Case {
        std::vector<uint8_t> body;
        Vector3 expected;
    };
    const float x = -2.0f + 2.0f * 2.0f * 511.0f / 1023.0f;
    const Case cases[] = {
        {Words({0xFFFFFFFFu, FloatBits(1.0f), FloatBits(2.0f), FloatBits(3.0f)}), Vector3(1, 2, 3)},
        {Words({0}), Vector3(-1, -1, -1)},
        {Words({0x3FFFFFFFu}), Vector3(1, 1, 1)},
        {Words({(2u << 30) | 511u}), Vector3(x, -2, -2)},
        {Words({(1u << 30) | (1023u << 20)}), Vector3(-1.5f, -1.5f, 1.5f)},
        {Words({(3u << 30) | 5u}), Vector3(7, 8, 9)},  // range index 3 has no meaning: unchanged
    };
    for (const Case& c : cases) {
        SingleVector3Value v;
        v.mValue = Vector3(7, 8, 9);
        // Starts nonzero so that the later check for 0 proves the count was filled in.
        uint32_t remaining = 1;
        EXPECT_EQ(Read(v, c.body, &remaining), eMetaOp_Succeed);
        EXPECT_EQ(v.mValue, c.expected);
        EXPECT_EQ(remaining, 0u);
    }

    // Written in the escaped form, which reads back exactly.
    SingleVector3Value out;
    // Two components lie outside the widest packed range of -2 to 2, so no packed word could hold
    // this vector.
    out.mValue = Vector3(0.25f, -4.0f, 9.5f);
    std::vector<uint8_t> file = test::WriteStream([&](MetaStream& s) {
        Meta::PerformOperation(&out, GetMetaClassDescription<SingleVector3Value>(), nullptr, eMetaOpSerialize, &s);
    }, false);
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    SingleVector3Value in;
    Meta::PerformOperation(&in, GetMetaClassDescription<SingleVector3Value>(), nullptr, eMetaOpSerialize, &r);
    EXPECT_EQ(in.mValue, out.mValue);
}

TEST_F(PackedFixture, ConstantRotationsAreOneCompressedWord)
{
    SingleQuaternionValue q;
    // A value other than the identity, so the check shows that the zero word was decoded and did
    // not merely leave the default.
    q.mValue = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(Read(q, Words({0})), eMetaOp_Succeed);
    EXPECT_EQ(q.mValue, Quaternion::Identity);

    SingleQuaternionValue out;
    out.mValue.SetEuler(0.3f, 0.5f, 0.2f);
    std::vector<uint8_t> file = test::WriteStream([&](MetaStream& s) {
        Meta::PerformOperation(&out, GetMetaClassDescription<SingleQuaternionValue>(), nullptr, eMetaOpSerialize, &s);
    }, false);
    ASSERT_EQ(file.size(), 8u + 4u);
    uint32_t word;
    std::memcpy(&word, &file[8], 4);
    EXPECT_EQ(word, out.mValue.Compress32());
    SingleQuaternionValue in;
    EXPECT_EQ(Read(in, std::vector<uint8_t>(file.begin() + 8, file.end())), eMetaOp_Succeed);
    // Four floats do not fit in 32 bits without loss, so the result is compared with the decoded
    // word and not with the original rotation.
    Quaternion expected;
    expected.Decompress32(word);
    EXPECT_EQ(in.mValue, expected);

    // The look-at value stores nothing.
    Procedural_LookAt_Value look;
    uint32_t remaining = 0;
    EXPECT_EQ(Read(look, Words({1}), &remaining), eMetaOp_Succeed);
    EXPECT_EQ(remaining, 4u);
}

TEST_F(PackedFixture, PackedKeyTracksReadTheirKeyBlockAndTimeStream)
{
    // A size byte of 3 and the three key bytes, then a size byte of 2 and the two bytes of the
    // time stream. The first two key bytes, low byte first, hold the key count in their low 14
    // bits: 0x0005 gives 5.
    std::vector<uint8_t> body = {3, 0x05, 0x00, 0xAA, 2, 0x08, 0xE0};
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, StreamOf(body)));
    alignas(4) char block[8];
    LinearAllocator context(&s, block, sizeof(block));
    CompressedVector3Keys2 keys;
    keys.SerializeIn(&context);
    EXPECT_FALSE(s.Failed());
    ASSERT_EQ(keys.mKeyBlock.mSize, 3);
    // The keys point into the caller's buffer, which must therefore outlive them.
    EXPECT_EQ(keys.mKeyBlock.mpData, reinterpret_cast<uint8_t*>(block));
    EXPECT_EQ(keys.mTimes.mBits.mSize, 2);
    EXPECT_EQ(keys.mTimes.mBits.GetBitPosition(), 13u);
    EXPECT_EQ(keys.GetContribution(0.0f), 1.0f);  // five keys in the first 14 bits
    EXPECT_EQ(keys.GetValueClassDescription(), GetMetaClassDescription<Vector3>());

    // A key block longer than the stream fails without taking memory.
    MetaStream bad;
    // A size byte of 255 announces a 16-bit size, low byte first: 0x00, 0x10 is 0x1000, or 4096,
    // while only 3 bytes follow.
    ASSERT_TRUE(test::OpenForRead(bad, StreamOf({255, 0x00, 0x10, 1, 2, 3})));
    LinearAllocator badContext(&bad, block, sizeof(block));
    CompressedPhonemeKeys phonemes;
    phonemes.SerializeIn(&badContext);
    EXPECT_TRUE(bad.Failed());
    EXPECT_EQ(phonemes.mKeyBlock.mSize, 0);
    // Still 0, so the size was checked before any of the buffer was handed out. With no key block
    // there are no keys, and the contribution is 0.
    EXPECT_EQ(badContext.mOffset, 0u);
    EXPECT_EQ(phonemes.GetContribution(0.0f), 0.0f);
    EXPECT_EQ(LastLine(), "CompressedPackedKeys::SerializeIn: (\"\") key block of 4096 bytes does not fit the 3 bytes "
                          "that remain");
}
