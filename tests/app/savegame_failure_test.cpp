// Save games that fail: saves that cannot be written keep the previous save and report false,
// a save killed halfway leaves the previous one readable, and damaged or hostile save files are
// refused with a log line while the running game goes on.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "propset/RuntimeProperties.h"
#include "app/SaveGameFile.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/stream/MetaStream.h"
#include "platform/os/OsPath.h"
#include "support/DeviceJournal.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/FileNameListing.h"
#include "resources/files/FileSysBase.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "support/ArchiveFixture.h"
#include "support/MetaStreamHarness.h"
#include "support/SaveGameFixture.h"
#include "support/ScriptFixture.h"

namespace {

using test::IntKey;
using Bytes = std::vector<uint8_t>;

class SaveGameFailure : public test::SaveGameTest {
protected:
    void SetUp() override
    {
        mState = Runtime("state.prop");
        mState->SetKeyValue<int>("Count", 1);
        ASSERT_TRUE(SaveGame::Save("previous", false));
        mPrevious = ReadUserFile("previous.save");
        mPrefs = ReadUserFile("prefs.prop");
        ASSERT_FALSE(mPrefs.empty());
        // A preference the next successful save writes out.
        bool windowed = false;
        Prefs()->GetKeyValue<bool>("Windowed", windowed, true);
        Prefs()->SetKeyValue<bool>("Windowed", !windowed);
        mState->SetKeyValue<int>("Count", 2);
        mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
    }

    static PropertySet* Prefs() { return PropertySet::FromHandle(GameEngine::GetPrefs()); }

    // A save that failed: false answered, no "Created" line, no preferences written, no
    // temporary file left, and the previous save as it was.
    void ExpectFailedSave(bool saved)
    {
        EXPECT_FALSE(saved);
        EXPECT_FALSE(Logged("Created \""));
        EXPECT_EQ(ReadUserFile("prefs.prop"), mPrefs);
        for (const std::string& file : UserFiles())
            EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
        EXPECT_EQ(ReadUserFile("previous.save"), mPrevious);
    }

    PropertySet* mState = nullptr;
    Bytes mPrevious;
    Bytes mPrefs;
};

TEST_F(SaveGameFailure, ASuccessfulSaveWritesThePreferences)
{
    ASSERT_TRUE(SaveGame::Save("next", false));
    EXPECT_NE(ReadUserFile("prefs.prop"), mPrefs);
}

TEST_F(SaveGameFailure, AnUnwritableSaveKeepsTheOldOne)
{
    // The save of that name is read-only.
    ASSERT_EQ(chmod(UserFile("previous.save").c_str(), 0444), 0);
    ExpectFailedSave(SaveGame::Save("previous", false));
    EXPECT_TRUE(Logged("SaveGame::Save: Unable to replace"));
    chmod(UserFile("previous.save").c_str(), 0644);
}

TEST_F(SaveGameFailure, AWriteThatFailsHalfwayIsNoSave)
{
    // The disk fills: writes beyond 200 bytes fail. The stream still closes, but the file does
    // not read back.
    struct sigaction ignore = {}, old = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit = {}, saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    limit.rlim_cur = 200;
    limit.rlim_max = saved.rlim_max;
    setrlimit(RLIMIT_FSIZE, &limit);
    const bool saveResult = SaveGame::Save("previous", false);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    ExpectFailedSave(saveResult);
    EXPECT_TRUE(Logged("SaveGame::Save: Unable to write"));
}

TEST_F(SaveGameFailure, AnImageThatCannotBeWrittenIsNoSave)
{
    test::ShowOnScreen(4, 3, std::vector<uint8_t>(4 * 3 * 4, 0x80));
    SaveGame::CacheSaveImage();
    // A folder where the temporary image would go.
    ASSERT_EQ(mkdir(UserFile("previous.d3dtx.tmp").c_str(), 0755), 0);
    const bool saved = SaveGame::Save("previous", true);
    rmdir(UserFile("previous.d3dtx.tmp").c_str());
    ExpectFailedSave(saved);
    EXPECT_TRUE(Logged("SaveGame::Save: Unable to add the save image"));
}

TEST_F(SaveGameFailure, ASaveKilledHalfwayLeavesThePreviousOneReadable)
{
    // Enough keys to make the new save many blocks long.
    for (int i = 0; i < 2000; ++i)
        mState->SetKeyValue<int>(Symbol(("Key" + std::to_string(i)).c_str()), i);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The writer is stopped by the system when it passes half of the new file.
        rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        rlimit limit = {};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 20000;
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_DFL);
        SaveGame::Save("previous", false);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not stopped";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    EXPECT_EQ(ReadUserFile("previous.save"), mPrevious);
    ASSERT_TRUE(Load("previous"));
    EXPECT_EQ(IntKey(mState, "Count"), 1);
    EXPECT_EQ(IntKey(mState, "Key5"), -1);
    // The next save replaces what the killed one left behind.
    ASSERT_TRUE(SaveGame::Save("previous", false));
    EXPECT_FALSE(UserFileExists("previous.save.tmp"));
}

