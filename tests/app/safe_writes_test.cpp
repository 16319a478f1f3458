// The engine's writers on a full disk and with links planted at their temporary names, and the
// engine's readers with FIFOs where their files should be: every writer keeps the previous file
// byte for byte and answers false, no link target is ever written, and nothing waits on a FIFO.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "app/PrefsFile.h"
#include "platform/os/OsDebugOutput.h"
#include "platform/registry/Registry.h"
#include "propset/PropertySet.h"
#include "resources/cache/ObjCacheMgr.h"
#include "resources/files/FileSysBase.h"
#include "script/ScriptManager.h"
#include "support/EngineStart.h"
#include "support/FileLimits.h"
#include "support/SaveGameFixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

using test::FileSizeLimit;
using test::HangGuard;

const char kRegistryKey[] = "Software\\Quorvane Games\\SafeWrites";

class EngineWriters : public test::SaveGameTest {
protected:
    void SetUp() override
    {
        ScriptManager::Initialize();
        // Each writer's file exists before the test: the save, the preferences, a resource set
        // in the user folder and the registry store.
        Runtime("state.prop")->SetKeyValue<int>("Count", 1);
        ASSERT_TRUE(SaveGame::Save("previous", false));
        PropertySet kept;
        kept.SetKeyValue<int>("Value", 1);
        const String userFolder = FileSysBase::Get()->GetDirectoryPath(FileSysBase::kUserDirectory);
        ASSERT_TRUE(WritePropertySetFile(kept, userFolder + "kept.prop"));
        mKept = Handle<PropertySet>(String("kept.prop"));
        ASSERT_TRUE(PropertySet::FromHandle(mKept));
        ASSERT_TRUE(SetRegistryValue(1));
        ASSERT_FALSE(ReadUserFile("user.registry").empty());
    }
    void TearDown() override
    {
        mKept = Handle<PropertySet>();
        ScriptManager::Shutdown();
    }

    static bool SetRegistryValue(uint32_t value)
    {
        reg::Key key = nullptr;
        if (reg::CreateKey(reg::kCurrentUser, kRegistryKey, reg::kAccessWrite, &key) != reg::kSuccess)
            return false;
        const bool set = reg::SetValue(key, "Value", reg::kTypeDword, &value, 4) == reg::kSuccess;
        const bool flushed = reg::FlushKey(key) == reg::kSuccess;
        reg::CloseKey(key);
        return set && flushed;
    }

    struct Writer {
        const char* what;
        const char* file;
        std::function<bool(EngineWriters&)> write;
    };
    // Every writer changes something first, so that its new file differs from the old one.
    static std::vector<Writer> Writers()
    {
        return {
            {"preferences", "prefs.prop",
             [](EngineWriters&) {
                 static int count = 0;
                 PropertySet::FromHandle(GameEngine::GetGamePrefs())->SetKeyValue<int>("SafeWritesCount", ++count);
                 return GameEngine::SavePrefs(false);
             }},
            {"save game", "previous.save",
             [](EngineWriters& t) {
                 t.Runtime("state.prop")->SetKeyValue<int>("Count", 2);
                 return SaveGame::Save("previous", false);
             }},
            {"resource", "kept.prop",
             [](EngineWriters& t) {
                 PropertySet::FromHandle(t.mKept)->SetKeyValue<int>("Value", 2);
                 return t.mKept.QuickSave();
             }},
            {"resource through its script function", "kept.prop",
             [](EngineWriters& t) {
                 PropertySet::FromHandle(t.mKept)->SetKeyValue<int>("Value", 3);
                 const DCArray<String> results = ScriptManager::ExecuteCommand("Save(\"kept.prop\")");
                 return results.GetSize() == 1 && results[0] == "true";
             }},
            {"registry store", "user.registry", [](EngineWriters&) { return SetRegistryValue(2); }},
        };
    }

    Handle<PropertySet> mKept;
};

TEST_F(EngineWriters, AFullDiskKeepsEveryPreviousFileByteForByte)
{
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.what);
        const Bytes previous = ReadUserFile(w.file);
        ASSERT_FALSE(previous.empty());
        bool written = true;
        {
            FileSizeLimit full(16);
            written = w.write(*this);
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(ReadUserFile(w.file), previous);
        for (const std::string& file : UserFiles())
            EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
    }
    // With room again, the writes go through.
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.what);
        const Bytes previous = ReadUserFile(w.file);
        EXPECT_TRUE(w.write(*this));
        EXPECT_NE(ReadUserFile(w.file), previous);
    }
}

