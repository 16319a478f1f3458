/*
 * Keeps a table of windows and one message queue in memory and calls the window procedures
 * directly. Messages travel two ways: PostMessage queues them for PeekMessage and DispatchMessage,
 * while SendMessage calls the procedure at once, ahead of the queue. Both end in CallProc. The
 * active window, mouse capture and leave tracking are held once for the whole system and are
 * cleared when their window is destroyed. Many calls also write a line to the call journal.
 */
#include "platform/window/OsWindow.h"

#include <algorithm>
#include <cstdio>

#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindowInternal.h"

namespace os {

namespace window_detail {

// Built at its first use and shared by all calls here. No lock is taken, so the calls must not run
// on several threads at once.
WindowSystem& GetSystem()
{
    static WindowSystem system;
    return system;
}

// The pointer leads into the map. It survives the creation or destruction of other windows but
// dangles once its own window is erased, so it must not be used after a procedure has run.
WindowRecord* Find(HWND window)
{
    auto it = GetSystem().mWindows.find(reinterpret_cast<uintptr_t>(window));
    return it == GetSystem().mWindows.end() ? nullptr : &it->second;
}

std::string Hex(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%llX", (unsigned long long)value);
    return text;
}

} // namespace window_detail

using namespace window_detail;

namespace {
// The desktop's handle: a value that no window of the program ever gets.
const HWND kDesktop = reinterpret_cast<HWND>(~uintptr_t(0xF));

int64_t CallProc(HWND window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    WindowRecord* record = Find(window);
    // An unknown window and one without a procedure both answer 0, like a message handled with
    // result 0.
    if (!record || !record->mProc)
        return 0;
    // The procedure may destroy its own window: call a copy, not the record's.
    WindowProc proc = record->mProc;
    return proc(window, message, wParam, lParam);
}

// A posted WM_ACTIVATE stands for the system's own activation change.
void ApplyActivation(HWND window, uint64_t wParam)
{
    WindowSystem& s = GetSystem();
    // A late deactivation of a window that is no longer the active one changes nothing, so it
    // cannot take activation away from its successor.
    if (wParam != 0)
        s.mActive = window;
    else if (s.mActive == window)
        s.mActive = nullptr;
}
} // namespace

// ---- Windows ----------------------------------------------------------------------------------

HWND CreateWindow(const std::string& title, const WindowRect& rect, uint32_t style, uint32_t exStyle,
                  WindowProc proc, uint32_t classStyle)
{
    WindowSystem& s = GetSystem();
    HWND window = reinterpret_cast<HWND>(s.mNextHandle++);
    WindowRecord record;
    record.mTitle = title;
    record.mRect = rect;
    record.mStyle = style;
    record.mExStyle = exStyle;
    record.mClassStyle = classStyle;
    record.mProc = std::move(proc);
    // The record is stored before WM_CREATE goes out, so the procedure can already use its own
    // handle.
    s.mWindows[reinterpret_cast<uintptr_t>(window)] = std::move(record);
    ++s.mCreated;
    RecordCall("CreateWindow " + title);
    CallProc(window, WM_CREATE, 0, 0);
    return window;
}

// WM_DESTROY is delivered while the record still exists, so the procedure can still query its
// window. Messages already queued for it stay there; DispatchMessage later finds no window and
// answers 0.
bool DestroyWindow(HWND window)
{
    if (!Find(window))
        return false;
    RecordCall("DestroyWindow");
    CallProc(window, WM_DESTROY, 0, 0);
    // Erased by handle, not through a pointer found earlier, as the procedure has run in between.
    WindowSystem& s = GetSystem();
    s.mWindows.erase(reinterpret_cast<uintptr_t>(window));
    if (s.mActive == window)
        s.mActive = nullptr;
    if (s.mCapture == window)
        s.mCapture = nullptr;
    if (s.mLeaveTracking == window)
        s.mLeaveTracking = nullptr;
    return true;
}

bool IsWindow(HWND window) { return Find(window) != nullptr; }

// Answers whether the window was visible before, not whether the call worked. Every command but
// SW_HIDE shows it, and no message is sent.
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

// Windows have no borders here: the client area is as large as the window and starts at 0, 0.
bool GetClientRect(HWND window, WindowRect* rect)
{
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    *rect = WindowRect{0, 0, record->mRect.right - record->mRect.left, record->mRect.bottom - record->mRect.top};
    return true;
}

bool GetWindowRect(HWND window, WindowRect* rect)
{
    // The desktop has no record, so it is handled before the lookup; IsWindow answers false for
    // it.
    if (window == kDesktop) {
        *rect = GetSystem().mDesktop;
        return true;
    }
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    *rect = record->mRect;
    return true;
}

uint32_t GetWindowStyle(HWND window)
{
    WindowRecord* record = Find(window);
    return record ? record->mStyle : 0;
}

int32_t GetWindowLong(HWND window, int index)
{
    if (index == GWL_STYLE)
        return (int32_t)GetWindowStyle(window);
    if (index == GWL_EXSTYLE)
        return (int32_t)GetWindowExStyle(window);
    return 0;
}

// Only stores the new bits; no message is sent and the rectangle stays. 0 is the answer for a
// failure but also for a previous value of 0.
int32_t SetWindowLong(HWND window, int index, int32_t value)
{
    WindowRecord* record = Find(window);
    if (!record || (index != GWL_STYLE && index != GWL_EXSTYLE))
        return 0;
    RecordCall("SetWindowLong " + std::to_string(index) + " " + Hex((uint32_t)value));
    uint32_t& slot = index == GWL_STYLE ? record->mStyle : record->mExStyle;
    const int32_t previous = (int32_t)slot;
    slot = (uint32_t)value;
    return previous;
}

bool SetForegroundWindow(HWND window)
{
    if (!Find(window))
        return false;
    RecordCall("SetForegroundWindow");
    // Changes the active window directly, without sending WM_ACTIVATE.
    GetSystem().mActive = window;
    return true;
}

uint32_t GetWindowExStyle(HWND window)
{
    WindowRecord* record = Find(window);
    return record ? record->mExStyle : 0;
}

uint32_t GetClassStyle(HWND window)
{
    WindowRecord* record = Find(window);
    return record ? record->mClassStyle : 0;
}

bool SetWindowText(HWND window, const std::string& title)
{
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    RecordCall("SetWindowText " + title);
    record->mTitle = title;
    return true;
}

std::string GetWindowText(HWND window)
{
    WindowRecord* record = Find(window);
    return record ? record->mTitle : std::string();
}

// Stores the new rectangle and topmost bit first, then tells the procedure what really changed.
// WM_MOVE and WM_SIZE are called directly, so they leave no SendMessage line in the journal.
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags)
{
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    const char* place = insertAfter == HWND_TOPMOST ? "topmost" : insertAfter == HWND_NOTOPMOST ? "notopmost" : "-";
    RecordCall("SetWindowPos " + std::string(place) + " " + std::to_string(x) + " " + std::to_string(y) + " " +
               std::to_string(width) + " " + std::to_string(height) + " " + Hex(flags));

    const WindowRect old = record->mRect;
    WindowRect rect = old;
    if (!(flags & SWP_NOMOVE)) {
        rect.left = x;
        rect.top = y;
    }
    // The size is taken from the old rectangle when it is to be kept. A window from 10, 10 to 110,
    // 60 moved to 30, 40 with SWP_NOSIZE stays 100 by 50 and ends at 130, 90; only WM_MOVE
    // follows.
    const int32_t newWidth = (flags & SWP_NOSIZE) ? old.right - old.left : width;
    const int32_t newHeight = (flags & SWP_NOSIZE) ? old.bottom - old.top : height;
    rect.right = rect.left + newWidth;
    rect.bottom = rect.top + newHeight;
    record->mRect = rect;
    // Just the topmost bit is kept; no order among the windows is stored, so another insertAfter
    // has no effect.
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST)
            record->mExStyle |= WS_EX_TOPMOST;
        else if (insertAfter == HWND_NOTOPMOST)
            record->mExStyle &= ~WS_EX_TOPMOST;
    }

    // From here on only local values are used, because the procedure may destroy the window and
    // the record with it. WM_SIZE then finds no window and does nothing.
    if (rect.left != old.left || rect.top != old.top)
        CallProc(window, WM_MOVE, 0, MakePointParam(rect.left, rect.top));
    if (newWidth != old.right - old.left || newHeight != old.bottom - old.top)
        CallProc(window, WM_SIZE, 0, MakePointParam(newWidth, newHeight));
    return true;
}

