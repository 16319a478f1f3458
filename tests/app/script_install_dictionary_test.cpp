// The engine, install, debugging and dictionary script functions, called from script text, and
// the registration lists of the engine's and the platform's script functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/WordDictionary.h"
#include "platform/registry/Registry.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"
#include "support/CurrentFolder.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

// Fixture for the dictionary, install and debugging functions. The registry is reset before and
// after each test, so seeded values cannot reach another one, and the current folder is kept
// because loading a dictionary changes it.
class ScriptDictionaryTest : public test::ScriptObjectTest {
protected:
    ScriptDictionaryTest() { reg::ResetForTests(); }
    ~ScriptDictionaryTest() override { reg::ResetForTests(); }

    // A dictionary file: a 4-byte header, then one length byte and the bytes of each record.
    void WriteDictionary(const std::string& name, const std::vector<std::string>& records) const
    {
        // For the single record DOG the file holds D, I, C, T, 3, D, O, G. There is no record
        // count and no end mark, so a reader has to go on until the bytes run out.
        std::vector<uint8_t> bytes = {'D', 'I', 'C', 'T'};
        for (const std::string& record : records) {
            // The length has to fit one byte, so a record may have at most 255 characters; 256
            // would be written as 0 and its text would be read as further records.
            bytes.push_back((uint8_t)record.size());
            bytes.insert(bytes.end(), record.begin(), record.end());
        }
        mFs.WriteFile(name, bytes);
    }

    // Loading makes the game-data folder current.
    test::KeepCurrentFolder mFolder;
};

