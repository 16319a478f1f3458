/*
 * Puts MetaStream through round trips and damaged input. The round-trip cases fill a stream
 * through the harness, then open the resulting bytes in a fresh stream and read them back in the
 * order they were written, with BeginBlock and EndBlock paired on both sides. Other cases hand the
 * reader bytes built here to reach its limits and error paths. Failure is kept in the stream, so
 * the cases ask Failed() after the calls.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/console/ConsoleBase.h"
#include "meta/stream/MetaStream.h"
#include "support/Bytes.h"
#include "support/ConsoleCapture.h"
#include "support/MetaStreamHarness.h"

namespace {
// The step of 7 is odd, so no value repeats within 256 bytes and a shift of the data by less than
// that shows up.
std::vector<uint8_t> Body(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = (uint8_t)(i * 7 + 3);
    return b;
}

using StreamFixture = test::ConsoleTest;
} // namespace

TEST_F(StreamFixture, BlockedLayoutAtByteLevel)
{
    // The type count goes through the transform with the body, so the sizes sit around block edges
    // once 4 is added: 255 gives 259, one full block and a tail of 3; 2049 gives 2053, eight full
    // blocks and a tail of 5.
    for (size_t n : {0u, 255u, 256u, 257u, 2049u}) {
        std::vector<uint8_t> body = Body(n);
        std::vector<uint8_t> file = test::WriteStream([&](MetaStream& s) {
            // An empty vector may return a null data(), so nothing is written for size 0.
            if (n)
                s.WriteData(body.data(), (uint32_t)n);
        });
        ASSERT_EQ(file.size(), 4 + 4 + n) << n;
        EXPECT_EQ(test::ReadWordAt(file, 0), 0x64AFDEAAu);
        // The plain content after the magic: a type count of 0, then the body.
        std::vector<uint8_t> plain(4, 0);
        plain.insert(plain.end(), body.begin(), body.end());
        size_t full = plain.size() / 256;
        for (size_t k = 0; k < full; ++k) {
            std::vector<uint8_t> stored(file.begin() + 4 + (long)k * 256, file.begin() + 4 + (long)(k + 1) * 256);
            std::vector<uint8_t> expected(plain.begin() + (long)k * 256, plain.begin() + (long)(k + 1) * 256);
            if (k % 8 == 0) {
                EXPECT_NE(stored, expected) << "block " << k << " is enciphered";
                Blowfish c;
                c.Init();
                c.Decrypt(stored.data(), 256);
            } else {
                for (auto& b : stored)
                    b = (uint8_t)~b;
            }
            EXPECT_EQ(stored, expected) << "block " << k << " of " << n;
        }
        // The short tail is stored plain.
        EXPECT_TRUE(std::equal(plain.begin() + (long)full * 256, plain.end(), file.begin() + 4 + (long)full * 256)) << n;

        MetaStream r;
        ASSERT_TRUE(test::OpenForRead(r, file)) << n;
        EXPECT_TRUE(r.mVersions.empty());
        std::vector<uint8_t> back(n);
        EXPECT_EQ(r.ReadData(back.data(), (uint32_t)n), n);
        EXPECT_EQ(back, body);
        EXPECT_FALSE(r.Failed());
    }
}

TEST_F(StreamFixture, EmptyWrittenStreamIsEightPlainBytes)
{
    std::vector<uint8_t> file = test::WriteStream([](MetaStream&) {});
    // Four bytes of content make no full block, so the count is plain even in the blocked form.
    EXPECT_EQ(file, (std::vector<uint8_t>{0xAA, 0xDE, 0xAF, 0x64, 0, 0, 0, 0}));
    std::vector<uint8_t> plain = test::WriteStream([](MetaStream&) {}, false);
    EXPECT_EQ(plain, (std::vector<uint8_t>{0x45, 0x52, 0x54, 0x4D, 0, 0, 0, 0}));
}

TEST_F(StreamFixture, TypeTableRoundTripAndLimits)
{
    std::vector<uint8_t> file = test::WriteStream([](MetaStream& s) {
        s.mVersions.push_back({Symbol("int"), 0x2144DF1Cu});
        s.mVersions.push_back({Symbol("String"), 7u});
        int32_t v = 42;
        s.WriteData(&v, 4);
    });
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    ASSERT_EQ(r.mVersions.size(), 2u);
    EXPECT_EQ(r.mVersions[0].mTypeSymbol, Symbol("int"));
    EXPECT_EQ(r.mVersions[1].mVersionCrc, 7u);
    int32_t v = 0;
    r.ReadData(&v, 4);
    EXPECT_EQ(v, 42);

    // Plain version-3 files with 1000 and 1001 entries.
    for (uint32_t count : {1000u, 1001u}) {
        std::vector<uint8_t> raw = {0x45, 0x52, 0x54, 0x4D};
        for (int i = 0; i < 4; ++i)
            raw.push_back((uint8_t)(count >> (8 * i)));
        // All the entries are present at 12 zero bytes each, so 1001 can be refused for the limit
        // alone and not for missing data.
        raw.resize(raw.size() + count * 12, 0);
        MetaStream t;
        EXPECT_EQ(test::OpenForRead(t, raw), count == 1000) << count;
        EXPECT_EQ(t.Failed(), count != 1000);
    }
    // A count that the file cannot hold fails before anything is reserved.
    MetaStream big;
    // The count is 0x03E8 = 1000, within the limit, but the file ends where 12000 bytes of entries
    // should follow.
    EXPECT_FALSE(test::OpenForRead(big, {0x45, 0x52, 0x54, 0x4D, 0xE8, 0x03, 0, 0}));
}

TEST_F(StreamFixture, EmptyFileAndUnknownMagic)
{
    MetaStream empty;
    // A file of no bytes opens as an empty plain stream, while a wrong magic is an error.
    EXPECT_TRUE(test::OpenForRead(empty, {}));
    EXPECT_FALSE(empty.mbBlocked);
    EXPECT_TRUE(empty.mVersions.empty());
    EXPECT_FALSE(empty.Failed());

    MetaStream bad;
    // The path must be set before the open, because the error message quotes it.
    bad.mPath = "game\\bad.prop";
    EXPECT_FALSE(test::OpenForRead(bad, {1, 2, 3, 4, 0, 0, 0, 0}));
    EXPECT_TRUE(bad.Failed());
    EXPECT_EQ(LastLine(), "MetaStream::Open: \"game\\bad.prop\" is not a meta stream file.");
    EXPECT_STREQ(mCapture.LastLineRecord().channel, "FileSystem");
}

TEST_F(StreamFixture, LengthBlocksAndStrings)
{
    std::vector<uint8_t> file = test::WriteStream(
        [](MetaStream& s) {
            s.BeginBlock();
            s.EndBlock();
            s.BeginBlock();
            String hello("hello");
            s.SerializeString(hello);
            s.EndBlock();
            String empty;
            s.SerializeString(empty);
            String withNul("ab");
            withNul.push_back('\0');
            withNul += "cd";
            s.SerializeString(withNul);
        },
        false);
    // magic, count, empty block (4), block of 4 + 4 + 5, empty string, 5-byte string.
    ASSERT_EQ(file.size(), 8u + 4 + 13 + 4 + 9);
    // A block length counts its own four bytes, so an empty block stores 4 and not 0. A string
    // length counts only the characters, hence 5 for "hello".
    EXPECT_EQ(test::ReadWordAt(file, 8), 4u);
    EXPECT_EQ(test::ReadWordAt(file, 12), 13u);
    EXPECT_EQ(test::ReadWordAt(file, 16), 5u);

    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    r.BeginBlock();
    r.EndBlock();
    r.BeginBlock();
    String got = "unchanged";
    r.SerializeString(got);
    r.EndBlock();
    EXPECT_EQ(got, "hello");
    String empty = "kept";
    r.SerializeString(empty);
    // A stored length of 0 leaves the target as it was, so a reused string keeps its old value.
    EXPECT_EQ(empty, "kept");
    String cut;
    r.SerializeString(cut);
    // All five characters are in the file, but the string read back ends at the NUL. The stream
    // still moves past the whole string without failing.
    EXPECT_EQ(cut, "ab");
    EXPECT_FALSE(r.Failed());
}

TEST_F(StreamFixture, BlockedReaderSkipsUnreadBlockContent)
{
    // Two blocks; the reader reads only part of the first and must land on the second.
    std::vector<uint8_t> file = test::WriteStream([](MetaStream& s) {
        s.BeginBlock();
        std::vector<uint8_t> filler(600, 0x5A);
        s.WriteData(filler.data(), 600);
        s.EndBlock();
        s.BeginBlock();
        int32_t v = 1234;
        s.WriteData(&v, 4);
        s.EndBlock();
    });
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    r.BeginBlock();
    uint8_t some[10];
    r.ReadData(some, 10);
    // Of the 600 bytes 10 were read, so EndBlock has 590 to pass over. That takes the reader from
    // the enciphered block 0 to offset 608 of the content, in the plain tail that starts at 512.
    r.EndBlock();
    r.BeginBlock();
    int32_t v = 0;
    r.ReadData(&v, 4);
    r.EndBlock();
    EXPECT_EQ(v, 1234);
    EXPECT_FALSE(r.Failed());

    // Skip and Seek forward through the transform.
    MetaStream q;
    ASSERT_TRUE(test::OpenForRead(q, file));
    // This covers the first block's length and content and the second block's length, which leaves
    // the reader on the value.
    q.Skip(4 + 600 + 4);
    q.ReadData(&v, 4);
    EXPECT_EQ(v, 1234);
}

TEST_F(StreamFixture, ReadsPastTheEndReportWhatWasDelivered)
{
    std::vector<uint8_t> body = Body(300);
    for (bool blocked : {true, false}) {
        std::vector<uint8_t> file = test::WriteStream([&](MetaStream& s) { s.WriteData(body.data(), 300); }, blocked);
        MetaStream r;
        ASSERT_TRUE(test::OpenForRead(r, file));
        std::vector<uint8_t> back(400, 0xEE);
        // A read past the end hands over what is left and returns that count, yet marks the stream
        // as failed. The next read then returns 0.
        EXPECT_EQ(r.ReadData(back.data(), 400), 300u) << blocked;
        EXPECT_TRUE(r.Failed());
        EXPECT_TRUE(std::equal(body.begin(), body.end(), back.begin()));
        EXPECT_EQ(r.ReadData(back.data(), 4), 0u);
    }
}

TEST_F(StreamFixture, CorruptStringAndBlockLengthsAreChecked)
{
    std::vector<uint8_t> file = test::WriteStream(
        [](MetaStream& s) {
            // The same four bytes serve as a string length for the first reader and as a block
            // length for the second; only three bytes follow them.
            uint32_t huge = 0xFFFFFFF0u;
            s.WriteData(&huge, 4);
            s.WriteData("abc", 3);
        },
        false);
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    String target = "kept";
    r.SerializeString(target);
    EXPECT_EQ(target, "kept");
    EXPECT_TRUE(r.Failed());

    MetaStream b;
    ASSERT_TRUE(test::OpenForRead(b, file));
    b.BeginBlock();  // a block longer than the file ends at the file's end
    EXPECT_TRUE(b.Failed());
    // EndBlock still has to work on the failed stream: it moves over the three unread bytes to the
    // shortened end, so the remaining count is exactly 0.
    b.EndBlock();
    EXPECT_EQ(b.GetRemainingBytes(), 0u);
}