// ---- Loads that are refused ----

class SaveGameRefusedLoad : public SaveGameFailure {
protected:
    // The running game: an open scene, a running script state, a runtime value, a loaded save.
    void StartGame()
    {
        Scene::RequestOpen(&mScene);
        Scene::ProcessPendingScenes();
        ScriptManager::Initialize();
        SaveGame::AgentInfo info;
        info.mAgentName = "Kept";
        SaveGame::GetLoadedSave() = SaveGame();
        SaveGame::GetLoadedSave().mAgentInfo.Add(info);
        mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
    }

    // With a reason, the load's line must give it.
    void ExpectRefused(const char* what, const char* name, const char* reason = nullptr)
    {
        SCOPED_TRACE(what);
        EXPECT_FALSE(Load(name));
        EXPECT_TRUE(Logged("SaveGame::ProcessPendingLoad: \"")) << what;
        EXPECT_TRUE(Logged("The game goes on.")) << what;
        if (reason) {
            EXPECT_TRUE(Logged(reason)) << what;
        }
        EXPECT_EQ(Scene::GetSceneList().GetCount(), 1);
        EXPECT_NE(ScriptManager::GetState(), nullptr);
        EXPECT_EQ(IntKey(mState, "Count"), 2);
        ASSERT_EQ(SaveGame::GetLoadedSave().mAgentInfo.GetSize(), 1);
        EXPECT_EQ(SaveGame::GetLoadedSave().mAgentInfo[0].mAgentName, "Kept");
        EXPECT_EQ(SaveGame::GetPendingLoadName(), "");
        mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
    }

    // A hostile save made with the engine's own writer.
    void WriteHostile(const char* file, const char* script, std::vector<const char*> runtimeNames,
                      std::vector<const char*> additionalNames)
    {
        SaveGame record;
        record.mLuaDoFile = script;
        std::vector<PropertySet*> sets;
        for (const char* name : runtimeNames)
            record.mRuntimePropNames.insert(String(name));
        for (const char* name : additionalNames)
            record.mAdditionalPropNames.insert(String(name));
        for (size_t i = 0; i < runtimeNames.size() + additionalNames.size(); ++i) {
            mSets.push_back(std::make_unique<PropertySet>());
            mSets.back()->SetKeyValue<String>("LUA System File", String("evil.lua"));
            mSets.back()->SetKeyValue<int>("Count", 666);
            sets.push_back(mSets.back().get());
        }
        WriteSaveFile(file, record, sets);
    }

    Scene mScene;
    std::vector<std::unique_ptr<PropertySet>> mSets;
};

TEST_F(SaveGameRefusedLoad, DamagedSavesKeepTheRunningGame)
{
    StartGame();
    ExpectRefused("missing file", "nothing");
    WriteUserFile("garbage.save", Bytes(300, 0x5A));
    ExpectRefused("not a meta stream", "garbage");
    WriteUserFile("empty.save", Bytes());
    ExpectRefused("empty file", "empty");
    WriteUserFile("cut.save", Bytes(mPrevious.begin(), mPrevious.begin() + mPrevious.size() / 2));
    ExpectRefused("cut in half", "cut");
}

TEST_F(SaveGameRefusedLoad, HostileSavesAreRefused)
{
    WriteScript("present.lua", "");
    PropertySet* prefs = Prefs();
    const String prefsName = GameEngine::GetPrefs().GetObjectName();
    Handle<Scene> scene(String("intro.scene"));  // a cache entry of another type
    StartGame();

    WriteHostile("prefs.save", "present.lua", {prefsName.c_str()}, {});
    ExpectRefused("names the preferences", "prefs");
    WriteHostile("import.save", "present.lua", {}, {prefsName.c_str()});
    ExpectRefused("imports into the preferences", "import");
    EXPECT_FALSE(prefs->ExistKey("LUA System File", false));
    WriteHostile("scene.save", "present.lua", {"intro.scene"}, {});
    ExpectRefused("names a scene", "scene");
    WriteHostile("path.save", "present.lua", {"..\\state.prop"}, {});
    ExpectRefused("names a set by path", "path");

    for (const char* script : {"..\\evil.lua", "c:\\evil.lua", "/tmp/evil.lua", "evil.txt", "missing.lua", ".lua"}) {
        WriteHostile("script.save", script, {"state.prop"}, {});
        ExpectRefused(script, "script");
    }

    // The same save naming a script the game has restores, with the runtime set of a rule.
    WriteHostile("fine.save", "present.lua", {"state.prop", "doors:  Open Door"}, {});
    EXPECT_TRUE(Load("fine"));
    EXPECT_EQ(IntKey(mState, "Count"), 666);
    EXPECT_EQ(ScriptManager::GetPendingScriptName(), "present.lua");
}

