/*
 * Checks the bytes that eMetaOpSerialize writes and reads, and the version CRCs and record names
 * derived from a type's members. The local structs describe themselves through
 * InitMetaClassDescription; PerformOperation then walks those members against a MetaStream.
 * Streams are written to byte vectors, unblocked where a test inspects offsets, and read back
 * through a second stream. The expected CRCs and offsets are fixed numbers, so a change in layout
 * or hashing shows up here as a failure.
 */
#include <gtest/gtest.h>

#include <cstddef>

#include "core/console/ConsoleBase.h"
#include "meta/MetaIntrinsics.h"
#include "meta/MetaMembers.h"
#include "meta/stream/MetaSerialize.h"
#include "meta/stream/MetaStream.h"
#include "meta/stream/SerializedVersionInfo.h"
#include "support/Bytes.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"

namespace {

// Describes no members, so its version CRC stays at 0xFFFFFFFF.
struct Empty {
    static void InitMetaClassDescription(MetaClassDescription&) {}
};
struct OneInt {
    int mX = 0;
    static inline MetaMemberDescription sMembers[1];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        Meta::SetMember(sMembers[0], d, "mX", offsetof(OneInt, mX), &GetMetaClassDescription<int>);
        Meta::LinkMembers(d, sMembers, 1);
    }
};
// Differs from OneInt in the member's name alone, which is enough to change the version CRC.
struct OneIntRenamed {
    int mY = 0;
    static inline MetaMemberDescription sMembers[1];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        Meta::SetMember(sMembers[0], d, "mY", offsetof(OneIntRenamed, mY), &GetMetaClassDescription<int>);
        Meta::LinkMembers(d, sMembers, 1);
    }
};
// Differs from OneInt in the member flag alone; the version CRC must stay the same, so the flag is
// not part of it.
struct OneIntNoBlock {
    int mX = 0;
    static inline MetaMemberDescription sMembers[1];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        Meta::SetMember(sMembers[0], d, "mX", offsetof(OneIntNoBlock, mX), &GetMetaClassDescription<int>,
                        MemberFlag_NoLengthBlock);
        Meta::LinkMembers(d, sMembers, 1);
    }
};
// Mixes members stored bare, mCount and mScale, with a String stored in a length block and a
// Symbol, so that one file shows these forms side by side.
struct Record {
    int mCount = 0;
    String mName;
    float mScale = 0.0f;
    Symbol mKey;
    static inline MetaMemberDescription sMembers[4];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        Meta::SetMember(sMembers[0], d, "mCount", offsetof(Record, mCount), &GetMetaClassDescription<int>);
        Meta::SetMember(sMembers[1], d, "mName", offsetof(Record, mName), &GetMetaClassDescription<String>);
        Meta::SetMember(sMembers[2], d, "mScale", offsetof(Record, mScale), &GetMetaClassDescription<float>);
        Meta::SetMember(sMembers[3], d, "mKey", offsetof(Record, mKey), &GetMetaClassDescription<Symbol>);
        Meta::LinkMembers(d, sMembers, 4);
    }
};

struct SerializeFixture : test::ConsoleTest {
    void SetUp() override { Meta::InstallIntrinsicSerialize(); }
};

} // namespace

QV_META_TYPE_NAME(Empty, "struct Empty");
QV_META_TYPE_NAME(OneInt, "struct OneInt");
QV_META_TYPE_NAME(OneIntRenamed, "struct OneIntRenamed");
QV_META_TYPE_NAME(OneIntNoBlock, "struct OneIntNoBlock");
QV_META_TYPE_NAME(Record, "struct Record");

TEST_F(SerializeFixture, VersionCrcsAndRecordNames)
{
    SerializedVersionInfo* intInfo = GetMetaClassDescription<int>()->GetSerializedVersionInfo();
    EXPECT_EQ(intInfo->mVersionCrc, 0x2144DF1Cu);
    EXPECT_FALSE(intInfo->mbBlocked);
    // The name is the type followed by the CRC in base 36: 0x2144DF1C is 558161692, which gives
    // 98bcbg.
    EXPECT_EQ(SerializedVersionInfo::GetFileName(Symbol("int"), intInfo->mVersionCrc, false), "int(98bcbg).vers");

    EXPECT_EQ(GetMetaClassDescription<Empty>()->GetSerializedVersionInfo()->mVersionCrc, 0xFFFFFFFFu);
    EXPECT_EQ(Meta::ToBase36(0xFFFFFFFFu), "1z141z3");
    uint32_t oneInt = GetMetaClassDescription<OneInt>()->GetSerializedVersionInfo()->mVersionCrc;
    EXPECT_EQ(oneInt, 0x07906704u);
    EXPECT_EQ(Meta::ToBase36(oneInt), "23jzt0");
    EXPECT_NE(GetMetaClassDescription<OneIntRenamed>()->GetSerializedVersionInfo()->mVersionCrc, oneInt);
    EXPECT_EQ(GetMetaClassDescription<OneIntNoBlock>()->GetSerializedVersionInfo()->mVersionCrc, oneInt);

    // Raw names drop "class " and replace characters a file name cannot hold.
    EXPECT_EQ(SerializedVersionInfo::GetFileName(GetMetaClassDescription<String>()->mTypeSymbol, 10, true),
              "String(a).vers");
    EXPECT_EQ(Meta::ConvertLegacyTypeName("Handle<D3DTexture>"), "Handle<K5Texture>");
}

