// The resource script functions, called from script text on a temporary game-data folder with a
// user folder: creating resources in files and in the cache, loading and preloading, the
// resource's own object, existence and names, saving, reverting, unloading and deleting, the
// manifest of cached resources, and what misuse answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/ScriptFixture.h"
#include "support/SceneFixture.h"

using Strings = std::vector<std::string>;

namespace {

class ScriptResourceTest : public test::ScriptObjectTest {
protected:
    ScriptResourceTest()
    {
        Meta::InitializeAllTypes();
        mpUser = mFs.AddFolder("user");
        mFs.mpFileSys->SetDirectory(FileSysBase::kUserDirectory, mpUser);
        mGameData = mFs.mpGameData->GetPath().c_str();
        mUser = mpUser->GetPath().c_str();
    }

    // Runs the lines as the script "res.lua".
    void Run(const std::string& lines)
    {
        WriteScript("res.lua", lines);
        ASSERT_TRUE(ScriptManager::DoLoad("res.lua"));
    }

    HandleObjectInfo* Entry(const char* name)
    {
        HandleObjectInfo* entry = mpCache->FindCachedObject(name);
        return entry == HandleObjectInfo::GetEmptyNameEntry() ? nullptr : entry;
    }

    // The lines on the default channel that begin with the test script's name.
    std::vector<std::string> ScriptLines() const
    {
        std::vector<std::string> out;
        for (const std::string& line : Lines(nullptr))
            if (line.rfind("res.lua:", 0) == 0)
                out.push_back(line);
        return out;
    }

    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    DirectoryWin32* mpUser = nullptr;
    std::string mGameData;
    std::string mUser;
};

TEST_F(ScriptResourceTest, CreateWritesANewResourceOnce)
{
    Run("first = Create('fresh.prop')\n"
        "second = Create('fresh.prop')\n");
    EXPECT_EQ(Command("first, second"), (Strings{"true", "false"}));
    EXPECT_TRUE(mFs.FileExists("fresh.prop"));
    EXPECT_EQ(Lines("FileSystem"), (Strings{"Created: \"" + mGameData + "fresh.prop\""}));
    EXPECT_EQ(Lines("ScriptError"), (Strings{"File \"" + mGameData + "fresh.prop\" already exists!"}));

    // The file is a resource of its type: it loads.
    EXPECT_EQ(Command("ResourceGetName(Load('fresh.prop'))"), (Strings{"fresh.prop"}));
}

TEST_F(ScriptResourceTest, CreateCases)
{
    struct Case {
        const char* call;
        const char* result;
        const char* fileMade;  // below the temporary folder; null: none
    };
    const Case cases[] = {
        // Only in the cache: no file, and the cache knows it.
        {"Create('memory.prop', false, true)", "true", nullptr},
        // In the user folder; with two arguments only the first flag counts.
        {"Create('mine.prop', true)", "true", "user/mine.prop"},
        {"Create('also.prop', true, false)", "true", "user/also.prop"},
        // An extension that no type claims, and the empty name.
        {"Create('notes.qqq')", "false", nullptr},
        {"Create('')", "false", nullptr},
        // Forward slashes become backslashes; a folder named by its full path is used.
        {"Create(string.gsub(FileGetUserDirectory(), '\\\\', '/') .. 'deep.prop')", "true", "user/deep.prop"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Command(c.call).at(0), c.result) << c.call;
        if (c.fileMade) {
            EXPECT_TRUE(mFs.FileExists(c.fileMade)) << c.call;
        }
    }
    EXPECT_TRUE(Entry("memory.prop"));
    EXPECT_FALSE(mFs.FileExists("memory.prop"));
    EXPECT_EQ(Command("ResourceExists('memory.prop'), ResourceExists('mine.prop')"), (Strings{"true", "false"}));
    // A name already in the cache keeps its entry: the new object is not made.
    EXPECT_EQ(Command("Create('memory.prop', false, true)").at(0), "false");
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptResourceTest, PathsOutsideTheGameAreRefused)
{
    const std::string outside = mFs.mFolder.mPath + "_outside";
    struct Row {
        std::string call;
        const char* result;
    };
    const std::vector<Row> rows = {
        {"Create('..\\\\escape.prop')", "false"},
        {"Create('user/../../escape.prop')", "false"},
        {"Create('" + outside + "/escape.prop')", "false"},
        {"Create(FileGetHomeDirectory() .. 'sub/escape.prop')", "false"},
    };
    for (const Row& row : rows) {
        ClearLines();
        EXPECT_EQ(Command(row.call).at(0), row.result) << row.call;
        const Strings refused = Lines("FileSystem");
        ASSERT_EQ(refused.size(), 1u) << row.call;
        EXPECT_EQ(refused[0].find("DataPathGuard::Check: Refused \""), 0u) << row.call;
    }
    EXPECT_FALSE(mFs.FileExists("../escape.prop"));
}

TEST_F(ScriptResourceTest, LoadingNamesAndObjects)
{
    Command("Create('room.prop')");
    ClearLines();

    // A name that no directory holds: nil and the script's position, again on every call,
    // while the cache tries (and logs) only once.
    Run("a = Load('nowhere.prop')\n"
        "b = Load('nowhere.prop')\n"
        "c = PreLoad('elsewhere.prop')\n");
    EXPECT_EQ(Command("a, b, c"), (Strings{"nil", "nil", "nil"}));
    EXPECT_EQ(ScriptLines(), (Strings{"res.lua:1: Failed to load \"nowhere.prop\"",
                                      "res.lua:2: Failed to load \"nowhere.prop\"",
                                      "res.lua:3: Failed to preload \"elsewhere.prop\""}));
    EXPECT_EQ(Lines("Cache"), (Strings{"Failed to load: nowhere.prop", "Failed to load: elsewhere.prop"}));

    // A loaded resource's object; its own object comes back as it is, without loading.
    Run("room = Load('room.prop')\n"
        "again = PreLoad('ROOM.prop')\n");
    EXPECT_EQ(Command("rawequal(room, again), ResourceGetName(room)"), (Strings{"true", "room.prop"}));
    HandleObjectInfo* entry = Entry("room.prop");
    ASSERT_TRUE(entry);
    Command("Unload(room)");
    EXPECT_EQ(entry->mpObject, nullptr);
    EXPECT_EQ(Command("rawequal(Load(room), room)"), (Strings{"true"}));
    EXPECT_EQ(entry->mpObject, nullptr);

    // Anything else: nil; a table without an object gives back what it was given.
    EXPECT_EQ(Command("Load(true), Load(nil), type(Load({}))"), (Strings{"nil", "nil", "table"}));
}

TEST_F(ScriptResourceTest, ExistenceAndNames)
{
    test::ScopedAgent hero("Hero");
    ScriptManager::RetrieveAgentScriptObject(hero.Get())->PushTable(ScriptManager::GetState());
    SetGlobal("hero");
    Command("Create('known.prop', false, true)");
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"ResourceExists('known.prop')", "true"},
        {"ResourceExists('KNOWN.PROP')", "true"},
        {"ResourceExists('never.prop')", "false"},
        {"ResourceExists(Load('known.prop'))", "true"},
        {"ResourceExists(hero)", "true"},
        {"ResourceExists(5)", "false"},
        {"ResourceExists(nil)", "false"},
        {"ResourceGetName(Load('known.prop'))", "known.prop"},
        {"ResourceGetName(hero)", ""},
        {"ResourceGetName('known.prop')", ""},
        {"ResourceGetName()", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;
    // Asking makes no entry.
    EXPECT_FALSE(Entry("never.prop"));
    // The script object reader reports the argument that is no table.
    EXPECT_EQ(Lines("ScriptError").size(), 1u);
}

TEST_F(ScriptResourceTest, SaveRevertUnloadAndPurgeability)
{
    Command("Create('keep.prop')");
    Run("keep = Load('keep.prop')\n"
        "PropertyCreate(keep, 'Count', 'int', 7)\n"
        "saved = Save(keep)\n"
        "PropertySet(keep, 'Count', 9)\n"
        "reverted = Revert(keep)\n");
    EXPECT_EQ(Command("saved, reverted, PropertyGet(keep, 'Count')"), (Strings{"true", "true", "7"}));

    HandleObjectInfo* entry = Entry("keep.prop");
    ASSERT_TRUE(entry);
    Command("ResourceSetNonPurgable(keep, true)");
    EXPECT_TRUE(entry->mFlags & HandleObjectInfo::eNonPurgeable);
    // A non-purgeable resource is not unloaded.
    Command("Unload(keep)");
    EXPECT_NE(entry->mpObject, nullptr);
    Command("ResourceSetNonPurgable('keep.prop', false)");
    EXPECT_FALSE(entry->mFlags & HandleObjectInfo::eNonPurgeable);
    Command("Unload('keep.prop')");
    EXPECT_EQ(entry->mpObject, nullptr);
    Command("UnloadAll()");

    // The loading callback's command; nil clears it.
    Command("ResourceSetLoadingCall('ShowLoading()')");
    EXPECT_EQ(std::string(ObjCacheMgr::GetLoadingCallback().c_str()), "ShowLoading()");
}

TEST_F(ScriptResourceTest, DeleteDetachesAndRemovesTheFile)
{
    Command("Create('gone.prop')");
    Run("gone = Load('gone.prop')\n"
        "deleted = ResourceDelete(gone, 'ignored')\n");
    EXPECT_EQ(Command("deleted, ResourceGetName(gone), ResourceExists('gone.prop')"),
              (Strings{"true", "", "false"}));
    EXPECT_FALSE(mFs.FileExists("gone.prop"));
    // The table the script kept stands for nothing now.
    EXPECT_EQ(Command("Load(gone) == gone, Save(gone), ResourceDelete(gone)"), (Strings{"true", "false", "false"}));
}

TEST_F(ScriptResourceTest, ManifestSaveUnloadAllAndLoadAgain)
{
    for (const char* name : {"one.prop", "two.prop"})
        Command(std::string("Create('") + name + "')");
    Run("Load('one.prop')\n"
        "Load('two.prop')\n"
        "Load('missing.prop')\n"
        "ResourceSaveManifest('list.manifest')\n"
        "UnloadAll()\n");
    EXPECT_TRUE(mFs.FileExists("list.manifest"));
    for (const char* name : {"one.prop", "two.prop"})
        EXPECT_TRUE(!Entry(name) || !Entry(name)->mpObject) << name;

    ClearLines();
    Command("ResourceLoadManifest('list.manifest')");
    for (const char* name : {"one.prop", "two.prop"}) {
        ASSERT_TRUE(Entry(name)) << name;
        EXPECT_NE(Entry(name)->mpObject, nullptr) << name;
    }
    // A name that does not load is passed over; only the cache reports it.
    for (const std::string& line : Lines(nullptr))
        EXPECT_EQ(line.find("ResourceLoadManifest"), std::string::npos) << line;

    // A damaged manifest loads nothing and says so; a missing one does nothing.
    // A meta stream (magic, no types) whose set claims more names than the file holds.
    mFs.WriteFile("bad.manifest", {'N', 'I', 'B', 'M', 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0, 0, 0, 'a'});
    ClearLines();
    Command("ResourceLoadManifest('bad.manifest')");
    Command("ResourceLoadManifest('none.manifest')");
    const Strings lines = Lines(nullptr);
    const std::string damaged = "ResourceLoadManifest: \"bad.manifest\" is not a readable manifest.";
    EXPECT_NE(std::find(lines.begin(), lines.end(), damaged), lines.end());
    EXPECT_FALSE(Entry("a"));
}

TEST_F(ScriptResourceTest, SavePrefsAndFunctionsWithoutEffect)
{
    // Without the engine's preferences there is nothing to save.
    EXPECT_EQ(Command("SavePrefs()"), (Strings{"false"}));
    static bool sForced = false;
    GetCacheServices().mpSavePrefs = [](bool force) {
        sForced = force;
        return true;
    };
    EXPECT_EQ(Command("SavePrefs()"), (Strings{"true"}));
    EXPECT_TRUE(sForced);
    GetCacheServices().mpSavePrefs = nullptr;

    EXPECT_EQ(Command("ResourcePurgeUnreferencedObjects(1, 2)"), (Strings{"1", "2"}));
    EXPECT_EQ(Command("select('#', ResourcePurge('a.prop', true)), select('#', ResourcePurgeToCeiling(5))"),
              (Strings{"0", "0"}));
}

TEST_F(ScriptResourceTest, MisuseAnswersNothing)
{
    struct Case {
        const char* expression;
        const char* expected;
    };
    const Case cases[] = {
        {"Save()", "false"},
        {"Save('never.qqq')", "false"},
        {"Revert(nil)", "false"},
        {"Revert({})", "false"},
        {"ResourceDelete(7)", "false"},
        {"ResourceDelete('unknown.qqq')", "false"},
        {"select('#', Unload(true))", "0"},
        {"select('#', ResourceSetNonPurgable(nil, true))", "0"},
        {"select('#', ResourceSaveManifest())", "0"},
        {"select('#', ResourceLoadManifest(false))", "0"},
        {"Create(nil)", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Command(c.expression).at(0), c.expected) << c.expression;
}

} // namespace