TEST_F(EngineWriters, ALinkAtEveryTemporaryNameLeavesItsTargetUntouched)
{
    WriteUserFile("victim.txt", {'k', 'e', 'e', 'p'});
    for (const Writer& w : Writers()) {
        SCOPED_TRACE(w.what);
        const std::string temporary = std::string(w.file) + ".tmp";
        ASSERT_EQ(symlink(UserFile("victim.txt").c_str(), UserFile(temporary).c_str()), 0);
        EXPECT_TRUE(w.write(*this));
        EXPECT_EQ(ReadUserFile("victim.txt"), (Bytes{'k', 'e', 'e', 'p'}));
        struct stat st;
        EXPECT_NE(lstat(UserFile(temporary).c_str(), &st), 0) << "the link is gone";
        ASSERT_EQ(lstat(UserFile(w.file).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
    }
}

// Writing a file again with the bytes it already holds changes nothing on disk (no rename, so
// the file keeps its inode); new bytes still replace it.
TEST_F(EngineWriters, AnUnchangedFileStaysInPlaceAndAChangedOneIsReplaced)
{
    const std::string path = UserFile("prefs.prop");
    ASSERT_TRUE(GameEngine::SavePrefs(false));
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const Bytes bytes = ReadUserFile("prefs.prop");

    EXPECT_TRUE(GameEngine::SavePrefs(false));
    struct stat again {};
    ASSERT_EQ(::stat(path.c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, before.st_ino);
    EXPECT_EQ(ReadUserFile("prefs.prop"), bytes);

    PropertySet::FromHandle(GameEngine::GetGamePrefs())->SetKeyValue<int>("UnchangedWritesCount", 7);
    EXPECT_TRUE(GameEngine::SavePrefs(false));
    struct stat changed {};
    ASSERT_EQ(::stat(path.c_str(), &changed), 0);
    EXPECT_NE(changed.st_ino, before.st_ino);
    EXPECT_NE(ReadUserFile("prefs.prop"), bytes);
}

TEST_F(EngineWriters, ASaveOrScriptThatIsAFifoIsSkippedWithALine)
{
    HangGuard guard;
    ASSERT_EQ(mkfifo(UserFile("fifo.save").c_str(), 0644), 0);
    EXPECT_FALSE(Load("fifo"));
    EXPECT_TRUE(Logged("fifo.save"));

    const std::string script = mFolder.mPath + "/Pack/default/fifo.lenc";
    ASSERT_EQ(mkfifo(script.c_str(), 0644), 0);
    ScriptManager::ExecuteCommand("dofile(\"fifo.lua\")");
    EXPECT_TRUE(Logged("Failed to open"));
    // The engine goes on.
    EXPECT_TRUE(SaveGame::Save("after", false));
}

// Start-up with FIFOs at the preference file, the registry store and an archive of the game.
class FifoStart : public test::EngineStartTest {};

TEST_F(FifoStart, FifosDoNotBlockStartUpAndAreSkippedWithALine)
{
    HangGuard guard;
    MakeFolder(UserFolder());
    MakeFolder("Game/Pack/default");
    for (const std::string& file : {UserFolder() + "/prefs.prop", UserFolder() + "/user.registry",
                                    std::string("Game/Pack/default/fifo.qvarch")})
        ASSERT_EQ(mkfifo(HostPath(file).c_str(), 0644), 0) << file;

    Start();
    EXPECT_TRUE(GameEngine::Get());
    EXPECT_GT(CountLogged("Failed to open \""), 0);
    EXPECT_GT(CountLogged("prefs.prop"), 0);
    EXPECT_GT(CountLogged("Failed to open archive"), 0);
    reg::Key key = nullptr;
    EXPECT_NE(reg::OpenKey(reg::kCurrentUser, kRegistryKey, reg::kAccessRead, &key), reg::kSuccess);
    EXPECT_GT(CountLogged("user.registry\" is not a readable file"), 0);

    // Saving the preferences puts a real file where the FIFO was.
    EXPECT_TRUE(GameEngine::SavePrefs(false));
    EXPECT_TRUE(FileExists(UserFolder() + "/prefs.prop"));
}

} // namespace
