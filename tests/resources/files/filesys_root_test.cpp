/*
 * Tests FileSysBase, which finds names through an ordered list of directories, on a small project
 * tree made on disk. RootFixture builds the tree, registers four DirectoryWin32 objects both as
 * fixed directories and in the search list, and mounts an archive through a hook that creates
 * LineArchive objects. The tests then open, write, copy and create by name, and check which
 * directory answered, what reached the disk and what was logged. Opening a file also changes the
 * working directory, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "meta/MetaClassDescription.h"
#include "platform/os/OsError.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileMemory.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/FileWin32.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace {

// A stand-in archive for the scan: the file holds lines "name=content"; its path is the file
// name followed by a backslash, as an archive's is.
struct LineArchive : FileSys_Directory {
    std::map<std::string, std::string> files;

    // Splits at the first equals sign, so the content may contain more of them; a line without one
    // is skipped and a repeated name keeps its last content. Names are stored as written but
    // looked up in lower case, so the file has to list them in lower case.
    explicit LineArchive(const String& path)
    {
        Initialize(path, false, 0);
        std::ifstream in(os::ResolvePath(path.c_str()));
        std::string line;
        while (std::getline(in, line)) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                files[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    String GetPath() override { return FileSys_Directory::GetPath() + "\\"; }
    // Serves reading only, as a fresh FileMemory that the caller receives; the archive keeps no
    // pointer to it. No directory is set on it here.
    FileInterface* OpenFile(const String& name, int mode) override
    {
        auto it = files.find(name.LowerCaseCopy().c_str());
        if (mode != 2 || it == files.end())
            return nullptr;
        FileMemory* f = new FileMemory();
        f->Write(it->second.data(), int(it->second.size()));
        // Writing left the position at the end, so without this a reader would get 0 bytes.
        f->Seek(0, 0);
        return f;
    }
    bool MakeCurrent() override { return true; }
    Ptr<FileSys_Directory> CreateDirectory(const String&) override { return nullptr; }
    Ptr<FileSys_Directory> FindDirectory(const String& path) override
    {
        return path.LowerCaseCopy() == GetPath() ? this : nullptr;
    }
    void CopyFile(const String&, const String&) override {}
    void DeleteFile(const String&) override {}
    bool Exists(const String& name) override { return files.count(name.LowerCaseCopy().c_str()) != 0; }
    String FindFirstDirectory(const String&) override { return String(); }
    String FindNextDirectory(const String&) override { return String(); }
    String FindFirstFile(const String&) override { return String(); }
    String FindNextFile(const String&) override { return String(); }
    // The value 2 means readable but not writeable, as the SetWriteable checks at the end of these
    // tests show; it fits SetFileAccess, which refuses every change.
    int GetFileAccess(const String&) override { return 2; }
    bool SetFileAccess(const String&, int) override { return false; }
};

// Has the signature of FileSys_Directory::sMountArchive. The caller receives the new archive,
// marked with the media flag it passed.
FileSys_Directory* MountLineArchive(const String& path, int mediaFlag)
{
    LineArchive* a = new LineArchive(path);
    a->SetFlags(mediaFlag);
    return a;
}

using test::ConsoleLine;

// A temporary project tree with the four fixed directories:
//   User\  Tool\  Project\  Project\Pack\default\ (game data, with an archive)
// Search list: game data, user, tool, project.
struct RootFixture : ::testing::Test {
    test::ConsoleCapture capture;
    test::TempFolder temp{"qv_root"};
    const std::string dir = temp.mPath;
    size_t firstLine = 0;
    std::unique_ptr<FileSysBase> fs;
    // Owns the directories; user, tool, project and gameData merely point into it and dangle once
    // it is cleared. It also keeps a directory alive after a test has removed it from the search
    // list.
    std::vector<std::unique_ptr<FileSys_Directory>> owned;
    FileSys_Directory* user = nullptr;
    FileSys_Directory* tool = nullptr;
    FileSys_Directory* project = nullptr;
    FileSys_Directory* gameData = nullptr;

    void SetUp() override
    {
        ASSERT_FALSE(dir.empty());
        // Parents come before children because mkdir creates only the last folder of a path.
        for (const char* d : {"User", "Tool", "Project", "Project/Pack", "Project/Pack/default"})
            ASSERT_EQ(::mkdir((dir + "/" + d).c_str(), 0755), 0);
        Put("User/u.txt", "user file");
        Put("User/both.txt", "from user");
        Put("Tool/t.txt", "tool file");
        Put("Tool/both.txt", "from tool");
        Put("Project/Pack/default/data.txt", "game data");
        Put("Project/Pack/default/Mixed_Case.PROP", "mixed");
        // One archive member named inarch.txt with the content "archived", in the line format that
        // LineArchive reads.
        Put("Project/Pack/default/a.qvarch", "inarch.txt=archived\n");
        firstLine = capture.Mark();

        fs = std::make_unique<FileSysBase>();
        // Must be set before MountArchives below, so that a.qvarch is opened as a LineArchive.
        FileSys_Directory::sMountArchive = &MountLineArchive;
        gameData = Make("Project\\Pack\\default\\", true, 2);
        user = Make("User\\", false, 0);
        tool = Make("Tool\\", false, 0);
        project = Make("Project\\", false, 0);
        // The order of these four calls is the order of the log lines that
        // FixedDirectoriesAreLoggedAndBoundDataPaths expects.
        fs->SetDirectory(FileSysBase::kUserDirectory, user);
        fs->SetDirectory(FileSysBase::kProjectDirectory, project);
        fs->SetDirectory(FileSysBase::kGameDataDirectory, gameData);
        fs->SetDirectory(FileSysBase::kToolDirectory, tool);
        // True puts a directory at the head of the search list and false at its end, so these
        // calls produce game data, user, tool, project.
        fs->AddDirectory(gameData, true);
        fs->AddDirectory(user, false);
        fs->AddDirectory(tool, false);
        fs->AddDirectory(project, false);
        gameData->MountArchives();
    }
    // Hands the archive hook back first, since it is a static that outlives the test, then deletes
    // the directories and finally the file system.
    void TearDown() override
    {
        FileSys_Directory::sMountArchive = keptArchiveMount;
        owned.clear();
        fs.reset();
    }
    // The back end installed when the test began, put back when it ends.
    const FileSys_Directory::MountFunction keptArchiveMount = FileSys_Directory::sMountArchive;
    // The files must already be on disk when this is called, as SetUp does. The returned pointer
    // is borrowed; owned deletes the directory.
    FileSys_Directory* Make(const std::string& rel, bool refresh, int flags)
    {
        DirectoryWin32* d = new DirectoryWin32();
        d->Initialize(Eng(rel), refresh, flags);
        owned.emplace_back(d);
        return d;
    }
    std::vector<ConsoleLine> Lines() const { return capture.LinesSince(firstLine); }
    String Eng(const std::string& rel = "") const { return temp.EnginePath(rel); }
    std::string Lower(const String& s) { return s.LowerCaseCopy().c_str(); }
    void Put(const std::string& rel, const std::string& text) const { temp.Put(rel, text); }
    std::string Get(const std::string& rel) const { return temp.Get(rel); }
    // Returns "<null>" when the open fails, so that a missing file can be told from an empty one.
    // A successful call also moves the working directory, and some tests call it for that effect
    // alone.
    std::string ReadAll(const String& name, FileSysBase::SourceKind kind = FileSysBase::kSourceAnyDirectory)
    {
        FileInterface* f = fs->OpenFile(name, FileInterface::kModeRead, kind);
        if (!f)
            return "<null>";
        std::string text(size_t(f->GetSize()), '\0');
        EXPECT_EQ(f->Read(text.data(), int(text.size())), int(text.size()));
        EXPECT_TRUE(fs->CloseFile(f));
        return text;
    }
    // False means either that no directory accepted the name or that closing failed.
    bool Write(const String& name, const std::string& text)
    {
        FileInterface* f = fs->OpenFile(name, FileInterface::kModeWrite, FileSysBase::kSourceAnyDirectory);
        if (!f)
            return false;
        f->Write(text.data(), int(text.size()));
        return fs->CloseFile(f);
    }
};

} // namespace

TEST_F(RootFixture, NamesResolveThroughTheSearchListInOrder)
{
    // both.txt exists in User and in Tool; User comes first in the list, so its copy is found.
    // Further down the answer changes to the Tool copy once User has been removed.
    EXPECT_EQ(ReadAll("both.txt"), "from user");
    EXPECT_EQ(ReadAll("t.txt"), "tool file");
    EXPECT_EQ(ReadAll("missing.txt"), "<null>");
    EXPECT_EQ(fs->FindFileDirectory("both.txt").Get(), user);
    EXPECT_EQ(fs->FindDirectory(Eng("Tool\\")).Get(), tool);
    // A bare folder name is enough: "default" is the last part of the game-data path.
    EXPECT_EQ(fs->FindDirectory("default").Get(), gameData);

    // A directory is listed once; removing it logs first.
    fs->AddDirectory(tool, true);
    EXPECT_EQ(fs->GetSearchList().GetCount(), 4);
    fs->RemoveDirectory(user);
    EXPECT_EQ(fs->GetSearchList().GetCount(), 3);
    EXPECT_EQ(ReadAll("both.txt"), "from tool");
    const std::vector<ConsoleLine> lines = Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "FileSysBase::RemoveDirectoryA: Removing -: " + Lower(Eng("User\\")));
    EXPECT_EQ(lines.back().channel, "FileSystem");
    EXPECT_EQ(lines.back().level, 1);

    // The directory removed above is still alive in owned, so it can be listed again, this time at
    // the head.
    fs->AddDirectory(user, true);
    EXPECT_EQ(fs->GetSearchList().GetHead(), user);
    EXPECT_EQ(ReadAll("both.txt"), "from user");
}

TEST_F(RootFixture, TheWorkingDirectoryFollowsTheLastOpen)
{
    // Called for its side effect; the text is not looked at.
    ReadAll("u.txt");
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), user);
    EXPECT_EQ(fs->GetWorkingDirectoryPath(), user->GetPath());
    ReadAll("t.txt");
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), tool);
    // The search runs in the working directory, now Tool, which holds two matching files; an empty
    // name ends it.
    EXPECT_EQ(fs->FindFirst("*.txt"), "both.txt");
    EXPECT_EQ(fs->FindNext("*.txt"), "t.txt");
    EXPECT_EQ(fs->FindNext("*.txt"), "");

    // A file found in a mounted archive: the archive becomes the working directory.
    EXPECT_EQ(ReadAll("inarch.txt"), "archived");
    EXPECT_EQ(Lower(fs->GetWorkingDirectoryPath()), Lower(Eng("Project\\Pack\\default\\a.qvarch\\")));

    // A fixed directory can be chosen by its number and any known one by its path. The three calls
    // refused below leave the working directory where it was, at Tool.
    EXPECT_TRUE(fs->SetWorkingDirectory(FileSysBase::kUserDirectory));
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), user);
    EXPECT_TRUE(fs->SetWorkingDirectory(Eng("Tool\\")));
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), tool);
    EXPECT_FALSE(fs->SetWorkingDirectory(nullptr));
    EXPECT_FALSE(fs->SetWorkingDirectory(7));
    EXPECT_FALSE(fs->SetWorkingDirectory(Eng("Nowhere\\")));
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), tool);

    // Clears the working directory, the fixed directories and the allowed roots for data paths
    // together.
    fs->ReleaseDirectories();
    EXPECT_EQ(fs->GetWorkingDirectoryPath(), "");
    EXPECT_EQ(fs->FindFirst("*.txt"), "");
    EXPECT_EQ(fs->GetDirectoryPath(FileSysBase::kUserDirectory), "");
    EXPECT_TRUE(os::GetAllowedRoots().empty());
}

TEST_F(RootFixture, WritesLandInTheNamedFolderOrInTheGameData)
{
    // When the folder part names a directory the search list knows, the file is written there.
    // Otherwise that part is dropped and the bare file name goes to the game data: "sub\y.txt"
    // becomes y.txt in default, and no sub folder is made.
    struct {
        String name;
        const char* landsIn;
    } cases[] = {
        {"new.txt", "Project/Pack/default/new.txt"},
        {Eng("User\\saved.txt"), "User/saved.txt"},
        {Eng("user\\TOOL_NOT\\..\\x.txt"), "Project/Pack/default/x.txt"},
        {Eng("Nowhere\\elsewhere.txt"), "Project/Pack/default/elsewhere.txt"},
        {"sub\\y.txt", "Project/Pack/default/y.txt"},
    };
    for (auto& c : cases) {
        EXPECT_TRUE(Write(c.name, "written")) << c.name;
        EXPECT_EQ(Get(c.landsIn), "written") << c.name;
    }
    // Written by full path and found again by bare name, so a new file is visible to the search at
    // once.
    EXPECT_EQ(ReadAll("saved.txt"), "written");

    // Writing at the end needs a file the search list knows.
    FileInterface* f = fs->OpenFile("u.txt", FileInterface::kModeWriteAtEnd, FileSysBase::kSourceAnyDirectory);
    ASSERT_NE(f, nullptr);
    f->Write("!", 1);
    fs->CloseFile(f);
    EXPECT_EQ(Get("User/u.txt"), "user file!");
    // This mode does not create a file: an unknown name gives null instead of falling back to the
    // game data.
    EXPECT_EQ(fs->OpenFile("unknown.txt", FileInterface::kModeWriteAtEnd, FileSysBase::kSourceAnyDirectory), nullptr);

    // Without a game-data directory a write to an unknown path has nowhere to go.
    fs->SetDirectory(FileSysBase::kGameDataDirectory, nullptr);
    EXPECT_FALSE(Write("orphan.txt", "x"));
}

TEST_F(RootFixture, AMixedCaseFileOnDiskOpensByItsLowerCaseName)
{
    // The file on disk is Mixed_Case.PROP. Lookups ignore case, and the names reported below are
    // in lower case.
    EXPECT_TRUE(fs->Exists("mixed_case.prop"));
    EXPECT_EQ(ReadAll("mixed_case.prop"), "mixed");
    EXPECT_EQ(ReadAll("MIXED_CASE.Prop"), "mixed");
    EXPECT_EQ(fs->GetFileAccess("mixed_case.prop"), 3);
    Set<String> names;
    fs->GetResourceNames(&names, "*.prop");
    EXPECT_EQ(names, (Set<String>{"mixed_case.prop"}));

    MetaClassDescription prop;
    // The extension is given without a dot and selects the same names as the pattern "*.prop".
    prop.mpExt = "prop";
    Set<String> typed;
    fs->GetResourceNamesOfType(&typed, &prop);
    EXPECT_EQ(typed, names);
    // A null type adds nothing and leaves the set as it was, hence still one name.
    fs->GetResourceNamesOfType(&typed, nullptr);
    EXPECT_EQ(typed.size(), 1u);

    EXPECT_FALSE(fs->Exists("")) << "the empty name exists nowhere";
    EXPECT_TRUE(fs->Exists("*"));
}

TEST_F(RootFixture, PathNamesAndNamesResolvedByADirectory)
{
    // Creates a folder with a semicolon and a file called "c:", so that two names of unusual shape
    // can be found in the game-data directory.
    ASSERT_EQ(::mkdir((dir + "/Project/Pack/default/x;y").c_str(), 0755), 0);
    Put("Project/Pack/default/x;y/z", "z");
    Put("Project/Pack/default/c:", "drive-like");
    const std::string gd = Lower(gameData->GetPath());
    // The name is passed by reference and may be rewritten. "a\b", "c:a" and "/abs/path" are
    // accepted by their form, without a file behind them, and stay unchanged. Any other name must
    // be found in a directory and then becomes a full path: "x;y\z" exists and is completed, while
    // "n;q\r" does not and is left alone with the answer false.
    struct {
        const char* name;
        bool result;
        std::string after;
    } cases[] = {
        {"", false, ""},
        {"a\\b", true, "a\\b"},
        {"c:a", true, "c:a"},
        {"/abs/path", true, "/abs/path"},
        {"n;q\\r", false, "n;q\\r"},
        {"x;y\\z", true, gd + "x;y\\z"},
        {"c:", true, gd + "c:"},
        {"data.txt", true, gd + "data.txt"},
        {"nothing.txt", false, "nothing.txt"},
    };
    for (auto& c : cases) {
        String name = c.name;
        EXPECT_EQ(fs->IsPathName(name), c.result) << c.name;
        EXPECT_EQ(std::string(name.c_str()), c.after) << c.name;
    }
}

TEST_F(RootFixture, CreatePathMakesMissingFoldersAndEndsWhenNothingIsKnown)
{
    // Two levels are missing below the known game-data folder, so one call has to create both New
    // and New\Deeper.
    const String deep = Eng("Project\\Pack\\default\\New\\Deeper\\");
    Ptr<FileSys_Directory> made = fs->CreatePath(deep);
    ASSERT_TRUE(made);
    EXPECT_EQ(Lower(made->GetPath()), Lower(deep));
    struct stat st;
    EXPECT_EQ(::stat((dir + "/Project/Pack/default/New/Deeper").c_str(), &st), 0);
    // A second call returns the same object instead of making another directory for the same
    // folder.
    EXPECT_EQ(fs->CreatePath(deep).Get(), made.Get());
    EXPECT_EQ(fs->CreatePath(Eng("User\\")).Get(), user);

    // No part of the path names a directory of the search list: the climb ends with null.
    EXPECT_EQ(fs->CreatePath("loose\\folder\\").Get(), nullptr);
    // With User gone from the list no part of the next path is known, so null comes back and no
    // Later folder appears on disk, although User itself is still there.
    fs->RemoveDirectory(user);
    EXPECT_EQ(fs->CreatePath(Eng("User\\Later\\")).Get(), nullptr);
    EXPECT_NE(::stat((dir + "/User/Later").c_str(), &st), 0);
    EXPECT_EQ(fs->CreatePath("\\").Get(), nullptr);

    // Paths from data stay inside the engine's folders.
    EXPECT_EQ(fs->CreatePath(Eng("Project\\..\\Escape\\")).Get(), nullptr);
    EXPECT_EQ(fs->CreatePath("/etc/qv_should_not_exist/").Get(), nullptr);
    EXPECT_NE(::stat((dir + "/Escape").c_str(), &st), 0);
    int refused = 0;
    // Counts lines that begin with the refusal text. They are read from the fixture's mark on, so
    // the number covers the whole test.
    for (auto& l : Lines())
        refused += l.channel == "FileSystem" && l.text.find("DataPathGuard::Check: Refused") == 0;
    EXPECT_EQ(refused, 3);
}

TEST_F(RootFixture, SourceKindSixOpensOnlyFromArchives)
{
    // data.txt lies loose in the game-data folder and is passed over when only archives are
    // allowed; with any directory allowed the same name opens.
    EXPECT_EQ(ReadAll("data.txt", FileSysBase::kSourceArchiveOnly), "<null>");
    EXPECT_EQ(ReadAll("data.txt", FileSysBase::kSourceAnyDirectory), "game data");
    EXPECT_EQ(ReadAll("inarch.txt", FileSysBase::kSourceArchiveOnly), "archived");
    FileInterface* f = fs->OpenFile("inarch.txt", FileInterface::kModeRead, FileSysBase::kSourceArchiveOnly);
    ASSERT_NE(f, nullptr);
    // The file's directory is the archive itself. GetName has no trailing backslash, unlike
    // GetPath, where LineArchive adds one.
    EXPECT_EQ(Lower(f->GetDirectory()->GetName()), Lower(Eng("Project\\Pack\\default\\a.qvarch")));
    // A second variable, because the call clears just the one it is given; f keeps its old address
    // and must not be used afterwards.
    FileInterface* cleared = f;
    EXPECT_TRUE(fs->CloseFileAndClear(cleared));
    EXPECT_EQ(cleared, nullptr);
}

TEST_F(RootFixture, MediaErrorsAreOnlyThoseRecorded)
{
    // Constructing a FileSysBase makes it the current instance and installs its media-error check
    // in FileWin32; both are undone when it is destroyed, as the end of this test shows.
    EXPECT_EQ(FileSysBase::Get(), fs.get());
    EXPECT_EQ(FileWin32::sIsMediaError, &FileSysBase::IsMediaError);
    EXPECT_FALSE(FileSysBase::IsMediaError());
    os::SetLastError(os::kErrorNotReady);
    EXPECT_FALSE(FileSysBase::IsMediaError()) << "nothing records an error by itself";

    struct {
        uint32_t code;
        bool media;
    } cases[] = {{3, true}, {6, true}, {20, true}, {21, true}, {30, true}, {34, true}, {110, true},
                 {0, false}, {2, false}, {5, false}, {18, false}, {112, false}};
    for (auto& c : cases) {
        // RecordWindowsError takes the code from the last error, so it has to be set first; the
        // argument 2 is kept as the error's kind in the data of this thread.
        os::SetLastError(c.code);
        fs->RecordWindowsError(2);
        EXPECT_EQ(FileSysBase::IsMediaError(), c.media) << c.code;
        EXPECT_EQ(fs->GetThreadData()->mLastError, int32_t(c.code));
        EXPECT_EQ(fs->GetThreadData()->mErrorKind, 2);
    }

    // Destroys the file system early, to check the state without one. TearDown repeats both steps
    // on empty holders, which does nothing.
    owned.clear();
    fs.reset();
    EXPECT_EQ(FileSysBase::Get(), nullptr);
    EXPECT_EQ(FileWin32::sIsMediaError, nullptr);
    EXPECT_FALSE(FileSysBase::IsMediaError());
}

TEST_F(RootFixture, FixedDirectoriesAreLoggedAndBoundDataPaths)
{
    const std::vector<ConsoleLine> all = [&] {
        std::vector<ConsoleLine> out;
        auto lines = capture.Lines();
        // Leaves out the last captured line. Written as i + 1 < size, because size() - 1 would
        // wrap round to a huge number for an empty list.
        for (size_t i = 0; i + 1 < lines.size(); ++i)
            out.push_back({lines[i].text, lines[i].channel ? lines[i].channel : "", lines[i].level});
        return out;
    }();
    const std::vector<std::string> expected = {
        "User directory is: " + Lower(user->GetPath()),
        "Project directory is: " + Lower(project->GetPath()),
        "Game Data directory is: " + Lower(gameData->GetPath()),
        "Tool directory is: " + Lower(tool->GetPath()),
    };
    std::vector<std::string> got;
    for (auto& l : all)
        if (l.text.find(" directory is: ") != std::string::npos && l.level == 1 && l.channel.empty())
            got.push_back(l.text);
    EXPECT_EQ(got, expected);
    // Numbers outside the fixed directories, too high or negative, give an empty path or null.
    EXPECT_EQ(fs->GetDirectoryPath(9), "");
    EXPECT_EQ(fs->GetDirectory(-1).Get(), nullptr);

    // The user, project and tool folders are the roots that data paths must stay in.
    const std::vector<std::string> roots = os::GetAllowedRoots();
    // Four directories give three roots: the game data adds none of its own, but it lies inside
    // Project and so stays within bounds.
    EXPECT_EQ(roots.size(), 3u);
    EXPECT_TRUE(os::IsPathConfined(Eng("Tool\\x.txt").c_str()));
    EXPECT_FALSE(os::IsPathConfined("/etc/passwd"));
}

TEST_F(RootFixture, FileOperationsGoToTheDirectoryThatHoldsTheName)
{
    EXPECT_FALSE(fs->CloseFile(nullptr));
    FileInterface* memory = new FileMemory();
    EXPECT_TRUE(fs->CloseFile(memory)) << "a file without a directory is closed and deleted";

    // The copy is made in the directory that holds the source, so it lands in User and not in the
    // game data, where a plain write to a new name would go.
    EXPECT_TRUE(fs->CopyFile("u.txt", "copy.txt"));
    EXPECT_EQ(Get("User/copy.txt"), "user file");
    EXPECT_FALSE(fs->CopyFile("missing.txt", "x.txt"));
    EXPECT_TRUE(fs->DeleteFile("copy.txt"));
    EXPECT_EQ(Get("User/copy.txt"), "");
    EXPECT_FALSE(fs->DeleteFile("missing.txt"));

    // The argument 2 takes write access away and 1 gives it back: access goes from 2, reading
    // only, to 3, reading and writing. A name that is not found has access 0.
    EXPECT_TRUE(fs->SetWriteable("u.txt", 2));
    EXPECT_EQ(fs->GetFileAccess("u.txt"), 2);
    EXPECT_TRUE(fs->SetWriteable("u.txt", 1));
    EXPECT_EQ(fs->GetFileAccess("u.txt"), 3);
    EXPECT_FALSE(fs->SetWriteable("missing.txt", 1));
    EXPECT_EQ(fs->GetFileAccess("missing.txt"), 0);
    EXPECT_FALSE(fs->PrefetchFile("u.txt", 0));

    // Open by mode text.
    FileInterface* r = fs->OpenFileByMode("u.txt", "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->IsReadable());
    fs->CloseFile(r);
    FileInterface* w = fs->OpenFileByMode("made.txt", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsWriteable());
    fs->CloseFile(w);
    EXPECT_EQ(fs->FindFileDirectory("made.txt").Get(), gameData);
    // The mode text must match exactly: "w" without the b and "ab" both give null, even though the
    // file exists.
    EXPECT_EQ(fs->OpenFileByMode("u.txt", "w"), nullptr);
    EXPECT_EQ(fs->OpenFileByMode("u.txt", "ab"), nullptr);
}