size_t FindText(const Bytes& bytes, const std::string& text);

TEST_F(SaveGameRefusedLoad, ASaveTouchesOnlyRuntimeSetsAndGameScripts)
{
    // Save packs land in the user folder: a script or set file there is not the game's.
    WriteScript("present.lua", "");
    WriteUserFile("packed.lenc", test::EncipherScript("evil = 1"));
    WriteUserFile("notes.prop", {1, 2, 3});
    WriteGameFile("level.prop", {1, 2, 3});  // game data the cache has not loaded
    StartGame();
    // Whether the cache holds an object of that name.
    auto loaded = [](const char* name) {
        HandleObjectInfo* entry = ObjCacheMgr::Get()->FindCachedObject(String(name)).Get();
        return entry && entry->mpObject;
    };
    ASSERT_FALSE(loaded("level.prop"));

    const struct {
        const char* what;
        const char* script;
        const char* set;
        const char* reason;
    } cases[] = {
        {"a script only in the user folder", "packed.lua", "state.prop", "its script \"packed.lua\" is not in the game's folders"},
        {"game data not yet loaded", "present.lua", "level.prop", "it names \"level.prop\""},
        {"a file in the user folder", "present.lua", "notes.prop", "it names \"notes.prop\""},
        {"a preference set that is not loaded", "present.lua", "prefs_extra.prop", "it names \"prefs_extra.prop\""},
        {"the tool preferences", "present.lua", "tool_prefs.prop", "it names \"tool_prefs.prop\""},
        {"the game preferences in other letters", "present.lua", "Game_Prefs.PROP", "it names \"Game_Prefs.PROP\""},
    };
    for (const auto& c : cases) {
        WriteHostile("untrusted.save", c.script, {c.set}, {});
        ExpectRefused(c.what, "untrusted", c.reason);
    }
    EXPECT_FALSE(loaded("level.prop"));
    EXPECT_FALSE(loaded("prefs_extra.prop"));

    // A save that lists a million sets stops at the count, before a name is read: the file holds
    // bytes enough for the names, not for the sets.
    SaveGame record;
    record.mLuaDoFile = "present.lua";
    record.mRuntimePropNames.insert(String("counted.prop"));
    Bytes million = test::WriteStream(
        [&](MetaStream& s) {
            test::RunOp(record, eMetaOpSerialize, &s);
            const Bytes names(8u << 20, 0);
            s.WriteData(names.data(), (uint32_t)names.size());
        },
        false);
    const size_t name = FindText(million, "counted.prop");
    ASSERT_NE(name, std::string::npos);
    ASSERT_EQ(test::ReadWordAt(million, name - 4), 1u);
    for (int i = 0; i < 4; ++i)
        million[name - 4 + i] = (uint8_t)(1000000u >> (8 * i));
    WriteUserFile("million.save", million);
    ExpectRefused("a million names", "million", "element count 1000000");

    // Names of sets that the rest of the file cannot hold.
    for (int i = 0; i < 1000; ++i)
        record.mRuntimePropNames.insert(String(("set" + std::to_string(i) + ".prop").c_str()));
    WriteSaveFile("listed.save", record, {});
    ExpectRefused("more sets than bytes", "listed", "it lists 1001 property sets, more than it can hold");

    // The same kind of save with a runtime set and a game script still restores.
    WriteHostile("fine.save", "present.lua", {"state.prop"}, {});
    EXPECT_TRUE(Load("fine"));
    EXPECT_EQ(IntKey(mState, "Count"), 666);
}

