// The file script functions, called from script text on a temporary game-data folder with a
// user folder and a subfolder: the fixed directories, completing names, searches, existence
// tests, deleting, copying and access changes, the name helpers, the process's current folder,
// and paths outside the game's folders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cctype>
#include <string>
#include <vector>

#include "platform/os/OsFileSystem.h"
#include "script/ScriptManager.h"
#include "support/CurrentFolder.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

std::string Doubled(const std::string& path)
{
    std::string out;
    for (char c : path) {
        out += c;
        if (c == '\\')
            out += c;
    }
    return out;
}

class ScriptFileTest : public test::ScriptTest {
protected:
    ScriptFileTest()
    {
        mpUser = mFs.AddFolder("user");
        mFs.mpFileSys->SetDirectory(FileSysBase::kUserDirectory, mpUser);
        mFs.AddFolder("sub");
        mFs.WriteFile("alpha.txt", {'a'});
        mFs.WriteFile("beta.txt", {'b'});
        mFs.WriteFile("sub/gamma.txt", {'g'});
        mGameData = mFs.mpGameData->GetPath().c_str();
        // Scripts name the game data through this global.
        Command("HOME = FileGetHomeDirectory()");
        ClearLines();
    }

    // The folder's paths as the directories keep them: lower-cased.
    std::string Folder(const std::string& relative = "") const
    {
        std::string path = mFs.EnginePath(relative).c_str();
        for (char& c : path)
            c = (char)std::tolower((unsigned char)c);
        return relative.empty() ? path : path + "\\";
    }

    bool OwnerMayWrite(const std::string& relative) const
    {
        struct stat st;
        return ::stat(mFs.HostPath(relative).c_str(), &st) == 0 && (st.st_mode & S_IWUSR);
    }

    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // FileSetCWD and the file system make folders current; the test's folder comes back before
    // the file system's goes.
    test::KeepCurrentFolder mFolder;
    DirectoryWin32* mpUser = nullptr;
    std::string mGameData;
};

