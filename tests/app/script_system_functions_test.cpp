// The script functions of the engine list that reach the operating system, called from script
// text: the game's registry values, text files, install paths of other programs, starting
// programs, the usage-tracking library, the user's language and the console-platform services
// that answer fixed values here.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/ScriptSystemSettings.h"
#include "platform/os/OsFile.h"
#include "platform/process/OsLibrary.h"
#include "platform/process/OsShell.h"
#include "platform/registry/Registry.h"
#include "support/CurrentFolder.h"
#include "support/TempFileSystem.h"
#include "support/ScriptFixture.h"

using Strings = std::vector<std::string>;

namespace {

// Calls the script functions that reach the operating system and checks both the answer and what
// really happened: the bytes in the registry, the recorded program starts, the open files and
// keys, and the library's reference count. Tests arrange the outside state from C++, run script
// text through Command, then look at the test doubles directly. The registry, settings and
// recorded requests are process-wide, so the destructor returns them to their starting values.
class ScriptSystemTest : public test::ScriptObjectTest {
protected:
    ScriptSystemTest() { reg::ResetForTests(); }
    // Starting programs and usage tracking go back to off, which is what the tests that check the
    // defaults rely on.
    ~ScriptSystemTest() override
    {
        ScriptSystemSettings::SetExecuteAllowed(false);
        ScriptSystemSettings::SetUsageTrackingEnabled(false);
        ScriptSystemSettings::SetUsageTrackingVersion("2.5.0.3");
        os::ClearShellRequests();
        reg::ResetForTests();
    }

    // Messages pile up over a test; this lets the next check see only the lines of the call that
    // follows.
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // Copies by range rather than as a C string, so zero bytes inside the text reach the file.
    static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

    // Opening files through the file system makes the game-data folder current.
    test::KeepCurrentFolder mFolder;

