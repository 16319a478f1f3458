// The program: starts the engine in a project folder and runs it until the game ends.
//
//   GameApp [-data <folder>] [-frames <count>] [command text ...]
//
// -data names the project folder (default "demo"): the program changes into it before the engine
// starts, so it is the start directory whose "Pack" folder holds the game data. The rest of the
// arguments form the engine's command line.
//
// The program runs without a screen or a person in front of it, so it stands in for the player
// who closes the game window: it hides the window once the game has nothing left to do (no
// window message is waiting, the boot script has been looked for, and no script thread is
// alive), or after <count> idle turns when -frames is given. The engine then quits as it does
// when its window goes away, and the process ends with the engine's exit code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/AppMain.h"
#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "platform/window/OsWindow.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

class HeadlessPlayer : public os::IdleHandler {
public:
    explicit HeadlessPlayer(long frameBudget) : mFrameBudget(frameBudget) {}

    bool OnIdle(int) override
    {
        ++mTurns;
        const bool budgetUsed = mFrameBudget > 0 && mTurns >= mFrameBudget;
        const bool gameIdle = mFrameBudget <= 0 && os::GetQueuedMessageCount() == 0 &&
                              ScriptManager::GetPendingScriptName().empty() &&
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
};

} // namespace

int main(int argc, char** argv)
{
    std::string dataDir = "demo";
    long frames = 0;
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-data") == 0 && i + 1 < argc) {
            dataDir = argv[++i];
        } else if (std::strcmp(argv[i], "-frames") == 0 && i + 1 < argc) {
            frames = std::strtol(argv[++i], nullptr, 10);
        } else {
            if (!commandLine.empty())
                commandLine += ' ';
            commandLine += argv[i];
        }
    }
    if (!os::ChangeDirectory(os::ToEnginePath(dataDir).c_str())) {
        std::fprintf(stderr, "GameApp: cannot enter the project folder \"%s\"\n", dataDir.c_str());
        return 2;
    }

    static HeadlessPlayer player(frames);
    Application::GetMessageLoop().AddIdleHandler(&player);
    return WinMain(0, 0, commandLine.data(), 1);
}
