/*
 * Turns a synthetic mouse event into posted button messages. MouseEvent journals and counts the
 * call first, then looks for the active window under the cursor and queues the messages there; the
 * window's procedure sees them only once the message loop dispatches them.
 */
#include "platform/window/OsMouseEvent.h"

#include <atomic>
#include <cstdio>

#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindow.h"

namespace os {

namespace {
std::atomic<int> sMouseEvents{0};

// The program's active window when the cursor lies on it, else null.
HWND WindowUnderCursor(int32_t* clientX, int32_t* clientY)
{
    HWND window = GetActiveWindow();
    WindowRect rect;
    if (!window || !GetWindowRect(window, &rect))
        return nullptr;
    int32_t x, y;
    GetCursorPos(&x, &y);
    // The right and bottom edges lie outside the window.
    if (x < rect.left || x >= rect.right || y < rect.top || y >= rect.bottom)
        return nullptr;
    ScreenToClient(window, &x, &y);
    *clientX = x;
    *clientY = y;
    return window;
}
} // namespace

void MouseEvent(uint32_t flags, int32_t, int32_t, uint32_t, uintptr_t)
{
    char text[32];
    std::snprintf(text, sizeof(text), "mouse_event 0x%x", (unsigned)flags);
    RecordCall(text);
    ++sMouseEvents;

    int32_t x = 0, y = 0;
    HWND window = WindowUnderCursor(&x, &y);
    if (!window)
        return;
    // With both flags set, the press is queued before the release.
    if (flags & MOUSEEVENTF_LEFTDOWN)
        PostMessage(window, WM_LBUTTONDOWN, MK_LBUTTON, MakePointParam(x, y));
    if (flags & MOUSEEVENTF_LEFTUP)
        PostMessage(window, WM_LBUTTONUP, 0, MakePointParam(x, y));
}

int GetMouseEventCount() { return sMouseEvents.load(); }

} // namespace os
