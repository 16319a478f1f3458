// The program: starts the engine in the current folder and runs it until the game ends.
//
//   GameApp [-log] [-frames <count>] [-window] [command text ...]
//
// The folder the program is started in is the project folder: its "Pack" folder holds the game
// data, and the user folder is named after it. The rest of the arguments form the engine's
// command line.
//
// Standard output shows the game's own lines: what its scripts print and their errors, and
// message boxes. -log shows the engine's whole console as well.
//
// The program runs without a screen or a person in front of it. A game ends itself by quitting
// (the script function EngineQuit). For a game that does not, the program stands in for the
// player who closes the game window: it hides the window once the game has nothing left to do
// (no window message is waiting, the boot script has been looked for, and no script thread is
// alive), or after <count> idle turns when -frames is given. The engine then quits as it does
// when its window goes away.
//
// Frames are drawn into the device's memory by the software rasteriser, so that screenshots and
// save pictures show the game; with QV_RASTER=off they are recorded and not drawn. The first
// draw the rasteriser drops for each reason is reported on the "Render" channel.
//
// -window shows each presented frame in a window on the desktop (it needs a display and the
// SDL2 library); closing that window closes the game window. Without a display, or without the
// library, one line says so and the run goes on headless. Without -window no library is opened.
//
// Exit status: 0 when the game ran and ended, 1 when start-up failed. The engine itself ends
// every run with 1, as its Windows entry does; the program tells a failed start-up from a run by
// the error boxes it showed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/AppMain.h"
#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "core/console/ConsoleBase.h"
#include "platform/display/Display.h"
#include "platform/process/OsProcess.h"
#include "platform/raster/Raster.h"
#include "platform/window/OsWindow.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

// Idle turns are paced like the refresh of a display, 60 a second: the engine has no frame
// limiter, and without a screen nothing else would hold it back.
constexpr std::chrono::microseconds kTurnPeriod{16667};

class HeadlessPlayer : public os::IdleHandler {
public:
    explicit HeadlessPlayer(long frameBudget) : mFrameBudget(frameBudget) {}

    bool OnIdle(int) override
    {
        mNextTurn += kTurnPeriod;
        const auto now = std::chrono::steady_clock::now();
        if (mNextTurn > now)
            std::this_thread::sleep_until(mNextTurn);
        else
            mNextTurn = now;
        ++mTurns;
        const bool budgetUsed = mFrameBudget > 0 && mTurns >= mFrameBudget;
        const bool gameIdle = os::GetQueuedMessageCount() == 0 && ScriptManager::GetPendingScriptName().empty() &&
                              ScriptObject::GetThreadList().GetCount() == 0;
        if (!budgetUsed && !gameIdle)
            return false;
        GameWindow* window = GameEngine::GetGameWindow();
        if (window && window->GetHandle() && os::IsWindowVisible(window->GetHandle()))
            os::ShowWindow(window->GetHandle(), os::SW_HIDE);
        return true;
    }

private:
    long mFrameBudget;
    long mTurns = 0;
    std::chrono::steady_clock::time_point mNextTurn = std::chrono::steady_clock::now();
};

os::HWND GameWindowHandle()
{
    GameWindow* window = GameEngine::GetGameWindow();
    return window ? window->GetHandle() : nullptr;
}

void ReportRasterLine(const char* line) { ConsoleOut(kConsoleLevelNotice, "Render") << line; }

bool IsGameLine(int32_t, const char* channel)
{
    return channel && (std::strcmp(channel, "ScriptOutput") == 0 || std::strcmp(channel, "ScriptError") == 0);
}

// A fatal start-up error shows its boxes under the title "Error" before the engine ends the
// process; a run shows none.
int ExitStatus()
{
    for (const os::MessageBoxRecord& box : os::GetMessageBoxes())
        if (box.title == "Error")
            return 1;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    long frames = 0;
    bool wholeLog = false;
    bool showWindow = false;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-log") == 0) {
            wholeLog = true;
        } else if (std::strcmp(argv[i], "-window") == 0) {
            showWindow = true;
        } else if (std::strcmp(argv[i], "-frames") == 0 && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else {
            if (!commandLine.empty())
                commandLine += ' ';
            commandLine += argv[i];
        }
    }

    if (!wholeLog)
        SetConsoleEchoFilter(&IsGameLine);
    os::raster::SetReportHook(&ReportRasterLine);
    os::raster::InstallFromEnvironment();
    if (showWindow)
        os::display::Install(&GameWindowHandle);
    static HeadlessPlayer player(frames);
    Application::GetMessageLoop().AddIdleHandler(&player);
    os::SetExitHook([](int) { std::exit(ExitStatus()); });
    return WinMain(0, 0, commandLine.data(), 1);
}
