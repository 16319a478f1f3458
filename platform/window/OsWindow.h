#pragma once
// Window stand-in: headless top-level windows, the thread's message queue, activation, icons,
// the keyboard state and the cursor. Nothing is drawn and nothing ever blocks: tests fill the
// queue with PostMessage, and WaitMessage returns at once (it is counted). Windows are created
// hidden; a window's procedure gets WM_CREATE when it is created and WM_DESTROY when it is
// destroyed. The queue is one list in posting order; WM_QUIT (PostQuitMessage) takes its place
// in it like any other message.
//
// A window has no frame: its client area covers its window rectangle. The desktop is one screen
// of a settable size. Calls that a test may want to see are written to the call journal
// (platform/os/OsCallLog.h) under the function's name.
#include <cstdint>
#include <functional>
#include <string>

namespace os {

struct WindowTag;
using HWND = WindowTag*;
struct IconTag;
using HICON = IconTag*;
struct CursorTag;
using HCURSOR = CursorTag*;

constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_MOVE = 0x0003;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_SETICON = 0x0080;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr uint32_t WM_MOUSELEAVE = 0x02A3;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;

constexpr int VK_RETURN = 0x0D;
constexpr int VK_SHIFT = 0x10;
constexpr int VK_CONTROL = 0x11;
constexpr int VK_SPACE = 0x20;
constexpr int VK_F4 = 0x73;

// The left-button bit of a mouse message's wParam.
constexpr uint64_t MK_LBUTTON = 0x0001;

// Window class style: double clicks become WM_xBUTTONDBLCLK.
constexpr uint32_t CS_DBLCLKS = 0x0008;
// Extended window style: above every window that lacks it.
constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
// Window styles of the style longs (GetWindowLong): the frame a full-screen window drops.
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_DLGFRAME = 0x00400000;
constexpr uint32_t WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100;
constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
constexpr int GWL_STYLE = -16;
constexpr int GWL_EXSTYLE = -20;

// SetWindowPos: the place in the stacking order and the flags.
inline const HWND HWND_TOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
inline const HWND HWND_NOTOPMOST = reinterpret_cast<HWND>(static_cast<intptr_t>(-2));
constexpr uint32_t SWP_NOSIZE = 0x0001;
constexpr uint32_t SWP_NOMOVE = 0x0002;
constexpr uint32_t SWP_NOZORDER = 0x0004;
constexpr uint32_t SWP_NOREDRAW = 0x0008;
constexpr uint32_t SWP_NOACTIVATE = 0x0010;

constexpr uint64_t ICON_SMALL = 0;
constexpr uint64_t ICON_BIG = 1;

constexpr uint32_t TME_LEAVE = 0x00000002;

struct Msg {
    HWND hwnd = nullptr;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// Leave tracking (TrackMouseEvent): `size` must be the structure's size (24 bytes in a 64-bit
// build; 16 where handles are 4 bytes).
struct TrackMouseEventInfo {
    uint32_t size = 0;
    uint32_t flags = 0;
    HWND window = nullptr;
    uint32_t hoverTime = 0;
};

// lParam of mouse messages: x in the low word, y in the high word, each a signed 16-bit number.
inline int64_t MakePointParam(int32_t x, int32_t y)
{
    return (int64_t)(uint16_t)(int16_t)x | ((int64_t)(uint16_t)(int16_t)y << 16);
}

// The window procedure: answers the message's result.
using WindowProc = std::function<int64_t(HWND, uint32_t, uint64_t, int64_t)>;

// ---- Windows ----------------------------------------------------------------------------------

// Creates a hidden window with the rectangle as its window and client area (screen
// coordinates); its procedure receives WM_CREATE before the call returns.
HWND CreateWindow(const std::string& title, const WindowRect& rect, uint32_t style, uint32_t exStyle,
                  WindowProc proc, uint32_t classStyle = 0);
// Sends WM_DESTROY to the procedure, then forgets the window; false for an unknown handle.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
// SW_HIDE hides, any other command shows; answers whether it was visible before.
bool ShowWindow(HWND window, int command);
bool IsWindowVisible(HWND window);
bool GetClientRect(HWND window, WindowRect* rect);  // left and top are 0
bool GetWindowRect(HWND window, WindowRect* rect);  // screen coordinates
uint32_t GetWindowStyle(HWND window);
uint32_t GetWindowExStyle(HWND window);
uint32_t GetClassStyle(HWND window);
// The style longs (GWL_STYLE, GWL_EXSTYLE); 0 for an unknown window or index. SetWindowLong
// answers the previous value; it is journalled as "SetWindowLong", the index and the value.
// The frame bits change nothing else: windows have no frame.
int32_t GetWindowLong(HWND window, int index);
int32_t SetWindowLong(HWND window, int index, int32_t value);
// Brings the window to the front and activates it; journalled as "SetForegroundWindow".
bool SetForegroundWindow(HWND window);
bool SetWindowText(HWND window, const std::string& title);
std::string GetWindowText(HWND window);
// Moves and sizes a window (unless SWP_NOMOVE or SWP_NOSIZE) and, with HWND_TOPMOST or
// HWND_NOTOPMOST, sets or clears its topmost style (unless SWP_NOZORDER). The procedure gets
// WM_MOVE when the position changed and WM_SIZE when the size changed, before the call returns.
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height,
                  uint32_t flags);
// The desktop: a window handle that is no window of the program, whose rectangle is the screen.
HWND GetDesktopWindow();
void SetDesktopSize(int32_t width, int32_t height);
// The overlap of two rectangles; false (and an empty result) when it is empty.
bool IntersectRect(WindowRect* out, const WindowRect& a, const WindowRect& b);
// Windows created since the process started (or since ResetWindowSystem), and those alive.
int GetWindowsCreated();
int GetWindowCount();

// Activation. The active window is the program's window that has the keyboard focus; null while
// another program is in front. A posted WM_ACTIVATE stands for the system's activation change:
// dispatching it first makes its window active (wParam non-zero) or, when it was active,
// leaves no window active (wParam 0).
HWND GetActiveWindow();
// Tests: makes the window active (or none) without any message.
void SetActiveWindow(HWND window);

// ---- Messages ---------------------------------------------------------------------------------

// The message queue of the (one) engine thread.
bool PostMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam);
void PostQuitMessage(int exitCode);
// Calls the window's procedure at once; 0 for an unknown window.
int64_t SendMessage(HWND window, uint32_t message, uint64_t wParam, int64_t lParam);
// Takes (remove) or reads the first queued message; false when the queue is empty.
bool PeekMessage(Msg* msg, bool remove);
bool TranslateMessage(const Msg* msg);
// Calls the procedure of the message's window; 0 for a thread message or an unknown window. A
// posted WM_MOUSELEAVE ends the window's leave tracking as it is dispatched.
int64_t DispatchMessage(const Msg* msg);
// The default processing of a message the window's procedure left unhandled: WM_CLOSE destroys
// the window; Alt+F4 (WM_SYSKEYDOWN with VK_F4) sends WM_CLOSE; WM_SETICON sets the icon and
// answers the previous one. Written to the journal as "DefWindowProc" and the message number.
int64_t DefWindowProc(HWND window, uint32_t message, uint64_t wParam, int64_t lParam);
// Never blocks; counts the calls.
void WaitMessage();
int GetWaitMessageCount();
size_t GetQueuedMessageCount();