HWND GetDesktopWindow() { return kDesktop; }
void SetDesktopSize(int32_t width, int32_t height) { GetSystem().mDesktop = WindowRect{0, 0, width, height}; }

bool IntersectRect(WindowRect* out, const WindowRect& a, const WindowRect& b)
{
    // Worked out in a local first, so out may be one of the two inputs.
    WindowRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    // Rectangles that only touch do not intersect: 0 to 10 and 10 to 20 give left 10 and right 10,
    // which is empty.
    if (r.left >= r.right || r.top >= r.bottom) {
        *out = WindowRect{};
        return false;
    }
    *out = r;
    return true;
}

int GetWindowsCreated() { return GetSystem().mCreated; }
int GetWindowCount() { return (int)GetSystem().mWindows.size(); }

HWND GetActiveWindow() { return GetSystem().mActive; }

void SetActiveWindow(HWND window)
{
    // Null is accepted and leaves no window active; an unknown handle is ignored.
    if (window && !Find(window))
        return;
    GetSystem().mActive = window;
}

// ---- Messages ---------------------------------------------------------------------------------

bool PostMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    // A null window is allowed and queues a message that belongs to no window.
    if (window && !Find(window))
        return false;
    GetSystem().mQueue.push_back(Msg{window, message, wParam, lParam});
    return true;
}

