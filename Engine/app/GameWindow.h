#pragma once
// GameWindow: the one top-level window of the engine. This is the part the engine cycle uses:
// creation of its platform window, the flags its messages keep (window active, application
// active, the wanted system cursor), the current game window, the cursor as a 0..1 fraction of
// the client area and the message-map hooks of the render frame (no message map exists yet, so
// they do nothing).
#include "platform/window/OsWindow.h"

class GameWindow {
public:
    GameWindow() = default;
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;
    // Destroys the platform window when it still exists.
    ~GameWindow();

    // Creates the platform window with the rectangle and the name; the window becomes the current
    // game window when it receives WM_CREATE.
    bool Create(const os::WindowRect& rect, const char* name, uint32_t style, uint32_t exStyle);
    os::HWND GetHandle() const { return mHandle; }
    // Destroys the platform window (DestroyWindow); the object stays.
    void DestroyWindow();

    // The window that last received WM_CREATE; null before that and after WM_CLOSE or
    // WM_DESTROY.
    static GameWindow* GetCurrent();
    // Whether the application is active (WM_ACTIVATEAPP); true until told otherwise.
    static bool IsAppActive();

    // The cursor in 0..1 fractions of the client area; (0, 0) without a current game window.
    void GetCursorNormalizedPos(float* x, float* y) const;
    void SetWantSystemCursor(bool want) { mbWantSystemCursor = want; }

    // Makes the game's message map the current one again (the game mode); nothing while there is
    // no message map.
    void EnterGameMessageMap() {}

    void BeginMessageMapFrame() {}
    void DrawMessageMapOverlay() {}
    void EndMessageMapFrame() {}

    bool mbWantSystemCursor = true;
    bool mbWindowActive = false;

private:
    int64_t ProcessWindowMessage(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam);

    os::HWND mHandle = nullptr;
};
