// Archives of 2 GB and more: sizes and positions are 64-bit in the file layer, so an entry that
// lies beyond 2 GB, or beyond 4 GB in the file, reads as any other. The archives are sparse
// files: only the header and the entries' bytes take space on the disk.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "resources/files/FileInterface.h"
#include "resources/files/QVArchive.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutWord(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

struct Entry {
    std::string name;
    uint32_t offset;
    std::string text;
};

// A version-7 archive, unenciphered, with the entries at the given plain offsets of a data area
// of dataSize bytes. A chunked one stores every chunk raw (stored size = plain length, chunks of
// 16 MiB), so the holes between the entries stay holes. False when the file could not be made.
bool WriteSparseArchive(const std::string& hostPath, uint32_t dataSize, bool chunked, const std::vector<Entry>& entries)
{
    constexpr uint32_t kChunkKiB = 16384;
    constexpr uint64_t kChunkBytes = uint64_t(kChunkKiB) * 1024;
    Bytes head;
    PutWord(head, 7);                  // version
    PutWord(head, 0);                  // not enciphered
    PutWord(head, 2);                  // format word
    PutWord(head, chunked ? 2 : 1);    // data mode
    const uint32_t chunks = chunked ? uint32_t((dataSize + kChunkBytes - 1) / kChunkBytes) : 0;
    PutWord(head, chunks);
    for (uint32_t i = 0; i < chunks; ++i)
        PutWord(head, uint32_t(std::min<uint64_t>(kChunkBytes, dataSize - i * kChunkBytes)));
    PutWord(head, dataSize);
    PutWord(head, 0);                  // reserved A
    PutWord(head, 0);                  // reserved B
    PutWord(head, 0);                  // debug strings present
    PutWord(head, 0);                  // member blocks present
    PutWord(head, kChunkKiB);
    Bytes body;
    PutWord(body, 0); // folders
    PutWord(body, uint32_t(entries.size()));
    for (const Entry& e : entries) {
        PutWord(body, uint32_t(e.name.size()));
        body.insert(body.end(), e.name.begin(), e.name.end());
        PutWord(body, 0);
        PutWord(body, e.offset);
        PutWord(body, uint32_t(e.text.size()));
    }
    PutWord(head, uint32_t(body.size()));
    if (chunked) {
        // A chunked archive of version 6 and later packs its header.
        uLongf packedSize = compressBound(uLong(body.size()));
        Bytes packed(packedSize);
        if (compress(packed.data(), &packedSize, body.data(), uLong(body.size())) != Z_OK)
            return false;
        packed.resize(packedSize);
        PutWord(head, uint32_t(packed.size()));
        body = packed;
    }
    head.insert(head.end(), body.begin(), body.end());

    const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
    const off_t dataStart = off_t(head.size());
    for (const Entry& e : entries)
        ok = ok && ::pwrite(fd, e.text.data(), e.text.size(), dataStart + off_t(e.offset)) == ssize_t(e.text.size());
    ok = ok && ::ftruncate(fd, dataStart + off_t(dataSize)) == 0;
    return ::close(fd) == 0 && ok;
}

class LargeArchiveTest : public test::ConsoleTest, public ::testing::WithParamInterface<bool> {
protected:
    ~LargeArchiveTest() override { QVArchive::ReleaseAll(); }

    std::string ReadEntry(QVArchive& archive, const std::string& name, int64_t* size)
    {
        FileInterface* f = archive.OpenFile(name.c_str(), FileInterface::kModeRead);
        if (!f)
            return "<missing>";
        *size = f->GetSize();
        std::string out(size_t(*size), '\0');
        const int got = f->Read(out.data(), int(out.size()));
        out.resize(size_t(got > 0 ? got : 0));
        mFs.mpFileSys->CloseFile(f);
        return out;
    }

    test::TempFileSystem mFs;
};

TEST_P(LargeArchiveTest, EntriesBeyondTwoAndFourGigabytesRead)
{
    const bool chunked = GetParam();
    // The data area's size is a 32-bit word: the last entry ends 8 bytes before 4 GB of data,
    // which puts it past 4 GB in the file once the header stands in front.
    const uint32_t dataSize = 0xFFFFFFF8u;
    const std::vector<Entry> entries = {
        {"first.txt", 0, "at the start"},
        {"middle.txt", 0x80000010u, "just past 2 GB"},
        {"last.txt", dataSize - 16, "the last bytes!!"},
    };
    ASSERT_TRUE(WriteSparseArchive(mFs.HostPath("big.qvarch"), dataSize, chunked, entries));

    QVArchive archive;
    archive.Activate(mFs.EnginePath("big.qvarch"));
    ASSERT_EQ(archive.mEntries.size(), entries.size()) << "the archive did not mount";
    EXPECT_GT(archive.mDataStart + archive.mDataSize, int64_t(1) << 32);
    for (const Entry& e : entries) {
        int64_t size = -1;
        EXPECT_EQ(ReadEntry(archive, e.name, &size), e.text) << e.name;
        EXPECT_EQ(size, int64_t(e.text.size())) << e.name;
    }

    // Seeking inside the last entry and from its end lands on the right bytes.
    FileInterface* f = archive.OpenFile("last.txt", FileInterface::kModeRead);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->Seek(-4, FileInterface::kSeekCurrent), -4);
    EXPECT_EQ(f->Seek(4, FileInterface::kSeekEnd), 12);
    char tail[4] = {};
    EXPECT_EQ(f->Read(tail, 4), 4);
    EXPECT_EQ(std::string(tail, 4), "es!!");
    mFs.mpFileSys->CloseFile(f);

    // The writer's 32-bit positions cannot rebuild it: a removal is refused and changes nothing.
    archive.RemoveFile("first.txt");
    EXPECT_NE(LastLine().find("is too large to be rebuilt"), std::string::npos) << LastLine();
    EXPECT_EQ(archive.mEntries.size(), entries.size());
}

INSTANTIATE_TEST_SUITE_P(PlainAndChunked, LargeArchiveTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Chunked" : "Plain"; });

} // namespace