    static std::string Stored(const char* key, const char* name, uint32_t* type)
    {
        std::vector<uint8_t> data;
        if (!reg::InspectValue(reg::kCurrentUser, key, name, type, &data))
            return "<none>";
        return std::string(data.begin(), data.end());
    }
};

TEST_F(ScriptSystemTest, RegistryValuesRoundTrip)
{
    // What a script stores, how it is kept, and what it reads back.
    const struct {
        const char* value;
        uint32_t type;
        std::string bytes;
        Strings readBack;
    } cases[] = {
        {"0.75", reg::kTypeBinary, std::string("\x00\x00\x40\x3f", 4), {"0.75"}},
        {"-3", reg::kTypeBinary, std::string("\x00\x00\x40\xc0", 4), {"-3"}},
        {"'12'", reg::kTypeBinary, std::string("\x00\x00\x40\x41", 4), {"12"}},
        {"'Bob'", reg::kTypeString, std::string("Bob\0", 4), {"Bob"}},
        {"''", reg::kTypeString, std::string("\0", 1), {""}},
        {"true", reg::kTypeDword, std::string("\x01\x00\x00\x00", 4), {"true"}},
        {"false", reg::kTypeDword, std::string("\x00\x00\x00\x00", 4), {"false"}},
    };
    for (const auto& c : cases) {
        ClearLines();
        // All rows write the same value, so each one also shows that a new write replaces the old
        // type along with the bytes.
        Command(std::string("RegistrySetValue('Game\\\\Options', 'Value', ") + c.value + ")");
        uint32_t type = 0;
        // The name was written as 'Value', is looked up as "value" here and as 'VALUE' below,
        // because registry names ignore case.
        EXPECT_EQ(Stored("Software\\Quorvane Games\\Game\\Options", "value", &type), c.bytes) << c.value;
        EXPECT_EQ(type, c.type) << c.value;
        EXPECT_EQ(Command("RegistryGetValue('game\\\\options', 'VALUE')"), c.readBack) << c.value;
        EXPECT_TRUE(Lines("ScriptError").empty()) << c.value;
    }
    // Creating the nested key created its parent 'Game' as well.
    EXPECT_EQ(Command("RegistryKeyExists('Game\\\\Options'), RegistryKeyExists('Game')"), (Strings{"true", "true"}));
    EXPECT_EQ(reg::GetOpenKeyCount(), 0);
}

TEST_F(ScriptSystemTest, RegistryMisuseIsReportedAndWritesNothing)
{
    const std::string noKey = "Unable to open registry key Software\\Quorvane Games\\";
    // The order matters: RegistryKeyExists('Other') follows the three refused writes to that key,
    // and so shows that the value is checked before a key is made.
    const struct {
        const char* call;
        Strings results;
        std::string scriptError;  // empty: no message
    } cases[] = {
        // Values scripts cannot store create no key.
        {"RegistrySetValue('Other', 'v', nil)", {}, "Unsupported registry value type."},
        {"RegistrySetValue('Other', 'v', {})", {}, "Unsupported registry value type."},
        {"RegistrySetValue('Other', 'v')", {}, "Unsupported registry value type."},
        {"RegistryKeyExists('Other')", {"false"}, ""},
        // A missing key is reported with its full path; a missing value is not an error.
        {"RegistryGetValue('Missing\\\\Key', 'v')", {"nil"}, noKey + "Missing\\Key"},
        {"RegistryGetValue('Game', 'absent')", {"nil"}, ""},
        // Names that would leave the maker's key are refused.
        {"RegistrySetValue('..\\\\Elsewhere', 'v', 1)", {}, noKey + "..\\Elsewhere"},
        {"RegistrySetValue('Game\\\\..\\\\..', 'v', 1)", {}, noKey + "Game\\..\\.."},
        {"RegistryGetValue('Game/./x', 'v')", {"nil"}, noKey + "Game/./x"},
        {"RegistryKeyExists('..')", {"false"}, ""},
        // A value of a type scripts do not store.
        {"RegistryGetValue('Game', 'list')", {"nil"}, "Unsupported registry data type."},
        // A number stored in more than 4 bytes fails its query.
        {"RegistryGetValue('Game', 'wide')", {"nil"}, ""},
    };
    reg::Key key = nullptr;
    // The keys and values that the rows read are made here, before the loop runs them.
    ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, "Software\\Quorvane Games\\Game", reg::kAccessWrite, &key),
              reg::kSuccess);
    // Type 7 is not among the types that scripts store, so reading it gives nil and a message.
    reg::SetValue(key, "list", 7, "a\0b\0", 4);
    // Eight bytes do not fit the 4-byte float that a script number uses. The read gives nil, and
    // unlike the unsupported type it prints nothing.
    reg::SetValue(key, "wide", reg::kTypeBinary, "12345678", 8);
    reg::CloseKey(key);

    for (const auto& c : cases) {
        ClearLines();
        EXPECT_EQ(Command(c.call), c.results) << c.call;
        const Strings errors = Lines("ScriptError");
        if (c.scriptError.empty())
            EXPECT_TRUE(errors.empty()) << c.call;
        else
            EXPECT_EQ(errors, Strings{c.scriptError}) << c.call;
    }
    uint32_t type = 0;
    EXPECT_EQ(Stored("Software\\Quorvane Games\\Other", "v", &type), "<none>");
    // This is where '..\\Elsewhere' would have landed, one level above the maker's key.
    EXPECT_EQ(Stored("Software\\Elsewhere", "v", &type), "<none>");
    EXPECT_EQ(reg::GetOpenKeyCount(), 0);
}