TEST_F(ScriptFileTest, DirectoriesNamesAndSearches)
{
    struct Case {
        const char* expression;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"FileGetHomeDirectory()", mGameData},
        {"FileGetUserDirectory()", std::string(mpUser->GetPath().c_str())},
        {"FileGetProjectDirectory()", ""},
        // A name the search list resolves becomes the full path; others stay as they are.
        {"FileCompleteName('ALPHA.txt')", mGameData + "ALPHA.txt"},
        {"FileCompleteName('gamma.txt')", Folder("sub") + "gamma.txt"},
        {"FileCompleteName('missing.txt')", "missing.txt"},
        {"FileCompleteName('folder\\\\alpha.txt')", "folder\\alpha.txt"},
        // Only the last part of a path counts, wherever in the search list the file is.
        {"FileExists('alpha.txt')", "true"},
        {"FileExists('no\\\\such\\\\folder\\\\gamma.txt')", "true"},
        {"FileExists('nothing.txt')", "false"},
        {"FileExists()", "false"},
        // The name helpers.
        {"FileGetFileName('a\\\\b/c.txt')", "b/c.txt"},
        {"FileGetFileName('a/b/c.txt')", "c.txt"},
        {"FileGetFileName('plain')", "plain"},
        {"FileSetExtention('name', 'lua')", "name.lua"},
        {"FileSetExtention('a.b.c', 'x')", "a.b.x"},
        {"FileSetExtention('a.b.', 'x')", "a.b.x"},
        {"FileStripExtention('noext')", "noext"},
        {"FileStripExtention('a.b.c')", "a.b"},
        {"FileStripExtention()", ""},
        {"FileIsLastErrorCorruptSaveFile()", "false"},
        {"select('#', FileClearLastErrorCorruptSaveFile())", "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;

    // Searches: nil before any search, the files (never folders) of the game data or of the
    // folder named, nil when exhausted.
    EXPECT_EQ(Command("FileFindNext('*.txt')"), (Strings{"nil"}));
    EXPECT_EQ(Command("FileFindFirst('*.txt', '')"), (Strings{"alpha.txt"}));
    EXPECT_EQ(Command("FileFindNext('*.txt')"), (Strings{"beta.txt"}));
    EXPECT_EQ(Command("FileFindNext('*.txt')"), (Strings{"nil"}));
    EXPECT_EQ(Command("FileFindFirst('*.txt', 'sub')"), (Strings{"gamma.txt"}));
    EXPECT_EQ(Command("FileGetWorkingDirectory()"), (Strings{Folder("sub")}));
    EXPECT_EQ(Command("FileFindFirst('us*', '')"), (Strings{"nil"}));
    EXPECT_EQ(Command("FileFindFirst('*.txt', 'nowhere')"), (Strings{"alpha.txt"}));
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptFileTest, ChangingFiles)
{
    Command("FileCopy('alpha.txt', 'copy.txt')");
    EXPECT_EQ(mFs.ReadFile("copy.txt"), (std::vector<uint8_t>{'a'}));
    Command("FileMakeReadOnly('copy.txt')");
    EXPECT_FALSE(OwnerMayWrite("copy.txt"));
    Command("FileMakeWriteable('copy.txt')");
    EXPECT_TRUE(OwnerMayWrite("copy.txt"));
    Command("FileDelete('copy.txt')");
    EXPECT_FALSE(mFs.FileExists("copy.txt"));
    // A name no directory holds does nothing.
    Command("FileDelete('copy.txt')");
    Command("FileCopy('nothing.txt', 'other.txt')");
    EXPECT_FALSE(mFs.FileExists("other.txt"));
    EXPECT_TRUE(Lines("FileSystem").empty());
}

TEST_F(ScriptFileTest, TheCurrentFolderAndGlobalExistence)
{
    // A relative path is found from the process's current folder, which FileSetCWD changes
    // (backslashes doubled) while the file system's working directory stays.
    Command("FileSetCWD(HOME .. 'sub')");
    EXPECT_EQ(os::GetCurrentDirectory() + "\\", std::string(mFs.EnginePath("sub").c_str()) + "\\");
    const std::string working = Command("FileGetWorkingDirectory()").at(0);
    EXPECT_EQ(Command("FileExistsGlobal('gamma.txt'), FileExistsGlobal('alpha.txt')"), (Strings{"true", "false"}));
    EXPECT_EQ(Command("FileGetWorkingDirectory()").at(0), working);
    Command("FileSetCWD(HOME)");
    EXPECT_EQ(Command("FileExistsGlobal('alpha.txt'), FileExistsGlobal(HOME .. 'sub\\\\gamma.txt')"),
              (Strings{"true", "true"}));
    EXPECT_TRUE(Lines("FileSystem").empty());

    // A folder of the game that does not exist: the line with the doubled path.
    Command("FileSetCWD(HOME .. 'missing\\\\deeper')");
    EXPECT_EQ(Lines(nullptr),
              (Strings{"Unable to set current working directory to " + Doubled(mGameData + "missing\\deeper")}));
    EXPECT_EQ(os::GetCurrentDirectory() + "\\", std::string(mFs.EnginePath().c_str()));
}

TEST_F(ScriptFileTest, PathsOutsideTheGameAreRefused)
{
    const std::string outside = mFs.mFolder.mPath + "_outside";
    struct Row {
        std::string call;
        std::string result;
    };
    const std::vector<Row> rows = {
        {"FileDelete('..\\\\alpha.txt')", ""},
        {"FileDelete('" + mFs.mFolder.mPath + "/alpha.txt')", ""},
        {"FileCopy('alpha.txt', '..\\\\stolen.txt')", ""},
        {"FileCopy('..\\\\..\\\\etc\\\\passwd', 'here.txt')", ""},
        {"FileMakeWriteable('sub/../alpha.txt')", ""},
        {"FileMakeReadOnly('/etc/passwd')", ""},
        {"FileSetCWD('/')", ""},
        {"FileSetCWD(HOME .. '..')", ""},
        {"FileSetCWD('..')", ""},
        {"FileExistsGlobal('/etc/passwd')", "false"},
        {"FileExistsGlobal('" + outside + "')", "false"},
        {"FileExistsGlobal(HOME .. 'sub\\\\..\\\\alpha.txt')", "false"},
    };
    Command("FileSetCWD(HOME)");
    for (const Row& row : rows) {
        ClearLines();
        const Strings results = Command(row.call);
        EXPECT_EQ(results.empty() ? std::string() : results.at(0), row.result) << row.call;
        const Strings refused = Lines("FileSystem");
        ASSERT_EQ(refused.size(), 1u) << row.call;
        EXPECT_EQ(refused[0].find("DataPathGuard::Check: Refused \""), 0u) << row.call;
    }
    EXPECT_TRUE(mFs.FileExists("alpha.txt"));
    EXPECT_EQ(os::GetCurrentDirectory() + "\\", std::string(mFs.EnginePath().c_str()));

    // Relative paths from a current folder outside the game's folders are refused as well.
    ASSERT_TRUE(os::ChangeDirectory("/tmp"));
    ClearLines();
    EXPECT_EQ(Command("FileExistsGlobal('alpha.txt')"), (Strings{"false"}));
    EXPECT_EQ(Lines("FileSystem").size(), 1u);
}

} // namespace
