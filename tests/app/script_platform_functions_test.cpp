// The console-service, string and platform-global-data script functions, called from script
// text: the fixed answers, the gamepad switch, dead zones and cursor limits, the content-size
// warning, path and symbol helpers, and the values the maker's games share in the registry.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "core/math/Vector2.h"
#include "input/GamepadSettings.h"
#include "input/InputMapper.h"
#include "propset/PropertySet.h"
#include "platform/registry/Registry.h"
#include "script/ScriptManager.h"
#include "support/EngineProject.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

// Calls script functions as script text through Command, which gives the results back as strings,
// so a call that returns nothing answers {} while one that returns an empty text answers {""}. The
// registry, the joystick switch and the dead zones are process-wide, so the constructor starts
// from an empty registry and the destructor puts all three back for the next test.
class ScriptPlatformTest : public test::ScriptObjectTest {
protected:
    ScriptPlatformTest() { reg::ResetForTests(); }
    ~ScriptPlatformTest() override
    {
        InputMapper::SetJoystickEnabled(true);
        GamepadSettings::SetDeadZones(GamepadSettings::kDefaultDeadZone, GamepadSettings::kDefaultDeadZone);
        reg::ResetForTests();
    }

    // The captured console keeps its lines from one call to the next, so a loop that checks
    // messages per row has to empty the buffer first.
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // The float's bytes are copied with memcpy because reading them through a uint32_t pointer
    // would break the aliasing rules. For example, 1.0f gives 0x3F800000.
    static uint32_t Bits(float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof(bits));
        return bits;
    }
};

// The rows run from top to bottom in one script state, so InputEnableJoystick(false) has to stay
// ahead of the row that asks for the switch.
TEST_F(ScriptPlatformTest, ConsoleServicesGiveFixedAnswers)
{
    // One row per function, in the order of their list; the joystick rows change real state.
    const struct {
        const char* call;
        Strings results;
    } cases[] = {
        {"StartPlayingGame(3)", {}},
        {"StopPlayingGame(1, 2)", {}},
        {"SetMessagesWhileLoading(true)", {}},
        {"IsStorageSelected(1)", {"true"}},
        {"IsUserSignedIn(0)", {"true"}},
        {"IsUserOnline(0)", {"false"}},
        {"GetConnectionStatus()", {"Unknown"}},
        {"SetContentName('Episode')", {}},
        {"SetContentSize(3000000)", {}},
        {"GetCurrentUserXUID()", {""}},
        {"StorageDeviceErrorOnRemoval(true)", {}},
        {"IsSaveGameCorrupt()", {"false"}},
        {"IsSystemUIShowing()", {"false"}},
        {"GetPrefsLoaded()", {"true"}},
        {"ShowStorageDeviceSelectionUI()", {}},
        {"ShowAchievementsUI()", {}},
        {"ShowMarketplaceUI('offer', 2)", {}},
        {"ShowGamerCardUI('player')", {}},
        {"ShowSignInUI()", {}},
        {"GameRelaunched()", {"false"}},
        {"SetRichPresenceGameState(2)", {}},
        {"WriteAchievement(1)", {}},
        {"WriteGamerPicture(1)", {}},
        {"InputEnableJoystick(false)", {}},
        {"InputIsJoystickEnabled()", {"false"}},
        {"InputSetJoystickDeadzone(0.5)", {}},
        {"InputSetCursorLimits(0, 0, 1, 1)", {}},
        {"UpdateStatsAndWait()", {}},
        {"GetStats()", {"nil"}},
        {"GetStatsMeta()", {"nil"}},
        {"UpdateStatInt64('0x10', '010', 'name', 5)", {}},
        {"UpdateAchievementsAndWait(1, 2)", {}},
        {"GetAchievements()", {"nil"}},
        {"UpdateProfileAndWait()", {}},
        {"GetProfile()", {"nil"}},
        {"UpdateFriendsAndWait(1)", {}},
        {"GetFriends()", {"nil"}},
        {"RegionGetGeo()", {"nil"}},
        {"RegionGetLocale()", {"nil"}},
        {"ShowSystemMessageUI()", {"false"}},
    };
    // Adding or dropping a row stops the build until the number here is changed too, so the table
    // cannot lose a function unnoticed.
    static_assert(sizeof(cases) / sizeof(cases[0]) == 40);
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.results) << c.call;
    // Asks the mapper itself, to show that the script call changed the engine's switch and not
    // just the script's answer.
    EXPECT_FALSE(InputMapper::IsJoystickEnabled());
    // In Lua only nil and false count as false, so the text 'yes' turns the joystick on again.
    Command("InputEnableJoystick('yes')");
    EXPECT_EQ(Command("InputIsJoystickEnabled()"), Strings{"true"});
    // The content size in the table, 3000000, lies above the 2097152 minimum, so that row prints
    // no warning and the console can be expected to stay empty.
    EXPECT_TRUE(Lines("ScriptError").empty());
    EXPECT_TRUE(Lines(nullptr).empty());
}

