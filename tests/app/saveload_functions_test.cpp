// The save and load script functions, called from scripts on a started engine: save names that
// stay in the user folder, numbered saves, loads and new games for the next frame, the fixed
// answers of the storage services, and the runtime sets scripts reach.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "app/RenderFrameState.h"
#include "app/SaveGame.h"
#include "app/SaveGameFile.h"
#include "support/DeviceJournal.h"
#include "propset/RuntimeProperties.h"
#include "script/ScriptManager.h"
#include "support/SaveGameFixture.h"

namespace {

using Strings = std::vector<std::string>;

class SaveLoadFunctions : public test::SaveGameTest {
protected:
    SaveLoadFunctions() { ScriptManager::Initialize(); }
    ~SaveLoadFunctions() override { ScriptManager::Shutdown(); }

    static Strings Command(const std::string& text)
    {
        const DCArray<String> answer = ScriptManager::ExecuteCommand(String(text.c_str()));
        Strings out;
        for (const String& value : answer)
            out.push_back(value.c_str());
        return out;
    }

    // Whether the save in the user folder carries an image trailer.
    bool HasTrailer(const std::string& file) const
    {
        const std::vector<uint8_t> bytes = ReadUserFile(file);
        return bytes.size() > 8 && bytes[bytes.size() - 4] == 0x45 && bytes[bytes.size() - 1] == 0x53;
    }
};

TEST_F(SaveLoadFunctions, SaveNamesStayInTheUserFolder)
{
    EXPECT_EQ(Command("SaveGame('first')"), (Strings{"first.save"}));
    EXPECT_TRUE(UserFileExists("first.save"));
    EXPECT_EQ(Command("SaveGame('')"), (Strings{"nil"}));
    EXPECT_EQ(Command("SaveGame(nil)"), (Strings{"nil"}));
    EXPECT_EQ(Command("SaveGame(12)"), (Strings{"12.save"}));

    // With a folder part, another extension and false: the same file in the user folder, and no
    // image even though one is cached.
    test::ShowOnScreen(8, 6, std::vector<uint8_t>(8 * 6 * 4, 0x40));
    Command("CacheSaveGameImage()");
    EXPECT_EQ(Command("SaveGame('somewhere\\\\else\\\\second.txt', false)"), (Strings{"second.save"}));
    EXPECT_TRUE(UserFileExists("second.save"));
    EXPECT_FALSE(HasTrailer("second.save"));
    EXPECT_EQ(Command("SaveGame('third', false, 'more')"), (Strings{"third.save"}));
    EXPECT_TRUE(HasTrailer("third.save"));
    EXPECT_EQ(Command("GetSaveGameImage('second') == nil, GetSaveGameImage('third') ~= nil"),
              (Strings{"true", "true"}));

    // Names that try to leave the folder are cut to their last component.
    EXPECT_EQ(Command("SaveGame('..\\\\..\\\\escape')"), (Strings{"escape.save"}));
    EXPECT_EQ(Command("SaveGame('a\\\\../../slash')"), (Strings{"slash.save"}));
    EXPECT_TRUE(UserFileExists("escape.save"));
    EXPECT_TRUE(UserFileExists("slash.save"));
    struct stat st;
    EXPECT_NE(stat((UserFile("") + "../escape.save").c_str(), &st), 0);
    EXPECT_NE(stat((UserFile("") + "../../slash.save").c_str(), &st), 0);
}

TEST_F(SaveLoadFunctions, NumberedSaves)
{
    for (const char* file : {"Chapter - 01.save", "Chapter - 07.save", "Chapter.txt", "Old Chapter - 03.save"})
        WriteUserFile(file, {1, 2, 3});
    const struct {
        const char* call;
        const char* answer;
    } cases[] = {
        {"SaveGameIncremental('Chapter')", "Chapter - 08.save"},
        // One of its own answers counts on from the same base.
        {"SaveGameIncremental('dir\\\\Chapter - 08.save', false)", "Chapter - 09.save"},
        {"SaveGameIncremental('Fresh')", "Fresh - 01.save"},
        {"SaveGameIncremental('')", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), (Strings{c.answer})) << c.call;
    EXPECT_TRUE(UserFileExists("Chapter - 09.save"));

    // A longer name holding the base raises the number too.
    WriteUserFile("Old Chapter - 12.save", {1});
    EXPECT_EQ(Command("SaveGameIncremental('Chapter')"), (Strings{"Chapter - 13.save"}));
    WriteUserFile("Big - 99.save", {1});
    EXPECT_EQ(Command("SaveGameIncremental('Big')"), (Strings{"Big - 100.save"}));

    // A save that fails is logged and answers nil.
    ASSERT_EQ(mkdir(UserFile("Blocked - 01.save").c_str(), 0755), 0);
    EXPECT_EQ(Command("SaveGameIncremental('Blocked')"), (Strings{"nil"}));
    EXPECT_TRUE(Logged("SaveGameIncremental: the game was not saved as \"Blocked - 01.save\""));
}

TEST_F(SaveLoadFunctions, NumberedSavesAtTheIntLimit)
{
    // Numbers beyond the int range are no numbers of this engine: they are passed over and never
    // wrap. At the largest int there is no next number: nothing is saved and nil is answered.
    const struct {
        const char* base;
        std::vector<const char*> present;
        const char* answer;
    } cases[] = {
        {"Wide", {"Wide - 2147483648.save"}, "Wide - 01.save"},
        {"Huge", {"Huge - 05.save", "Huge - 99999999999999999999.save", "Huge - -2147483649.save"}, "Huge - 06.save"},
        {"Near", {"Near - 2147483646.save"}, "Near - 2147483647.save"},
        {"Last", {"Last - 2147483647.save", "Last - 2147483648.save"}, "nil"},
    };
    for (const auto& c : cases) {
        for (const char* file : c.present)
            WriteUserFile(file, {1, 2, 3});
        const std::vector<std::string> before = UserFiles();
        EXPECT_EQ(Command(std::string("SaveGameIncremental('") + c.base + "', false)"), (Strings{c.answer})) << c.base;
        if (std::string(c.answer) == "nil") {
            EXPECT_TRUE(Logged("SaveGameIncremental: \"Last - 2147483647.save\" has the last number"));
            EXPECT_EQ(UserFiles().size(), before.size());
        } else {
            EXPECT_TRUE(UserFileExists(c.answer)) << c.base;
        }
        for (const char* file : c.present)
            EXPECT_EQ(ReadUserFile(file), (std::vector<uint8_t>{1, 2, 3})) << file;
    }
}

TEST_F(SaveLoadFunctions, LoadsAndNewGamesWaitForTheNextFrame)
{
    GameEngine::SkipRenderFrames(0);
    Command("LoadGame('')");
    EXPECT_EQ(SaveGame::GetPendingLoadName(), "");
    Command("LoadGame('slot')");
    EXPECT_EQ(SaveGame::GetPendingLoadName(), "slot");
    EXPECT_GE(GameEngine::GetSkipRenderFrames(), 3);
    Command("NewGame('')");
    EXPECT_EQ(SaveGame::GetPendingLoadName(), "");
    Command("NewGame('begin.lua')");
    EXPECT_EQ(SaveGame::GetPendingLoadName(), "begin.lua");
    // The skip count and the request outlive the engine run: the next test's frames start clean.
    GetRenderFrameState().mSkipFrames = 0;
    SaveGame::RequestLoad(String());
}

TEST_F(SaveLoadFunctions, FixedAnswersOfTheStorageServices)
{
    const struct {
        const char* call;
        Strings answer;
    } cases[] = {
        {"select('#', SaveLoadPreSave(1, 2))", {"0"}},
        {"select('#', SaveLoadPostSave())", {"0"}},
        {"SaveLoadHasAvailableSpace(1, 2)", {"true"}},
        {"SaveLoadHasAvailableSpace('x', nil)", {"true"}},
        {"SaveLoadCreateBanner('title')", {"false"}},
        {"select('#', SaveLoadSetSaveDisplayName('Chapter One'))", {"0"}},
        {"SaveLoadGetSystemWriteOpUnderwayMessage()", {""}},
        {"GetSaveGameImage('never saved')", {"nil"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.answer) << c.call;
}

TEST_F(SaveLoadFunctions, RuntimeSetsFromScripts)
{
    EXPECT_EQ(Command("SaveLoadGetRuntimeProperties('') == nil"), (Strings{"true"}));
    Command("state = SaveLoadGetRuntimeProperties('quest.prop')");
    Command("PropertyCreate(state, 'Stage', 'int', 3)");
    EXPECT_EQ(Command("PropertyGet(SaveLoadGetRuntimeProperties('quest.prop'), 'Stage')"), (Strings{"3"}));
    PropertySet* quest = PropertySet::FromHandle(GetOrCreateRuntimePropertySet("quest.prop"));
    ASSERT_NE(quest, nullptr);
    EXPECT_TRUE(quest->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties));

    // The script still holds the set: clearing keeps it, without its keys.
    Command("SaveLoadClearRuntimeProperties()");
    EXPECT_EQ(Command("PropertyExists(state, 'Stage')"), (Strings{"false"}));
}

TEST_F(SaveLoadFunctions, RemovingTheUserFiles)
{
    Command("SaveGame('one')");
    WriteUserFile("notes.txt", {1});
    ASSERT_TRUE(UserFileExists("prefs.prop"));
    Command("SaveLoadRemoveUserFiles()");
    for (const char* file : {"one.save", "notes.txt", "prefs.prop"})
        EXPECT_FALSE(UserFileExists(file)) << file;
}

} // namespace
