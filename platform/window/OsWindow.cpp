#include "platform/window/OsWindow.h"

#include <cstdio>
#include <deque>
#include <map>
#include <set>

#include "platform/os/OsCallLog.h"

namespace os {

namespace {
struct WindowRecord {
    std::string mTitle;
    WindowRect mRect;
    uint32_t mStyle = 0;
    uint32_t mExStyle = 0;
    bool mbVisible = false;
    WindowProc mProc;
};

struct WindowSystem {
    std::map<uintptr_t, WindowRecord> mWindows;
    uintptr_t mNextHandle = 1;
    int mCreated = 0;
    std::deque<Msg> mQueue;
    int mWaitCount = 0;
    std::set<int> mKeysDown;
    int mCursorCount = 0;
    int32_t mCursorX = 0, mCursorY = 0;
};

WindowSystem& GetSystem()
{
    static WindowSystem system;
    return system;
}

WindowRecord* Find(HWND window)
{
    auto it = GetSystem().mWindows.find(reinterpret_cast<uintptr_t>(window));
    return it == GetSystem().mWindows.end() ? nullptr : &it->second;
}

std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%X", value);
    return text;
}
} // namespace

HWND CreateWindow(const std::string& title, const WindowRect& rect, uint32_t style, uint32_t exStyle,
                  WindowProc proc)
{
    WindowSystem& s = GetSystem();
    HWND window = reinterpret_cast<HWND>(s.mNextHandle++);
    s.mWindows[reinterpret_cast<uintptr_t>(window)] = WindowRecord{title, rect, style, exStyle, false, proc};
    ++s.mCreated;
    RecordCall("CreateWindow " + title);
    if (proc)
        proc(window, WM_CREATE, 0, 0);
    return window;
}

bool DestroyWindow(HWND window)
{
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    RecordCall("DestroyWindow");
    WindowProc proc = record->mProc;
    if (proc)
        proc(window, WM_DESTROY, 0, 0);
    GetSystem().mWindows.erase(reinterpret_cast<uintptr_t>(window));
    return true;
}

bool IsWindow(HWND window) { return Find(window) != nullptr; }

bool ShowWindow(HWND window, int command)
{
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    RecordCall("ShowWindow " + std::to_string(command));
    const bool was = record->mbVisible;
    record->mbVisible = command != SW_HIDE;
    return was;
}

bool IsWindowVisible(HWND window)
{
    WindowRecord* record = Find(window);
    return record && record->mbVisible;
}

bool GetClientRect(HWND window, WindowRect* rect)
{
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    *rect = WindowRect{0, 0, record->mRect.right - record->mRect.left, record->mRect.bottom - record->mRect.top};
    return true;
}

std::string GetWindowText(HWND window)
{
    WindowRecord* record = Find(window);
    return record ? record->mTitle : std::string();
}

int GetWindowsCreated() { return GetSystem().mCreated; }
int GetWindowCount() { return (int)GetSystem().mWindows.size(); }

bool PostMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    if (window && !Find(window))
        return false;
    GetSystem().mQueue.push_back(Msg{window, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode)
{
    RecordCall("PostQuitMessage " + std::to_string(exitCode));
    GetSystem().mQueue.push_back(Msg{nullptr, WM_QUIT, (uint64_t)(int64_t)exitCode, 0});
}

bool PeekMessage(Msg* msg, bool remove)
{
    WindowSystem& s = GetSystem();
    if (s.mQueue.empty())
        return false;
    *msg = s.mQueue.front();
    if (remove)
        s.mQueue.pop_front();
    return true;
}

bool TranslateMessage(const Msg* msg)
{
    RecordCall("TranslateMessage " + Hex(msg->message));
    return msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
}

int64_t DispatchMessage(const Msg* msg)
{
    RecordCall("DispatchMessage " + Hex(msg->message));
    WindowRecord* record = Find(msg->hwnd);
    if (!record || !record->mProc)
        return 0;
    WindowProc proc = record->mProc;
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WaitMessage()
{
    RecordCall("WaitMessage");
    ++GetSystem().mWaitCount;
}

int GetWaitMessageCount() { return GetSystem().mWaitCount; }
size_t GetQueuedMessageCount() { return GetSystem().mQueue.size(); }

int16_t GetKeyState(int virtualKey) { return GetSystem().mKeysDown.count(virtualKey) ? (int16_t)0x8000 : 0; }

void SetKeyDown(int virtualKey, bool down)
{
    if (down)
        GetSystem().mKeysDown.insert(virtualKey);
    else
        GetSystem().mKeysDown.erase(virtualKey);
}

int ShowCursor(bool show)
{
    RecordCall(show ? "ShowCursor 1" : "ShowCursor 0");
    return show ? ++GetSystem().mCursorCount : --GetSystem().mCursorCount;
}

int GetCursorDisplayCount() { return GetSystem().mCursorCount; }

void SetCursorPos(int32_t x, int32_t y)
{
    GetSystem().mCursorX = x;
    GetSystem().mCursorY = y;
}

void GetCursorPos(int32_t* x, int32_t* y)
{
    *x = GetSystem().mCursorX;
    *y = GetSystem().mCursorY;
}

bool ScreenToClient(HWND window, int32_t* x, int32_t* y)
{
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    *x -= record->mRect.left;
    *y -= record->mRect.top;
    return true;
}

void ResetWindowSystem() { GetSystem() = WindowSystem(); }

} // namespace os