TEST_F(ScriptSystemTest, RegistryRefusesWhatItCouldNotReadBack)
{
    test::TempFolder folder("qv_registry");
    const std::string file = folder.mPath + "/user.registry";
    // Set before the first write, so that all the values below go to this file and can be loaded
    // from it again.
    reg::SetUserStoreFile(file);
    Command("RegistrySetValue('Game', 'Name', 'Bob')");
    Command("RegistrySetValue('Game', 'Volume', 0.5)");
    const std::string key = "Software\\Quorvane Games\\Game";
    uint32_t type = 0;

    // A text longer than a read returns (1022 characters and the zero fill the read's 1024
    // bytes only just short of full) is refused; the longest that reads back is kept.
    const std::string longest(1022, 'a');
    const std::string tooLong(1023, 'b');
    // Only the first text is stored. The later rows still read back the 1022 characters, which
    // shows that a refused write leaves the old value in place.
    const struct {
        std::string text;
        bool stored;
    } texts[] = {{longest, true}, {tooLong, false}, {std::string(100000, 'c'), false}};
    for (const auto& t : texts) {
        ClearLines();
        Command("RegistrySetValue('Game', 'Text', '" + t.text + "')");
        EXPECT_EQ(Lines("ScriptError").empty(), t.stored) << t.text.size();
        EXPECT_EQ(Command("RegistryGetValue('Game', 'Text')"), (Strings{longest})) << t.text.size();
    }
    ClearLines();
    // The length is checked before the key is opened for writing, so a refused text does not leave
    // an empty key behind.
    Command("RegistrySetValue('Fresh', 'Text', '" + tooLong + "')");
    EXPECT_EQ(Command("RegistryKeyExists('Fresh')"), (Strings{"false"}));

    // Fill the store up to its file limit with values the engine itself writes, largest first.
    reg::Key filler = nullptr;
    ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, "Software\\Filler", reg::kAccessWrite, &filler), reg::kSuccess);
    int made = 0;
    // Each size is written until the store refuses it, then a smaller one fills the gap that is
    // left. When a single byte no longer fits, the store is full. The counter runs on over all
    // sizes, so each value gets a name of its own.
    for (uint32_t size : {reg::kMaxValueSize, 4096u, 64u, 1u}) {
        const std::vector<uint8_t> bytes(size, 0x5A);
        while (reg::SetValue(filler, ("v" + std::to_string(made)).c_str(), reg::kTypeBinary, bytes.data(), size) ==
               reg::kSuccess)
            ++made;
    }
    // Guards against a store that refused nearly everything from the start, which would make the
    // checks below pass for the wrong reason.
    EXPECT_GT(made, 4);
    reg::CloseKey(filler);

    // A full store refuses a new value and a new key alike, with a line; nothing changes.
    const struct {
        const char* call;
        const char* key;
    } refused[] = {
        {"RegistrySetValue('Game', 'More', 'some more text')", "Game"},
        {"RegistrySetValue('Game', 'Name', 'a longer name than Bob')", "Game"},
        {"RegistrySetValue('Other\\\\Place', 'More', 'some more text')", "Other"},
    };
    for (const auto& r : refused) {
        ClearLines();
        Command(r.call);
        EXPECT_EQ(Lines("ScriptError").size(), 1u) << r.call;
    }
    EXPECT_EQ(Command("RegistryKeyExists('Other'), RegistryGetValue('Game', 'More'), RegistryGetValue('Game', 'Name')"),
              (Strings{"false", "nil", "Bob"}));

    // What was stored before reads back from the file.
    EXPECT_EQ(reg::GetOpenKeyCount(), 0);
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_LE((uint64_t)st.st_size, reg::kMaxStoreFileSize);
    // Forgets the store in memory, so that the values below have to come from the file.
    reg::ResetForTests();
    reg::SetUserStoreFile(file);
    EXPECT_EQ(Stored(key.c_str(), "Name", &type), std::string("Bob\0", 4));
    EXPECT_EQ(Command("RegistryGetValue('Game', 'Volume'), RegistryGetValue('Game', 'Text')"),
              (Strings{"0.5", longest}));
    std::vector<uint8_t> last;
    // The last filler value that was accepted, v(made - 1), must be there too, or the file was cut
    // short when the store ran full.
    EXPECT_TRUE(reg::InspectValue(reg::kCurrentUser, "Software\\Filler", ("v" + std::to_string(made - 1)).c_str(),
                                  &type, &last));
}

