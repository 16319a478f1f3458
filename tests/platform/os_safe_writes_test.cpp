// Writes that replace a file in one step, and what the file layer refuses to open: a full disk
// keeps the previous file and answers false, a link planted at a temporary name is replaced and
// its target never written, FIFOs and devices are refused without blocking, and sizes and
// positions go past 4 GB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsError.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "platform/registry/Registry.h"
#include "support/FileLimits.h"
#include "support/TempFileSystem.h"

namespace {

using test::FileSizeLimit;
using test::HangGuard;

// Each test works in its own temporary folder and checks the results from outside the file layer,
// through lstat and the folder's own reads. The helpers turn one short name into the two spellings
// of a path: POSIX calls and the registry take the host form, os:: file calls the engine form. Two
// tests run the same steps over a table of writers, so a new one-step writer is covered by adding
// a row. Registry state outlives a fixture, so it is reset both before and after each test.
class SafeWrites : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With an empty folder path, Host("pipe") would be "/pipe", so a failed assertion here
        // keeps the test body from touching the root directory.
        ASSERT_FALSE(mFolder.mPath.empty());
        reg::ResetForTests();
    }
    void TearDown() override { reg::ResetForTests(); }

    std::string Host(const std::string& name) const { return mFolder.mPath + "/" + name; }
    std::string Eng(const std::string& name) const { return os::ToEnginePath(Host(name)); }
    std::string Read(const std::string& name) const { return mFolder.Get(name); }
    void Put(const std::string& name, const std::string& text) const { mFolder.Put(name, text); }
    bool IsLink(const std::string& name) const
    {
        struct stat st;
        // lstat looks at the name itself; stat would follow the link and describe its target.
        return lstat(Host(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    bool Exists(const std::string& name) const
    {
        struct stat st;
        // A link whose target is missing still counts as existing, so a leftover link at a
        // temporary name is noticed.
        return lstat(Host(name).c_str(), &st) == 0;
    }

    // Writers that replace a file in one step, each answering whether it did.
    struct Writer {
        const char* what;
        // Relative to the test's folder. The tests look for the temporary file at this name plus
        // ".tmp", so a writer with another scheme would not fit the table.
        const char* file;
        // Takes the fixture because Writers() is static and has no folder of its own.
        std::function<bool(SafeWrites&)> write;
    };
    static std::vector<Writer> Writers()
    {
        return {
            {"whole contents", "data.txt",
             [](SafeWrites& t) {
                 const std::string text = "new contents that are long enough to pass the limit";
                 return os::ReplaceFileContents(t.Eng("data.txt").c_str(), text.data(), text.size());
             }},
            {"registry store", "user.registry",
             [](SafeWrites& t) {
                 // A test calls each writer more than once or after planting files, so the
                 // registry forgets its earlier state before it is given the store's path.
                 reg::ResetForTests();
                 reg::SetUserStoreFile(t.Host("user.registry"));
                 reg::Key key = nullptr;
                 if (reg::CreateKey(reg::kCurrentUser, "Software\\Maker\\Product", reg::kAccessWrite, &key) != reg::kSuccess)
                     return false;
                 // Eight bytes: the seven characters of "a value" and the terminating zero.
                 const bool set = reg::SetValue(key, "Name", reg::kTypeString, "a value", 8) == reg::kSuccess;
                 // The flush is what must reach the disk, so its answer counts as the writer's.
                 // The key is closed whether or not it succeeded.
                 const bool flushed = reg::FlushKey(key) == reg::kSuccess;
                 reg::CloseKey(key);
                 return set && flushed;
             }},
        };
    }

    test::TempFolder mFolder{"qv_safe"};
};

TEST_F(SafeWrites, AFullDiskKeepsThePreviousFileAndAnswersFalse)
{
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.what);
        const std::string previous = "; the previous file, kept byte for byte\n";
        // Written before the limit applies: these 40 bytes would themselves pass 16.
        Put(w.file, previous);
        // Starts true, so the check below passes only if the writer really answered false.
        bool written = true;
        {
            // The 51 bytes of the whole-contents writer pass this limit. The inner scope ends it
            // before the checks and the second write, which needs the room.
            FileSizeLimit full(16);
            written = w.write(*this);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(Read(w.file), previous);
        EXPECT_FALSE(Exists(std::string(w.file) + ".tmp")) << "the temporary file is removed";
        // With room again the same write goes through.
        EXPECT_TRUE(w.write(*this));
        EXPECT_NE(Read(w.file), previous);
    }
}

TEST_F(SafeWrites, ALinkAtTheTemporaryNameIsReplacedAndItsTargetNeverWritten)
{
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.what);
        Put("victim.txt", "precious");
        const std::string temporary = std::string(w.file) + ".tmp";
        ASSERT_EQ(symlink(Host("victim.txt").c_str(), Host(temporary).c_str()), 0);
        EXPECT_TRUE(w.write(*this));
        EXPECT_EQ(Read("victim.txt"), "precious");
        EXPECT_FALSE(Exists(temporary));
        // Renaming a planted link into place would leave the final name a link to the victim.
        EXPECT_FALSE(IsLink(w.file));
        std::remove(Host(w.file).c_str());
    }
    // A link to a missing file is no way out either, and a stale file of the name goes.
    ASSERT_EQ(symlink(Host("nowhere.txt").c_str(), Host("x.tmp").c_str()), 0);
    // A plain creating open follows a dangling link and creates its target, which is why
    // nowhere.txt is checked for afterwards.
    os::FileHandle h = os::CreateFile(Eng("x.tmp").c_str(), os::kGenericWrite, os::kCreateFresh);
    ASSERT_TRUE(h);
    uint32_t n = 0;
    EXPECT_TRUE(os::WriteFile(h, "ok", 2, &n));
    EXPECT_TRUE(os::FlushFileBuffers(h));
    EXPECT_TRUE(os::CloseHandle(h));
    EXPECT_FALSE(Exists("nowhere.txt"));
    EXPECT_FALSE(IsLink("x.tmp"));
    EXPECT_EQ(Read("x.tmp"), "ok");
    Put("stale.tmp", "old and long");
    h = os::CreateFile(Eng("stale.tmp").c_str(), os::kGenericWrite, os::kCreateFresh);
    ASSERT_TRUE(h);
    EXPECT_TRUE(os::CloseHandle(h));
    EXPECT_EQ(Read("stale.tmp"), "");
    // A folder of the name is not removed.
    ASSERT_EQ(mkdir(Host("folder.tmp").c_str(), 0755), 0);
    EXPECT_EQ(os::CreateFile(Eng("folder.tmp").c_str(), os::kGenericWrite, os::kCreateFresh), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
}