void PostQuitMessage(int exitCode)
{
    RecordCall("PostQuitMessage " + std::to_string(exitCode));
    // Goes behind the messages already waiting, so they are handled first. The code is widened
    // with its sign, so -1 comes back as -1 when the receiver casts it to int.
    GetSystem().mQueue.push_back(Msg{nullptr, WM_QUIT, (uint64_t)(int64_t)exitCode, 0});
}

int64_t SendMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    if (!Find(window))
        return 0;
    RecordCall("SendMessage " + Hex(message));
    return CallProc(window, message, wParam, lParam);
}

// Takes messages in the order they were posted. Without remove the same message is answered again
// next time; with an empty queue msg is left as it was.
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

// Only tells whether the message is a key press; no character message is queued.
bool TranslateMessage(const Msg* msg)
{
    RecordCall("TranslateMessage " + Hex(msg->message));
    return msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
}

int64_t DispatchMessage(const Msg* msg)
{
    RecordCall("DispatchMessage " + Hex(msg->message));
    if (!Find(msg->hwnd))
        return 0;
    // Applied before the procedure runs, so GetActiveWindow already gives the new state inside it.
    // A WM_ACTIVATE passed through SendMessage does not change the active window.
    if (msg->message == WM_ACTIVATE)
        ApplyActivation(msg->hwnd, msg->wParam);
    // A leave message ends the window's leave tracking, whoever handles it.
    if (msg->message == WM_MOUSELEAVE && GetSystem().mLeaveTracking == msg->hwnd)
        GetSystem().mLeaveTracking = nullptr;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

int64_t DefWindowProc(HWND window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    WindowRecord* record = Find(window);
    if (!record)
        return 0;
    RecordCall("DefWindowProc " + Hex(message));
    switch (message) {
    case WM_CLOSE:
        // The record is gone after this, so nothing below may use it.
        DestroyWindow(window);
        return 0;
    case WM_SYSKEYDOWN:
        // The close request goes through the window's own procedure, which can refuse it by not
        // passing WM_CLOSE on; passed back here, it destroys the window.
        if (wParam == (uint64_t)VK_F4)
            SendMessage(window, WM_CLOSE, 0, 0);
        return 0;
    case WM_SETICON: {
        HICON& slot = wParam == ICON_BIG ? record->mBigIcon : record->mSmallIcon;
        // The old icon is handed back to the caller; nothing here frees it.
        HICON previous = slot;
        slot = reinterpret_cast<HICON>(lParam);
        return reinterpret_cast<int64_t>(previous);
    }
    default:
        return 0;
    }
}

// Returns at once even when the queue is empty; the count lets callers see how often a wait was
// asked for.
void WaitMessage()
{
    RecordCall("WaitMessage");
    ++GetSystem().mWaitCount;
}

int GetWaitMessageCount() { return GetSystem().mWaitCount; }
size_t GetQueuedMessageCount() { return GetSystem().mQueue.size(); }

HICON GetWindowIcon(HWND window, uint64_t which)
{
    WindowRecord* record = Find(window);
    if (!record)
        return nullptr;
    // Any value other than ICON_BIG reads the small icon, matching how WM_SETICON chooses its
    // slot.
    return which == ICON_BIG ? record->mBigIcon : record->mSmallIcon;
}

// Drops all windows and queued messages without sending WM_DESTROY. The handle counter starts over
// too, so a handle kept from before may name a new window.
void ResetWindowSystem() { GetSystem() = WindowSystem(); }

} // namespace os