TEST_F(SerializeFixture, MemberWiseLayoutAndRoundTrip)
{
    Record out;
    out.mCount = 7;
    out.mName = "abc";
    out.mScale = 1.5f;
    out.mKey = Symbol("Agent");
    std::vector<uint8_t> file = test::WriteStream(
        [&](MetaStream& s) {
            EXPECT_EQ(Meta::PerformOperation(&out, GetMetaClassDescription<Record>(), nullptr, eMetaOpSerialize, &s),
                      eMetaOp_Succeed);
        },
        false);
    // Type table: Record, String (in its block) and Symbol were met.
    uint32_t count = test::ReadWordAt(file, 4);
    EXPECT_EQ(count, 2u);
    // Two words come first, the second being the count, then 12 bytes for each type entry: 8 + 2 *
    // 12 = 32.
    size_t body = 8 + count * 12;
    EXPECT_EQ(test::ReadWordAt(file, body), 7u);                   // the int, no block
    // The block length includes its own four bytes: 4 for itself, 4 for the string's length and 3
    // for "abc" make 11.
    EXPECT_EQ(test::ReadWordAt(file, body + 4), 4u + 4 + 3);        // the String's block
    EXPECT_EQ(test::ReadWordAt(file, body + 8), 3u);
    float scale;
    // The float follows at 4 + 11 = 15 bytes into the body. That is offset 47 in the file, not
    // aligned for a float, so it is copied out.
    std::memcpy(&scale, &file[body + 15], 4);          // the float, no block
    EXPECT_EQ(scale, 1.5f);
    // The 64-bit CRC takes offsets 19 to 26 with its low word first; the empty string after it is
    // a zero length at 27, so the body ends at 31.
    EXPECT_EQ(test::ReadWordAt(file, body + 19), (uint32_t)Symbol("Agent").mCrc64);  // Symbol: CRC, then empty string
    EXPECT_EQ(test::ReadWordAt(file, body + 27), 0u);
    EXPECT_EQ(file.size(), body + 31);

    // The offsets above hold for the unblocked form; the round trip must work for the blocked form
    // too.
    for (bool blocked : {false, true}) {
        std::vector<uint8_t> f = test::WriteStream(
            [&](MetaStream& s) { Meta::PerformOperation(&out, GetMetaClassDescription<Record>(), nullptr, eMetaOpSerialize, &s); },
            blocked);
        MetaStream r;
        ASSERT_TRUE(test::OpenForRead(r, f));
        // Its defaults differ from the values written, so a member that was not read would show.
        Record in;
        EXPECT_EQ(Meta::PerformOperation(&in, GetMetaClassDescription<Record>(), nullptr, eMetaOpSerialize, &r),
                  eMetaOp_Succeed);
        EXPECT_EQ(in.mCount, 7);
        EXPECT_EQ(in.mName, "abc");
        EXPECT_EQ(in.mScale, 1.5f);
        // Written as "Agent" and compared with "agent": Symbols ignore case, so they are equal.
        EXPECT_EQ(in.mKey, Symbol("agent"));
        EXPECT_FALSE(r.Failed());
    }
}

TEST_F(SerializeFixture, ReadingATypeTheTableLacksFails)
{
    OneInt value;
    // Nothing is serialized, so the file's type table is empty and OneInt cannot be found in it.
    std::vector<uint8_t> file = test::WriteStream([](MetaStream&) {});
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    // The stream reads from memory, so the test sets the name that the message quotes.
    r.mName = "x.prop";
    EXPECT_EQ(Meta::PerformOperation(&value, GetMetaClassDescription<OneInt>(), nullptr, eMetaOpSerialize, &r),
              eMetaOp_Fail);
    // The failure must reach both the operation's result and the stream, which stays failed for
    // later callers to see.
    EXPECT_TRUE(r.Failed());
    EXPECT_EQ(LastLine(), "(\"x.prop\") Version information \"OneInt\" not found.");
}

TEST_F(SerializeFixture, IntrinsicForms)
{
    bool t = true, f = false;
    // Stored as four bytes, even on platforms where unsigned long has eight.
    unsigned long ul = 0xFFFFFFFFul;
    short sh = -2;
    std::vector<uint8_t> file = test::WriteStream(
        [&](MetaStream& s) {
            Meta::PerformOperation(&t, GetMetaClassDescription<bool>(), nullptr, eMetaOpSerialize, &s);
            Meta::PerformOperation(&f, GetMetaClassDescription<bool>(), nullptr, eMetaOpSerialize, &s);
            Meta::PerformOperation(&ul, GetMetaClassDescription<unsigned long>(), nullptr, eMetaOpSerialize, &s);
            Meta::PerformOperation(&sh, GetMetaClassDescription<short>(), nullptr, eMetaOpSerialize, &s);
        },
        false);
    // Intrinsic types add no entry to the type table, so the header is just 8 bytes and the file
    // has 8 + 1 + 1 + 4 + 2 = 16.
    ASSERT_EQ(file.size(), 8u + 1 + 1 + 4 + 2);
    EXPECT_EQ(file[8], '1');
    EXPECT_EQ(file[9], '0');
    // The long follows the header and the two bools: 8 + 1 + 1 = 10.
    EXPECT_EQ(test::ReadWordAt(file, 10), 0xFFFFFFFFu);
    // A bool reads true only from '1'.
    std::vector<uint8_t> other = file;
    // 0x32 is the character '2', which is neither of the two that are written for a bool.
    other[8] = 0x32;
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, other));
    // Starts as true, so a false result must come from the read.
    bool b = true;
    Meta::PerformOperation(&b, GetMetaClassDescription<bool>(), nullptr, eMetaOpSerialize, &r);
    EXPECT_FALSE(b);
}