TEST_F(ScriptSystemTest, TextFileContents)
{
    // All carriage returns and line feeds at the end are removed, but those inside the text stay:
    // "one\ntwo\r\n\n\r" loses four characters. A zero byte ends the text, so "ab\0cd\n" gives
    // "ab". Lengths are given where the bytes contain a zero.
    const struct {
        const char* name;
        std::string bytes;
        std::string text;
    } cases[] = {
        {"crlf.txt", "abc\r\n", "abc"},
        {"lines.txt", "one\ntwo\r\n\n\r", "one\ntwo"},
        {"inner.txt", "a\r\nb", "a\r\nb"},
        {"zero_first.txt", std::string("\0abc", 4), ""},
        {"zero_inside.txt", std::string("ab\0cd\n", 6), "ab"},
        {"empty.txt", "", ""},
        {"only_ends.txt", "\r\n\r\n", ""},
    };
    for (const auto& c : cases)
        mFs.WriteFile(c.name, Bytes(c.bytes));
    // Counted after the files are written, as other files may already be open. Each call has to
    // bring the count back to this number.
    const int openBefore = os::GetOpenFileCount();
    for (const auto& c : cases) {
        const Strings got = Command(std::string("GetTextFileContents('") + c.name + "')");
        EXPECT_EQ(got, Strings{c.text}) << c.name;
        EXPECT_EQ(os::GetOpenFileCount(), openBefore) << c.name;
    }
    // A missing file and a missing argument answer the same empty text as an empty file, so a
    // script cannot tell them apart.
    EXPECT_EQ(Command("GetTextFileContents('missing.txt')"), Strings{""});
    EXPECT_EQ(Command("GetTextFileContents()"), Strings{""});

    // A file larger than the shared scratch buffer is read through a block of its own.
    const std::string big(0x180000, 'x');
    mFs.WriteFile("big.txt", Bytes(big + "\n"));
    EXPECT_EQ(Command("string.len(GetTextFileContents('big.txt'))"), Strings{std::to_string(big.size())});
    EXPECT_TRUE(Lines("ScriptError").empty());
}

