// Window stand-in: the keyboard state, the cursor with its clip rectangle and display counter,
// mouse capture and leave tracking.
#include <algorithm>

#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindow.h"
#include "platform/window/OsWindowInternal.h"

namespace os {

using namespace window_detail;

namespace {
// Right and bottom are excluded, so a rectangle from 0 to 10 holds x = 9 but not x = 10, and an
// empty or reversed one holds no point.
bool Contains(const WindowRect& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

std::string RectText(const WindowRect& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

// Keeps the cursor inside the clip rectangle, right and bottom edges excluded.
void ClampToClip(WindowSystem& s)
{
    if (!s.mbClipped)
        return;
    // std::clamp requires its lower bound not to exceed the upper one. For a clip from 10 to 20 an
    // x of 25 becomes 19; for an empty clip (left = right = 10) the inner max replaces 9 by 10, so
    // the cursor lands on the left edge.
    s.mCursorX = std::clamp(s.mCursorX, s.mClip.left, std::max(s.mClip.left, s.mClip.right - 1));
    s.mCursorY = std::clamp(s.mCursorY, s.mClip.top, std::max(s.mClip.top, s.mClip.bottom - 1));
}

// The pointer left the window whose leave tracking is armed: one WM_MOUSELEAVE, tracking ends.
void CheckLeave(WindowSystem& s)
{
    if (!s.mLeaveTracking)
        return;
    WindowRecord* record = Find(s.mLeaveTracking);
    // A tracked window that no longer exists falls through to the code below, which drops the
    // tracking without posting anything.
    if (record && Contains(record->mRect, s.mCursorX, s.mCursorY))
        return;
    // The handle is saved because the field is cleared before the message is posted.
    HWND window = s.mLeaveTracking;
    s.mLeaveTracking = nullptr;
    if (record)
        PostMessage(window, WM_MOUSELEAVE, 0, 0);
}
} // namespace

// ---- Keyboard ---------------------------------------------------------------------------------

int16_t GetKeyState(int virtualKey) { return GetSystem().mKeysDown.count(virtualKey) ? (int16_t)0x8000 : 0; }

// Keys are kept in a set, so pressing a key twice still needs only one release, and releasing a
// key that is up changes nothing.
void SetKeyDown(int virtualKey, bool down)
{
    if (down)
        GetSystem().mKeysDown.insert(virtualKey);
    else
        GetSystem().mKeysDown.erase(virtualKey);
}

// ---- Cursor -----------------------------------------------------------------------------------

int ShowCursor(bool show)
{
    RecordCall(show ? "ShowCursor 1" : "ShowCursor 0");
    // Answers the counter after the change. It has no limits: two hides from 0 give -2, and two
    // shows are needed to reach 0 again.
    return show ? ++GetSystem().mCursorCount : --GetSystem().mCursorCount;
}

int GetCursorDisplayCount() { return GetSystem().mCursorCount; }

void SetCursorPos(int32_t x, int32_t y)
{
    WindowSystem& s = GetSystem();
    // The journal gets the requested position, not the one left after clamping.
    RecordCall("SetCursorPos " + std::to_string(x) + " " + std::to_string(y));
    s.mCursorX = x;
    s.mCursorY = y;
    ClampToClip(s);
    // Must follow the clamping, so that leaving is judged by where the cursor ends up.
    CheckLeave(s);
}

void GetCursorPos(int32_t* x, int32_t* y)
{
    *x = GetSystem().mCursorX;
    *y = GetSystem().mCursorY;
}

// For an unknown window the coordinates stay untouched. With a window whose left edge is at 100, x
// = 130 becomes 30; ClientToScreen undoes this.
bool ScreenToClient(HWND window, int32_t* x, int32_t* y)
{
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    *x -= record->mRect.left;
    *y -= record->mRect.top;
    return true;
}

bool ClientToScreen(HWND window, int32_t* x, int32_t* y)
{
    WindowRecord* record = Find(window);
    if (!record)
        return false;
    *x += record->mRect.left;
    *y += record->mRect.top;
    return true;
}

void ClipCursor(const WindowRect* rect)
{
    WindowSystem& s = GetSystem();
    if (!rect) {
        RecordCall("ClipCursor null");
        // The old rectangle stays in mClip, so readers must test the flag first. The cursor does
        // not move, hence no leave check.
        s.mbClipped = false;
        return;
    }
    RecordCall("ClipCursor " + RectText(*rect));
    s.mbClipped = true;
    s.mClip = *rect;
    ClampToClip(s);
    CheckLeave(s);
}

void GetClipCursor(WindowRect* rect)
{
    const WindowSystem& s = GetSystem();
    *rect = s.mbClipped ? s.mClip : s.mDesktop;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    RecordCall(cursor ? "SetCursor shape" : "SetCursor null");
    HCURSOR previous = GetSystem().mCursor;
    GetSystem().mCursor = cursor;
    return previous;
}

HCURSOR GetCursor() { return GetSystem().mCursor; }

HWND SetCapture(HWND window)
{
    RecordCall("SetCapture");
    HWND previous = GetSystem().mCapture;
    // An unknown handle ends the current capture instead of leaving it in place.
    GetSystem().mCapture = Find(window) ? window : nullptr;
    return previous;
}

bool ReleaseCapture()
{
    RecordCall("ReleaseCapture");
    GetSystem().mCapture = nullptr;
    return true;
}

HWND GetCapture() { return GetSystem().mCapture; }

bool TrackMouseEvent(TrackMouseEventInfo* info)
{
    // Refused calls return before the journal entry is written.
    if (!info || info->size != sizeof(TrackMouseEventInfo) || !Find(info->window))
        return false;
    RecordCall("TrackMouseEvent " + Hex(info->flags));
    // Without TME_LEAVE the call succeeds but arms nothing. There is one tracking slot, so arming
    // a second window replaces the first.
    if (info->flags & TME_LEAVE)
        GetSystem().mLeaveTracking = info->window;
    return true;
}

HWND GetLeaveTrackingWindow() { return GetSystem().mLeaveTracking; }

} // namespace os
