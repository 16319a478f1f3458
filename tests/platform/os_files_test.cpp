/*
 * Exercises the os:: file calls, which take backslash paths in any letter case, against a real
 * POSIX folder, and at the end the os::Mutex lock. Files are mostly put on disk by direct calls in
 * their exact spelling and then reached through os:: under another one, so each view checks the
 * other. A failing call reports through its return value and a last error kept per thread, which
 * has to be read before a later os:: call can replace it. Allowed roots, the documents folder,
 * injected failures and the current folder outlive a single test, so the fixture or the test
 * itself puts them back.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/OsError.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsFind.h"
#include "platform/os/OsFolderIndex.h"
#include "platform/os/OsPath.h"
#include "platform/os/OsSync.h"
#include "support/TempFileSystem.h"

namespace {

// A fresh temporary folder per test, removed afterwards. `os` holds its POSIX path and
// `eng` the same path in engine form (backslashes).
struct OsFiles : ::testing::Test {
    test::TempFolder temp{"qv_os"};
    // Members are initialised in order of declaration, so temp must stay above: dir copies the
    // path that temp has set up.
    const std::string dir = temp.mPath;
    void SetUp() override
    {
        // With an empty dir, paths such as "/Sub" would point at the root of the disk. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_FALSE(dir.empty());
        os::SetLastError(0);
    }
    // Runs even when a fatal assertion has ended the test early, so leftover failures, roots or a
    // documents folder can't reach the next test.
    void TearDown() override
    {
        os::FailNextFileCalls(0, 0);
        os::ClearAllowedRoots();
        os::SetDocumentsFolder("");
    }
    // The parts are joined with "/" and converted as a whole, so rel may use either separator.
    std::string Eng(const std::string& rel) const { return os::ToEnginePath(dir + "/" + rel); }
    void Put(const std::string& rel, const std::string& text) const { temp.Put(rel, text); }
    std::string Get(const std::string& rel) const { return temp.Get(rel); }
    // Goes straight to POSIX, so the folder gets exactly this spelling. A failed assertion here
    // returns from Mkdir only; the calling test goes on with the failure recorded.
    void Mkdir(const std::string& rel) { ASSERT_EQ(::mkdir((dir + "/" + rel).c_str(), 0777), 0); }
    // Uses lstat so that a link counts by itself, wherever it leads, and bypasses the name
    // matching under test.
    bool OnDisk(const std::string& rel)
    {
        struct stat st;
        return ::lstat((dir + "/" + rel).c_str(), &st) == 0;
    }
    // Gives the names in the order the search returns them, which lets callers check the sorting
    // too. A search that can't start gives an empty list, the same as one without matches.
    std::vector<std::string> List(const std::string& pattern)
    {
        std::vector<std::string> names;
        os::FindData fd;
        os::FindHandle h = os::FindFirstFile(pattern.c_str(), &fd);
        if (!h)
            return names;
        // The first call has already filled fd, so the body runs before the first FindNextFile; a
        // plain while loop would lose that name.
        do {
            names.push_back(fd.name);
        } while (os::FindNextFile(h, &fd));
        // Read before FindClose, which is another os:: call. It proves that the loop ended because
        // the names ran out and not through some other failure.
        EXPECT_EQ(os::GetLastError(), os::kErrorNoMoreFiles);
        os::FindClose(h);
        return names;
    }
};

// Reads from the handle's current position in pieces of up to 64 bytes. End of file is a
// successful read of 0 bytes; a failed read also stops the loop, and what was read so far is
// returned. The handle stays open for the caller to close.
std::string ReadAll(os::FileHandle h)
{
    std::string out;
    char buf[64];
    uint32_t n = 0;
    while (os::ReadFile(h, buf, sizeof buf, &n) && n > 0)
        out.append(buf, n);
    return out;
}

} // namespace

TEST_F(OsFiles, EveryPathComponentMatchesWithoutRegardToCase)
{
    Mkdir("Sub");
    Put("Sub/Mixed_Case.PROP", "abc");
    EXPECT_EQ(os::ResolvePath(Eng("sub\\mixed_case.prop")), dir + "/Sub/Mixed_Case.PROP");
    // A trailing separator survives the lookup, as a "/".
    EXPECT_EQ(os::ResolvePath(Eng("SUB\\")), dir + "/Sub/");

    os::FileHandle h = os::CreateFile(Eng("sub\\mixed_case.prop").c_str(), os::kGenericRead, os::kOpenExisting);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ReadAll(h), "abc");
    EXPECT_TRUE(os::CloseHandle(h));

    // Writing under another spelling replaces the existing file rather than making a twin.
    h = os::CreateFile(Eng("SUB\\MIXED_CASE.prop").c_str(), os::kGenericRead | os::kGenericWrite, os::kCreateAlways);
    ASSERT_NE(h, nullptr);
    uint32_t n = 0;
    EXPECT_TRUE(os::WriteFile(h, "xy", 2, &n));
    os::CloseHandle(h);
    EXPECT_EQ(Get("Sub/Mixed_Case.PROP"), "xy");
    EXPECT_EQ(List(dir + "/Sub/*"), (std::vector<std::string>{".", "..", "Mixed_Case.PROP"}));

    // A new name in a folder of another spelling lands in the existing folder.
    h = os::CreateFile(Eng("sUb\\New.txt").c_str(), os::kGenericWrite, os::kCreateAlways);
    ASSERT_NE(h, nullptr);
    os::CloseHandle(h);
    EXPECT_TRUE(OnDisk("Sub/New.txt"));

    // An exact spelling wins over a case variant.
    Put("Sub/new.TXT", "2");
    EXPECT_EQ(os::ResolvePath(Eng("Sub\\new.TXT")), dir + "/Sub/new.TXT");
    // Neither file is spelled NEW.txt, so byte order decides: 'N' is 78 and 'n' is 110, which puts
    // New.txt before new.TXT.
    EXPECT_EQ(os::ResolvePath(Eng("Sub\\NEW.txt")), dir + "/Sub/New.txt"); // first in byte order
}

// Names in another letter case come from an index per folder. A name added after the index was
// built is found, whether the folder's times moved or (within one timestamp tick) did not; a
// name removed is not found.
TEST_F(OsFiles, FolderIndexSeesNamesAddedAndRemovedAfterItWasBuilt)
{
    Mkdir("Data");
    Put("Data/First.TXT", "1");
    const std::string data = dir + "/Data";
    // This first lookup gives the folder an index, which the later steps then make out of date.
    EXPECT_EQ(os::ResolvePath(Eng("data\\first.txt")), data + "/First.TXT");
    // A miss before the file exists must not be remembered as an answer once the file has been
    // added.
    EXPECT_FALSE(os::FindExists(Eng("data\\late.txt").c_str()));

    Put("Data/Late.TXT", "2");
    EXPECT_TRUE(os::FindExists(Eng("data\\late.txt").c_str()));
    EXPECT_EQ(os::ResolvePath(Eng("DATA\\late.txt")), data + "/Late.TXT");

    // Within the same tick the folder's times stay as the index knows them: the miss reads the
    // folder once more before it answers.
    Put("Data/Later.TXT", "3");
    os::internal::RestampFolderIndex(data);
    // Taken after the restamp and right before the lookup, so the difference counts only the reads
    // that this lookup causes.
    const uint64_t reads = os::internal::GetFolderReadCount();
    EXPECT_TRUE(os::FindExists(Eng("data\\later.txt").c_str()));
    EXPECT_EQ(os::internal::GetFolderReadCount(), reads + 1);
    os::FileHandle h = os::CreateFile(Eng("data\\LATER.txt").c_str(), os::kGenericRead, os::kOpenExisting);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(ReadAll(h), "3");
    os::CloseHandle(h);
    EXPECT_EQ(os::internal::GetFolderReadCount(), reads + 1); // found in the index now

    ASSERT_EQ(::unlink((data + "/Late.TXT").c_str()), 0);
    // Unlinking behind the layer's back must be noticed by both the search and the open that
    // follows.
    EXPECT_FALSE(os::FindExists(Eng("data\\late.txt").c_str()));
    EXPECT_EQ(os::CreateFile(Eng("data\\late.txt").c_str(), os::kGenericRead, os::kOpenExisting), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);

    // Removed within the same tick: the index still names it, but the answer is checked.
    ASSERT_EQ(::unlink((data + "/Later.TXT").c_str()), 0);
    os::internal::RestampFolderIndex(data);
    EXPECT_FALSE(os::FindExists(Eng("data\\later.txt").c_str()));
    EXPECT_TRUE(List(Eng("data\\LATER.TXT")).empty());
    // The stale entry for Later.TXT must not cost the folder its other names. A pattern without
    // wildcards still returns the spelling on disk.
    EXPECT_EQ(List(Eng("data\\FIRST.txt")), std::vector<std::string>{"First.TXT"});
}

// Threads look names up while another one adds them: every name added before a lookup began is
// found.
TEST_F(OsFiles, FolderIndexServesThreadsWhileTheFolderGrows)
{
    Mkdir("Shared");
    constexpr int kNames = 150;
    std::atomic<int> added{0};
    std::atomic<int> misses{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run; the
        // rest is captured by reference and outlives the threads, which are joined below.
        readers.emplace_back([&, t] {
            while (added.load() < kNames) {
                // Read once per pass to fix the set of names that must be found. Names added
                // during the pass are not demanded until the next one.
                const int known = added.load();
                // The four readers share the names by remainder: with known at 10, reader 1 looks
                // up 1, 5 and 9.
                for (int k = t; k < known; k += 4) {
                    if (!os::FindExists(Eng("shared\\file_" + std::to_string(k) + ".txt").c_str()))
                        ++misses;
                }
            }
        });
    }
    for (int k = 0; k < kNames; ++k) {
        Put("Shared/File_" + std::to_string(k) + ".TXT", "x");
        // Must come after Put. Counting first would let a reader demand a file that isn't on disk
        // yet, and a correct lookup would be counted as a miss.
        ++added;
    }
    for (std::thread& r : readers)
        r.join();
    // Read only after the joins, when no reader can add to it any more.
    EXPECT_EQ(misses.load(), 0);
}

TEST_F(OsFiles, ListingsComeBackSortedWithAttributes)
{
    Put("b.txt", "");
    Put("A.txt", "");
    Put("c.TXT", "");
    Put("a2.txt", "");
    Put("noext", "");
    Put(".hidden", "");
    Mkdir("Zed");
    // "*.*" also takes names without a dot, such as noext and Zed. The order ignores case, since
    // by bytes Zed would come before a2.txt; A.txt precedes a2.txt because '.' (46) is below '2'
    // (50).
    EXPECT_EQ(List(Eng("*.*")), (std::vector<std::string>{".", "..", ".hidden", "A.txt", "a2.txt", "b.txt", "c.TXT",
                                                           "noext", "Zed"}));
    EXPECT_EQ(List(Eng("*.TXT")), (std::vector<std::string>{"A.txt", "a2.txt", "b.txt", "c.TXT"}));
    // "?" stands for one character here, so a2.txt is left out.
    EXPECT_EQ(List(Eng("?.txt")), (std::vector<std::string>{"A.txt", "b.txt", "c.TXT"}));
    // The ".*" part also matches a name that has no extension at all.
    EXPECT_EQ(List(Eng("noext.*")), (std::vector<std::string>{"noext"}));
    EXPECT_EQ(List(Eng("ZED")), (std::vector<std::string>{"Zed"}));

    os::FindData fd;
    os::FindHandle h = os::FindFirstFile(Eng("*").c_str(), &fd);
    ASSERT_NE(h, nullptr);
    std::vector<std::pair<std::string, uint32_t>> seen;
    do {
        seen.emplace_back(fd.name, fd.attributes);
    } while (os::FindNextFile(h, &fd));
    os::FindClose(h);
    for (auto& [name, attributes] : seen) {
        const bool dirEntry = name == "." || name == ".." || name == "Zed";
        EXPECT_EQ((attributes & os::kAttributeDirectory) != 0, dirEntry) << name;
        // "." and ".." begin with a dot as well but must not be reported as hidden.
        EXPECT_EQ((attributes & os::kAttributeHidden) != 0, name == ".hidden") << name;
    }
}

TEST_F(OsFiles, FindFailuresAndOpenSearches)
{
    Put("a.txt", "");
    // The counts below are compared with this one, so searches left open elsewhere don't disturb
    // the test.
    const int before = os::GetOpenFindCount();
    os::FindData fd;
    // A folder without a match and a folder that doesn't exist give different errors. Neither may
    // leave a search counted as open.
    EXPECT_EQ(os::FindFirstFile(Eng("*.zip").c_str(), &fd), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
    EXPECT_EQ(os::FindFirstFile(Eng("missing\\*.*").c_str(), &fd), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorPathNotFound);
    EXPECT_EQ(os::GetOpenFindCount(), before);

    // A search object closes the search it replaces and the one it holds when it goes.
    {
        os::FindSearch search;
        ASSERT_TRUE(search.First(Eng("*.*").c_str(), &fd));
        EXPECT_EQ(os::GetOpenFindCount(), before + 1);
        ASSERT_TRUE(search.First(Eng("a.*").c_str(), &fd));
        EXPECT_EQ(fd.name, "a.txt");
        EXPECT_EQ(os::GetOpenFindCount(), before + 1);
        EXPECT_FALSE(search.Next(&fd));
        // A First that finds nothing still closes the search held before it, so the object ends up
        // empty and the count falls back.
        EXPECT_FALSE(search.First(Eng("*.zip").c_str(), &fd));
        EXPECT_FALSE(search.IsOpen());
        EXPECT_EQ(os::GetOpenFindCount(), before);
        // Left open on purpose, so that the end of the block shows the destructor closing it.
        ASSERT_TRUE(search.First(Eng("*.*").c_str(), &fd));
    }
    EXPECT_EQ(os::GetOpenFindCount(), before);
}

// A handle keeps its file's size between reads and seeks, and sees every change this process
// makes to the file: a write through another handle, a truncating open, a copy over it.
TEST_F(OsFiles, SizeFollowsChangesMadeByThisProcess)
{
    Put("s.bin", "0123456789");
    const std::string f = Eng("s.bin");
    os::FileHandle reader = os::CreateFile(f.c_str(), os::kGenericRead, os::kOpenExisting);
    ASSERT_NE(reader, nullptr);
    char buf[4];
    uint32_t n = 0;
    // Moves the reader to offset 4 and uses the handle before its size is asked for, so later
    // answers come from a handle already in use.
    EXPECT_TRUE(os::ReadFile(reader, buf, 4, &n));
    EXPECT_EQ(os::GetFileSize(reader), 10u);
    EXPECT_EQ(os::SetFilePointer(reader, 0, os::kFileEnd), 10u);

    // Open always keeps the ten bytes; the seek to the end then makes the write an append, giving
    // 10 + 5 = 15.
    os::FileHandle writer = os::CreateFile(f.c_str(), os::kGenericRead | os::kGenericWrite, os::kOpenAlways);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(os::SetFilePointer(writer, 0, os::kFileEnd), 10u);
    EXPECT_TRUE(os::WriteFile(writer, "abcde", 5, &n));
    EXPECT_EQ(os::GetFileSize(reader), 15u);
    EXPECT_EQ(os::SetFilePointer(reader, 0, os::kFileEnd), 15u);
    EXPECT_TRUE(os::CloseHandle(writer));

    writer = os::CreateFile(f.c_str(), os::kGenericWrite, os::kTruncateExisting);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(os::GetFileSize(reader), 0u);
    EXPECT_TRUE(os::CloseHandle(writer));

    Put("other.bin", "xyz");
    // The copy has to show through a handle opened before it: the reader must report the 3 bytes
    // of "xyz".
    EXPECT_TRUE(os::CopyFile(Eng("other.bin").c_str(), f.c_str(), false));
    EXPECT_EQ(os::GetFileSize(reader), 3u);
    EXPECT_TRUE(os::CloseHandle(reader));
}

TEST_F(OsFiles, OpenModesReadWriteSeekAndSize)
{
    Put("f.bin", "0123456789");
    const std::string f = Eng("f.bin");
    // Open always keeps the contents; create always empties.
    os::FileHandle h = os::CreateFile(f.c_str(), os::kGenericRead | os::kGenericWrite, os::kOpenAlways);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(os::GetFileSize(h), 10u);
    EXPECT_EQ(os::SetFilePointer(h, 0, os::kFileEnd), 10u);
    EXPECT_EQ(os::SetFilePointer(h, -3, os::kFileCurrent), 7u);
    char buf[8] = {};
    uint32_t n = 0;
    // From offset 7 only three of the ten bytes are left, so asking for 8 succeeds with n at 3.
    // The next read, at the end, succeeds with n at 0 and is not an error.
    EXPECT_TRUE(os::ReadFile(h, buf, 8, &n));
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_TRUE(os::ReadFile(h, buf, 8, &n));
    EXPECT_EQ(n, 0u);
    // Before the start: refused and the pointer stays.
    EXPECT_EQ(os::SetFilePointer(h, -11, os::kFileEnd), os::kInvalidSetFilePointer);
    EXPECT_EQ(os::GetLastError(), os::kErrorNegativeSeek);
    // A move of 0 from the current position reads the pointer. The refused seek would have led to
    // 10 - 11 = -1, so it must still be at 10.
    EXPECT_EQ(os::SetFilePointer(h, 0, os::kFileCurrent), 10u);
    // Past the end is allowed; writing there extends the file.
    EXPECT_EQ(os::SetFilePointer(h, 12, os::kFileBegin), 12u);
    EXPECT_TRUE(os::WriteFile(h, "E", 1, &n));
    // One byte written at offset 12 makes the size 13, though the old contents ended at 10.
    EXPECT_EQ(os::GetFileSize(h), 13u);
    EXPECT_TRUE(os::CloseHandle(h));

    h = os::CreateFile(f.c_str(), os::kGenericRead | os::kGenericWrite, os::kCreateAlways);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(os::GetFileSize(h), 0u);
    os::CloseHandle(h);

    // One row for each way an open can be refused: a missing file, a missing folder, a disposition
    // of 0, a file that must not exist yet, and a folder opened as a file.
    struct Case {
        std::string path;
        uint32_t access, disposition, error;
    } failures[] = {
        {Eng("none.bin"), os::kGenericRead, os::kOpenExisting, os::kErrorFileNotFound},
        {Eng("nodir\\x.bin"), os::kGenericRead | os::kGenericWrite, os::kCreateAlways, os::kErrorPathNotFound},
        {f, os::kGenericRead, 0, os::kErrorInvalidParameter},
        {f, os::kGenericRead | os::kGenericWrite, os::kCreateNew, os::kErrorFileExists},
        {os::ToEnginePath(dir), os::kGenericRead, os::kOpenExisting, os::kErrorAccessDenied},
    };
    for (const Case& c : failures) {
        // Cleared for each row, so an error left by the previous row can't pass for this one.
        os::SetLastError(0);
        EXPECT_EQ(os::CreateFile(c.path.c_str(), c.access, c.disposition), nullptr) << c.path;
        EXPECT_EQ(os::GetLastError(), c.error) << c.path;
    }
    EXPECT_FALSE(os::ReadFile(nullptr, buf, 1, &n));
    EXPECT_EQ(os::GetLastError(), os::kErrorInvalidHandle);
}

TEST_F(OsFiles, ReadOnlyAttributeAccessAndPermissions)
{
    Put("r.txt", "data");
    const std::string r = Eng("R.TXT");
    // Mode 0 asks only whether the file exists; 2 asks for writing, 4 for reading and 6 for both.
    EXPECT_TRUE(os::Access(r.c_str(), 0));
    EXPECT_TRUE(os::Access(r.c_str(), 6));
    EXPECT_FALSE(os::Access(Eng("none").c_str(), 0));

    ASSERT_TRUE(os::Chmod(r.c_str(), os::kPermitRead));
    EXPECT_TRUE(os::Access(r.c_str(), 4));
    EXPECT_FALSE(os::Access(r.c_str(), 2));
    EXPECT_TRUE(os::GetFileAttributes(r.c_str()) & os::kAttributeReadOnly);
    // The attribute holds for every user, the super-user included.
    EXPECT_EQ(os::CreateFile(r.c_str(), os::kGenericWrite, os::kOpenAlways), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
    // POSIX lets a read-only file be unlinked when its folder is writable, so this refusal has to
    // come from the layer itself.
    EXPECT_FALSE(os::DeleteFile(r.c_str()));
    EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
    os::FileHandle h = os::CreateFile(r.c_str(), os::kGenericRead, os::kOpenExisting);
    ASSERT_NE(h, nullptr);
    os::CloseHandle(h);

    // Write permission has to come back before the delete below can succeed.
    ASSERT_TRUE(os::Chmod(r.c_str(), os::kPermitRead | os::kPermitWrite));
    EXPECT_TRUE(os::Access(r.c_str(), 2));
    EXPECT_TRUE(os::DeleteFile(r.c_str()));
    EXPECT_FALSE(OnDisk("r.txt"));
    EXPECT_FALSE(os::DeleteFile(r.c_str()));
    EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
    EXPECT_FALSE(os::Chmod(r.c_str(), os::kPermitWrite));
}

TEST_F(OsFiles, CopyDeleteAndFolders)
{
    Put("src.txt", "source");
    Put("dst.txt", "old");
    EXPECT_TRUE(os::CopyFile(Eng("SRC.txt").c_str(), Eng("dst.TXT").c_str(), false));
    EXPECT_EQ(Get("dst.txt"), "source");
    // The last argument forbids overwriting: true fails on an existing target, while false above
    // replaced it.
    EXPECT_FALSE(os::CopyFile(Eng("src.txt").c_str(), Eng("dst.txt").c_str(), true));
    EXPECT_EQ(os::GetLastError(), os::kErrorFileExists);
    EXPECT_FALSE(os::CopyFile(Eng("none.txt").c_str(), Eng("x.txt").c_str(), false));
    EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
    // A copy whose source is missing must not leave an empty target behind.
    EXPECT_FALSE(OnDisk("x.txt"));
    // The read-only attribute travels with a copy, and a read-only target refuses.
    ASSERT_TRUE(os::Chmod(Eng("src.txt").c_str(), os::kPermitRead));
    EXPECT_TRUE(os::CopyFile(Eng("src.txt").c_str(), Eng("ro.txt").c_str(), false));
    EXPECT_FALSE(os::Access(Eng("ro.txt").c_str(), 2));
    EXPECT_FALSE(os::CopyFile(Eng("dst.txt").c_str(), Eng("ro.txt").c_str(), false));
    EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);

    EXPECT_TRUE(os::MakeDirectory(Eng("Folder").c_str()));
    EXPECT_FALSE(os::MakeDirectory(Eng("folder\\").c_str()));
    EXPECT_EQ(os::GetLastError(), os::kErrorAlreadyExists);
    // Only the last part of a path is created, so the missing parent "a" is an error.
    EXPECT_FALSE(os::MakeDirectory(Eng("a\\b").c_str()));
    EXPECT_EQ(os::GetLastError(), os::kErrorPathNotFound);
    EXPECT_FALSE(os::DeleteFile(Eng("folder").c_str()));
    EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
    EXPECT_TRUE(os::GetFileAttributes(Eng("FOLDER").c_str()) & os::kAttributeDirectory);
    EXPECT_EQ(os::GetFileAttributes(Eng("none").c_str()), os::kInvalidFileAttributes);
}

TEST_F(OsFiles, DeleteTreeRemovesEverythingButNeverFollowsLinks)
{
    Mkdir("outside");
    Put("outside/keep.txt", "keep");
    Mkdir("Tree");
    Mkdir("Tree/Inner");
    Put("Tree/Inner/a.txt", "a");
    Put("Tree/ro.txt", "r");
    ::chmod((dir + "/Tree/ro.txt").c_str(), 0444);
    // Leads from inside the tree to a folder beside it. The delete must remove the link itself and
    // leave keep.txt alone.
    ASSERT_EQ(::symlink((dir + "/outside").c_str(), (dir + "/Tree/link").c_str()), 0);

    EXPECT_TRUE(os::DeleteTree(Eng("tree\\").c_str()));
    EXPECT_FALSE(OnDisk("Tree"));
    EXPECT_EQ(Get("outside/keep.txt"), "keep");
    EXPECT_FALSE(os::DeleteTree(Eng("tree").c_str()));
    EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
    // An empty name, the root in both spellings and the current folder are turned down outright,
    // so a path that came out empty can't wipe a disk.
    for (const char* refused : {"", "/", "\\", "."}) {
        EXPECT_FALSE(os::DeleteTree(refused)) << refused;
        EXPECT_EQ(os::GetLastError(), os::kErrorAccessDenied);
    }
}

TEST_F(OsFiles, CurrentFolderAndFileTimes)
{
    // The current folder belongs to the whole process, so the test returns here before it ends.
    const std::string start = os::GetCurrentDirectory();
    Mkdir("Work");
    Put("Work/w.txt", "w");
    ASSERT_TRUE(os::ChangeDirectory(Eng("WORK").c_str()));
    // The answer carries the spelling on disk, not the one passed in.
    EXPECT_EQ(os::GetCurrentDirectory(), Eng("Work"));
    // Relative names resolve in the current folder.
    EXPECT_EQ(List("*.txt"), std::vector<std::string>{"w.txt"});
    os::FileHandle h = os::CreateFile("W.TXT", os::kGenericRead, os::kOpenExisting);
    ASSERT_NE(h, nullptr);
    os::CloseHandle(h);
    EXPECT_FALSE(os::ChangeDirectory(Eng("none").c_str()));
    EXPECT_EQ(os::GetLastError(), os::kErrorFileNotFound);
    ASSERT_TRUE(os::ChangeDirectory(start.c_str()));

    os::FileAttributeData data;
    ASSERT_TRUE(os::GetFileAttributesEx(Eng("work\\w.txt").c_str(), &data));
    EXPECT_EQ(data.size, 1u);
    EXPECT_EQ(data.attributes, os::kAttributeNormal);
    // 2020-01-01 in 100-nanosecond units since 1601.
    EXPECT_GT(data.lastWriteTime, 132223104000000000ull);
    // The bound is the 153,036 days from 1601 to 2020 times 864,000,000,000 units a day. A time
    // left in Unix seconds would fall far below it.
    EXPECT_GT(data.creationTime, 132223104000000000ull);
    EXPECT_FALSE(os::GetFileAttributesEx(Eng("none").c_str(), &data));
}

// A folder made current again through the same other-case spelling stays the one it resolved
// to, until that folder is deleted through this layer: the spelling then finds the folder made
// in its place.
TEST_F(OsFiles, CurrentFolderInAnotherCaseAgain)
{
    const std::string start = os::GetCurrentDirectory();
    Mkdir("Again");
    Put("Again/a.txt", "a");
    Mkdir("Other");
    // The first pass resolves the spelling; the second repeats it while that folder is already
    // current.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(os::ChangeDirectory(Eng("again").c_str()));
        EXPECT_EQ(os::GetCurrentDirectory(), Eng("Again"));
        EXPECT_EQ(List("*.txt"), std::vector<std::string>{"a.txt"});
    }
    ASSERT_TRUE(os::ChangeDirectory(Eng("OTHER").c_str()));
    EXPECT_EQ(os::GetCurrentDirectory(), Eng("Other"));
    ASSERT_TRUE(os::ChangeDirectory(Eng("again").c_str()));
    EXPECT_EQ(os::GetCurrentDirectory(), Eng("Again"));

    // Deletes the folder that is current at this moment. The steps after it use absolute paths, so
    // they don't depend on it.
    ASSERT_TRUE(os::DeleteTree(Eng("Again").c_str()));
    // Differs from the old folder only in case, so an answer remembered for "again" would name a
    // folder that is gone.
    Mkdir("AGAIN");
    Put("AGAIN/b.txt", "b");
    ASSERT_TRUE(os::ChangeDirectory(Eng("again").c_str()));
    EXPECT_EQ(os::GetCurrentDirectory(), Eng("AGAIN"));
    EXPECT_EQ(List("*.txt"), std::vector<std::string>{"b.txt"});
    ASSERT_TRUE(os::ChangeDirectory(start.c_str()));
}

TEST_F(OsFiles, DocumentsFolderIsSettableAndCreated)
{
    os::SetDocumentsFolder(dir + "/Docs");
    std::string docs;
    ASSERT_TRUE(os::GetDocumentsFolder(&docs));
    EXPECT_EQ(docs, Eng("Docs"));
    EXPECT_TRUE(OnDisk("Docs"));

    // An empty setting brings back the default, which is the Documents folder under HOME.
    os::SetDocumentsFolder("");
    const char* oldHome = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may not survive the setenv below.
    const std::string savedHome = oldHome ? oldHome : "";
    // Points HOME at the temporary folder, so the default is created there and not in the real
    // home folder.
    setenv("HOME", dir.c_str(), 1);
    ASSERT_TRUE(os::GetDocumentsFolder(&docs));
    EXPECT_EQ(docs, Eng("Documents"));
    EXPECT_TRUE(OnDisk("Documents"));
    if (oldHome)
        setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(OsFiles, ErrorsTextsAndInjectedFailures)
{
    for (uint32_t code : {2u, 3u, 5u, 6u, 18u, 20u, 21u, 30u, 34u, 110u}) {
        const std::string text = os::GetErrorText(code);
        // Fatal because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty()) << code;
        EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_EQ(os::GetErrorText(999999), "");

    Put("f.txt", "x");
    // Each failing call uses up one of the two: the open and the search fail, and the second open,
    // of the same file, works again.
    os::FailNextFileCalls(2, os::kErrorNotReady);
    EXPECT_EQ(os::CreateFile(Eng("f.txt").c_str(), os::kGenericRead, os::kOpenExisting), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorNotReady);
    os::FindData fd;
    EXPECT_EQ(os::FindFirstFile(Eng("*.*").c_str(), &fd), nullptr);
    EXPECT_EQ(os::GetLastError(), os::kErrorNotReady);
    os::FileHandle h = os::CreateFile(Eng("f.txt").c_str(), os::kGenericRead, os::kOpenExisting);
    ASSERT_NE(h, nullptr);
    os::CloseHandle(h);

    // The last error belongs to the thread.
    os::SetLastError(5);
    // A new thread starts with 0, not with the 5 set here, and its own 3 must not replace that 5.
    std::thread([] {
        EXPECT_EQ(os::GetLastError(), 0u);
        os::SetLastError(3);
    }).join();
    EXPECT_EQ(os::GetLastError(), 5u);
}

TEST_F(OsFiles, PathConfinementRefusesClimbingAndForeignAbsolutePaths)
{
    os::AddAllowedRoot(dir + "/User");
    // Roots are taken in POSIX or engine form, with or without a trailing separator. Project is
    // never created, so a root need not exist on disk.
    os::AddAllowedRoot(os::ToEnginePath(dir + "/Project/"));
    // A link inside a root that leads out of it.
    Mkdir("User");
    ASSERT_EQ(::symlink("/etc", (dir + "/User/etc_link").c_str()), 0);
    // The rows cover both separators and other letter cases. In "a/../../b" the first ".." only
    // cancels "a" and the second climbs out, so counting the steps matters and not just finding
    // "..".
    struct Case {
        std::string path;
        bool allowed;
    } cases[] = {
        {Eng("user\\save.save"), true},
        {dir + "/User", true},
        {Eng("PROJECT\\data\\a.prop"), true},
        {Eng("user\\..\\escape.txt"), false},
        {Eng("userx\\a.txt"), false}, // a name that only begins like a root
        {Eng("user\\etc_link\\passwd"), false},
        {Eng("user\\ETC_LINK\\new\\file.txt"), false},
        {Eng("user\\etc_link"), false},
        {"/etc/passwd", false},
        {"\\etc\\passwd", false},
        {"c:\\windows\\a.txt", false},
        {"relative\\file.txt", true},
        {"..\\file.txt", false},
        {"a/../../b", false},
        {"", false},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(os::IsPathConfined(c.path, &reason), c.allowed) << c.path;
        // A reason is given exactly when the path is refused.
        EXPECT_EQ(reason.empty(), c.allowed) << c.path;
    }
    os::ClearAllowedRoots();
    // This path was allowed a moment ago; with no roots left, no absolute path may pass.
    EXPECT_FALSE(os::IsPathConfined(Eng("user\\save.save")));
    // "/" is never a root that allows everything.
    os::AddAllowedRoot("/");
    EXPECT_FALSE(os::IsPathConfined("/etc/passwd"));
    // A drive letter with a colon counts as absolute even without a separator after it.
    EXPECT_TRUE(os::IsAbsolutePath("/a") && os::IsAbsolutePath("\\a") && os::IsAbsolutePath("C:x"));
    EXPECT_FALSE(os::IsAbsolutePath("a\\b") || os::IsAbsolutePath(""));
}

TEST(OsMutex, OwnerMayWaitAgainAndOthersWaitForTheRelease)
{
    os::Mutex m;
    m.Wait();
    // The second wait by the owner must return at once and be counted, so two releases are needed
    // before another thread gets the lock.
    m.Wait();
    std::atomic<bool> got{false};
    // Starts as true, so only a refused Release in the thread can make the check at the end pass.
    std::atomic<bool> releaseByOther{true};
    std::thread t([&] {
        releaseByOther = m.Release(); // not the owner: refused
        m.Wait();
        got = true;
        m.Release();
    });
    // The thread's own Release may come before or after this one; either way one hold of the main
    // thread must remain.
    EXPECT_TRUE(m.Release());
    // Gives the thread time to reach its Wait. With a working lock got stays false however long
    // this takes, so a slow machine can't cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(got.load()); // still owned once
    // Has to come before the join, because the thread can't finish until it gets the lock.
    EXPECT_TRUE(m.Release());
    t.join();
    EXPECT_TRUE(got.load());
    EXPECT_FALSE(releaseByOther.load());
    // Nobody holds the lock any more, so one release too many must be refused.
    EXPECT_FALSE(m.Release());
}
