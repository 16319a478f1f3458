/*
 * Keeps one process-wide application state, whose quit flag ties the message pump to the loop:
 * PumpWindowMessages sets it on WM_QUIT and Run tests it after each idle turn. Init and Term
 * bracket the loop, and two opposite flags make a repeated call of either harmless to the platform
 * setup. Term asks GameEngine whether a restart is wanted, so that request has to be made before
 * Term runs.
 */
#include "app/Application.h"

#include "app/GameEngine.h"
#include "platform/os/OsSync.h"

namespace {
struct ApplicationState {
    bool mbInitialized = false;
    // Nothing is set up before the first Init, so there is nothing for Term to undo.
    bool mbTerminated = true;
    bool mbQuit = false;
    bool mbSystemCursorShown = true;
    os::MessageLoop mMessageLoop;
};

// Built on the first call, so it does not depend on the order in which static objects are
// constructed.
ApplicationState& State()
{
    static ApplicationState state;
    return state;
}

// Bit 30 of a key-down message: the key was already down (an auto-repeat).
constexpr int64_t kKeyRepeatBit = 0x40000000;
} // namespace

namespace Application {

void Init(uint64_t moduleHandle)
{
    ApplicationState& s = State();
    // Cleared ahead of the early return, so a repeated Init also drops an old quit request.
    s.mbQuit = false;
    if (s.mbInitialized)
        return;
    os::TimeBeginPeriod(1);
    os::CoInitializeEx(os::COINIT_MULTITHREADED);
    os::InitCommonControlsEx(8, 0x4FF);
    os::InitCommonControls();
    // The module init releases whatever a previous initialisation left.
    os::AppModuleInit(moduleHandle);
    os::RegisterWindowMessage("WM_ATLGETHOST");
    os::RegisterWindowMessage("WM_ATLGETCONTROL");
    os::AddMessageLoop(os::GetCurrentThreadId(), &s.mMessageLoop);
    s.mbInitialized = true;
    s.mbTerminated = false;
}

void Run()
{
    // A quit request made before Run is discarded, and at least one idle turn takes place.
    State().mbQuit = false;
    do
        GameEngine::IdleTurn();
    while (!State().mbQuit);
}

void Term()
{
    ApplicationState& s = State();
    if (s.mbTerminated)
        return;
    // Pairs with TimeBeginPeriod(1) in Init and is done on a restart too, since the next Init
    // raises the resolution again.
    os::TimeEndPeriod(1);
    if (!GameEngine::IsRestartRequested()) {
        if (os::AppModuleExists())
            os::AppModuleTerm();
        os::CoUninitialize();
    }
    s.mbInitialized = false;
    s.mbTerminated = true;
}

bool IsInitialized() { return State().mbInitialized; }

void ResetState()
{
    ApplicationState& s = State();
    s.mbInitialized = false;
    s.mbTerminated = true;
    s.mbQuit = false;
    s.mbSystemCursorShown = true;
}
bool IsQuitRequested() { return State().mbQuit; }
os::MessageLoop& GetMessageLoop() { return State().mMessageLoop; }
bool IsSystemCursorShown() { return State().mbSystemCursorShown; }
void SetSystemCursorShown(bool shown) { State().mbSystemCursorShown = shown; }

} // namespace Application

void PumpWindowMessages()
{
    os::Msg msg;
    while (os::PeekMessage(&msg, true)) {
        const bool keyDown = msg.message == os::WM_KEYDOWN || msg.message == os::WM_SYSKEYDOWN;
        // Skipped before the filters run, so they see only the first press of a held key.
        if (keyDown && (msg.lParam & kKeyRepeatBit))
            continue;
        if (!State().mMessageLoop.PreTranslateMessage(&msg)) {
            os::TranslateMessage(&msg);
            os::DispatchMessage(&msg);
        }
        // Checked after the filters, so quitting works even when one of them has taken the
        // message.
        if (msg.message == os::WM_QUIT) {
            State().mbQuit = true;
            return;
        }
    }
}

SystemHUD& SystemHUD::Get()
{
    static SystemHUD hud;
    return hud;
}