TEST_F(ScriptPlatformTest, JoystickDeadZonesAreClamped)
{
    // Comparing the bit pattern catches a change in the last binary digit that a rounded decimal
    // constant could hide.
    EXPECT_EQ(Bits(GamepadSettings::kDefaultDeadZone), 0x3E8CA119u);
    // One argument sets both zones and two set one each, clamped to 0..1: "-0.2, 0.3" gives 0 and
    // 0.3, and "'0.25', 7" gives 0.25 and 1. Numeric text is converted, while 0/0 (not a number)
    // and text that is no number give 0.
    const struct {
        const char* args;
        float first, second;
    } cases[] = {
        {"0.5", 0.5f, 0.5f},
        {"1.5", 1.0f, 1.0f},
        {"-0.2, 0.3", 0.0f, 0.3f},
        {"'0.25', 7", 0.25f, 1.0f},
        {"0/0, 'none'", 0.0f, 0.0f},
        {"", GamepadSettings::kDefaultDeadZone, GamepadSettings::kDefaultDeadZone},
    };
    // The row without arguments comes right after one that left both zones at 0, so it passes only
    // if the call writes the default rather than leaving the zones alone.
    for (const auto& c : cases) {
        Command(std::string("InputSetJoystickDeadzone(") + c.args + ")");
        // Exact comparison also catches a NaN that slips through the clamp, since NaN equals
        // nothing, not even itself.
        EXPECT_EQ(GamepadSettings::GetDeadZone(0), c.first) << c.args;
        EXPECT_EQ(GamepadSettings::GetDeadZone(1), c.second) << c.args;
    }
}

TEST_F(ScriptPlatformTest, ContentSizeBelowTheMinimumOnlyWarns)
{
    const std::string warning = " WARNING!! - Content size of ";
    // The message is matched letter for letter, including the spelling "minimun" and the two
    // spaces before "Setting", so rewording it in the engine breaks this test.
    const std::string rest = " is below minimun.  Setting size to 2097152";
    // The minimum itself passes without a warning. The argument is cut to a whole number before
    // the comparison, so 2097151.9 becomes 2097151 and warns, and text that is no number counts as
    // 0.
    const struct {
        const char* args;
        Strings lines;
    } cases[] = {
        {"2097152", {}},
        {"5000000", {}},
        {"1000", {warning + "1000" + rest}},
        {"2097151.9", {warning + "2097151" + rest}},
        {"-5", {warning + "-5" + rest}},
        {"'many'", {warning + "0" + rest}},
    };
    for (const auto& c : cases) {
        // Without this, the row for 2097151.9 would still see the line printed for 1000.
        ClearLines();
        EXPECT_EQ(Command(std::string("SetContentSize(") + c.args + ")"), Strings{}) << c.args;
        EXPECT_EQ(Lines(nullptr), c.lines) << c.args;
    }
}