// A load lists each search folder once for its set names. Whatever the file system finds must
// still be found: another letter case, a hidden file, a link that leads nowhere, a folder, a file
// in a subfolder or in an archive mounted below the game data, and a file written just before.
TEST_F(SaveGameRefusedLoad, SetNamesAreCheckedAgainstWhatTheFileSystemFinds)
{
    WriteScript("present.lua", "");
    WriteUserFile("Mixed.PROP", {1});
    WriteUserFile(".hidden.prop", {1});
    ASSERT_EQ(symlink("nowhere.prop", UserFile("gone.prop").c_str()), 0);
    const std::string game = mFolder.mPath + "/Pack/default/";
    ASSERT_EQ(mkdir((game + "art").c_str(), 0755), 0);
    WriteGameFile("art/deep.prop", {1});
    test::ArchiveSpec spec;
    spec.files = {{"member.prop", {1, 2, 3}}};
    WriteGameFile("extra.qvarch", test::BuildArchiveBytes(spec));
    FileSysBase* fs = FileSysBase::Get();
    Ptr<FileSys_Directory> gameData = fs->GetDirectory(FileSysBase::kGameDataDirectory);
    ASSERT_TRUE(gameData);
    gameData->Refresh();
    gameData->MountArchives();
    StartGame();

    const char* found[] = {"mixed.prop", "MIXED.Prop", ".hidden.prop", "gone.prop", "art", "deep.prop", "member.prop"};
    // The listing answers as the file system does, also for names it takes no part in (masks,
    // the folder's own entries).
    FileNameListing files(fs);
    for (const char* name : found) {
        EXPECT_TRUE(fs->Exists(name)) << name;
        EXPECT_TRUE(files.Exists(name)) << name;
    }
    for (const char* name : {"absent.prop", "state.prop", "*.prop", "?ixed.prop", "*.none", ".", "mixed.prop.tmp"})
        EXPECT_EQ(files.Exists(name), fs->Exists(name)) << name;

    for (const char* name : found) {
        WriteHostile("untrusted.save", "present.lua", {"state.prop", name}, {});
        ExpectRefused(name, "untrusted", (std::string("it names \"") + name + "\"").c_str());
    }
    // The listing of one load does not answer for the next: a file written in between is found.
    WriteHostile("untrusted.save", "present.lua", {"state.prop", "late.prop"}, {});
    WriteUserFile("late.prop", {1});
    ExpectRefused("a file written just before the load", "untrusted", "it names \"late.prop\"");
    std::remove(UserFile("late.prop").c_str());
    EXPECT_TRUE(Load("untrusted"));
    EXPECT_EQ(IntKey(mState, "Count"), 666);
}