TEST_F(ScriptSystemTest, InstallPathsOfOtherPrograms)
{
    const std::string appPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
    reg::SeedMachineString((appPaths + "tool.exe").c_str(), "", "C:\\Tools\\Bin\\tool.exe");
    reg::SeedMachineString((appPaths + "slash.exe").c_str(), "", "/opt/slash/slash.exe");
    reg::SeedMachineString((appPaths + "bare.exe").c_str(), "", "bare.exe");
    // 1106 characters in all. The expected answer is nil, not a shortened folder.
    reg::SeedMachineString((appPaths + "long.exe").c_str(), "", (std::string(1100, 'a') + "\\x.exe").c_str());
    // The answer is the stored program path up to and including its last separator, of either
    // kind: C:\Tools\Bin\tool.exe gives C:\Tools\Bin\. A path without a separator has no folder
    // and gives nil, as does a program that is not registered.
    const struct {
        const char* call;
        Strings results;
    } cases[] = {
        {"GetInstallPath('tool.exe')", {"C:\\Tools\\Bin\\"}},
        {"GetInstallPath('TOOL.EXE')", {"C:\\Tools\\Bin\\"}},
        {"GetInstallPath('slash.exe')", {"/opt/slash/"}},
        {"GetInstallPath('bare.exe')", {"nil"}},
        {"GetInstallPath('long.exe')", {"nil"}},
        {"GetInstallPath('unknown.exe')", {"nil"}},
        {"GetInstallPath()", {"nil"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.results) << c.call;
    EXPECT_TRUE(Lines("ScriptError").empty());
    EXPECT_EQ(reg::GetOpenKeyCount(), 0);
}

TEST_F(ScriptSystemTest, ExecuteIsOffUnlessTheSettingTurnsItOn)
{
    // The rest of this part means nothing if an earlier test left the setting on, so the test
    // stops here in that case.
    ASSERT_FALSE(ScriptSystemSettings::IsExecuteAllowed());
    EXPECT_EQ(Command("Execute('/bin/true', '-x')"), Strings{"false"});
    // While the setting is off, the call ends before it reaches the platform layer, so no request
    // is recorded.
    EXPECT_TRUE(os::GetShellRequests().empty());
    const Strings refused = Lines("ScriptError");
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("\"/bin/true\" was not started"), std::string::npos) << refused[0];

    // Turned on: the program starts directly, its parameters split into arguments, and every
    // request is recorded.
    ScriptSystemSettings::SetExecuteAllowed(true);
    // An empty text counts as given, so '' sets hasParameters but yields no arguments, while a
    // table or nil counts as left out. Quotes group words and are dropped, and no shell reads the
    // line: "b c"; becomes the single argument b c; and rm is plain text. The 'print' row fails to
    // start, yet its argument is still split and recorded.
    const struct {
        const char* call;
        Strings results;
        bool hasParameters, hasVerb;
        Strings arguments;
    } cases[] = {
        {"Execute('/bin/true')", {"true"}, false, false, {}},
        {"Execute('/bin/true', 'a \"b c\"; rm -rf x')", {"true"}, true, false, {"a", "b c;", "rm", "-rf", "x"}},
        {"Execute('/bin/true', '', 'open')", {"true"}, true, true, {}},
        {"Execute('/bin/true', {}, nil)", {"true"}, false, false, {}},
        {"Execute('/bin/true', 'doc', 'print')", {"false"}, true, true, {"doc"}},
        {"Execute('/no/such/program')", {"false"}, false, false, {}},
    };
    for (const auto& c : cases) {
        // Needed for the count of exactly one request below, as the recorded requests add up from
        // call to call.
        os::ClearShellRequests();
        ClearLines();
        EXPECT_EQ(Command(c.call), c.results) << c.call;
        const std::vector<os::ShellRequest> requests = os::GetShellRequests();
        ASSERT_EQ(requests.size(), 1u) << c.call;
        EXPECT_EQ(requests[0].hasParameters, c.hasParameters) << c.call;
        EXPECT_EQ(requests[0].hasVerb, c.hasVerb) << c.call;
        EXPECT_EQ(requests[0].arguments, c.arguments) << c.call;
        EXPECT_EQ(requests[0].started, c.results[0] == "true") << c.call;
        // A failure is reported with the platform's error.
        bool windowsError = false;
        // The error may stand among other lines, so one line that starts with the prefix is
        // enough.
        for (const std::string& line : Lines(nullptr))
            windowsError |= line.rfind("WINDOWS ERROR: (", 0) == 0;
        EXPECT_EQ(windowsError, c.results[0] == "false") << c.call;
    }
}

// The fake tracking library's export: what it was called with, and the answer it gives.
Strings sTrackingCall;
// Lets a test choose what the library returns; the test that changes it sets it back to 1.
int sTrackingAnswer = 1;

// Called through an untyped pointer, so its parameters and return type must match what the engine
// assumes; the compiler cannot check this. The arguments are copied into strings, so the check
// does not depend on the caller's buffers.
int FakeTrackingCount(const char* event, const char* version, const char* flag, const char* fixed)
{
    sTrackingCall = {event, version, flag, fixed};
    return sTrackingAnswer;
}

TEST_F(ScriptSystemTest, UsageTrackingOnlyWhenTurnedOnAndFound)
{
    // Stands in for the real library under the name and the export that the engine looks up.
    os::InstallTestLibrary("um.dll", {{"TrackingCount", reinterpret_cast<void*>(&FakeTrackingCount)}});
    sTrackingCall.clear();

    // Off by default: the library is not even looked for.
    Command("KDXSendTracking('start')");
    EXPECT_TRUE(sTrackingCall.empty());
    EXPECT_EQ(os::GetLibraryReferences("um.dll"), 0);

    ScriptSystemSettings::SetUsageTrackingEnabled(true);
    // A missing or empty version falls back to the one in the settings. The fourth text is the
    // settings' version whatever the script passes, and the third is "true" even when the script's
    // last argument is false.
    const struct {
        const char* call;
        Strings sent;
    } cases[] = {
        {"KDXSendTracking('start')", {"start", "2.5.0.3", "true", "2.5.0.3"}},
        {"KDXSendTracking('start', '')", {"start", "2.5.0.3", "true", "2.5.0.3"}},
        {"KDXSendTracking('chapter', '1.2')", {"chapter", "1.2", "true", "2.5.0.3"}},
        {"KDXSendTracking('end', '1.2', false)", {"end", "1.2", "true", "2.5.0.3"}},
        // With four arguments the version is not read and unload is false.
        {"KDXSendTracking('x', '1.2', true, 4)", {"x", "2.5.0.3", "true", "2.5.0.3"}},
    };
    for (const auto& c : cases) {
        sTrackingCall.clear();
        EXPECT_EQ(Command(c.call), Strings{}) << c.call;
        EXPECT_EQ(sTrackingCall, c.sent) << c.call;
    }
    // Loaded without unloading, the library keeps one reference per call; unload gives one back.
    const int held = os::GetLibraryReferences("um.dll");
    // Five rows ran and none of them asked to unload, so five references are held.
    EXPECT_EQ(held, 5);
    Command("KDXSendTracking('end', '', true)");
    // The call takes a sixth reference and gives it back, so the count returns to five.
    EXPECT_EQ(os::GetLibraryReferences("um.dll"), held);

    // The version text is a setting.
    ScriptSystemSettings::SetUsageTrackingVersion("9.9");
    Command("KDXSendTracking('start')");
    // Both version texts follow the setting, the default one and the fixed one.
    EXPECT_EQ(sTrackingCall, (Strings{"start", "9.9", "true", "9.9"}));
    EXPECT_TRUE(Lines(nullptr).empty());

    // In 0x100 the lowest byte is 0, so a value that is not zero as an int still counts as a
    // failure.
    sTrackingAnswer = 0x100;  // only the lowest byte counts
    Command("KDXSendTracking('start')");
    EXPECT_EQ(Lines(nullptr), Strings{"Tracking function call failed"});
    sTrackingAnswer = 1;
    os::RemoveTestLibrary("um.dll");

    ClearLines();
    // The library is found this time but exports nothing, which separates a missing function from
    // a missing library.
    os::InstallTestLibrary("um.dll", {});
    Command("KDXSendTracking('start')");
    EXPECT_EQ(Lines(nullptr), Strings{"No tracking function found."});
    os::RemoveTestLibrary("um.dll");

    // Without the library nothing happens and nothing is logged.
    ClearLines();
    sTrackingCall.clear();
    Command("KDXSendTracking('start')");
    EXPECT_TRUE(sTrackingCall.empty());
    EXPECT_TRUE(Lines(nullptr).empty());
}

TEST_F(ScriptSystemTest, ConsolePlatformServicesGiveFixedAnswers)
{
    // Several of these calls pass arguments that have no effect on the answer, while
    // SetSystemInterruptionDelayTimeToDefault hands its own back. The row with two calls checks
    // that the error state still reads as clear after the reset.
    const struct {
        const char* call;
        Strings results;
    } cases[] = {
        {"ActivateSystemHUD(1)", {"false"}},
        {"CanActivateSystemHUD()", {"false"}},
        {"SystemHUDSetBGTexture('absent_background')", {}},
        {"SystemHUDSetBGTexture(false)", {}},
        {"NetworkErrorOccurred()", {"false"}},
        {"NetworkGetLastErrorText()", {""}},
        {"NetworkResetErrorStatus(1)", {}},
        {"NetworkErrorOccurred(), NetworkGetLastErrorText()", {"false", ""}},
        {"ScreenBurnInProtectionEnable(true)", {}},
        {"SystemInterruptionEnable(false)", {}},
        {"SetSystemInterruptionDelayTime(5)", {}},
        {"SetSystemInterruptionDelayTimeToDefault(8, 9)", {"8", "9"}},
        {"PointerEnable(true, 2, 3)", {}},
        {"PointerEnable()", {}},
        {"GetDateTimeWii()", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Command(c.call), c.results) << c.call;
}

TEST_F(ScriptSystemTest, UserSystemLanguage)
{
    const char* saved = std::getenv("LC_ALL");
    // Copied at once, because setenv may invalidate the pointer that getenv returned. After this,
    // `saved` only tells whether the variable was set.
    const std::string previous = saved ? saved : "";
    // The language part decides, with or without a region and an encoding, and the plain "C"
    // locale gives English.
    const struct {
        const char* setting;
        const char* name;
    } cases[] = {{"fr_FR.UTF-8", "French"}, {"de", "German"}, {"C", "English"}};
    for (const auto& c : cases) {
        setenv("LC_ALL", c.setting, 1);
        // The language changes between calls in one process, so the function has to read the
        // variable each time.
        EXPECT_EQ(Command("GetUserSystemLanguage(1)"), Strings{c.name}) << c.setting;
    }
    // Setting an empty text is not the same as removing the variable, so the two cases are
    // restored separately.
    if (saved)
        setenv("LC_ALL", previous.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

} // namespace
