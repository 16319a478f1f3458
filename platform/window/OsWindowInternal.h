/*
 * Holds the window system's state in one WindowSystem object, which the cursor and icon functions
 * reach through GetSystem. Windows and icons are looked up by the number inside their handle, and
 * callers must check the result of Find for null.
 */
#pragma once
// The state of the window stand-in, shared by its source files.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "platform/window/OsWindow.h"

namespace os::window_detail {

struct WindowRecord {
    std::string mTitle;
    WindowRect mRect;
    uint32_t mStyle = 0;
    uint32_t mExStyle = 0;
    uint32_t mClassStyle = 0;
    bool mbVisible = false;
    WindowProc mProc;
    HICON mSmallIcon = nullptr;
    HICON mBigIcon = nullptr;
};

struct IconRecord {
    std::string mFile;
    bool mbLarge = false;
};

struct WindowSystem {
    std::map<uintptr_t, WindowRecord> mWindows;
    uintptr_t mNextHandle = 1;
    int mCreated = 0;
    std::deque<Msg> mQueue;
    int mWaitCount = 0;
    HWND mActive = nullptr;
    WindowRect mDesktop{0, 0, 1920, 1080};
    std::map<uintptr_t, IconRecord> mIcons;
    // Starts at 1 because the number becomes the handle, and 0 would be a null icon.
    uintptr_t mNextIcon = 1;

    std::set<int> mKeysDown;
    int mCursorCount = 0;
    int32_t mCursorX = 0, mCursorY = 0;
    bool mbClipped = false;
    // Valid only while mbClipped is set.
    WindowRect mClip;
    HCURSOR mCursor = reinterpret_cast<HCURSOR>(uintptr_t(1));  // the class's arrow
    HWND mCapture = nullptr;
    HWND mLeaveTracking = nullptr;
};

WindowSystem& GetSystem();
WindowRecord* Find(HWND window);
std::string Hex(uint64_t value);

} // namespace os::window_detail
