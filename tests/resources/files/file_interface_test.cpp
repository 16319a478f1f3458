/*
 * Tests the file classes behind FileInterface: FileMemory, which keeps its bytes in blocks,
 * FileInterface_MemBuffer, a view over a caller's buffer, and FileWin32 on real files, together
 * with the Windows error text and DataPathGuard. FileFixture gives a test a temporary folder and a
 * mark in the captured console, so that it can check the lines it caused. Platform failures are
 * injected through os::FailNextFileCalls; that setting, the media-error hook and the guard's roots
 * are shared by the whole process, so TearDown resets them. RecordingFile shows how the copy and
 * compare routines call a file, not just what they return.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/memory/ScratchPool.h"
#include "platform/os/OsError.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsPath.h"
#include "resources/files/DataPathGuard.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "resources/files/FileMemory.h"
#include "resources/files/FileWin32.h"
#include "resources/files/WindowsError.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace {

using test::ConsoleLine;

// A console to read log lines back, and a temporary folder removed afterwards.
struct FileFixture : ::testing::Test {
    test::ConsoleCapture capture;
    test::TempFolder temp{"qv_files"};
    // Initialised from temp, so temp has to stay declared above it: members are constructed in the
    // order of their declaration.
    const std::string dir = temp.mPath;
    size_t firstLine = 0;

    // The mark is taken last, so that Lines() leaves out whatever was logged before the test body.
    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        firstLine = capture.Mark();
    }
    // GoogleTest runs this even when SetUp has failed. The three settings outlive the fixture
    // object, and a leftover failure or hook would reach the next test.
    void TearDown() override
    {
        os::FailNextFileCalls(0, 0);
        FileWin32::sIsMediaError = nullptr;
        DataPathGuard::ClearRoots();
    }
    // Lines finished since the fixture started.
    std::vector<ConsoleLine> Lines() const { return capture.LinesSince(firstLine); }
    String Path(const std::string& rel) const { return temp.EnginePath(rel); }
    void Put(const std::string& rel, const std::string& text) const { temp.Put(rel, text); }
    std::string Get(const std::string& rel) const { return temp.Get(rel); }
};

// Builds n repeatable bytes; a zero or negative n gives an empty vector. With seed 0 the values
// start 0, 16, 32, 49, so neighbouring bytes differ and a copy that is shifted or out of order
// shows up in a comparison.
std::vector<char> Pattern(int n, int seed = 0)
{
    std::vector<char> v(size_t(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = char((i * 131 + seed) >> 3);
    return v;
}

// Records reads and writes, for checking what the copy and compare routines do.
struct RecordingFile : FileInterface_MemBuffer {
    int reads = 0;
    std::vector<int> writes;
    std::vector<std::pair<int, int>> seeks;
    int Read(void* buffer, int count) override
    {
        ++reads;
        return FileInterface_MemBuffer::Read(buffer, count);
    }
    // Stores nothing but answers as if every byte had been taken, so a copy routine sees complete
    // writes while the test keeps the size of each one.
    int Write(const void* buffer, int count) override
    {
        writes.push_back(count);
        return count;
    }
    int64_t Seek(int64_t offset, int origin) override
    {
        seeks.emplace_back(int(offset), origin);
        return FileInterface_MemBuffer::Seek(offset, origin);
    }
};

} // namespace

TEST_F(FileFixture, MemoryFileGrowsInBlocksAndClampsSeeks)
{
    FileMemory f;
    // 0x30 is the readable bit 0x10 together with the writeable bit 0x20, set without any Open;
    // BaseAnswersAndFlags checks these bits one by one.
    EXPECT_EQ(f.mFlags, 0x30);
    EXPECT_TRUE(f.IsReadable() && f.IsWriteable());
    EXPECT_TRUE(f.Open("anything", 2, 0));
    const std::vector<char> data = Pattern(70000);
    EXPECT_EQ(f.Write(data.data(), 70000), 70000);
    // 70000 bytes fill one block of 65536 and put the remaining 4464 in a second.
    EXPECT_EQ(f.mBlocks.mSize, 2);
    EXPECT_EQ(f.GetSize(), 70000);
    EXPECT_EQ(f.GetPosition(), 70000);

    // The rows run in order on one file, so origin 1 depends on the row before: 5 + 7 = 12, then
    // 12 - 100 is clamped to 0. Origin 2 subtracts the offset from the size: 70000 - 10 = 69990,
    // while an offset of -10 would give 70010 and is clamped to 70000. The unknown origin 9 yields
    // 0, not the offset 3.
    struct SeekCase {
        int offset, origin, expected;
    } seeks[] = {
        {100000, 0, 70000}, {-5, 0, 0}, {10, 2, 69990}, {-10, 2, 70000}, {0, 2, 70000},
        {5, 0, 5},          {7, 1, 12}, {-100, 1, 0},   {3, 9, 0},
    };
    for (const SeekCase& c : seeks)
        EXPECT_EQ(f.Seek(c.offset, c.origin), c.expected) << c.offset << "," << c.origin;

    // Reads cross the block boundary and stop at the end.
    std::vector<char> out(200);
    // The first block ends at 65536, so this read takes 36 bytes from it and 64 from the next.
    f.Seek(65500, 0);
    EXPECT_EQ(f.Read(out.data(), 100), 100);
    EXPECT_EQ(std::vector<char>(out.begin(), out.begin() + 100), std::vector<char>(data.begin() + 65500, data.begin() + 65600));
    // Stands 50 bytes before the end, so a request for 100 returns 50 and the following one
    // returns 0.
    f.Seek(50, 2);
    EXPECT_EQ(f.Read(out.data(), 100), 50);
    EXPECT_EQ(f.Read(out.data(), 100), 0);
    EXPECT_FALSE(f.Flush());

    EXPECT_TRUE(f.Close());
    // Close discards the contents, yet the object stays usable: the writes below start again from
    // an empty file without an Open.
    EXPECT_EQ(f.GetSize(), 0);
    EXPECT_EQ(f.GetPosition(), 0);
    EXPECT_EQ(f.mBlocks.mSize, 0);
    EXPECT_EQ(f.mBlocks.mCapacity, 8); // the pointer array keeps its storage

    // Written in two passes: the size is the highest position ever written.
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    // Writing over the first four bytes must neither cut the file off at 4 nor add to its size,
    // hence still 10 with the old tail kept.
    f.Seek(0, 0);
    EXPECT_EQ(f.Write("abcd", 4), 4);
    EXPECT_EQ(f.GetSize(), 10);
    f.Seek(0, 0);
    char ten[10];
    EXPECT_EQ(f.Read(ten, 10), 10);
    EXPECT_EQ(std::string(ten, 10), "abcd456789");
    EXPECT_EQ(f.Write(ten, 0), 0);
    EXPECT_EQ(f.Write(ten, -1), 0);
    EXPECT_EQ(f.Read(ten, -1), 0);
}

TEST_F(FileFixture, MemoryFilePointerArrayDoublesFromEight)
{
    FileMemory f;
    const std::vector<char> block = Pattern(FileMemory::kBlockSize);
    // The ninth block no longer fits the eight pointer slots, so the array has to grow to 16.
    for (int i = 0; i < 9; ++i)
        f.Write(block.data(), int(block.size()));
    EXPECT_EQ(f.mBlocks.mSize, 9);
    EXPECT_EQ(f.mBlocks.mCapacity, 16);
}

TEST_F(FileFixture, MemoryFileCopyToWritesWholeBlocksThenTheRest)
{
    // The expected write sizes for a given file size. Exactly 65536 bytes give a single write with
    // no empty one after it, an empty file gives no write at all, and 70000 splits into 65536 and
    // 4464.
    struct Case {
        int size;
        std::vector<int> writes;
    } cases[] = {{65536, {65536}}, {0, {}}, {70000, {65536, 4464}}, {10, {10}}};
    for (const Case& c : cases) {
        FileMemory f;
        const std::vector<char> data = Pattern(c.size, c.size);
        f.Write(data.data(), c.size);
        // On the empty file this seek is clamped to 0, which is why the position check below
        // distinguishes size 0 from the others.
        f.Seek(3, 0);
        RecordingFile sink;
        EXPECT_EQ(f.CopyTo(&sink), c.size);
        EXPECT_EQ(sink.writes, c.writes) << c.size;
        EXPECT_EQ(f.GetPosition(), c.size ? 3 : 0); // its own position is not used
    }

    // The bytes arrive in order.
    FileMemory src, dst;
    // 150000 bytes span three blocks, two full and one of 18928, so a swapped or repeated block
    // would make the final comparison fail.
    const std::vector<char> data = Pattern(150000, 7);
    src.Write(data.data(), 150000);
    EXPECT_EQ(src.CopyTo(&dst), 150000);
    std::vector<char> back(150000);
    dst.Seek(0, 0);
    EXPECT_EQ(dst.Read(back.data(), 150000), 150000);
    EXPECT_EQ(back, data);
}

TEST_F(FileFixture, CompareContentsChecksSizeFirstAndRestoresPositions)
{
    const std::vector<char> data = Pattern(20000, 1);
    FileMemory a, b;
    a.Write(data.data(), 20000);
    b.Write(data.data(), 20000);
    // The two files stand at different places, neither at the start. A comparison that began at
    // the current positions would fail here, and one that did not put them back would fail the
    // checks below.
    a.Seek(7, 0);
    b.Seek(19999, 0);
    EXPECT_TRUE(a.CompareContents(&b));
    EXPECT_EQ(a.GetPosition(), 7);
    EXPECT_EQ(b.GetPosition(), 19999);
    // Both sides share one position here, so reading them in turn without seeking would compare
    // different parts of the file.
    EXPECT_TRUE(a.CompareContents(&a));

    // One byte differs in the third piece.
    b.Seek(17000, 0);
    b.Write("!", 1);
    EXPECT_FALSE(a.CompareContents(&b));
    EXPECT_EQ(a.GetPosition(), 7);

    // Different sizes: false without reading either file.
    std::vector<char> small(100);
    RecordingFile r;
    // 100 bytes against the 20000 of a; the read counter proves that the size alone settled the
    // answer.
    r.SetBuffer(small.data(), 100, 0);
    EXPECT_FALSE(r.CompareContents(&a));
    EXPECT_EQ(r.reads, 0);
    EXPECT_FALSE(a.CompareContents(nullptr));

    // Two empty files count as equal.
    FileMemory e1, e2;
    EXPECT_TRUE(e1.CompareContents(&e2));
}

TEST_F(FileFixture, CompareContentsBorrowsTheScratchRegionAndGivesItBack)
{
    const std::vector<char> data = Pattern(30000, 2);
    FileMemory a, b;
    a.Write(data.data(), 30000);
    b.Write(data.data(), 30000);
    // The mark before and after must match, which shows that the comparison returned what it took
    // from the scratch pool.
    const int32_t mark = ScratchPool::GetMark();
    EXPECT_TRUE(a.CompareContents(&b));
    EXPECT_EQ(ScratchPool::GetMark(), mark);

    // While a bulk user holds the region the comparison works elsewhere and leaves it alone.
    char* held = static_cast<char*>(ScratchPool::Lock());
    ASSERT_NE(held, nullptr);
    // Fills the held region with a known byte, so that the count below reveals a single byte
    // changed by the comparison.
    std::memset(held, 0x5A, 16384);
    // The difference sits in the very last byte, so the comparison has to get through all 30000
    // bytes, including the final partial piece, to answer false.
    b.Seek(29999, 0);
    b.Write("?", 1);
    EXPECT_FALSE(a.CompareContents(&b));
    EXPECT_TRUE(ScratchPool::IsLocked());
    EXPECT_EQ(std::count(held, held + 16384, char(0x5A)), 16384);
    ScratchPool::Unlock();
}

TEST_F(FileFixture, MemBufferViewMapsPositionsAndStaysInsideTheBlock)
{
    char block[16] = {};
    FileInterface_MemBuffer v;
    EXPECT_EQ(v.GetPosition(), 0);
    EXPECT_EQ(v.GetSize(), 0);
    EXPECT_FALSE(v.Open("x", 2, 0));
    EXPECT_FALSE(v.Close());
    // The third argument is the file position of the block's first byte, so positions 100 to 115
    // map to block[0] to block[15]. The current position starts at 0 all the same, outside that
    // range.
    v.SetBuffer(block, 16, 100);
    EXPECT_EQ(v.GetPosition(), 0);
    EXPECT_EQ(v.GetSize(), 16);

    // Position 104 minus the base of 100 is index 4, where the bytes are found below.
    EXPECT_EQ(v.Seek(104, 0), 104);
    EXPECT_EQ(v.Write("abcd", 4), 4);
    EXPECT_EQ(std::string(block + 4, 4), "abcd");
    EXPECT_EQ(v.Seek(-4, 1), 104);
    char out[8] = {};
    EXPECT_EQ(v.Read(out, 4), 4);
    EXPECT_EQ(std::string(out, 4), "abcd");
    // Origin 2 leaves the base out of account: 16 - 6 = 10, not 110. The unknown origin 7 that
    // follows leaves the position at 10.
    EXPECT_EQ(v.Seek(6, 2), 10); // size minus offset
    EXPECT_EQ(v.Seek(1, 7), 10);

    // Accesses that would leave the block move only the bytes inside it.
    v.Seek(112, 0);
    EXPECT_EQ(v.Write("0123456789", 10), 4);
    EXPECT_EQ(std::string(block + 12, 4), "0123");
    EXPECT_EQ(v.GetPosition(), 116);
    EXPECT_EQ(v.Read(out, 8), 0);
    // Position 50 lies before the base of 100, where there is no block to read or write.
    v.Seek(50, 0);
    EXPECT_EQ(v.Read(out, 8), 0);
    EXPECT_EQ(v.Write(out, 8), 0);

    // The base copy routine reads the file from position 0: a view whose block starts later
    // has nothing there.
    FileMemory copy;
    EXPECT_EQ(v.CopyTo(&copy), 0);
    EXPECT_EQ(copy.GetSize(), 0);
    // With the base at 0 the block begins where the copy routine starts reading, so all 16 bytes
    // arrive, and the position 8 is restored afterwards.
    v.SetBuffer(block, 16, 0);
    v.Seek(8, 0);
    EXPECT_EQ(v.CopyTo(&copy), 16);
    EXPECT_EQ(v.GetPosition(), 8);
    char back[16];
    copy.Seek(0, 0);
    ASSERT_EQ(copy.Read(back, 16), 16);
    EXPECT_EQ(0, memcmp(back, block, 16));
}

TEST_F(FileFixture, BaseAnswersAndFlags)
{
    FileMemory f;
    EXPECT_EQ(f.Clone(), nullptr);
    EXPECT_FALSE(f.Prefetch(0, 10, 0));
    EXPECT_TRUE(f.HasDebugStrings());
    EXPECT_TRUE(f.HasMemberBlocks());
    EXPECT_EQ(f.GetSymbolCodeTree(), nullptr);
    EXPECT_FALSE(f.ShouldRetry());
    f.SetName("a\\b.prop");
    EXPECT_EQ(f.GetName(), "a\\b.prop");
    EXPECT_EQ(f.GetDirectory(), nullptr);

    struct Case {
        int flag;
        bool (FileInterface::*query)();
    } cases[] = {
        {0x2, &FileInterface::IsRemovable},      {0x4, &FileInterface::IsMediaKind4},
        {0x40, &FileInterface::IsMediaKind64},   {0x100, &FileInterface::IsArchiveMember},
        {0x200, &FileInterface::IsZipMember},    {0x10, &FileInterface::IsReadable},
        {0x20, &FileInterface::IsWriteable},
    };
    // Sets one flag at a time and asks all seven queries, so a query that tests a wrong or a wider
    // mask fails as well as one that misses its own bit.
    for (const Case& c : cases) {
        f.SetFlags(c.flag);
        for (const Case& other : cases)
            EXPECT_EQ((f.*other.query)(), other.flag == c.flag) << std::hex << c.flag << " asked " << other.flag;
    }
}

TEST_F(FileFixture, DiskFileModesCreateReadAndAppend)
{
    FileWin32 f;
    const String path = Path("data.bin");
    ASSERT_TRUE(f.Open(path, 1, 0x1));
    // The flags are those passed in plus what the mode allows: 0x1 with the writeable bit 0x20
    // gives 0x21. Reading in mode 2 adds 0x10 instead, so 0x2 becomes 0x12 below.
    EXPECT_EQ(f.mFlags, 0x21);
    EXPECT_EQ(f.GetName(), path);
    EXPECT_EQ(f.Write("0123456789", 10), 10);
    EXPECT_EQ(f.GetPosition(), 10);
    EXPECT_TRUE(f.Close());
    // A second Close finds no handle and answers false.
    EXPECT_FALSE(f.Close());
    EXPECT_EQ(f.GetPosition(), 0); // no handle: 0

    // Mode 4 keeps the contents and writes at the end.
    ASSERT_TRUE(f.Open(path, 4, 0));
    EXPECT_EQ(f.mFlags, 0x20);
    EXPECT_EQ(f.GetPosition(), 10);
    EXPECT_EQ(f.Write("AB", 2), 2);
    EXPECT_TRUE(f.Close());
    EXPECT_EQ(Get("data.bin"), "0123456789AB");

    // Mode 2 reads; the name is matched without regard to case.
    ASSERT_TRUE(f.Open(Path("DATA.BIN"), 2, 0x2));
    EXPECT_EQ(f.mFlags, 0x12);
    EXPECT_EQ(f.GetSize(), 12);
    // Origin 2 adds the offset to the size here, 12 - 2 = 10 for an offset of -2, whereas
    // FileMemory and the buffer view subtract it. Code that seeks from the end must know which
    // kind of file it holds.
    EXPECT_EQ(f.Seek(0, 2), 12);
    EXPECT_EQ(f.Seek(-2, 2), 10);
    char buf[8] = {};
    // Two bytes remain after position 10, so a request for 8 returns 2.
    EXPECT_EQ(f.Read(buf, 8), 2);
    EXPECT_EQ(std::string(buf, 2), "AB");
    EXPECT_EQ(f.GetPosition(), 12);
    EXPECT_EQ(f.Seek(-3, 1), 9);
    EXPECT_EQ(f.Seek(4, 77), 4); // an unknown origin counts from the start
    EXPECT_EQ(f.Write("x", 1), 0); // opened for reading only
    EXPECT_EQ(f.Seek(-100, 0), -1); // refused: the position stays
    EXPECT_EQ(f.GetPosition(), 4);
    EXPECT_EQ(f.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], '4');
    EXPECT_TRUE(f.Close());

    // Mode 1 on an existing file empties it.
    ASSERT_TRUE(f.Open(path, 1, 0));
    EXPECT_EQ(f.GetSize(), 0);
    f.Close();

    // Without a handle every operation answers 0.
    FileWin32 none;
    EXPECT_EQ(none.Seek(5, 0), 0);
    EXPECT_EQ(none.GetPosition(), 0);
    EXPECT_EQ(none.GetSize(), 0);
    EXPECT_EQ(none.Read(buf, 1), 0);
    EXPECT_EQ(none.Write(buf, 1), 0);
    EXPECT_FALSE(none.Close());
    EXPECT_FALSE(none.Flush());
    // The refused write, the refused seek and the calls without a handle report through their
    // results alone; none of them logs.
    EXPECT_TRUE(Lines().empty());
}

TEST_F(FileFixture, DiskFileSeekToTheHeldPositionMakesNoPlatformCall)
{
    Put("s.bin", "0123456789");
    FileWin32 f;
    ASSERT_TRUE(f.Open(Path("s.bin"), 2, 0));
    // This seek comes before the failure is injected, so that the file really holds position 6
    // when the same position is asked for again.
    EXPECT_EQ(f.Seek(6, 0), 6);
    os::FailNextFileCalls(1, os::kErrorReadFault);
    EXPECT_EQ(f.Seek(6, 0), 6); // no call: the injected failure is still pending
    // A different position needs a platform call, which uses up the pending failure; the held
    // position stays 6.
    EXPECT_EQ(f.Seek(2, 0), -1);
    EXPECT_EQ(f.GetPosition(), 6);
    f.Close();
}

TEST_F(FileFixture, FailedOpenLogsThreeLinesAndKeepsNoHandle)
{
    struct Case {
        std::string rel;
        int mode;
        std::string error;
    } cases[] = {
        {"missing.prop", 2, "WINDOWS ERROR: (2)No file of that name was found."},
        {"nofolder\\x.prop", 1, "WINDOWS ERROR: (3)A folder of the path was not found."},
        {"data.bin", 3, "WINDOWS ERROR: (87)A parameter is not valid."},
    };
    // The file exists, so the case with mode 3 fails because of the mode and not because of a
    // missing name. The check after the loop shows that the refused open left its contents alone.
    Put("data.bin", "x");
    for (const Case& c : cases) {
        // Moves the mark forward, so that the lines counted below belong to this case alone.
        firstLine = capture.Mark();
        FileWin32 f;
        const String path = Path(c.rel);
        EXPECT_FALSE(f.Open(path, c.mode, 0));
        EXPECT_EQ(f.mhFile, nullptr);
        const std::vector<ConsoleLine> lines = Lines();
        // Three messages give four finished lines, because the error text ends with a line break
        // and the log adds one more.
        ASSERT_EQ(lines.size(), 4u) << c.rel;
        EXPECT_EQ(lines[0].text, "FileWin32::Open");
        EXPECT_EQ(lines[0].channel, "");
        EXPECT_EQ(lines[1].text, c.error);
        EXPECT_EQ(lines[2].text, ""); // the error text's own line break
        EXPECT_EQ(lines[3].text, "FileWin32::Open:Failed to open \"" + std::string(path.c_str()) + "\"");
        EXPECT_EQ(lines[3].channel, "FileSystem");
    }
    EXPECT_EQ(Get("data.bin"), "x");
}

TEST_F(FileFixture, RemovableMediaRetriesOnlyWhileAMediaErrorIsRecordedAndNotForever)
{
    Put("m.bin", "media");
    // Static because the hook below is a lambda without captures, which can still reach a static
    // local. The value survives between runs, so it is set to 0 explicitly.
    static std::atomic<int> asked;
    asked = 0;
    FileWin32::sIsMediaError = [] {
        ++asked;
        return true;
    };
    // The hook is asked once per failed attempt on removable media. Three failures mean three
    // questions and success on the fourth attempt; kMaxRetries + 1 failures use up the first
    // attempt and every retry.
    struct Case {
        int flags, failures;
        bool opens;
        int asks;
    } cases[] = {
        {0x2, 3, true, 3},                                          // removable: tried again
        {0x1, 1, false, 0},                                         // not removable: no retry
        {0x2, FileWin32::kMaxRetries + 1, false, FileWin32::kMaxRetries}, // bounded
    };
    for (const Case& c : cases) {
        asked = 0;
        os::FailNextFileCalls(c.failures, os::kErrorNotReady);
        FileWin32 f;
        EXPECT_EQ(f.Open(Path("m.bin"), 2, c.flags), c.opens) << c.flags << "/" << c.failures;
        EXPECT_EQ(asked.load(), c.asks);
        // Drops failures that a case did not use up, so that they cannot reach the next one.
        os::FailNextFileCalls(0, 0);
        f.Close();
    }

    // A read that fails on removable media is tried again.
    FileWin32 f;
    ASSERT_TRUE(f.Open(Path("m.bin"), 2, 0x2));
    // Two reads fail and the third succeeds, returning the 5 bytes the file has although 8 were
    // asked for.
    os::FailNextFileCalls(2, os::kErrorReadFault);
    char buf[8] = {};
    EXPECT_EQ(f.Read(buf, 8), 5);
    EXPECT_EQ(std::string(buf, 5), "media");
    f.Close();
}

TEST_F(FileFixture, DeletedOpenFileReleasesItsHandle)
{
    // Compares with the count at the start rather than with zero, so handles opened elsewhere do
    // not matter. The file is never closed explicitly; leaving the scope has to do it.
    const int before = os::GetOpenFileCount();
    {
        FileWin32 f;
        ASSERT_TRUE(f.Open(Path("h.bin"), 1, 0));
        EXPECT_EQ(os::GetOpenFileCount(), before + 1);
    }
    EXPECT_EQ(os::GetOpenFileCount(), before);
}

TEST_F(FileFixture, LockHoldsOtherThreadsUntilUnlock)
{
    FileMemory f;
    f.Lock();
    f.Lock(); // the owner may lock again
    std::atomic<bool> got{false};
    std::thread t([&] {
        f.Lock();
        got = true;
        f.Unlock();
    });
    // Undoes one of the two locks, so this thread still owns the file.
    f.Unlock();
    // Gives the other thread time to try the lock. If it starts late, the check below still
    // passes, so a slow machine cannot make this test fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load());
    f.Unlock();
    t.join();
    EXPECT_TRUE(got.load());
}

TEST_F(FileFixture, WindowsErrorTextAndLogLine)
{
    os::SetLastError(os::kErrorPathNotFound);
    // Code 0 stands for the last error, set just above; other codes are looked up directly, and an
    // unknown one gives an empty text instead of null.
    EXPECT_STREQ(GetWindowsErrorText(0), "A folder of the path was not found.\n");
    EXPECT_STREQ(GetWindowsErrorText(5), "Access was refused.\n");
    EXPECT_STREQ(GetWindowsErrorText(424242), "");
    os::SetLastError(os::kErrorNotReady);
    LogLastWindowsError();
    const std::vector<ConsoleLine> lines = Lines();
    // The error text brings its own line break, so one logged error finishes two lines, the second
    // of them empty.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "WINDOWS ERROR: (21)The device is not ready.");
    EXPECT_EQ(lines[1].text, "");
}

TEST_F(FileFixture, DataPathGuardRefusesAndLogs)
{
    DataPathGuard::AddRoot(Path("user"));
    EXPECT_TRUE(DataPathGuard::Check(Path("user\\game.save")));
    // A relative path that does not climb passes without lying under a root.
    EXPECT_TRUE(DataPathGuard::Check("scripts\\x.lua"));
    EXPECT_TRUE(Lines().empty());
    // This path begins with the allowed root but its two parent steps lead out again, so comparing
    // the beginning of the path is not enough. The next one has no parent step and is refused for
    // its place, with a different reason in the log.
    EXPECT_FALSE(DataPathGuard::Check(Path("user\\..\\..\\etc\\x")));
    EXPECT_FALSE(DataPathGuard::Check("/etc/passwd"));
    const std::vector<ConsoleLine> lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "DataPathGuard::Check: Refused \"" + std::string(Path("user\\..\\..\\etc\\x").c_str()) +
                                 "\": path climbs out of its folder");
    EXPECT_EQ(lines[0].channel, "FileSystem");
    EXPECT_EQ(lines[1].text, "DataPathGuard::Check: Refused \"/etc/passwd\": path is outside the allowed folders");
}
