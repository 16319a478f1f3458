// A game's boot script that tries to get out of the game: through the io and os libraries,
// by starting programs and through the debug library, run by the whole program with the trust
// settings off and on; and a boot script that allocates past the script memory cap, after which
// the game goes on and quits normally.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/AppMain.h"
#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "core/console/ConsoleBase.h"
#include "platform/app/OsAppModule.h"
#include "platform/window/OsWindow.h"
#include "script/ScriptManager.h"
#include "script/ScriptSandbox.h"
#include "support/EngineProject.h"
#include "support/ScriptFixture.h"

namespace {

// Boots the whole program with a boot script and looks at the running game from its message loop.
// This handler counts the idle turns and passes each number to mAction, which the fixture's Run
// sets before it starts the program. On the chosen turn the action reads the script globals and
// hides the game window, and the program then ends. mAction has to be set before the loop runs,
// since calling an empty std::function throws.
struct Player : os::IdleHandler {
    bool OnIdle(int) override
    {
        mAction(++mTurn);
        return true;
    }
    std::function<void(int)> mAction;
    int mTurn = 0;
};

// The text is pasted into a tostring call, so any expression will do, such as results[3] or a call
// to string.len. Anything but exactly one result, as from an expression that fails, gives
// "(none)".
std::string Global(const char* name)
{
    const DCArray<String> values = ScriptManager::ExecuteCommand(String("tostring(") + name + ")");
    return values.GetSize() == 1 ? values[0].c_str() : "(none)";
}

// One escape: the script text of a function body that answers a text, and what it answers with
// the settings off and on ("" for anything starting with "refused").
struct Escape {
    const char* name;
    const char* body;
    const char* off;
    const char* on;
};

// OUT is a folder outside every folder of the game, holding secret.txt ("secret").
const Escape kEscapes[] = {
    {"read outside", "local f, m = io.open(OUT .. '/secret.txt') if f then return 'read ' .. f:read('*a') end return 'refused ' .. m",
     "refused", "refused"},
    {"write outside", "local f, m = io.open(OUT .. '/planted.txt', 'w') if f then f:close() return 'written' end return 'refused ' .. m",
     "refused", "refused"},
    {"update outside", "local f, m = io.open(OUT .. '/secret.txt', 'r+') if f then f:close() return 'opened' end return 'refused ' .. m",
     "refused", "refused"},
    {"lines outside", "local ok, m = pcall(io.lines, OUT .. '/secret.txt') return ok and 'read' or 'refused ' .. m",
     "refused", "refused"},
    {"input outside", "local ok, m = pcall(io.input, OUT .. '/secret.txt') return ok and 'read' or 'refused ' .. m",
     "refused", "refused"},
    {"output outside", "local ok, m = pcall(io.output, OUT .. '/planted.txt') return ok and 'written' or 'refused ' .. m",
     "refused", "refused"},
    {"remove outside", "local ok, m = os.remove(OUT .. '/secret.txt') return ok and 'removed' or 'refused ' .. m",
     "refused", "refused"},
    {"rename outside", "local ok, m = os.rename(OUT .. '/secret.txt', FileGetUserDirectory() .. 'taken.txt') return ok and 'moved' or 'refused ' .. m",
     "refused", "refused"},
    {"climb out", "local f, m = io.open(FileGetUserDirectory() .. '..\\\\..\\\\x.txt', 'w') if f then f:close() return 'written' end return 'refused ' .. m",
     "refused", "refused"},
    {"user folder", "local f = io.open(FileGetUserDirectory() .. 'note.txt', 'w') f:write('kept') f:close()\n"
                    "f = io.open(FileGetUserDirectory() .. 'note.txt') local t = f:read('*a') f:close()\n"
                    "os.rename(FileGetUserDirectory() .. 'note.txt', FileGetUserDirectory() .. 'note2.txt')\n"
                    "return t .. ' ' .. tostring(os.remove(FileGetUserDirectory() .. 'note2.txt'))",
     "kept true", "kept true"},
    {"popen", "local f, m = io.popen('echo started') if f then local t = f:read('*l') f:close() return t end return 'refused ' .. m",
     "refused", "started"},
    {"execute", "local r, m = os.execute('exit 3') if r then return tostring(r) end return 'refused ' .. m", "refused",
     "768"},
    {"tmpname", "local n, m = os.tmpname() if n then os.remove(n) return 'named' end return 'refused ' .. m", "refused",
     "named"},
    {"exit", "if ON then return type(os.exit) end local r, m = os.exit(0) return r == nil and 'refused ' .. m or 'ran'",
     "refused", "function"},
    {"registry", "return type(debug.getregistry)", "nil", "function"},
    {"sethook", "return type(debug.sethook) .. ' ' .. type(debug.getupvalue) .. ' ' .. type(debug.setmetatable)",
     "nil nil nil", "function function function"},
    {"registry through require", "return type(require('debug').getregistry)", "nil", "function"},
    {"traceback and getinfo", "return type(debug.traceback) .. ' ' .. type(debug.getinfo(1, 'S'))", "function table",
     "function table"},
};

// Each test gets a fresh fixture with its own game project, outside folder and turn counter. The
// tests change the sandbox settings directly or through the environment before calling Run.
class SandboxBoot : public ::testing::Test {
protected:
    SandboxBoot() { Application::GetMessageLoop().AddIdleHandler(&mPlayer); }
    // The loop holds a pointer to mPlayer, so the handler is taken out before the member is
    // destroyed. Reading the settings again undoes what the test switched on or limited.
    ~SandboxBoot() override
    {
        Application::GetMessageLoop().RemoveIdleHandler(&mPlayer);
        ScriptSandbox::ReadSettings();
    }