// The engine keeps folder paths in lower case and the file layer matches each component without
// regard to case: a folder spelled exactly as that lower-case path, beside the user folder as
// spelled on disk, is where the file system looks names up. A load's listing must find them
// there too, and refuse a stored set of such a name.
TEST_F(SaveGameRefusedLoad, SetNamesInAFolderBesideTheUserFolderInAnotherCaseAreRefused)
{
    WriteScript("present.lua", "");
    FileSysBase* fs = FileSysBase::Get();
    std::string lower = os::ToOsPath(fs->GetDirectoryPath(FileSysBase::kUserDirectory).c_str());
    const std::string user = UserFile("");
    ASSERT_NE(lower, user); // the user folder is spelled with capitals ("Documents")
    struct stat there;
    ASSERT_NE(stat(lower.c_str(), &there), 0);
    // The part of the lower-case path that does not exist yet goes when the test ends.
    std::string made = lower;
    while (made.size() > 1) {
        const std::string parent = made.substr(0, made.rfind('/', made.size() - 2) + 1);
        struct stat st;
        if (stat(parent.c_str(), &st) == 0)
            break;
        made = parent;
    }
    ASSERT_EQ(std::system(("mkdir -p '" + lower + "'").c_str()), 0);
    struct Remove {
        std::string path;
        ~Remove() { std::system(("rm -rf '" + path + "'").c_str()); }
    } remove{made};
    // A lower-case spelling of the project folder itself takes the place of the real one in
    // lower-case paths: its game data is the real game data.
    const std::string project = mFolder.mPath + "/";
    std::string lowerProject = project;
    for (char& c : lowerProject)
        c = (char)std::tolower((unsigned char)c);
    if (made.size() <= lowerProject.size()) {
        ASSERT_EQ(symlink((project + "Pack").c_str(), (lowerProject + "pack").c_str()), 0);
    }
    FILE* f = std::fopen((lower + "beside.prop").c_str(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);
    StartGame();

    ASSERT_TRUE(fs->Exists("beside.prop"));
    FileNameListing files(fs);
    EXPECT_TRUE(files.Exists("beside.prop"));
    EXPECT_TRUE(files.Exists("BESIDE.prop"));
    // The load finds its save where the file system finds names, beside the user folder too.
    WriteHostile("untrusted.save", "present.lua", {"state.prop", "beside.prop"}, {});
    ASSERT_EQ(std::system(("cp '" + UserFile("untrusted.save") + "' '" + lower + "'").c_str()), 0);
    ExpectRefused("a name found beside the user folder", "untrusted", "it names \"beside.prop\"");
}

// ---- Reading damaged part A streams ----

bool ReadsAsSave(const Bytes& bytes)
{
    MetaStream stream;
    if (!test::OpenForRead(stream, bytes))
        return false;
    SaveFileContents contents;
    String reason;
    const bool read = SaveGameFile::Read(stream, contents, reason);
    EXPECT_EQ(read, reason.empty());
    stream.Close();
    return read;
}

TEST_F(SaveGameFailure, ASaveCutAnywhereDoesNotRead)
{
    ASSERT_TRUE(ReadsAsSave(mPrevious));
    for (size_t size = 0; size < mPrevious.size(); ++size)
        EXPECT_FALSE(ReadsAsSave(Bytes(mPrevious.begin(), mPrevious.begin() + size))) << size;
}

// Finds a stored text (length word and characters) in an unblocked stream; the offset of its
// length word.
size_t FindText(const Bytes& bytes, const std::string& text)
{
    for (size_t at = 4; at + text.size() <= bytes.size(); ++at)
        if (std::memcmp(&bytes[at], text.data(), text.size()) == 0)
            return at - 4;
    return std::string::npos;
}

TEST_F(SaveGameFailure, HugeCountsDoNotRead)
{
    SaveGame record;
    record.mLuaDoFile = "counted.lua";
    SaveGame::AgentInfo agent;
    agent.mAgentName = "Agent";
    record.mAgentInfo.Add(agent);
    record.mRuntimePropNames.insert(String("counted.prop"));
    PropertySet set;
    set.SetKeyValue<int>("Count", 1);
    const Bytes plain = test::WriteStream(
        [&](MetaStream& s) {
            test::RunOp(record, eMetaOpSerialize, &s);
            test::RunOp(set, eMetaOpSerialize, &s);
            const uint8_t reserved[SaveGame::kReservedBytes] = {};
            s.WriteData(reserved, SaveGame::kReservedBytes);
        },
        false);
    ASSERT_TRUE(ReadsAsSave(plain));

    // Each member sits in a block that starts with its length: the agent count follows the
    // script text and the array's block length; the count of set names precedes the first name.
    const size_t script = FindText(plain, "counted.lua");
    const size_t names = FindText(plain, "counted.prop");
    ASSERT_NE(script, std::string::npos);
    ASSERT_NE(names, std::string::npos);
    const size_t agentCount = script + 4 + 11 + 4;
    ASSERT_EQ(test::ReadWordAt(plain, agentCount), 1u);
    ASSERT_EQ(test::ReadWordAt(plain, names - 4), 1u);
    for (size_t at : {agentCount, names - 4, names}) {
        for (uint32_t count : {0x7FFFFFFFu, 0xFFFFFFFFu, 0x10000u}) {
            Bytes bytes = plain;
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = (uint8_t)(count >> (8 * i));
            // A negative count reads as no elements, and the member's block skips the rest.
            const bool read = ReadsAsSave(bytes);
            if (count != 0xFFFFFFFFu) {
                EXPECT_FALSE(read) << at << " " << count;
            }
        }
    }

    // The names promise more sets than the file holds.
    record.mRuntimePropNames.insert(String("second.prop"));
    const Bytes short_ = test::WriteStream(
        [&](MetaStream& s) {
            test::RunOp(record, eMetaOpSerialize, &s);
            test::RunOp(set, eMetaOpSerialize, &s);
            const uint8_t reserved[SaveGame::kReservedBytes] = {};
            s.WriteData(reserved, SaveGame::kReservedBytes);
        },
        false);
    EXPECT_FALSE(ReadsAsSave(short_));
}

TEST_F(SaveGameFailure, UnreadableRecordsStopAtTheFirst)
{
    // A stream that failed already, whose table does not list the agent record: each record
    // fails at once without taking a byte, so a count the bytes allow is not walked to its end.
    const Bytes file = test::WriteStream(
        [](MetaStream& s) {
            test::PutWord(s, 100000);
            const Bytes filler(200000, 0);
            s.WriteData(filler.data(), (uint32_t)filler.size());
        },
        false);
    MetaStream stream;
    ASSERT_TRUE(test::OpenForRead(stream, file));
    ASSERT_EQ(stream.FindVersion(GetMetaClassDescription<SaveGame::AgentInfo>()), nullptr);
    stream.SetFailed();
    DCArray<SaveGame::AgentInfo> records;
    EXPECT_NE(test::RunOp(records, eMetaOpSerialize, &stream), eMetaOp_Succeed);
    EXPECT_EQ(records.GetSize(), 1);
    stream.Close();
}

} // namespace
