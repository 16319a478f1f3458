/*
 * Turns the window's keyboard and mouse messages into raw input events during play, and holds them
 * back in a second mode. GameWindow_GameMode owns both inner maps and forwards calls to the one
 * its index names. Play mode reads the cursor and the agent under it through GameWindow's static
 * calls and queues the events on InputMapper. Entering and leaving a mode switches InputMapper's
 * input flag, and play mode also sets cursor flags on the current window. A message answered with
 * false goes back to the window and on to the default processing.
 */
#include "app/GameWindowModes.h"

#include "app/GameWindow.h"
#include "input/InputMapper.h"
#include "render/device/RenderDevice.h"
#include "scene/CursorRollover.h"

namespace {

// Input codes of the mouse and the event kinds.
constexpr int32_t kLeftButton = 768;
constexpr int32_t kRightButton = 769;
constexpr int32_t kMiddleButton = 770;
constexpr int32_t kLeftDoubleClick = 772;
constexpr int32_t kMouseMove = 784;
constexpr int32_t kWheelAway = 801;
constexpr int32_t kWheelToward = 802;
constexpr int32_t kPressed = 0;
constexpr int32_t kReleased = 1;

// Bit 30 of a key message's lParam: the key was already down.
constexpr int64_t kKeyRepeatBit = 0x40000000;

void SetWantSystemCursor(bool want)
{
    if (GameWindow* window = GameWindow::GetCurrent())
        window->SetWantSystemCursor(want);
}

void SetMouseOutside(bool outside)
{
    if (GameWindow* window = GameWindow::GetCurrent())
        window->mbMouseOutside = outside;
}

void QueueKey(uint64_t virtualKey, int32_t type)
{
    InputMapper::QueueRawEvent((int32_t)virtualKey, type, 0.0f, 0.0f, nullptr, -1, nullptr);
}

// A button or wheel event at the cursor, naming the game-selectable agent under it.
void QueueAtCursor(int32_t code, int32_t type)
{
    float x, y;
    GameWindow::GetCursorNormalizedPos(&x, &y);
    // The pick gives null while the window is not the active one; the event is still queued then,
    // only without an agent.
    const Ptr<Agent> agent = GameWindow::PickAgentUnderCursor(true);
    InputMapper::QueueRawEvent(code, type, x, y, agent, -1, nullptr);
}

// The wheel delta is the high word of wParam; every negative delta turns toward the user.
int32_t WheelCode(uint64_t wParam)
{
    // Taken as unsigned, so negative deltas land in the upper half: 0x0078 is 120 and turns away,
    // while 0xFF88 (-120) reads as 65416 and turns toward the user.
    const uint16_t delta = (uint16_t)(wParam >> 16);
    return delta < 0x7FFF ? kWheelAway : kWheelToward;
}

void QueueMouseMove(os::HWND window, int64_t lParam)
{
    // Moves over an inactive window queue nothing and leave the wanted cursor as it is.
    if (os::GetActiveWindow() != window)
        return;
    // The signed 16-bit step keeps positions left of or above the client area negative: while the
    // mouse is captured, 0xFFFB has to mean -5, not 65531.
    const int32_t x = (int16_t)(uint16_t)(lParam & 0xFFFF);
    const int32_t y = (int16_t)(uint16_t)((lParam >> 16) & 0xFFFF);
    float u, v;
    GameWindow::ClientToNormalized(x, y, &u, &v);
    InputMapper::QueueRawEvent(kMouseMove, kPressed, u, v, nullptr, -1, nullptr);
    // Windows posts one WM_MOUSELEAVE when the pointer leaves the client area.
    os::TrackMouseEventInfo track;
    track.size = sizeof(track);
    track.flags = os::TME_LEAVE;
    track.window = window;
    track.hoverTime = 0;
    // The request is used up by the leave message it produces, so each move makes it again.
    os::TrackMouseEvent(&track);
    SetWantSystemCursor(false);
}

} // namespace

// ---- GameWindow_GameMode ----------------------------------------------------------------------

GameWindow_GameMode::GameWindow_GameMode()
{
    mModes[kPlayMode] = new GameWindow_PlayMode;
    mModes[kSystemMessageMode] = new GameWindow_SystemMessageMode;
}

GameWindow_GameMode::~GameWindow_GameMode()
{
    for (CGameWinMessageMap*& mode : mModes) {
        delete mode;
        mode = nullptr;
    }
}

CGameWinMessageMap* GameWindow_GameMode::GetCurrentMode() const
{
    // An index outside the array means no current mode; the forwarding methods then do nothing and
    // messages count as unhandled.
    return mCurrentMode >= 0 && mCurrentMode < kModeCount ? mModes[mCurrentMode] : nullptr;
}

// Leave does not change the index, so coming back from the editor map resumes the mode that was
// current before.
void GameWindow_GameMode::Enter()
{
    if (CGameWinMessageMap* mode = GetCurrentMode())
        mode->Enter();
}

void GameWindow_GameMode::Leave()
{
    if (CGameWinMessageMap* mode = GetCurrentMode())
        mode->Leave();
}