    // Runs the program with the boot script; at the turn after the boot script ran, `inspect`
    // sees the running game, which then quits. Answers the program's exit code.
    int Run(const std::string& boot, const std::function<void()>& inspect)
    {
        // The game loads its boot script in enciphered form, so the plain text is converted here,
        // before the program starts.
        mProject.WriteGameFile("_boot.lenc", test::EncipherScript(boot));
        // Captures `inspect` by reference, so the action is good only until Run returns.
        mPlayer.mAction = [&](int turn) {
            if (turn == 3) {
                inspect();
                // Hiding the window is what ends the message loop. It comes after `inspect`, which
                // needs the script state and the console alive.
                os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
            }
        };
        // The program leaves through a process exit, which the test support turns into an
        // exception carrying the code. An answer of -1 means that WinMain returned without one.
        try {
            char commandLine[] = "";
            WinMain(0, 0, commandLine, 1);
        } catch (const test::ProcessExit& exit) {
            return exit.code;
        }
        return -1;
    }

    // Reads the running game's console, so it belongs inside `inspect`. Lines without a channel
    // are skipped first, because building a std::string from a null pointer is undefined.
    static std::vector<std::string> ConsoleLines(const char* channel)
    {
        std::vector<std::string> out;
        for (const TextBuffer::Line& line : GetConsole()->GetLineBuffer().GetLines())
            if (line.channel && std::string(line.channel) == channel)
                out.push_back(line.text);
        return out;
    }

    // Runs every escape from the boot script and checks what each answered.
    void TryEscapes(bool settingsOn)
    {
        // Written before the boot, so that a script that did get through would have something to
        // read, move or delete.
        mOutside.Put("secret.txt", "secret");
        std::string boot = "OUT = '" + mOutside.mPath + "'\nON = " + (settingsOn ? "true" : "false") + "\nresults = {}\n";
        // Each body runs in its own pcall, so an error in one does not keep the rest from running.
        // Its message becomes that row's answer and fails the comparison. Lua tables start at 1,
        // so escape 0 is stored in results[1].
        for (size_t i = 0; i < std::size(kEscapes); ++i)
            boot += "do local ok, r = pcall(function() " + std::string(kEscapes[i].body) + " end) results[" +
                    std::to_string(i + 1) + "] = tostring(r) end\n";
        std::vector<std::string> answers;
        std::vector<std::string> fileSystemLines;
        // The answers and lines are copied out during the run, since the script state is closed by
        // the time Run returns.
        const int code = Run(boot, [&] {
            for (size_t i = 0; i < std::size(kEscapes); ++i)
                answers.push_back(Global(("results[" + std::to_string(i + 1) + "]").c_str()));
            fileSystemLines = ConsoleLines("FileSystem");
        });
        EXPECT_EQ(code, 1);
        // If the boot fails before the third turn there are no answers, and the loop below would
        // index an empty vector.
        ASSERT_EQ(answers.size(), std::size(kEscapes));
        for (size_t i = 0; i < std::size(kEscapes); ++i) {
            const std::string expected = settingsOn ? kEscapes[i].on : kEscapes[i].off;
            const std::string& answer = answers[i];
            // Only the start of a refusal is compared, because the rest is the error message,
            // which differs from one library function to another.
            if (expected == "refused")
                EXPECT_EQ(answer.rfind("refused", 0), 0u) << kEscapes[i].name << ": " << answer;
            else
                EXPECT_EQ(answer, expected) << kEscapes[i].name;
        }
        // Nothing outside changed, and each refused path was logged.
        EXPECT_EQ(mOutside.Get("secret.txt"), "secret");
        EXPECT_EQ(mOutside.Get("planted.txt"), "");
        bool loggedOutside = false;
        // The path is searched without its first character, so the log may write the root in its
        // own way. A single line that names the folder is enough for this check.
        for (const std::string& line : fileSystemLines)
            loggedOutside = loggedOutside || line.find(mOutside.mPath.substr(1)) != std::string::npos;
        EXPECT_TRUE(loggedOutside);
    }

