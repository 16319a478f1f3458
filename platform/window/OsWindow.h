#pragma once
// Window stand-in: headless top-level windows, the thread's message queue, the keyboard state
// and the cursor. Nothing is drawn and nothing ever blocks: tests fill the queue with
// PostMessage, and WaitMessage returns at once (it is counted). Windows are created hidden;
// a window's procedure gets WM_CREATE when it is created and WM_DESTROY when it is destroyed.
// The queue is one list in posting order; WM_QUIT (PostQuitMessage) takes its place in it like
// any other message.
#include <cstdint>
#include <functional>
#include <string>

namespace os {

struct WindowTag;
using HWND = WindowTag*;

constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

constexpr int VK_SPACE = 0x20;

struct Msg {
    HWND hwnd = nullptr;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// The window procedure: answers the message's result.
using WindowProc = std::function<int64_t(HWND, uint32_t, uint64_t, int64_t)>;

// Creates a hidden window with the rectangle as its window and client area (screen
// coordinates); its procedure receives WM_CREATE before the call returns.
HWND CreateWindow(const std::string& title, const WindowRect& rect, uint32_t style, uint32_t exStyle,
                  WindowProc proc);
// Sends WM_DESTROY to the procedure, then forgets the window; false for an unknown handle.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
// SW_HIDE hides, any other command shows; answers whether it was visible before.
bool ShowWindow(HWND window, int command);
bool IsWindowVisible(HWND window);
bool GetClientRect(HWND window, WindowRect* rect);  // left and top are 0
std::string GetWindowText(HWND window);
// Windows created since the process started (or since ResetWindowSystem), and those alive.
int GetWindowsCreated();
int GetWindowCount();

// The message queue of the (one) engine thread.
bool PostMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam);
void PostQuitMessage(int exitCode);
// Takes (remove) or reads the first queued message; false when the queue is empty.
bool PeekMessage(Msg* msg, bool remove);
bool TranslateMessage(const Msg* msg);
// Calls the procedure of the message's window; 0 for a thread message or an unknown window.
int64_t DispatchMessage(const Msg* msg);
// Never blocks; counts the calls.
void WaitMessage();
int GetWaitMessageCount();
size_t GetQueuedMessageCount();

// Keyboard: the high bit is set (the value is negative) while the key is down.
int16_t GetKeyState(int virtualKey);
void SetKeyDown(int virtualKey, bool down);

// Cursor: the display counter of ShowCursor (the cursor shows while it is at least 0) and the
// cursor's position on the (virtual) screen.
int ShowCursor(bool show);
int GetCursorDisplayCount();
void SetCursorPos(int32_t x, int32_t y);
void GetCursorPos(int32_t* x, int32_t* y);
bool ScreenToClient(HWND window, int32_t* x, int32_t* y);

// Tests: destroys every window without calling procedures, empties the queue and resets the
// keyboard, cursor and counters.
void ResetWindowSystem();

} // namespace os
