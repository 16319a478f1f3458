#pragma once
// The application loop around the engine's frames: the application module (timer resolution,
// component runtime, common controls, the module and its message loop), the loop of idle turns
// that runs until WM_QUIT is taken, and the pump of the thread's window messages.
#include <cstdint>

#include "platform/app/OsAppModule.h"

namespace Application {

// Sets the module up once per initialisation; clears the quit flag.
void Init(uint64_t moduleHandle);
// Repeats idle turns until the quit flag is set.
void Run();
// Undoes Init once; a restart (restart flag set) keeps the module and the component runtime.
void Term();

bool IsInitialized();
// Back to the state before the first Init, the quit flag cleared and the system cursor shown;
// message filters and idle handlers stay with their owners. For tests that run several engine
// lives in one process.
void ResetState();
bool IsQuitRequested();
// The one message loop of the process.
os::MessageLoop& GetMessageLoop();

// What the idle turn last asked the platform for (also written by ShowSystemCursor).
bool IsSystemCursorShown();
void SetSystemCursorShown(bool shown);

} // namespace Application

// Drains the thread's message queue: key repeats are dropped, the message loop's filters are
// asked last to first, the rest is translated and dispatched; WM_QUIT sets the quit flag and
// stops the pump, leaving later messages queued.
void PumpWindowMessages();

// The system overlay of other platforms: nothing on this one.
class SystemHUD {
public:
    virtual ~SystemHUD() = default;
    void Update(bool) {}
    void SetBGTexture(const char*) {}
    bool CanActivate() { return false; }
    bool Activate() { return false; }

    static SystemHUD& Get();
};