TEST_F(ScriptPlatformTest, PathAndSymbolHelpers)
{
    // Scripts have no literal for a Symbol, so one is pushed from C++ and bound to the global
    // "door". The rows that use it compare a real Symbol with plain text.
    const Symbol symbol("Kitchen Door");
    ScriptManager::PushValue(ScriptManager::GetState(), &symbol, GetMetaClassDescription<Symbol>());
    SetGlobal("door");
    // Backslashes are escaped once for C++ and once for Lua, so 'a\\\\b' reaches the function as
    // a\b. The cut falls right after the last backslash, or after the last slash if there is no
    // backslash; with neither, the path is empty. Symbol comparison ignores case but needs the
    // whole text to match, so 'Kitchen' differs from 'Kitchen Door'.
    const struct {
        const char* call;
        Strings results;
    } cases[] = {
        {"StringPath('a\\\\b\\\\c.txt'), StringFilename('a\\\\b\\\\c.txt')", {"a\\b\\", "c.txt"}},
        {"StringPath('a/b/c.txt'), StringFilename('a/b/c.txt')", {"a/b/", "c.txt"}},
        // A backslash wins over a later slash.
        {"StringPath('a\\\\b/c'), StringFilename('a\\\\b/c')", {"a\\", "b/c"}},
        {"StringPath('name.txt'), StringFilename('name.txt')", {"", "name.txt"}},
        {"StringPath('dir\\\\'), StringFilename('dir\\\\')", {"dir\\", ""}},
        {"StringPath(12), StringFilename(12)", {"", "12"}},
        {"StringPath(), StringFilename({})", {"", ""}},
        {"SymbolStringCompare('KITCHEN DOOR', 'kitchen door')", {"true"}},
        {"SymbolStringCompare('Kitchen Door', 'Kitchen')", {"false"}},
        {"SymbolStringCompare(door, 'KITCHEN door')", {"true"}},
        {"SymbolStringCompare(door, 'hall')", {"false"}},
        {"SymbolStringCompare(12, 12)", {"true"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.results) << c.call;
}

TEST_F(ScriptPlatformTest, PlatformGlobalDataRoundTrip)
{
    test::TempFolder folder("qv_user_registry");
    // The store file is set before the first write, so that the reload at the end of the test has
    // something to read.
    reg::SetUserStoreFile(folder.mPath + "/user.registry");
    // 255 characters and the terminating zero make 256 bytes; the refused row below adds one
    // character more.
    const std::string longest(255, 'v');
    // The rows build on each other: the refused overlong write reads back "hello" because the
    // first row stored it. A missing value also reads as an empty text, so only the answer column
    // tells the stored 'Empty' from the refused 'Missing'. Reading with 'alpha' and 'COUNT' shows
    // that key and value names ignore case.
    const struct {
        std::string set;
        Strings answer;
        std::string get;
        std::string value;
    } cases[] = {
        {"'Alpha', 'Flag', 'hello'", {"true"}, "'Alpha', 'Flag'", "hello"},
        {"'Alpha', 'Count', 5", {"true"}, "'alpha', 'COUNT'", "5"},
        {"'Alpha', 'Ratio', 2.5", {"true"}, "'Alpha', 'Ratio'", "2.5"},
        {"'Alpha', 'Empty', ''", {"true"}, "'Alpha', 'Empty'", ""},
        {"'Alpha', 'Long', '" + longest + "'", {"true"}, "'Alpha', 'Long'", longest},
        // Refused: a value too long for the platform's buffer, values that are no text.
        {"'Alpha', 'Flag', '" + longest + "w'", {"false"}, "'Alpha', 'Flag'", "hello"},
        {"'Alpha', 'Bool', true", {"false"}, "'Alpha', 'Bool'", ""},
        {"'Alpha', 'Nil', nil", {"false"}, "'Alpha', 'Nil'", ""},
        {"'Alpha', 'Table', {}", {"false"}, "'Alpha', 'Table'", ""},
        {"'Alpha', 'Missing'", {"false"}, "'Alpha', 'Missing'", ""},
        // Another product, and names that would leave the maker's key.
        {"'Beta', 'Other', 'x'", {"true"}, "'Beta', 'Flag'", ""},
        {"'..', 'Flag', 'x'", {"false"}, "'..', 'Flag'", ""},
        {"'Alpha\\\\..\\\\..', 'Flag', 'x'", {"false"}, "'Alpha\\\\..\\\\..', 'Flag'", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Command("PlatformGlobalData_Set(" + c.set + ")"), c.answer) << c.set;
        EXPECT_EQ(Command("PlatformGlobalData_Get(" + c.get + ")"), Strings{c.value}) << c.set;
    }
    uint32_t type = 0;
    std::vector<uint8_t> data;
    // Looks past the script functions at the stored bytes: the number 5 is kept as text, the
    // character '5' and its terminating zero.
    ASSERT_TRUE(reg::InspectValue(reg::kCurrentUser, "Software\\Quorvane Games\\Alpha", "Count", &type, &data));
    EXPECT_EQ(type, reg::kTypeString);
    EXPECT_EQ(data, (std::vector<uint8_t>{'5', 0}));
    EXPECT_FALSE(reg::InspectValue(reg::kCurrentUser, "Software\\Quorvane Games\\Alpha", "Bool", &type, &data));
    EXPECT_FALSE(reg::InspectValue(reg::kCurrentUser, "Software\\Flag", "Flag", &type, &data));
    // Refused calls must close the keys they opened as well, or the count would stay above zero.
    EXPECT_EQ(reg::GetOpenKeyCount(), 0);
    // Every write reaches the user's registry file at once.
    reg::ResetForTests();
    reg::SetUserStoreFile(folder.mPath + "/user.registry");
    // The reset has dropped what was in memory, so this answer can only come from the file.
    EXPECT_EQ(Command("PlatformGlobalData_Get('Alpha', 'Long')"), Strings{longest});
}

TEST_F(ScriptPlatformTest, PlatformGlobalDataReadsForeignValuesAsText)
{
    // Values another program stored: without a terminating zero, of another type, too long.
    reg::Key key = nullptr;
    // An assertion rather than an expectation, because the lines below write through this key.
    ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, "Software\\Quorvane Games\\Gamma", reg::kAccessWrite, &key),
              reg::kSuccess);
    // Three bytes without a terminating zero, so the reader has to end the text by the stored
    // size.
    reg::SetValue(key, "Raw", reg::kTypeBinary, "abc", 3);
    // Five bytes with a zero in the middle; the text ends there and reads "ab".
    reg::SetValue(key, "Cut", reg::kTypeBinary, "ab\0cd", 5);
    reg::SetValue(key, "Word", reg::kTypeDword, "AB\0\0", 4);
    const std::string huge(2000, 'h');
    // 2001 bytes with the zero. The expected answer is an empty text, not the first part of the
    // value.
    reg::SetValue(key, "Huge", reg::kTypeString, huge.c_str(), (uint32_t)huge.size() + 1);
    // Closed before the script calls, so that the count at the end covers only the keys those
    // calls open.
    reg::CloseKey(key);
    const struct {
        const char* name;
        std::string value;
    } cases[] = {{"Raw", "abc"}, {"Cut", "ab"}, {"Word", "AB"}, {"Huge", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(Command(std::string("PlatformGlobalData_Get('Gamma', '") + c.name + "')"), Strings{c.value})
            << c.name;
    EXPECT_EQ(reg::GetOpenKeyCount(), 0);
}

// The functions that read the engine preferences, on a started engine.
struct EngineHolder : test::EngineRun {};

// Bases are built in the order they are listed and destroyed in reverse, so the engine is running
// before the script fixture starts and outlasts it. Swapping the two bases would break that.
class ScriptPrefsPlatformTest : private EngineHolder, public test::ScriptTest {
protected:
    // This body runs before either base is destroyed, so the script state closes while the engine
    // is still up. The cursor limits are static and would otherwise carry over into later tests.
    ~ScriptPrefsPlatformTest() override
    {
        ScriptManager::Shutdown();
        GamepadSettings::SetCursorLimits(GamepadSettings::CursorLimits());
    }

    // Looks the handle up on each call and dereferences the result directly, so it may be used
    // only while the engine holds its preferences.
    static PropertySet& Prefs() { return *PropertySet::FromHandle(GameEngine::GetPrefs()); }
};

TEST_F(ScriptPrefsPlatformTest, CursorLimitsAreFractionsOfTheFullScreenSize)
{
    // Held by reference, so the checks in the loop see each new set of limits without asking
    // again.
    const GamepadSettings::CursorLimits& limits = GamepadSettings::GetCursorLimits();
    EXPECT_EQ(limits.mRight, 1280.0f);
    EXPECT_EQ(limits.mBottom, 960.0f);

    // Differs from the 1280 by 960 checked above, so the results show that the size comes from the
    // preference.
    Prefs().SetKeyValue<Vector2>(Symbol("Fullscreen Size"), Vector2(1024.0f, 768.0f));
    // Each fraction is clamped to 0..1 and multiplied by the width or the height: 0.25 * 1024 =
    // 256 and 0.5 * 768 = 384. Nothing orders the edges, so a bottom of 192 above a top of 384 is
    // kept. In the last row 2 becomes 1, giving 768, and 'x' counts as 0.
    const struct {
        const char* args;
        float left, top, right, bottom;
    } cases[] = {
        {"0, 0, 1, 1", 0.0f, 0.0f, 1024.0f, 768.0f},
        {"0.25, 0.5, 0.75, 0.25", 256.0f, 384.0f, 768.0f, 192.0f},
        {"-1, 2, '0.5', 'x'", 0.0f, 768.0f, 512.0f, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Command(std::string("InputSetCursorLimits(") + c.args + ")"), Strings{}) << c.args;
        EXPECT_EQ(limits.mLeft, c.left) << c.args;
        EXPECT_EQ(limits.mTop, c.top) << c.args;
        EXPECT_EQ(limits.mRight, c.right) << c.args;
        EXPECT_EQ(limits.mBottom, c.bottom) << c.args;
    }
}

TEST_F(ScriptPrefsPlatformTest, PreferencesReachScripts)
{
    EXPECT_EQ(Command("type(GetPreferences())"), Strings{"table"});
    // Set from C++ and read back by indexing the script's table, which shows that both sides see
    // the same preferences.
    Prefs().SetKeyValue<String>(Symbol("Some Setting"), String("on"));
    EXPECT_EQ(Command("GetPreferences()['Some Setting']"), Strings{"on"});

    // The running time goes into the preferences' own key.
    FrameClock::Get().mTotalTime = 42.5f;
    // The call's own arguments come back as its results.
    EXPECT_EQ(Command("UpdateUsagePrefs(1, 2)"), (Strings{"1", "2"}));
    float seconds = 0.0f;
    ASSERT_TRUE(Prefs().GetKeyValue<float>(Symbol("Usage Session Execution Time"), seconds, false));
    EXPECT_EQ(seconds, 42.5f);
}

} // namespace
