/*
 * Runs the directory tree of the file system through two kinds of directory: in-memory ones with
 * scripted contents, and DirectoryWin32 objects on a real temporary folder. The fixture makes a
 * fresh FileSysBase for each test, and directories report to it when they become current or are
 * destroyed. Archive mounting goes through two static hooks, which tests replace with back ends
 * that record their calls in global lists. Paths are written in engine form, with backslashes and
 * a closing one for a folder, while set-up and disk checks use the plain system path. Failures are
 * checked by return value and also by the console lines written since the test began.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/OsError.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsFind.h"
#include "platform/os/OsPath.h"
#include "resources/files/DataPathGuard.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileMemory.h"
#include "resources/files/FileSysBase.h"
#include "support/ConsoleCapture.h"
#include "support/TempFileSystem.h"

namespace {

// ---------------------------------------------------------------------------------------------
// An in-memory directory: a set of names, counting how often it is made current.
struct MemDir : FileSys_Directory {
    std::map<std::string, std::string> files; // lower-case name -> content
    int madeCurrent = 0;
    // Counts the map entries already passed, matching or not, so that the next call resumes behind
    // them.
    int searchPos = 0;

    MemDir(const char* path, std::vector<std::string> names = {})
    {
        Initialize(path, false, 0);
        // Each name doubles as its own content and is stored as given. OpenFile and Exists look up
        // the lower-cased name, so a name they should find must be passed in lower case; one with
        // capitals still turns up in searches.
        for (auto& n : names)
            files[n] = n;
    }
    FileInterface* OpenFile(const String& name, int mode) override
    {
        auto it = files.find(name.LowerCaseCopy().c_str());
        if (it == files.end())
            return nullptr;
        FileMemory* f = new FileMemory();
        f->Write(it->second.data(), int(it->second.size()));
        // Writing leaves the position at the end, so it goes back to the start for the first read
        // to return the content.
        f->Seek(0, 0);
        return f;
    }
    bool MakeCurrent() override
    {
        // The count rises before the file system is asked for, so calls are recorded even when no
        // FileSysBase exists.
        ++madeCurrent;
        if (FileSysBase* fs = FileSysBase::Get())
            fs->StoreWorkingDirectory(this);
        return true;
    }
    Ptr<FileSys_Directory> CreateDirectory(const String&) override { return nullptr; }
    // Compares the lower-cased path with this directory's own, then goes depth first through the
    // children in their order. GetPath is virtual, so a TestArchive is compared with its closing
    // backslash.
    Ptr<FileSys_Directory> FindDirectory(const String& path) override
    {
        if (path.LowerCaseCopy() == GetPath())
            return this;
        for (FileSys_Directory* c : mChildren)
            if (Ptr<FileSys_Directory> d = c->FindDirectory(path))
                return d;
        return nullptr;
    }
    void CopyFile(const String&, const String&) override {}
    void DeleteFile(const String&) override {}
    bool Exists(const String& name) override { return files.count(name.LowerCaseCopy().c_str()) != 0; }
    String FindFirstDirectory(const String&) override { return String(); }
    String FindNextDirectory(const String&) override { return String(); }
    String FindFirstFile(const String& mask) override
    {
        searchPos = 0;
        return FindNextFile(mask);
    }
    // Walks the sorted map from searchPos on. With a.prop, b.scene and scene.scene and the mask
    // "*.scene", the first call passes a.prop, returns b.scene and leaves searchPos at 2; the next
    // skips two entries and returns scene.scene. The mask is not remembered between calls, and an
    // empty string ends the search.
    String FindNextFile(const String& mask) override
    {
        int i = 0;
        for (auto& [name, content] : files) {
            if (i++ < searchPos)
                continue;
            // Must be raised before the match is tested, or the next call would return the same
            // name again.
            ++searchPos;
            if (mask.MatchSearchMask(name.c_str()))
                return String(name.c_str());
        }
        return String();
    }
    int GetFileAccess(const String&) override { return 2; }
    bool SetFileAccess(const String&, int) override { return false; }
};

// ---------------------------------------------------------------------------------------------
// Test back ends for the scan: a "*.qvarch" or "*.zip" file holds lines "name=content"; the
// directory answers for those names. Every mount is recorded.
struct Mounted {
    std::string path;
    int mediaFlag;
};
// The hooks are free functions without access to the fixture, so they record into globals. SetUp
// empties both lists, otherwise the counts of one test would run into the next.
std::vector<Mounted> gArchiveMounts;
std::vector<Mounted> gZipMounts;

struct TestArchive : MemDir {
    explicit TestArchive(const String& path) : MemDir(path.c_str())
    {
        // The path arrives in engine form with its folder part lower-cased, so it has to be
        // resolved to the real name on disk before a stream can open it. A file that can't be
        // opened gives an archive without names.
        std::ifstream in(os::ResolvePath(path.c_str()));
        std::string line;
        while (std::getline(in, line)) {
            // Splits at the first '=', so "shared.txt=from b" gives the name shared.txt with the
            // content "from b", and a further '=' would stay in the content. Lines without one are
            // skipped.
            const size_t eq = line.find('=');
            if (eq != std::string::npos)
                files[String(line.substr(0, eq).c_str()).LowerCaseCopy().c_str()] = line.substr(eq + 1);
        }
    }
    // An archive's path is its file name followed by a backslash.
    String GetPath() override { return FileSys_Directory::GetPath() + "\\"; }
};

// Notes the path and flag exactly as the scan passed them, then hands back a new directory. The
// scan puts it among the folder's children, and children are destroyed with their parent.
FileSys_Directory* MountTestArchive(const String& path, int mediaFlag)
{
    gArchiveMounts.push_back({path.c_str(), mediaFlag});
    TestArchive* a = new TestArchive(path);
    a->SetFlags(mediaFlag);
    return a;
}

// Does the same as MountTestArchive but records in its own list, so that tests can count archives
// and zips apart.
FileSys_Directory* MountTestZip(const String& name, int mediaFlag)
{
    gZipMounts.push_back({name.c_str(), mediaFlag});
    TestArchive* z = new TestArchive(name);
    z->SetFlags(mediaFlag);
    return z;
}

// Stands for a back end that is installed but can't open the file, which is a different case from
// a hook that is not set.
FileSys_Directory* MountNothing(const String&, int) { return nullptr; }

using test::ConsoleLine;

// A console read back, a temporary folder and a file system.
struct DirFixture : ::testing::Test {
    test::ConsoleCapture capture;
    test::TempFolder temp{"qv_dirs"};
    // Initialised from temp, so it has to stay declared after it.
    const std::string dir = temp.mPath;
    size_t firstLine = 0;
    // Made in SetUp and released in TearDown. The directories local to a test body are destroyed
    // before TearDown, so they still find the file system when they go.
    std::unique_ptr<FileSysBase> fs;

    void SetUp() override
    {
        // Without a temporary folder the helpers would build paths such as "/m" at the root of the
        // disk. A fatal failure here keeps the test body from running.
        ASSERT_FALSE(dir.empty());
        firstLine = capture.Mark();
        fs = std::make_unique<FileSysBase>();
        gArchiveMounts.clear();
        gZipMounts.clear();
    }
    void TearDown() override
    {
        FileSys_Directory::sMountArchive = keptArchiveMount;
        FileSys_Directory::sMountZip = keptZipMount;
        // Cancels injected failures that a test left unused; they would otherwise hit file calls
        // of a later test.
        os::FailNextFileCalls(0, 0);
        fs.reset();
    }
    // The back ends installed when the test began, put back when it ends.
    const FileSys_Directory::MountFunction keptArchiveMount = FileSys_Directory::sMountArchive;
    // Read when the fixture is constructed, before a test body can replace the hook. TearDown also
    // runs after a failed ASSERT, so the hooks are put back then too.
    const FileSys_Directory::MountFunction keptZipMount = FileSys_Directory::sMountZip;
    std::vector<ConsoleLine> Lines() const { return capture.LinesSince(firstLine); }
    // Engine form of a path below the temporary folder; folders end in a backslash.
    String Eng(const std::string& rel = "") const { return temp.EnginePath(rel); }
    void Put(const std::string& rel, const std::string& text) const { temp.Put(rel, text); }
    // Makes one level at a time, so parents come first. The ASSERT leaves just this helper: the
    // test records a failure but goes on.
    void Mkdir(const std::string& rel) { ASSERT_EQ(::mkdir((dir + "/" + rel).c_str(), 0755), 0) << rel; }
    // A folder of that name gives false, as does a missing entry, so this can't be used to show
    // that a folder is gone.
    bool IsFile(const std::string& rel)
    {
        struct stat st;
        return ::stat((dir + "/" + rel).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    // Keeps the order of the children, which is the order in which a tree search asks them.
    std::vector<std::string> ChildPaths(FileSys_Directory* d)
    {
        std::vector<std::string> out;
        for (FileSys_Directory* c : d->GetChildren())
            out.push_back(c->GetPath().c_str());
        return out;
    }
    // Directory objects hold their path in lower case while the disk keeps the case a name was
    // made with, so both sides are lowered before they are compared.
    std::string Lower(const String& s) { return s.LowerCaseCopy().c_str(); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The base: search through the tree, disabling, flags, names, destruction

TEST_F(DirFixture, TreeSearchAsksItselfThenChildrenAndMakesTheAnswerCurrentPerLevel)
{
    MemDir root("\\Game\\", {"own.txt", "both.txt"});
    MemDir* first = new MemDir("\\game\\first\\", {"both.txt", "one.txt"});
    MemDir* second = new MemDir("\\game\\second\\", {"one.txt"});
    MemDir* deep = new MemDir("\\game\\first\\deep\\", {"deep.txt"});
    // AddChild hands the child over to its parent: the children are made with new and go away with
    // root, which itself lives on the stack.
    root.AddChild(first, false);
    root.AddChild(second, false);
    first->AddChild(deep, false);
    EXPECT_EQ(root.GetPath(), "\\game\\");

    // Both root and first hold this name; a directory looks in itself before it asks its children.
    EXPECT_EQ(root.FindFile("BOTH.txt").Get(), &root);
    // first and second both hold one.txt, and with false a child is appended, so the one added
    // earlier answers.
    EXPECT_EQ(root.FindFile("one.txt").Get(), first);
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), first);
    EXPECT_EQ(first->madeCurrent, 1);

    // Found two levels down: made current once per level between it and the root.
    EXPECT_EQ(root.FindFile("deep.txt").Get(), deep);
    // The search in first makes deep current when its child answers, and the search in root does
    // so again with the same answer, which gives 2. A file one level down counts once, as seen
    // above.
    EXPECT_EQ(deep->madeCurrent, 2);
    EXPECT_EQ(fs->GetWorkingDirectoryPath(), "\\game\\first\\deep\\");

    // A miss must leave the working directory where the last successful search put it.
    EXPECT_EQ(root.FindFile("missing.txt").Get(), nullptr);
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), deep);

    // ResolveFileName rewrites its argument in place to the full path, and leaves it as it was
    // when nothing holds the name.
    String name = "deep.txt";
    EXPECT_TRUE(root.ResolveFileName(name));
    EXPECT_EQ(name, "\\game\\first\\deep\\deep.txt");
    String missing = "nothing";
    EXPECT_FALSE(root.ResolveFileName(missing));
    EXPECT_EQ(missing, "nothing");

    // A child added at the front is asked first.
    MemDir* front = new MemDir("\\game\\front\\", {"one.txt"});
    root.AddChild(front, true);
    EXPECT_EQ(root.FindFile("one.txt").Get(), front);
    // This compares sets, so it tells which children exist but not their order; the search before
    // it shows that front is asked first.
    EXPECT_EQ(root.GetChildPaths(), (Set<String>{"\\game\\first\\", "\\game\\front\\", "\\game\\second\\"}));
}

TEST_F(DirFixture, SetDisabledByMatchAndDisabledDirectoriesFindNothing)
{
    MemDir root("\\game\\", {"r.txt"});
    MemDir* patchA = new MemDir("\\game\\Patch_A\\", {"a.txt"});
    MemDir* other = new MemDir("\\game\\other\\", {"o.txt"});
    MemDir* patchB = new MemDir("\\game\\other\\MyPATCH\\", {"b.txt"});
    root.AddChild(patchA, false);
    root.AddChild(other, false);
    other->AddChild(patchB, false);

    // The arguments are the new state, whether to go down the tree, and a text the path must
    // contain. Paths are held in lower case, so "patch" hits both Patch_A and MyPATCH. The
    // directory other does not match and stays enabled, yet the walk passes through it to reach
    // patchB.
    root.SetDisabled(true, true, "patch");
    struct {
        FileSys_Directory* d;
        bool disabled;
    } expect[] = {{&root, false}, {patchA, true}, {other, false}, {patchB, true}};
    for (auto& e : expect)
        EXPECT_EQ(e.d->IsDisabled(), e.disabled) << e.d->GetPath();
    EXPECT_EQ(root.FindFile("a.txt").Get(), nullptr);
    EXPECT_EQ(root.FindFile("b.txt").Get(), nullptr);
    EXPECT_EQ(root.FindFile("o.txt").Get(), other);

    Set<String> names;
    root.GetResourceNames(&names, "*.txt");
    EXPECT_EQ(names, (Set<String>{"o.txt", "r.txt"}));

    // An empty text matches every directory, so this enables the whole tree again.
    root.SetDisabled(false, true, "");
    for (auto& e : expect)
        EXPECT_FALSE(e.d->IsDisabled());

    // Not recursive: only the directory itself; a disabled directory does not ask its children.
    other->SetDisabled(true, false, "");
    EXPECT_TRUE(other->IsDisabled());
    EXPECT_FALSE(patchB->IsDisabled());
    // patchB itself is enabled, but the search reaches it through other, which is disabled and
    // stops there.
    EXPECT_EQ(root.FindFile("b.txt").Get(), nullptr);

    // Found first, then disabled: no longer found, and the name is not resolved.
    EXPECT_EQ(root.FindFile("a.txt").Get(), patchA);
    patchA->SetDisabled(true, false, "");
    // Asked directly and not through root, so the directory's own check is what gives the empty
    // answer.
    EXPECT_EQ(patchA->FindFile("a.txt").Get(), nullptr);
    String name = "a.txt";
    EXPECT_FALSE(patchA->ResolveFileName(name));
    EXPECT_EQ(name, "a.txt");
}

TEST_F(DirFixture, MediaFlagsAndTheDisabledBitSurviveFlagChanges)
{
    // The media flag is the lowest one set among 0x2, 0x4 and 0x40, or 1 when none of them is. So
    // 0x6 gives 2, 0x44 gives 4, and 0x8, which is not a media bit, gives 1. Removable goes with
    // media 2 alone.
    struct {
        int flags, media;
        bool removable;
    } cases[] = {{0, 1, false}, {0x2, 2, true}, {0x6, 2, true}, {0x4, 4, false}, {0x44, 4, false}, {0x40, 64, false}, {0x8, 1, false}};
    for (auto& c : cases) {
        MemDir d("\\x\\");
        d.SetFlags(c.flags);
        EXPECT_EQ(d.GetMediaFlag(), c.media) << c.flags;
        EXPECT_EQ(d.IsRemovable(), c.removable) << c.flags;
        EXPECT_FALSE(d.IsDisabled()) << "SetFlags never sets the disabled bit";
    }

    MemDir root("\\x\\");
    MemDir* child = new MemDir("\\x\\c\\");
    root.AddChild(child, false);
    child->SetDisabled(true, false, "");
    // SetFlags reaches the children as well: the child turns removable through the call on root,
    // while its own disabled bit stays.
    root.SetFlags(0x2);
    EXPECT_TRUE(child->IsRemovable());
    EXPECT_TRUE(child->IsDisabled());
    root.SetDisabled(true, false, "");
    // Initialize on a directory in use replaces path and flags but must keep the disabled bit, or
    // setting a folder up again would silently enable it.
    root.Initialize("\\Y\\", false, 0x40);
    EXPECT_TRUE(root.IsDisabled());
    EXPECT_TRUE(root.IsMediaKind64());
    EXPECT_EQ(root.GetName(), "\\y\\");

    // Retries only on removable media and only while the recorded error is a media error.
    MemDir removable("\\r\\");
    removable.SetFlags(0x2);
    MemDir kind4("\\k\\");
    kind4.SetFlags(0x4);
    EXPECT_FALSE(removable.ShouldRetry());
    // The code is set first and then recorded in the file system. The check before these two lines
    // shows that removable media alone is no ground for a retry; the one on kind4 shows that the
    // error alone isn't either.
    os::SetLastError(os::kErrorNotReady);
    fs->RecordWindowsError(1);
    EXPECT_TRUE(removable.ShouldRetry());
    EXPECT_FALSE(kind4.ShouldRetry());
    EXPECT_TRUE(root.AlwaysTrue(1, 2, 3));
}

TEST_F(DirFixture, ResourceNamesAndPathsComeLowerCasedAndTheFirstDirectoryWins)
{
    // Scene.SCENE and the child's scene.scene are one name once lowered, so the set holds it once
    // and the path map keeps the entry of root, which is visited first.
    MemDir root("\\game\\", {"Scene.SCENE", "a.prop"});
    MemDir* child = new MemDir("\\game\\sub\\", {"scene.scene", "b.scene"});
    root.AddChild(child, false);

    Set<String> names;
    root.GetResourceNames(&names, "*.scene");
    EXPECT_EQ(names, (Set<String>{"b.scene", "scene.scene"}));

    Map<String, String> paths;
    root.GetResourcePaths(&paths, "*.scene");
    EXPECT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths["scene.scene"], "\\game\\scene.scene");
    EXPECT_EQ(paths["b.scene"], "\\game\\sub\\b.scene");
}

TEST_F(DirFixture, DestroyingTheWorkingDirectoryMakesTheGameDataDirectoryCurrent)
{
    // Neither SetDirectory nor AddDirectory takes ownership, so the test deletes both directories
    // itself. Their destructors have to take them out of the file system, which otherwise would
    // keep dead pointers.
    MemDir* gameData = new MemDir("\\data\\");
    std::unique_ptr<MemDir> parent(new MemDir("\\other\\"));
    MemDir* child = new MemDir("\\other\\c\\");
    parent->AddChild(child, false);
    fs->SetDirectory(FileSysBase::kGameDataDirectory, gameData);
    fs->AddDirectory(parent.get(), false);

    ASSERT_TRUE(fs->SetWorkingDirectory(child));
    // The working directory is the child, not the object being deleted here, so the fallback has
    // to work for directories that go down with their parent. gameData is really made current,
    // once, and not just stored.
    parent.reset(); // takes the child with it
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), gameData);
    EXPECT_EQ(gameData->madeCurrent, 1);
    EXPECT_EQ(fs->GetSearchList().GetCount(), 0) << "a deleted directory leaves the search list";

    // The game-data directory itself going away leaves no dangling working directory.
    delete gameData;
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), nullptr);
    EXPECT_EQ(fs->GetDirectory(FileSysBase::kGameDataDirectory).Get(), nullptr);
}

// ---------------------------------------------------------------------------------------------
// The archive scan

TEST_F(DirFixture, ScanMountsArchivesInNameOrderAmongTheChildren)
{
    Mkdir("m");
    // The files are created out of name order and one has a capital extension, so the sorted
    // result below can't come from creation order or from an exact match on the extension.
    Put("b_data.qvarch", "shared.txt=from b\nonly_b.txt=b\n");
    Put("a_data.qvarch", "shared.txt=from a\n");
    Put("z.QVARCH", "z.txt=z\n");
    Put("global_tag.qvarch", "g.txt=g\n");
    Put("user.qvarch", "u.txt=u\n");
    Put("plain.txt", "not an archive");
    FileSys_Directory::sMountArchive = &MountTestArchive;

    DirectoryWin32 folder(Eng(), true);
    folder.SetFlags(0x2);
    // With true the constructor already builds child objects for the subfolders, so m is there
    // before the scan. The archives have to be merged around it.
    ASSERT_EQ(ChildPaths(&folder), std::vector<std::string>{Lower(Eng("m\\"))});
    folder.MountArchives();

    const std::string base = Lower(Eng());
    // The order goes by lower-cased path across folders and archives alike, which puts the folder
    // m between global_tag and user. Since children are searched in this order, it also decides
    // which archive wins a shared name.
    EXPECT_EQ(ChildPaths(&folder), (std::vector<std::string>{base + "a_data.qvarch\\", base + "b_data.qvarch\\",
                                                             base + "global_tag.qvarch\\", base + "m\\",
                                                             base + "user.qvarch\\", base + "z.qvarch\\"}));
    ASSERT_EQ(gArchiveMounts.size(), 5u);
    // The 0x2 set on the folder is handed to each back end, so archives on removable media count
    // as removable too.
    for (const Mounted& m : gArchiveMounts)
        EXPECT_EQ(m.mediaFlag, 2) << m.path;
    EXPECT_EQ(gArchiveMounts[0].path, base + "a_data.qvarch") << "back ends receive the full path";

    // The archive that sorts first answers first for a name both hold.
    Ptr<FileSys_Directory> d = folder.FindFile("shared.txt");
    ASSERT_TRUE(d);
    EXPECT_EQ(std::string(d->GetPath().c_str()), base + "a_data.qvarch\\");
    EXPECT_EQ(std::string(folder.FindFile("only_b.txt")->GetPath().c_str()), base + "b_data.qvarch\\");
    EXPECT_TRUE(folder.FindFile("plain.txt")) << "the folder's own files come before any archive";
    EXPECT_EQ(folder.FindFile("plain.txt").Get(), &folder);
}

TEST_F(DirFixture, RescanMountsEachArchiveAndZipOnce)
{
    Put("a.qvarch", "x.txt=1\n");
    Put("b.qvarch", "y.txt=2\n");
    Put("pack.zip", "zipped.txt=3\n");
    Put("more.ZIP", "m.txt=4\n");
    FileSys_Directory::sMountArchive = &MountTestArchive;
    FileSys_Directory::sMountZip = &MountTestZip;

    DirectoryWin32 folder(Eng(), false);
    folder.MountArchives();
    EXPECT_EQ(folder.GetChildren().size(), 4u);
    // Zips are opened on their full paths, so zips of one name in two folders stay apart.
    const std::string base = Lower(Eng());
    // ZIP and zip both count as the extension, and the file name reaches the back end in the case
    // it has on disk.
    ASSERT_EQ(gZipMounts.size(), 2u);
    EXPECT_EQ(gZipMounts[0].path, base + "more.ZIP");
    EXPECT_EQ(gZipMounts[1].path, base + "pack.zip");
    // After a scan the process stands in the scanned folder. GetCurrentDirectory returns no
    // closing separator, so one is added before comparing.
    EXPECT_EQ(Lower(String(os::GetCurrentDirectory().c_str())) + "\\", Lower(folder.GetPath()));
    EXPECT_EQ(std::string(folder.FindFile("zipped.txt").Get()->GetPath().c_str()), base + "pack.zip\\");

    // Archives that already have a child object are passed over: two more scans leave four
    // children and two mounts of each kind.
    folder.MountArchives();
    folder.MountArchives();
    EXPECT_EQ(folder.GetChildren().size(), 4u);
    EXPECT_EQ(gArchiveMounts.size(), 2u);
    EXPECT_EQ(gZipMounts.size(), 2u);

    // A new archive appears: the next scan mounts just that one.
    Put("c.qvarch", "z.txt=5\n");
    // Children go from 4 to 5 and archive mounts from 2 to 3, so the older ones were not opened a
    // second time.
    folder.MountArchives();
    EXPECT_EQ(folder.GetChildren().size(), 5u);
    EXPECT_EQ(gArchiveMounts.size(), 3u);
}

TEST_F(DirFixture, ScanReachesSubfoldersAndSkipsKindsWithoutABackEnd)
{
    Mkdir("sub");
    Put("sub/inner.qvarch", "i.txt=i\n");
    Put("top.zip", "t.txt=t\n");
    Put("top.qvarch", "q.txt=q\n");

    // No zip back end: zips stay unmounted; a back end that makes nothing adds nothing.
    FileSys_Directory::sMountArchive = &MountTestArchive;
    DirectoryWin32 folder(Eng(), true);
    folder.MountArchives();
    // One mount is top.qvarch, the other inner.qvarch, which the scan reaches by going down into
    // the child built for sub.
    EXPECT_EQ(gArchiveMounts.size(), 2u);
    EXPECT_TRUE(folder.FindFile("i.txt"));
    // The test sets no zip hook of its own before this point, so it relies on none being installed
    // when it starts.
    EXPECT_FALSE(folder.FindFile("t.txt"));

    FileSys_Directory::sMountZip = &MountNothing;
    const size_t before = folder.GetChildren().size();
    folder.MountArchives();
    // A null result from a back end must not end up in the child list, where later searches would
    // call it.
    EXPECT_EQ(folder.GetChildren().size(), before);
}

// ---------------------------------------------------------------------------------------------
// Windows directory

TEST_F(DirFixture, FolderSearchesListFilesAndVisibleSubfolders)
{
    Mkdir("only_folders");
    Mkdir("only_folders/one");
    // Eng adds no backslash to a folder name, while a directory path has to end in one; the tests
    // append it themselves.
    DirectoryWin32 empty(Eng("only_folders") + "\\", false);
    // The folder holds just a subfolder, which the file search steps over. Reaching the end closes
    // the search without a call to EndFind, as the open count shows.
    EXPECT_EQ(empty.FindFirstFile("*.*"), "");
    EXPECT_FALSE(empty.IsSearchOpen());
    EXPECT_EQ(os::GetOpenFindCount(), 0);

    Mkdir("Sub2");
    Mkdir("sub1");
    Mkdir(".hidden");
    Put("f.txt", "f");
    Put("G.TXT", "g");
    Put(".dotfile", "h");
    DirectoryWin32 folder(Eng(), false);
    std::vector<std::string> folders;
    for (String p = folder.FindFirstDirectory("*.*"); !p.empty(); p = folder.FindNextDirectory("*.*"))
        folders.push_back(p.c_str());
    const std::string base = Lower(Eng());
    // Directory searches return full paths with a closing backslash and the case found on disk,
    // whereas file searches return bare names. The order ignores case, so sub1 comes before Sub2,
    // and .hidden is left out.
    EXPECT_EQ(folders, (std::vector<std::string>{base + "only_folders\\", base + "sub1\\", base + "Sub2\\"}));
    EXPECT_FALSE(folder.IsSearchOpen());

    std::vector<std::string> files;
    for (String n = folder.FindFirstFile("*.*"); !n.empty(); n = folder.FindNextFile("*.*"))
        files.push_back(n.c_str());
    EXPECT_EQ(files, (std::vector<std::string>{".dotfile", "f.txt", "G.TXT"})) << "hidden files are listed";

    // A mask with a folder part is used as it is.
    EXPECT_EQ(folder.FindFirstFile(Eng("only_folders") + "\\*.*"), "");
    EXPECT_EQ(folder.FindNextFile("*.*"), "") << "no search open";
    EXPECT_EQ(folder.FindNextDirectory("*.*"), "");

    // A disabled folder answers nothing.
    folder.SetDisabled(true, false, "");
    EXPECT_EQ(folder.FindFirstFile("*.*"), "");
    EXPECT_EQ(folder.FindFirstDirectory("*.*"), "");
    EXPECT_EQ(folder.OpenFile("f.txt", 2), nullptr);
}

TEST_F(DirFixture, ANewFindFirstClosesTheSearchItReplaces)
{
    Mkdir("a");
    Mkdir("b");
    Put("1.txt", "1");
    Put("2.txt", "2");
    DirectoryWin32 folder(Eng(), false);
    EXPECT_EQ(folder.FindFirstFile("*.txt"), "1.txt");
    EXPECT_EQ(os::GetOpenFindCount(), 1);
    // File and directory searches share one handle, so starting either replaces the other and the
    // open count stays at 1.
    EXPECT_FALSE(folder.FindFirstDirectory("*.*").empty());
    EXPECT_EQ(os::GetOpenFindCount(), 1);
    EXPECT_EQ(folder.FindFirstFile("*.txt"), "1.txt");
    EXPECT_EQ(os::GetOpenFindCount(), 1);
    // A search without a match keeps no handle either, and the one it replaced is closed as well.
    EXPECT_EQ(folder.FindFirstFile("*.none"), "");
    EXPECT_EQ(os::GetOpenFindCount(), 0);
    folder.FindFirstFile("*.txt");
    folder.EndFind();
    EXPECT_EQ(os::GetOpenFindCount(), 0);
    // Exists leaves the search alone.
    folder.FindFirstFile("*.txt");
    EXPECT_TRUE(folder.Exists("2.TXT"));
    EXPECT_FALSE(folder.Exists("3.txt"));
    // The search began at 1.txt, so getting 2.txt shows that the two Exists calls neither moved
    // nor closed it.
    EXPECT_EQ(folder.FindNextFile("*.txt"), "2.txt");
}

TEST_F(DirFixture, RefreshBuildsTheSubtreeOnceAndFindDirectoryMatchesNamesAndPaths)
{
    Mkdir("Pack");
    Mkdir("Pack/Default");
    Mkdir("Pack/Default/Localized");
    Mkdir("Pack/global");
    DirectoryWin32 root(Eng(), true);
    ASSERT_EQ(root.GetChildren().size(), 1u);
    FileSys_Directory* pack = root.GetChildren().front();
    EXPECT_EQ(Lower(pack->GetPath()), Lower(Eng("pack\\")));
    EXPECT_EQ(pack->GetChildren().size(), 2u);

    // Subfolders that already have an object are kept and not added again, so pointers such as
    // pack stay good across a refresh.
    root.Refresh();
    pack->Refresh();
    EXPECT_EQ(root.GetChildren().size(), 1u);
    EXPECT_EQ(pack->GetChildren().size(), 2u);

    // FindDirectory takes either a bare folder name, in any case and at any depth, or a full path.
    // A full path needs its closing backslash, and an empty name finds nothing.
    Ptr<FileSys_Directory> loc = root.FindDirectory("LOCALIZED");
    ASSERT_TRUE(loc);
    EXPECT_EQ(Lower(loc->GetPath()), Lower(Eng("pack\\default\\localized\\")));
    EXPECT_EQ(root.FindDirectory(Eng("Pack\\Default\\Localized\\")).Get(), loc.Get());
    EXPECT_EQ(root.FindDirectory(Eng("Pack\\Default\\Localized")).Get(), nullptr);
    EXPECT_EQ(root.FindDirectory("").Get(), nullptr);

    // A new folder on disk: a refresh adds it, once.
    Mkdir("Pack/extra");
    pack->Refresh();
    pack->Refresh();
    EXPECT_EQ(pack->GetChildren().size(), 3u);
}

TEST_F(DirFixture, RefreshEndsOnFolderLinkLoopsAndBoundsTheDepth)
{
    // a\b\up leads back to a: the walk enters a once and gives the link no children.
    Mkdir("a");
    Mkdir("a/b");
    ASSERT_EQ(::symlink((dir + "/a").c_str(), (dir + "/a/b/up").c_str()), 0);
    // Going down from the root the walk enters a, b and then up. There it sees that up is really
    // a, which it has entered, and stops with a log line; without that check it would go round
    // until the depth bound.
    DirectoryWin32 root(Eng(), true);
    ASSERT_EQ(ChildPaths(&root), std::vector<std::string>{Lower(Eng("a\\"))});
    FileSys_Directory* a = root.GetChildren().front();
    ASSERT_EQ(ChildPaths(a), std::vector<std::string>{Lower(Eng("a\\b\\"))});
    FileSys_Directory* b = a->GetChildren().front();
    ASSERT_EQ(ChildPaths(b), std::vector<std::string>{Lower(Eng("a\\b\\up\\"))});
    EXPECT_TRUE(b->GetChildren().front()->GetChildren().empty());
    EXPECT_EQ(Lines().back().text, "DirectoryWin32::Refresh: Skipping \"" + Lower(Eng("a\\b\\up\\")) +
                                       "\": the folder was entered before (a folder link loop)");
    EXPECT_EQ(Lines().back().channel, "FileSystem");

    // Real folders nested deeper than the bound: the children end at the bound.
    std::string deep = "deep";
    Mkdir(deep);
    // Each turn lengthens deep before making the folder, so the chain runs three folders beyond
    // the bound.
    for (int i = 0; i < DirectoryWin32::kMaxFolderDepth + 3; ++i)
        Mkdir(deep += "/d");
    DirectoryWin32 top(Eng("deep\\"), true);
    int levels = 0;
    // Each folder has a single child here, so following the first one counts the levels that got
    // objects.
    for (FileSys_Directory* d = &top; !d->GetChildren().empty(); d = d->GetChildren().front())
        ++levels;
    EXPECT_EQ(levels, DirectoryWin32::kMaxFolderDepth);
    // The text names 64, so a change to kMaxFolderDepth has to be matched here.
    EXPECT_NE(Lines().back().text.find("folders nest deeper than 64"), std::string::npos) << Lines().back().text;
}

TEST_F(DirFixture, CreateDirectoryReusesExistingObjectsAndPassesOnTheMediaFlag)
{
    Mkdir("old");
    DirectoryWin32 root(Eng(), true);
    ASSERT_EQ(root.GetChildren().size(), 1u);
    // "Old" meets the folder old on disk and the child built for it, so that same object comes
    // back and no second child appears.
    Ptr<FileSys_Directory> old = root.CreateDirectory("Old");
    EXPECT_EQ(old.Get(), root.GetChildren().front());
    EXPECT_EQ(root.GetChildren().size(), 1u);

    // Set before the call, because a new directory takes over the media flag its parent has at
    // that moment.
    root.SetFlags(0x2);
    Ptr<FileSys_Directory> made = root.CreateDirectory("New");
    ASSERT_TRUE(made);
    EXPECT_FALSE(made->IsDisabled());
    EXPECT_TRUE(made->IsRemovable());
    EXPECT_EQ(Lower(made->GetPath()), Lower(Eng("new\\")));
    EXPECT_EQ(root.GetChildren().back(), made.Get());
    // The object's path is lower-cased, but the folder on disk keeps the spelling it was asked
    // for.
    struct stat st;
    EXPECT_EQ(::stat((dir + "/New").c_str(), &st), 0);
    EXPECT_EQ(os::GetOpenFindCount(), 0);

    // A disabled folder searches nothing, so it hands out no directory object.
    root.SetDisabled(true, false, "");
    EXPECT_FALSE(root.CreateDirectory("Third"));

    // Names that climb out of the folder are refused with a log line.
    EXPECT_FALSE(root.CreateDirectory("..\\escape"));
    EXPECT_FALSE(root.CreateDirectory(""));
    // The folder is still disabled from the step above, so the null results alone don't show a
    // refusal; the log line does.
    bool refused = false;
    for (auto& l : Lines())
        refused = refused || (l.channel == "FileSystem" && l.text.find("Refused") != std::string::npos);
    EXPECT_TRUE(refused);
}

TEST_F(DirFixture, OpenUsesTheFileNamePartAndAccessChangesReportTheirResult)
{
    Put("x.txt", "hello");
    DirectoryWin32 folder(Eng(), false);
    // The folder part is thrown away and the rest is looked up without regard to case, so this
    // opens x.txt in this very folder.
    FileInterface* f = folder.OpenFile("any\\folder\\X.TXT", 2);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->GetDirectory().Get(), &folder);
    EXPECT_EQ(Lower(f->GetName()), Lower(Eng("x.txt")));
    EXPECT_EQ(f->mFlags, 0x1 | 0x10);
    char buf[8] = {};
    EXPECT_EQ(f->Read(buf, 8), 5);
    EXPECT_TRUE(folder.CloseFile(f));
    EXPECT_EQ(folder.OpenFile("missing.txt", 2), nullptr);

    ::chmod((dir + "/x.txt").c_str(), 0444);
    // The access values are 2 for a read-only file, 3 for a writable one and 0 for a missing one.
    // The file is first made read-only so that both changes have a visible effect.
    EXPECT_EQ(folder.GetFileAccess("x.txt"), 2);
    EXPECT_TRUE(folder.SetFileAccess("x.txt", 3));
    EXPECT_EQ(folder.GetFileAccess("x.txt"), 3);
    EXPECT_TRUE(folder.SetFileAccess("x.txt", 2));
    EXPECT_EQ(folder.GetFileAccess("x.txt"), 2);
    EXPECT_EQ(folder.GetFileAccess("missing.txt"), 0);
    EXPECT_FALSE(folder.SetFileAccess("missing.txt", 3)) << "a failed change is reported";

    FileSys_Directory::FileInfo info;
    EXPECT_TRUE(folder.GetFileInfo("x.txt", &info));
    EXPECT_GT(info.mLastWriteTime, 0u);
    EXPECT_GT(info.mCreationTime, 0u);
    FileSys_Directory::FileInfo untouched;
    EXPECT_FALSE(folder.GetFileInfo("missing.txt", &untouched));
    // A failed call leaves the caller's structure alone, so it still holds the zero it started
    // with.
    EXPECT_EQ(untouched.mLastWriteTime, 0u);
}

TEST_F(DirFixture, CopyDeleteAndClearLogTheirFailures)
{
    Mkdir("d");
    Put("d/a.txt", "a");
    Mkdir("d/sub");
    Put("d/sub/b.txt", "b");
    Put("outside.txt", "keep");
    DirectoryWin32 d(Eng("d") + "\\", true);
    ASSERT_EQ(d.GetChildren().size(), 1u);

    d.CopyFile("a.txt", "c.txt");
    EXPECT_TRUE(IsFile("d/c.txt"));
    d.CopyFile("none.txt", "e.txt");
    d.DeleteFile("c.txt");
    EXPECT_FALSE(IsFile("d/c.txt"));
    d.DeleteFile("none.txt");
    d.DeleteFile("..\\outside.txt");
    EXPECT_TRUE(IsFile("outside.txt")) << "a name that climbs out is refused";

    // Taken before Clear, so the checks below look at the messages of the copy and delete calls
    // alone.
    std::vector<ConsoleLine> lines = Lines();
    auto has = [&](const std::string& text, const std::string& channel) {
        for (auto& l : lines)
            if (l.text == text && l.channel == channel)
                return true;
        return false;
    };
    EXPECT_TRUE(has("Failed to copy file: none.txt", "FileSystem"));
    // A failed delete is logged with the full path, a failed copy with the name as it was given.
    EXPECT_TRUE(has("Unable to delete file: " + std::string((d.GetPath() + "none.txt").c_str()), "FileSystem"));
    bool windowsError = false;
    for (auto& l : lines)
        windowsError = windowsError || l.text.rfind("WINDOWS ERROR: (2)", 0) == 0;
    EXPECT_TRUE(windowsError);

    // Clear removes the files and subfolders on disk together with the child objects, but leaves
    // the folder itself standing.
    d.Clear();
    EXPECT_TRUE(d.GetChildren().empty());
    struct stat st;
    ASSERT_EQ(::stat((dir + "/d").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(IsFile("d/a.txt"));
    EXPECT_NE(::stat((dir + "/d/sub").c_str(), &st), 0);
    EXPECT_TRUE(IsFile("outside.txt"));
}

TEST_F(DirFixture, LinksInsideAnAllowedFolderDoNotLetDataActOutsideIt)
{
    Mkdir("user");
    Mkdir("outside");
    Put("outside/victim.txt", "keep");
    Put("user/own.txt", "mine");
    // Two links are needed: this one leaves the allowed folder user but stays inside the temporary
    // folder, while far leaves the temporary folder altogether.
    ASSERT_EQ(::symlink((dir + "/outside").c_str(), (dir + "/user/link").c_str()), 0);
    test::TempFolder elsewhere("qv_elsewhere");
    std::ofstream(elsewhere.mPath + "/far.txt") << "keep";
    ASSERT_EQ(::symlink(elsewhere.mPath.c_str(), (dir + "/far").c_str()), 0);
    DataPathGuard::AddRoot(Eng("user\\"));
    DirectoryWin32 user(Eng("user\\"), false);

    // Delete, copy, change access and create a folder through the link: all refused.
    user.DeleteFile("link\\victim.txt");
    EXPECT_TRUE(IsFile("outside/victim.txt"));
    user.CopyFile("own.txt", "link\\copy.txt");
    EXPECT_FALSE(IsFile("outside/copy.txt"));
    ::chmod((dir + "/outside/victim.txt").c_str(), 0444);
    EXPECT_FALSE(user.SetFileAccess("link\\victim.txt", 3));
    EXPECT_FALSE(os::Access((dir + "/outside/victim.txt").c_str(), 2)) << "still read-only";
    EXPECT_FALSE(user.CreateDirectory("link\\made"));
    struct stat st;
    EXPECT_NE(::stat((dir + "/outside/made").c_str(), &st), 0);
    // Absolute paths from data are checked where they really lie, missing parts and all.
    EXPECT_FALSE(DataPathGuard::Check(Eng("user\\link\\victim.txt")));
    // new and deeper don't exist, so the part that does exist has to be resolved first, which
    // leads through the link. The case differs from the disk on purpose.
    EXPECT_FALSE(DataPathGuard::Check(Eng("User\\Link\\new\\deeper\\")));
    EXPECT_FALSE(fs->CreatePath(Eng("user\\link\\new\\")));
    int refused = 0;
    for (const ConsoleLine& l : Lines())
        refused += l.text.find("DataPathGuard::Check: Refused") == 0 &&
                   l.text.find("leads outside the allowed folders through a link") != std::string::npos;
    // Seven is one line each for DeleteFile, CopyFile, SetFileAccess and CreateDirectory, two for
    // the direct checks and one for CreatePath.
    EXPECT_EQ(refused, 7);

    // Inside the folder all goes on as before.
    EXPECT_TRUE(DataPathGuard::Check(Eng("user\\own.txt")));
    // A missing folder is no reason for refusal by itself, as long as its existing part lies
    // inside the allowed one.
    EXPECT_TRUE(DataPathGuard::Check(Eng("user\\new\\file.txt")));
    user.CopyFile("own.txt", "copy.txt");
    EXPECT_TRUE(IsFile("user/copy.txt"));
    user.DeleteFile("copy.txt");
    EXPECT_FALSE(IsFile("user/copy.txt"));
    EXPECT_TRUE(user.CreateDirectory("made"));

    // A folder outside the allowed ones keeps names inside itself.
    DirectoryWin32 data(Eng(), false);
    // This folder is not among the allowed roots, so the limit is the folder itself and the log
    // line is worded differently.
    data.DeleteFile("far\\far.txt");
    EXPECT_TRUE(std::ifstream(elsewhere.mPath + "/far.txt").good());
    EXPECT_EQ(Lines().back().text, "DataPathGuard::Check: Refused \"" + std::string((data.GetPath() + "far\\far.txt").c_str()) +
                                       "\": path leads outside its folder through a link");
    Put("outside/plain.txt", "gone");
    // outside is a plain subfolder when seen from here, so the delete goes through, although the
    // same folder was out of reach from user.
    data.DeleteFile("outside\\plain.txt");
    EXPECT_FALSE(IsFile("outside/plain.txt"));
    // The roots are shared by the whole process and TearDown doesn't touch them, so the test takes
    // its own away.
    DataPathGuard::ClearRoots();
}

TEST_F(DirFixture, MakeCurrentChangesTheProcessFolderAndTheWorkingDirectory)
{
    Mkdir("Here");
    // The folder is called Here on disk; the lower-case path must still lead to it.
    DirectoryWin32 here(Eng("here") + "\\", false);
    EXPECT_TRUE(here.MakeCurrent());
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), &here);
    EXPECT_EQ(Lower(String(os::GetCurrentDirectory().c_str())), Lower(Eng("here")));

    // An object can be made for a folder that doesn't exist. The failure comes with MakeCurrent,
    // which then leaves the working directory as it was.
    DirectoryWin32 gone(Eng("gone") + "\\", false);
    EXPECT_FALSE(gone.MakeCurrent());
    EXPECT_EQ(fs->GetWorkingDirectory().Get(), &here);
}

TEST_F(DirFixture, RemovableFoldersRetryFailedSearchesForABoundedTime)
{
    Put("a.txt", "a");
    DirectoryWin32 folder(Eng(), false);
    folder.SetFlags(0x2);
    os::SetLastError(os::kErrorNotReady);
    // A retry needs removable media and a recorded media error, so both are in place before
    // failures are injected.
    fs->RecordWindowsError(1);

    // Three calls fail and a later try succeeds, so the caller sees just the result.
    os::FailNextFileCalls(3, os::kErrorNotReady);
    EXPECT_EQ(folder.FindFirstFile("*.txt"), "a.txt");
    // A hundred failures outlast the retries, so the search has to give up and not hang on a drive
    // that never gets ready. What is left of them is cancelled next.
    os::FailNextFileCalls(100, os::kErrorNotReady);
    EXPECT_EQ(folder.FindFirstFile("*.txt"), "") << "the retries end";
    os::FailNextFileCalls(0, 0);

    // Other media are not retried.
    DirectoryWin32 fixed(Eng(), false);
    fixed.SetFlags(0x4);
    // The recorded error still stands, so the media flag makes the difference: a single failure
    // ends this search, and the next one finds the file because that failure is used up.
    os::FailNextFileCalls(1, os::kErrorNotReady);
    EXPECT_EQ(fixed.FindFirstFile("*.txt"), "");
    EXPECT_EQ(fixed.FindFirstFile("*.txt"), "a.txt");
}
