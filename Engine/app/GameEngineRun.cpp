// The run step: launching it, the application loop's idle turn, and what follows the loop.
#include <cstring>
#include <thread>

#include "app/Application.h"
#include "app/EngineCommands.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "platform/process/OsProcess.h"
#include "scene/Scene.h"

namespace {
// The default path: no text, exactly "Run ", or a text of at most one character.
bool IsDefaultRun(const char* text)
{
    if (!text)
        return true;
    return std::strlen(text) <= 1 || std::strcmp(text, "Run ") == 0;
}
} // namespace

void ShowSystemCursor(bool show)
{
    // The platform counts its show requests: only a change is passed on.
    if (show == Application::IsSystemCursorShown())
        return;
    Application::SetSystemCursorShown(show);
    if (show) {
        while (os::ShowCursor(true) < 0) {
        }
    } else {
        while (os::ShowCursor(false) > 0) {
        }
    }
}

int GameEngine::Launch(const char* commandText)
{
    const bool ownThread = GameEngineCommand::RunsOnOwnThread(commandText);
    GameEngine* engine = Get();
    if (engine) {
        engine->mpCommandText = commandText;
        engine->mbRunning = true;
    }
    if (!ownThread)
        return Run();
    std::thread runThread([] { Run(); });
    runThread.join();
    return Get() ? Get()->mRunResult : 1;
}

int GameEngine::Run()
{
    Application::Init(0);
    GameEngine* engine = Get();
    const char* text = engine ? engine->mpCommandText : nullptr;
    if (IsDefaultRun(text)) {
        if (GameWindow* window = GetGameWindow(); window && window->GetHandle())
            os::ShowWindow(window->GetHandle(), os::SW_SHOWNORMAL);
    } else if (!ExecuteEngineCommandLine(text, engine->mCommandList)) {
        os::MessageBox(text, "Command Line Error", os::MB_ICONWARNING);
    }
    if (!Get())
        return 1;
    Application::Run();
    Scene::RemoveAllScenes();
    if (!IsRestartRequested())
        DestroyGameWindow();
    engine = Get();
    if (engine) {
        engine->mRunResult = 1;
        engine->mbRunning = false;
    }
    return 1;
}

void GameEngine::IdleTurn()
{
    if (!Loop() || IsRestartRequested())
        os::PostQuitMessage(1);
    SystemHUD::Get().Update(true);
    UpdateHardwareExits();

    bool wanted = true;
    bool active = false;
    if (GameWindow* window = GameWindow::GetCurrent()) {
        active = window->mbWindowActive;
        if (active) {
            float x, y;
            window->GetCursorNormalizedPos(&x, &y);
            if (x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f)
                wanted = window->mbWantSystemCursor;
        }
    }
    ShowSystemCursor(wanted);

    // In the background a turn waits for a message: one frame per message.
    if (!active && !GameWindow::IsAppActive())
        os::WaitMessage();
    PumpWindowMessages();
    Application::GetMessageLoop().RunIdleHandlers(0);
}