TEST_F(ScriptDictionaryTest, WordsMatchExactlyAndInsideTexts)
{
    // Before the first load nothing matches.
    EXPECT_EQ(Command("DictionaryMatch('CAT'), DictionaryMatchSubString('cat', 1)"), (Strings{"false", "nil"}));

    // Ten records that leave four words: CAT, DOG, MOUSE and HOR. The skipped ones stand between
    // good ones on purpose: a reader that did not step over their full length would misread
    // everything after them.
    WriteDictionary("words.dic", {
                                     "cat",                     // lower case: stored upper-cased
                                     "ab",                      // too short: skipped
                                     "DOG",
                                     "ABCDEFG",                 // too long: skipped
                                     "",                        // empty: skipped
                                     std::string(255, 'Z'),     // skipped
                                     "MOUSE",
                                     std::string("HOR\0SE", 6), // cut at the zero byte
                                     "dog",                     // a duplicate
                                 });
    Command("DictionaryLoad('words.dic')");
    // The second dog is upper-cased to DOG, which is already there, so it does not raise the
    // count.
    EXPECT_EQ(WordDictionary::GetWordCount(), 4);

    // DictionaryMatch compares the text as given, so 'cat' fails against the stored CAT. The
    // second argument of DictionaryMatchSubString is the least length accepted, truncated to a
    // whole number: 5.9 still admits the five letters of MOUSE, 6 does not, and zero or a negative
    // number sets no limit.
    const struct {
        const char* call;
        Strings results;
    } cases[] = {
        {"DictionaryMatch('CAT')", {"true"}},
        {"DictionaryMatch('cat')", {"false"}},
        {"DictionaryMatch('Cat')", {"false"}},
        {"DictionaryMatch('AB'), DictionaryMatch('ABCDEFG')", {"false", "false"}},
        {"DictionaryMatch('HOR'), DictionaryMatch('HORSE')", {"true", "false"}},
        {"DictionaryMatch('MOUSE'), DictionaryMatch('DOG ')", {"true", "false"}},
        {"DictionaryMatch()", {"false"}},
        // The longest word, then the leftmost; the text is upper-cased first.
        {"DictionaryMatchSubString('xcatx', 3)", {"CAT"}},
        {"DictionaryMatchSubString('xcatx', 4)", {"nil"}},
        {"DictionaryMatchSubString('the cat sat', 3)", {"CAT"}},
        {"DictionaryMatchSubString('  cat  ', 0)", {"CAT"}},
        {"DictionaryMatchSubString('dogcat', 3)", {"DOG"}},
        {"DictionaryMatchSubString('catmouse', 1)", {"MOUSE"}},
        {"DictionaryMatchSubString('mousE', 5.9)", {"MOUSE"}},
        {"DictionaryMatchSubString('mouse', 6)", {"nil"}},
        {"DictionaryMatchSubString('horse', -2)", {"HOR"}},
        {"DictionaryMatchSubString('ca t', 3)", {"nil"}},
        {"DictionaryMatchSubString('', 0)", {"nil"}},
        {"DictionaryMatchSubString(12, 1)", {"nil"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.results) << c.call;

    // A second file replaces every word of the first.
    WriteDictionary("other.dic", {"emu"});
    // The new file holds emu in lower case, and the match on 'EMU' shows that it is upper-cased as
    // in the first load.
    Command("DictionaryLoad('other.dic')");
    EXPECT_EQ(Command("DictionaryMatch('CAT'), DictionaryMatch('EMU')"), (Strings{"false", "true"}));
    EXPECT_EQ(WordDictionary::GetWordCount(), 1);
    // Covers all the calls above, so the missing argument and the number 12 given as text must not
    // raise a script error either.
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptDictionaryTest, DamagedOrMissingFilesLeaveWhatCouldBeRead)
{
    std::vector<uint8_t> shortHeader = {'D', 'I'};
    // Only two of the four header bytes are present, so no record can follow and the load must end
    // with no words.
    mFs.WriteFile("short.dic", shortHeader);
    // The last record claims 5 bytes but 2 remain.
    std::vector<uint8_t> truncated = {'D', 'I', 'C', 'T', 3, 'D', 'O', 'G', 5, 'M', 'O'};
    // DOG is complete and is kept. The next record claims more bytes than remain, so it is dropped
    // as a whole and MO does not become a word.
    mFs.WriteFile("truncated.dic", truncated);
    WriteDictionary("one.dic", {"EMU"});
    // The good file is loaded again before the short one, so that a count of 0 proves the old
    // words were removed. Without it an empty dictionary could simply have stayed empty.
    const struct {
        const char* file;
        int words;
    } cases[] = {
        {"one.dic", 1}, {"absent.dic", 0}, {"one.dic", 1}, {"short.dic", 0}, {"truncated.dic", 1}, {"", 0},
    };
    for (const auto& c : cases) {
        Command(std::string("DictionaryLoad('") + c.file + "')");
        EXPECT_EQ(WordDictionary::GetWordCount(), c.words) << c.file;
    }
    // The last load of the loop left no words, so DOG, read from the truncated file one step
    // earlier, must be gone again.
    EXPECT_EQ(Command("DictionaryMatch('DOG'), DictionaryMatch('MO')"), (Strings{"false", "false"}));
    // Loaded once more to show that the word kept from the damaged file can really be matched, not
    // just counted.
    Command("DictionaryLoad('truncated.dic')");
    EXPECT_EQ(Command("DictionaryMatch('DOG')"), Strings{"true"});
}

TEST_F(ScriptDictionaryTest, InstallValuesFromTheMachineRegistry)
{
    // The script functions are given the last part of this key alone and look it up below the
    // fixed part before it.
    const char* product = "Software\\Quorvane Games\\Episode One";
    reg::SeedMachineString(product, "Install Location", "C:\\Games\\Episode One\\Game.exe");
    reg::SeedMachineString(product, "Language", "french");
    reg::SeedMachineString(product, "Manual", "");
    reg::SeedMachineString(product, "Readme", "C:\\Games\\Episode One\\readme.txt");
    // At 1100 characters the text is longer than the function accepts. The answer is nil and not a
    // shortened path, which would point to a wrong file.
    reg::SeedMachineString(product, "Uninstaller", std::string(1100, 'u').c_str());
    // There is no separator to cut at, so no folder can be given and InstallGetPath answers nil.
    reg::SeedMachineString("Software\\Quorvane Games\\Plain", "Install Location", "Game.exe");
    // A forward slash counts as a separator too: /opt/game/run becomes /opt/game/.
    reg::SeedMachineString("Software\\Quorvane Games\\Forward", "Install Location", "/opt/game/run");
    // A value on the parent key itself, which is what InstallGetLanguage reads when it is called
    // without a product name.
    reg::SeedMachineString("Software\\Quorvane Games", "Language", "german");
    // This key lies outside the parent key. It is there so that the lookup with '..' in the
    // product name would have something to find if the name were followed upwards.
    reg::SeedMachineString("Software\\Elsewhere", "Language", "spanish");
    // Product names match in any letter case. The four backslashes in the last row pass through
    // two languages: C++ turns them into two and the script into one, so the function receives
    // ..\Elsewhere and must answer nil.
    const struct {
        const char* call;
        Strings results;
    } cases[] = {
        {"InstallGetPath('Episode One')", {"C:\\Games\\Episode One\\"}},
        {"InstallGetPath('episode one')", {"C:\\Games\\Episode One\\"}},
        {"InstallGetLanguage('Episode One')", {"french"}},
        {"InstallGetManual('Episode One')", {"nil"}},
        {"InstallGetReadme('Episode One')", {"C:\\Games\\Episode One\\readme.txt"}},
        {"InstallGetUninstaller('Episode One')", {"nil"}},
        {"InstallGetPath('Plain')", {"nil"}},
        {"InstallGetPath('Forward')", {"/opt/game/"}},
        {"InstallGetLanguage()", {"german"}},
        {"InstallGetLanguage('Missing'), InstallGetPath('Missing')", {"nil", "nil"}},
        {"InstallGetLanguage('..\\\\Elsewhere')", {"nil"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.results) << c.call;
    EXPECT_TRUE(Lines("ScriptError").empty());
    // Each key opened by the lookups must be closed again, also on the paths that found no product
    // or no usable value.
    EXPECT_EQ(reg::GetOpenKeyCount(), 0);
}

TEST_F(ScriptDictionaryTest, DebuggingHooksDoNothing)
{
    // An empty list means that the call returns nothing at all, not nil. Trace and TrackK5Object
    // drop their arguments, while the other two hand them back.
    const struct {
        const char* call;
        Strings results;
    } cases[] = {
        {"Trace('text', true)", {}},
        {"BreakIntoDebugger(1, 'a')", {"1", "a"}},
        {"ValidateMemory()", {}},
        {"ValidateMemory(2)", {"2"}},
        {"TrackK5Object(nil)", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.results) << c.call;
    // A tracked script object stays a valid one.
    ScriptManager::PushScriptObject(ScriptManager::GetState(), MakeSet("tracked.prop"));
    // Gives the pushed object a global name, so that the two commands below work on the same one.
    SetGlobal("tracked");
    EXPECT_EQ(Command("TrackK5Object(tracked)"), Strings{});
    EXPECT_EQ(Command("ValidateK5Object(tracked)"), Strings{"true"});
}

// Returns the names registered for an area in sorted order, so the comparison does not depend on
// the order of registration. Duplicates are kept, so a function registered twice in an area makes
// the test fail.
Strings Registered(ScriptArea area)
{
    Strings names;
    // rfind with position 0 can match at the very start only, which makes it a test for the
    // prefix: qvTestFoo is left out, while a name with qvTest further in is kept.
    for (const std::string& name : test::RegisteredNames(area))
        if (name.rfind("qvTest", 0) != 0)  // test programs add their own
            names.push_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

// Takes its list by value and sorts the copy, so the expected names can be written in any order
// and the caller's list is not touched.
Strings Sorted(Strings names)
{
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ScriptFunctionListsTest, EngineAndPlatformListsHoldTheirFunctions)
{
    // The complete list for its area: the test compares whole lists, so adding, removing or
    // renaming a script function means changing the names here as well.
    const Strings engineServices = {
        "KDXSendTracking", "Test", "GetProjectName", "GetPreferences", "IsToolBuild", "IsEnginePC", "IsEngineWii",
        "IsEngineXbox360", "IsRunningFromMaya", "ResetSourceSafe", "SetTimeScale", "GarbageCollect",
        "ConsoleSetVerbosity", "RandomInt", "RandomFloat", "DeveloperKeyPressed", "ValidateK5Object",
        "WalkAnimatorUseCurrentPriorities", "GetInstallPath", "RegistryKeyExists", "RegistryGetValue",
        "RegistrySetValue", "NoteAddCategory", "GameGetName", "GameSetName", "GameGetFriendlyName",
        "GameSetFriendlyName", "GameSetSaveDataGameName", "GameSetSaveDataComment", "GameSetPermitsManualSaves",
        "GetTextFileContents", "ScriptManagerGetCurrentScriptName", "ScriptManagerSetCurrentScriptName",
        "GetFrameNumber", "GetFrameTime", "GetAverageFrameTime", "GetTotalTime", "LoadScript", "Print", "GameMode",
        "EditorMode", "FullScreen", "IsFullScreen", "EngineQuit", "Execute", "DoString", "ScriptEnumSetValues",
        "PerfReset", "PerfElapsed", "PerfElapsedAndReset", "GetUserSystemLanguage", "ActivateSystemHUD",
        "CanActivateSystemHUD", "SystemHUDSetBGTexture", "SuspendSystemExits", "ResetSystemHardware", "GetResetCode",
        "SetResetUserBit", "GetResetUserBit", "SetSubProject", "NetworkErrorOccurred", "NetworkGetLastErrorText",
        "NetworkResetErrorStatus", "ScreenBurnInProtectionEnable", "SystemInterruptionEnable",
        "SetSystemInterruptionDelayTime", "SetSystemInterruptionDelayTimeToDefault", "PointerEnable",
        "GetDateTimeWii", "SymbolToString", "SetDoPostUpdateScriptCall", "ProjectSetID", "MouseClick",
        "UpdateUsagePrefs", "AgentSetWalkAnimatorPrevPos", "AgentGetWalkAnimatorIdleController", "IsEditorMode",
        "ReleaseScriptObject"};
    // Checks the list above and not the engine. A name lost while editing is reported here as a
    // wrong count, before the long comparison below; a new function needs this number raised too.
    ASSERT_EQ(engineServices.size(), 78u);
    const Strings platformServices = {
        "StartPlayingGame", "StopPlayingGame", "SetMessagesWhileLoading", "IsStorageSelected", "IsUserSignedIn",
        "IsUserOnline", "GetConnectionStatus", "SetContentName", "SetContentSize", "GetCurrentUserXUID",
        "StorageDeviceErrorOnRemoval", "IsSaveGameCorrupt", "IsSystemUIShowing", "GetPrefsLoaded",
        "ShowStorageDeviceSelectionUI", "ShowAchievementsUI", "ShowMarketplaceUI", "ShowGamerCardUI", "ShowSignInUI",
        "GameRelaunched", "SetRichPresenceGameState", "WriteAchievement", "WriteGamerPicture", "InputEnableJoystick",
        "InputIsJoystickEnabled", "InputSetJoystickDeadzone", "InputSetCursorLimits", "UpdateStatsAndWait",
        "GetStats", "GetStatsMeta", "UpdateStatInt64", "UpdateAchievementsAndWait", "GetAchievements",
        "UpdateProfileAndWait", "GetProfile", "UpdateFriendsAndWait", "GetFriends", "RegionGetGeo", "RegionGetLocale",
        "ShowSystemMessageUI"};
    // The same guard for the platform list, which has its own count to keep up to date.
    ASSERT_EQ(platformServices.size(), 40u);

    // One row for each area checked. Reserved44 has an empty list, so the test fails as soon as a
    // function without the test prefix is registered there.
    const struct {
        ScriptArea area;
        Strings names;
    } lists[] = {
        {ScriptArea::EngineServices, engineServices},
        {ScriptArea::Engine, {"EngineAddOnAgentSetupCallback", "EngineGetFrameNumber", "EngineFlushCache"}},
        {ScriptArea::InstallData,
         {"InstallGetPath", "InstallGetLanguage", "InstallGetManual", "InstallGetReadme", "InstallGetUninstaller"}},
        {ScriptArea::Debugging, {"Trace", "BreakIntoDebugger", "ValidateMemory", "TrackK5Object"}},
        {ScriptArea::Dictionary, {"DictionaryLoad", "DictionaryMatch", "DictionaryMatchSubString"}},
        {ScriptArea::PlatformServices, platformServices},
        {ScriptArea::StringsSymbols, {"StringPath", "StringFilename", "SymbolStringCompare"}},
        {ScriptArea::PlatformGlobalData, {"PlatformGlobalData_Set", "PlatformGlobalData_Get"}},
        {ScriptArea::Reserved44, {}},
    };
    // The comparison does not stop at a difference, so one run reports all the areas that are
    // wrong, each with its number.
    for (const auto& list : lists)
        EXPECT_EQ(Registered(list.area), Sorted(list.names)) << (int)list.area;
}

} // namespace