void GameWindow_GameMode::DrawOverlay()
{
    if (CGameWinMessageMap* mode = GetCurrentMode())
        mode->DrawOverlay();
}

void GameWindow_GameMode::EndFrame()
{
    if (CGameWinMessageMap* mode = GetCurrentMode())
        mode->EndFrame();
}

bool GameWindow_GameMode::ProcessWindowMessage(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam,
                                               int64_t& lResult, uint32_t mapId)
{
    CGameWinMessageMap* mode = GetCurrentMode();
    return mode && mode->ProcessWindowMessage(window, message, wParam, lParam, lResult, mapId);
}

void GameWindow_GameMode::SetMode(int index)
{
    // Choosing the current mode again is ignored, so its Leave and Enter do not run a second time.
    if (index == mCurrentMode || index < 0 || index >= kModeCount)
        return;
    // Leave and Enter both act on the mode the index names at that moment, so the index has to
    // change between them. From play to system message mode, play gives up input and the cursor
    // first, then the new mode keeps input off.
    Leave();
    mCurrentMode = index;
    Enter();
}

// ---- GameWindow_PlayMode ----------------------------------------------------------------------

void GameWindow_PlayMode::Enter()
{
    InputMapper::SetInputEnabled(true);
    SetWantSystemCursor(false);
}

void GameWindow_PlayMode::Leave()
{
    InputMapper::SetInputEnabled(false);
    SetWantSystemCursor(true);
}

void GameWindow_PlayMode::DrawOverlay() { DrawCursor(); }

bool GameWindow_PlayMode::ProcessWindowMessage(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam,
                                               int64_t& lResult, uint32_t mapId)
{
    if (mapId != 0)
        return false;
    switch (message) {
    case os::WM_ACTIVATE:
        if (wParam != 0)
            SetWantSystemCursor(false);
        break;
    case os::WM_KEYDOWN:
        // A held key gives one press however many messages it repeats. The repeats still count as
        // handled and are answered with 1 below.
        if (!(lParam & kKeyRepeatBit))
            QueueKey(wParam, kPressed);
        break;
    case os::WM_KEYUP:
        QueueKey(wParam, kReleased);
        break;
    case os::WM_LBUTTONDOWN:
        // Capturing the mouse brings the button's release to this window even when the pointer has
        // left it, so a press that starts a drag still gets its matching release.
        os::SetCapture(window);
        QueueAtCursor(kLeftButton, kPressed);
        break;
    case os::WM_LBUTTONUP:
        os::ReleaseCapture();
        QueueAtCursor(kLeftButton, kReleased);
        break;
    case os::WM_MBUTTONDOWN:
        QueueAtCursor(kMiddleButton, kPressed);
        break;
    case os::WM_MBUTTONUP:
        QueueAtCursor(kMiddleButton, kReleased);
        break;
    case os::WM_RBUTTONDOWN:
        QueueAtCursor(kRightButton, kPressed);
        break;
    case os::WM_RBUTTONUP:
        QueueAtCursor(kRightButton, kReleased);
        break;
    case os::WM_MOUSEWHEEL:
        // A wheel step has no press and release of its own; it is queued as a single event of the
        // released kind.
        QueueAtCursor(WheelCode(wParam), kReleased);
        break;
    case os::WM_MOUSEMOVE:
        // Cleared before the activation test in QueueMouseMove, so the drawn cursor also comes
        // back over an inactive window.
        SetMouseOutside(false);
        QueueMouseMove(window, lParam);
        break;
    case os::WM_MOUSELEAVE:
        SetMouseOutside(true);
        // The released kind of the move code stands for the pointer leaving; its position of (0,
        // 0) is a filler, not a place in the window.
        InputMapper::QueueRawEvent(kMouseMove, kReleased, 0.0f, 0.0f, nullptr, -1, nullptr);
        SetWantSystemCursor(true);
        break;
    case os::WM_LBUTTONDBLCLK:
        // The second press of a double click arrives as this message instead of WM_LBUTTONDOWN, so
        // the capture is taken here too. The WM_LBUTTONUP that follows ends it and queues an
        // ordinary left release.
        os::SetCapture(window);
        QueueAtCursor(kLeftDoubleClick, kReleased);
        break;
    default:
        // Returns before lResult is written, so the window still sees the message as unhandled.
        return false;
    }
    lResult = 1;
    return true;
}

// ---- GameWindow_SystemMessageMode -------------------------------------------------------------

void GameWindow_SystemMessageMode::Enter() { InputMapper::SetInputEnabled(false); }
// Turns input on whatever its state was before Enter; no earlier state is remembered.
void GameWindow_SystemMessageMode::Leave() { InputMapper::SetInputEnabled(true); }

bool GameWindow_SystemMessageMode::ProcessWindowMessage(os::HWND, uint32_t message, uint64_t, int64_t,
                                                        int64_t& lResult, uint32_t mapId)
{
    // Key releases are consumed without queuing an event. Everything else is left to the window
    // and the default processing.
    if (mapId != 0 || message != os::WM_KEYUP)
        return false;
    lResult = 1;
    return true;
}
