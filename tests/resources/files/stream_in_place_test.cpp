// Meta streams read from a caller's memory block take their bytes where they lie: the values, the
// positions and the end of the file are those of the same stream read from a memory file, for
// plain and blocked streams, small and large reads, skips, and reads past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "meta/stream/MetaStream.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "support/MetaStreamHarness.h"

namespace {

std::vector<uint8_t> Pattern(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = (uint8_t)((i + seed) * 2654435761u >> 13);
    return bytes;
}

// A word, a text, 100 000 bytes (more than one read-ahead), a word, 20 000 bytes to be skipped,
// 300 bytes, a closing text.
std::vector<uint8_t> WriteSample(bool blocked)
{
    return test::WriteStream(
        [](MetaStream& s) {
            test::PutWord(s, 0xA1B2C3D4u);
            test::PutText(s, "harbor");
            const std::vector<uint8_t> big = Pattern(100000, 1), skipped = Pattern(20000, 2), small = Pattern(300, 3);
            s.WriteData(big.data(), (uint32_t)big.size());
            test::PutWord(s, 77);
            s.WriteData(skipped.data(), (uint32_t)skipped.size());
            s.WriteData(small.data(), (uint32_t)small.size());
            test::PutText(s, "end");
        },
        blocked);
}

struct Read {
    uint32_t first = 0, second = 0;
    std::string text, last;
    std::vector<uint8_t> big, small;
    uint32_t remaining = 0, pastEnd = 0;
    bool failed = false;
};

Read ReadSample(MetaStream& s)
{
    Read r;
    r.first = test::GetWord(s);
    r.text = test::GetText(s);
    r.big.resize(100000);
    s.ReadData(r.big.data(), (uint32_t)r.big.size());
    r.second = test::GetWord(s);
    s.Skip(20000);
    r.small.resize(300);
    s.ReadData(r.small.data(), (uint32_t)r.small.size());
    r.last = test::GetText(s);
    r.remaining = s.GetRemainingBytes();
    uint8_t beyond[16];
    r.pastEnd = s.ReadData(beyond, sizeof beyond);
    r.failed = s.Failed();
    return r;
}

TEST(StreamInPlace, ReadsTheSameValuesAsFromAMemoryFile)
{
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked);
        std::vector<uint8_t> bytes = WriteSample(blocked);

        MetaStream copied;
        ASSERT_TRUE(test::OpenForRead(copied, bytes));
        const Read expected = ReadSample(copied);
        EXPECT_EQ(expected.first, 0xA1B2C3D4u);
        EXPECT_EQ(expected.text, "harbor");
        EXPECT_EQ(expected.big, Pattern(100000, 1));
        EXPECT_EQ(expected.second, 77u);
        EXPECT_EQ(expected.small, Pattern(300, 3));
        EXPECT_EQ(expected.last, "end");

        MetaStream inPlace;
        auto* view = new FileInterface_MemBuffer;
        view->SetBuffer(bytes.data(), (int)bytes.size(), 0);
        inPlace.mMode = eMetaStream_Read;
        inPlace.mpFile = view;
        ASSERT_TRUE(inPlace.ReadHeader(0));
        const Read got = ReadSample(inPlace);
        EXPECT_EQ(got.first, expected.first);
        EXPECT_EQ(got.text, expected.text);
        EXPECT_EQ(got.big, expected.big);
        EXPECT_EQ(got.second, expected.second);
        EXPECT_EQ(got.small, expected.small);
        EXPECT_EQ(got.last, expected.last);
        EXPECT_EQ(got.remaining, expected.remaining);
        EXPECT_EQ(got.pastEnd, expected.pastEnd);
        EXPECT_EQ(got.failed, expected.failed);

        // Closed, the stream takes nothing more from the block it was reading.
        inPlace.Close();
        uint8_t after[4] = {};
        EXPECT_EQ(inPlace.ReadData(after, sizeof after), 0u);
    }
}

TEST(StreamInPlace, ABlockCutShortReadsOnlyItsBytes)
{
    // The block ends inside the small piece: the stream reads what the block holds, fails, and
    // never reads past the block.
    const std::vector<uint8_t> bytes = WriteSample(false);
    std::vector<uint8_t> cut(bytes.begin(), bytes.end() - 100);
    MetaStream s;
    auto* view = new FileInterface_MemBuffer;
    view->SetBuffer(cut.data(), (int)cut.size(), 0);
    s.mMode = eMetaStream_Read;
    s.mpFile = view;
    ASSERT_TRUE(s.ReadHeader(0));
    const Read got = ReadSample(s);
    EXPECT_EQ(got.big, Pattern(100000, 1));
    EXPECT_EQ(got.second, 77u);
    EXPECT_TRUE(got.failed);
}

} // namespace