// ---- Icons ------------------------------------------------------------------------------------

// Icons of a file (an engine path). With index -1 answers how many icons the file holds: 1 for
// an icon file (an ".ico" header with at least one image), 0 for anything else, this platform's
// programs included. Otherwise extracts the icon at the index in large and small size into
// the non-null outputs and answers how many icons it extracted (0 or 1).
int ExtractIconEx(const std::string& file, int index, HICON* large, HICON* small, int count);
// The file an icon was extracted from, and whether it is the large one.
std::string GetIconFile(HICON icon);
bool IsLargeIcon(HICON icon);
// The icon a window shows (WM_SETICON), or null.
HICON GetWindowIcon(HWND window, uint64_t which);

// ---- Keyboard ---------------------------------------------------------------------------------

// The high bit is set (the value is negative) while the key is down.
int16_t GetKeyState(int virtualKey);
void SetKeyDown(int virtualKey, bool down);

// ---- Cursor -----------------------------------------------------------------------------------

// The display counter of ShowCursor (the cursor shows while it is at least 0).
int ShowCursor(bool show);
int GetCursorDisplayCount();
// The cursor's position on the screen. SetCursorPos keeps the cursor inside the clip rectangle
// (right and bottom excluded).
void SetCursorPos(int32_t x, int32_t y);
void GetCursorPos(int32_t* x, int32_t* y);
bool ScreenToClient(HWND window, int32_t* x, int32_t* y);
bool ClientToScreen(HWND window, int32_t* x, int32_t* y);
// Confines the cursor to the rectangle (screen coordinates), or frees it with null; the cursor
// moves inside at once. GetClipCursor answers the screen while the cursor is free.
void ClipCursor(const WindowRect* rect);
void GetClipCursor(WindowRect* rect);
// The cursor shape over the client area; null hides it.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// The window that receives the mouse while a button is held; answers the previous one.
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();
// Asks for one WM_MOUSELEAVE when the pointer leaves the window's client area: the first
// SetCursorPos or ClipCursor that puts the cursor outside posts it and ends the tracking. False
// when the structure's size is wrong or the window unknown.
bool TrackMouseEvent(TrackMouseEventInfo* info);
// The window whose leave tracking is armed, or null.
HWND GetLeaveTrackingWindow();

// Tests: destroys every window without calling procedures, empties the queue and resets the
// keyboard, cursor, activation and counters.
void ResetWindowSystem();

} // namespace os