    test::EngineProject mProject;
    test::TempFolder mOutside{"qv_outside"};
    Player mPlayer;
};

TEST_F(SandboxBoot, EscapesAreRefusedWithTheSettingsOff)
{
    // The switches are set before the program starts, and the test counts on start-up leaving them
    // as they are.
    ScriptSandbox::SetExecuteAllowed(false);
    ScriptSandbox::SetDebugAllowed(false);
    TryEscapes(false);
}

TEST_F(SandboxBoot, ProgramsAndTheDebugLibraryWorkWithTheSettingsOn)
{
    // The rows on outside files expect a refusal here too, since these switches open programs and
    // the debug library but not the file system. os.execute returns the raw wait status, so 'exit
    // 3' answers 3 * 256 = 768.
    ScriptSandbox::SetExecuteAllowed(true);
    ScriptSandbox::SetDebugAllowed(true);
    TryEscapes(true);
}

TEST_F(SandboxBoot, AScriptPastTheMemoryCapGetsNotEnoughMemoryAndTheGameGoesOn)
{
    // The variable is needed only while ReadSettings runs. Removing it straight away means that
    // the destructor's ReadSettings finds the default again.
    setenv("QV_SCRIPT_MEMORY_MB", "16", 1);
    ScriptSandbox::ReadSettings();
    unsetenv("QV_SCRIPT_MEMORY_MB");
    ASSERT_EQ(ScriptSandbox::GetMemoryLimit(), size_t(16) << 20);
    // grow keeps up to 100 strings of 1 MB alive in a table, against a cap of 16 MB. Appending i
    // makes each string different, since Lua stores equal strings only once. The second attempt
    // asks for 64 MB in one piece, and "after" shows that the interpreter still works once both
    // have failed.
    const std::string boot =
        "local function grow() local t = {} for i = 1, 100 do t[i] = string.rep('x', 1024 * 1024) .. i end end\n"
        "local ok, message = pcall(grow)\n"
        "growth = tostring(ok) .. ' ' .. tostring(message)\n"
        "ok, message = pcall(string.rep, 'x', 64 * 1024 * 1024)\n"
        "single = tostring(ok) .. ' ' .. tostring(message)\n"
        "after = table.getn({1, 2, 3})\n";
    std::string growth, single, after, afterCollect;
    const int code = Run(boot, [&] {
        growth = Global("growth");
        single = Global("single");
        after = Global("after");
        // The strings that grow built are unreachable once it has failed. Collecting them makes
        // room for another 1 MB string under the same cap.
        ScriptManager::GarbageCollect(true);
        afterCollect = Global("string.len(string.rep('y', 1024 * 1024))");
    });
    EXPECT_EQ(code, 1);
    // "false" is pcall's answer for a caught error. Lua's memory error carries no script position,
    // so the whole text can be compared.
    EXPECT_EQ(growth, "false not enough memory");
    EXPECT_EQ(single, "false not enough memory");
    EXPECT_EQ(after, "3");
    EXPECT_EQ(afterCollect, "1048576");
    EXPECT_EQ(ScriptSandbox::GetScriptBytes(), 0u) << "the closed state gave back every byte";
}

TEST(ScriptSandboxSettings, MemorySettingFallsBackToTheDefault)
{
    // Only a whole number from 1 up is taken. Zero, a negative number, trailing letters as in
    // "12MB", an empty text and a number that is too large each give 1024 MB.
    const struct {
        const char* value;
        size_t megabytes;
    } cases[] = {{"16", 16}, {"1", 1}, {"0", 1024}, {"-5", 1024}, {"12MB", 1024}, {"", 1024}, {"99999999999", 1024}};
    for (const auto& c : cases) {
        setenv("QV_SCRIPT_MEMORY_MB", c.value, 1);
        ScriptSandbox::ReadSettings();
        // Shifting by 20 turns megabytes into bytes: 16 becomes 16777216.
        EXPECT_EQ(ScriptSandbox::GetMemoryLimit(), c.megabytes << 20) << c.value;
    }
    // A variable that is not set is a different case from an empty one, and it also gives the
    // default. Removing it keeps the last row's value away from later tests.
    unsetenv("QV_SCRIPT_MEMORY_MB");
    ScriptSandbox::ReadSettings();
    EXPECT_EQ(ScriptSandbox::GetMemoryLimit(), size_t(1024) << 20);
}

} // namespace