TEST_F(SafeWrites, OnlyRegularFilesOpenAndNothingWaitsOnAFifo)
{
    // A blocking open of a FIFO waits for the other end, and nothing here opens it, so the guard
    // is in place before the first attempt.
    HangGuard guard;
    ASSERT_EQ(mkfifo(Host("pipe").c_str(), 0644), 0);
    struct Case {
        const char* what;
        // Owns its text, as Eng returns a temporary string that a bare pointer would outlive.
        std::string path;
        uint32_t access;
        uint32_t disposition;
    };
    const Case cases[] = {
        {"FIFO read", Eng("pipe"), os::kGenericRead, os::kOpenExisting},
        {"FIFO write", Eng("pipe"), os::kGenericWrite, os::kOpenExisting},
        {"FIFO append", Eng("pipe"), os::kGenericRead | os::kGenericWrite, os::kOpenAlways},
        {"FIFO emptied", Eng("pipe"), os::kGenericWrite, os::kCreateAlways},
        {"device read", "/dev/zero", os::kGenericRead, os::kOpenExisting},
        {"device write", "/dev/null", os::kGenericWrite, os::kOpenAlways},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared each time so that the code checked comes from this open, not from the case
        // before.
        os::SetLastError(0);
        EXPECT_EQ(os::CreateFile(c.path.c_str(), c.access, c.disposition), nullptr);
        EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
    }
    // Nor is a FIFO copied, either way.
    Put("plain.txt", "text");
    EXPECT_FALSE(os::CopyFile(Eng("pipe").c_str(), Eng("copy.txt").c_str(), false));
    EXPECT_FALSE(os::CopyFile(Eng("plain.txt").c_str(), Eng("pipe").c_str(), false));
    struct stat st;
    ASSERT_EQ(lstat(Host("pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO is left as it is";
    // Refused opens and copies must not leave a handle counted as open.
    EXPECT_EQ(os::GetOpenFileCount(), 0);
}

TEST_F(SafeWrites, TheRegistryStoreSkipsAFifoAndReadsNoMoreThanItsLimit)
{
    HangGuard guard;
    ASSERT_EQ(mkfifo(Host("user.registry").c_str(), 0644), 0);
    reg::SetUserStoreFile(Host("user.registry"));
    // Begun after the path is set and before the first key is opened: the test expects the store
    // to be read, and the message logged, at that opening.
    os::BeginDebugCapture();
    reg::Key key = nullptr;
    EXPECT_EQ(reg::OpenKey(reg::kCurrentUser, "Software\\Maker", reg::kAccessRead, &key), reg::kErrorFileNotFound);
    std::string log = os::GetDebugCapture();
    os::EndDebugCapture();
    EXPECT_NE(log.find("is not a readable file and is not read"), std::string::npos) << log;

    // A store one byte over the limit is not read at all, however its size was reported.
    std::string big = "[Software\\Maker]\n\"Name\" dword 1\n";
    // The padding follows a valid Software\Maker section, so "not found" below shows that not even
    // the start of the file was taken in.
    big.resize(size_t(reg::kMaxStoreFileSize) + 1, '\n');
    reg::ResetForTests();
    Put("big.registry", big);
    reg::SetUserStoreFile(Host("big.registry"));
    os::BeginDebugCapture();
    EXPECT_EQ(reg::OpenKey(reg::kCurrentUser, "Software\\Maker", reg::kAccessRead, &key), reg::kErrorFileNotFound);
    log = os::GetDebugCapture();
    os::EndDebugCapture();
    EXPECT_NE(log.find("is too large and is not read"), std::string::npos) << log;
}

TEST_F(SafeWrites, SizesAndPositionsGoPastFourGigabytes)
{
    // A sparse file of 5 GB with a marker near its end.
    const int64_t size = int64_t(5) << 30;
    {
        const int fd = ::open(Host("big.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        // Only these four bytes are written; the gap before them stays a hole. The file then ends
        // at size - 4, and ftruncate adds the last four bytes as zeros.
        ASSERT_EQ(::pwrite(fd, "mark", 4, off_t(size - 8)), 4);
        ASSERT_EQ(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
    }
    os::FileHandle h = os::CreateFile(Eng("big.bin").c_str(), os::kGenericRead, os::kOpenExisting);
    ASSERT_TRUE(h);
    int64_t answer = 0;
    EXPECT_TRUE(os::GetFileSizeEx(h, &answer));
    EXPECT_EQ(answer, size);
    EXPECT_TRUE(os::SetFilePointerEx(h, -8, &answer, os::kFileEnd));
    EXPECT_EQ(answer, size - 8);
    char mark[4] = {};
    uint32_t n = 0;
    EXPECT_TRUE(os::ReadFile(h, mark, 4, &n));
    EXPECT_EQ(std::string(mark, n), "mark");
    // A move of zero from the current place asks for the position: size - 8 plus the four bytes
    // read.
    EXPECT_TRUE(os::SetFilePointerEx(h, 0, &answer, os::kFileCurrent));
    EXPECT_EQ(answer, size - 4);
    // A seek that would overflow is refused and leaves the position.
    EXPECT_FALSE(os::SetFilePointerEx(h, INT64_MAX, &answer, os::kFileCurrent));
    // Asked again rather than trusting what the refused call left in answer.
    EXPECT_TRUE(os::SetFilePointerEx(h, 0, &answer, os::kFileCurrent));
    EXPECT_EQ(answer, size - 4);
    EXPECT_TRUE(os::CloseHandle(h));
}

} // namespace
