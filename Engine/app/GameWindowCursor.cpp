// The game window's cursor and coordinates: client pixels, 0..1 fractions of the client area,
// confinement, and picking of the agent under a position.
#include <limits>

#include "app/GameWindow.h"
#include "core/math/CheckedConversion.h"
#include "input/GamepadCursor.h"
#include "input/InputMapper.h"
#include "render/device/RenderDevice.h"
#include "scene/Selectable.h"

namespace {
// The position the last read of the cursor gave, in client pixels.
int32_t sCachedX = -1;
// Kept in static storage rather than in the window, so a read without a window still has a
// position to give.
int32_t sCachedY = -1;

// Adds in 64 bits and clamps: 2147483647 + 10 gives 2147483647, where a 32-bit sum would overflow,
// which is undefined for signed integers.
int32_t SaturatingAdd(int32_t a, int32_t b)
{
    const int64_t sum = (int64_t)a + b;
    if (sum > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (sum < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return (int32_t)sum;
}

// The result is not clamped to 0..1: in a width of 800, 400 gives 0.5 but -8 gives -0.01, so
// positions outside the client area stay recognisable.
float Fraction(int32_t value, int32_t size) { return size > 0 ? (float)value / (float)size : 0.0f; }
} // namespace

void GameWindow::GetCursorClientPos(int32_t* x, int32_t* y)
{
    // With the cursor disabled neither source is read, and the position stays frozen at the cached
    // one.
    if (IsCursorEnabled()) {
        GameWindow* window = GetCurrent();
        if (InputMapper::IsJoystickEnabled() || (window && window->IsEditorMessageMapCurrent())) {
            int32_t cx, cy;
            os::GetCursorPos(&cx, &cy);
            // Without a window there is nothing to convert against, and the screen position is
            // stored as it is.
            if (window)
                os::ScreenToClient(window->mHandle, &cx, &cy);
            sCachedX = cx;
            sCachedY = cy;
        } else {
            float gx, gy;
            GamepadCursor::GetPosition(&gx, &gy);
            sCachedX = CheckedToInt32(gx);
            sCachedY = CheckedToInt32(gy);
        }
    }
    *x = sCachedX;
    *y = sCachedY;
}

void GameWindow::SetCursorClientPos(int32_t x, int32_t y)
{
    // The caller's position is relative to the picture: x = 100 with the picture starting at 160
    // becomes client pixel 260. The saturating sum keeps extreme script values from overflowing.
    if (RenderDevice::IsLetterBoxActive()) {
        const Rect viewport = RenderDevice::GetViewportRect();
        x = SaturatingAdd(x, viewport.left);
        y = SaturatingAdd(y, viewport.top);
    }
    // The gamepad cursor moves in either mode. With the editor map current the method ends after
    // this, leaving the Windows cursor and the cached position alone, since the user is steering
    // that cursor.
    GamepadCursor::SetPosition((float)x, (float)y);
    GameWindow* window = GetCurrent();
    if (window && window->IsEditorMessageMapCurrent())
        return;
    int32_t sx = x, sy = y;
    if (window)
        os::ClientToScreen(window->mHandle, &sx, &sy);
    os::SetCursorPos(sx, sy);
    // The cache takes the client position with the picture's offset, not the screen position, so a
    // read while the cursor is disabled returns the same kind of value as any other.
    sCachedX = x;
    sCachedY = y;
}

void GameWindow::ForgetCursorClientPos()
{
    sCachedX = -1;
    sCachedY = -1;
}

void GameWindow::ClientToNormalized(int32_t x, int32_t y, float* u, float* v)
{
    *u = 0.0f;
    *v = 0.0f;
    GameWindow* window = GetCurrent();
    os::WindowRect client;
    // Both results were zeroed beforehand, so a missing window or a failed query still leaves the
    // caller with (0, 0).
    if (!window || !os::GetClientRect(window->mHandle, &client))
        return;
    *u = Fraction(x, client.right - client.left);
    *v = Fraction(y, client.bottom - client.top);
}

void GameWindow::NormalizedToClient(float u, float v, int32_t* x, int32_t* y)
{
    *x = 0;
    *y = 0;
    GameWindow* window = GetCurrent();
    if (!window)
        return;
    float width = 0.0f, height = 0.0f;
    // The offset is left out because SetCursorClientPos adds it: with a picture 960 wide starting
    // at 160, u = 0.5 gives 480 here and client pixel 640 there.
    if (RenderDevice::IsLetterBoxActive()) {
        const Rect viewport = RenderDevice::GetViewportRect();
        width = (float)(viewport.right - viewport.left);
        height = (float)(viewport.bottom - viewport.top);
    } else {
        os::WindowRect client;
        if (!os::GetClientRect(window->mHandle, &client))
            return;
        width = (float)(client.right - client.left);
        height = (float)(client.bottom - client.top);
    }
    *x = CheckedToInt32(u * width);
    *y = CheckedToInt32(v * height);
}

void GameWindow::GetCursorNormalizedPos(float* x, float* y)
{
    *x = 0.0f;
    *y = 0.0f;
    if (!GetCurrent())
        return;
    int32_t cx, cy;
    GetCursorClientPos(&cx, &cy);
    // Divides by the whole client area even while letter-boxing is on, so 0 and 1 are the window's
    // edges here, not the picture's.
    ClientToNormalized(cx, cy, x, y);
}

void GameWindow::ConfineCursor(bool confine)
{
    if (!confine) {
        os::ClipCursor(nullptr);
        return;
    }
    GameWindow* window = GetCurrent();
    os::WindowRect rect;
    // Without a window or its rectangle the present confinement stays as it was; it is not lifted.
    if (!window || !os::GetWindowRect(window->mHandle, &rect))
        return;
    if (RenderDevice::IsLetterBoxActive()) {
        const Rect viewport = RenderDevice::GetViewportRect();
        // ClipCursor takes screen coordinates, so the picture is shifted by the window's corner: a
        // window at 100 and a picture from 160 to 1120 give 260 to 1220.
        const int32_t left = rect.left + viewport.left;
        const int32_t top = rect.top + viewport.top;
        const int32_t width = viewport.right - viewport.left;
        const int32_t height = viewport.bottom - viewport.top;
        rect = os::WindowRect{left, top, left + width, top + height};
    }
    os::ClipCursor(&rect);
}

// The rectangle goes to the system unchanged, so the caller gives screen coordinates, not client
// pixels.
void GameWindow::ConfineCursorToRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const os::WindowRect rect{left, top, right, bottom};
    os::ClipCursor(&rect);
}

Ptr<Agent> GameWindow::PickAgentAt(int32_t x, int32_t y, bool gameSelectableOnly)
{
    GameWindow* window = GetCurrent();
    // The test for an empty handle is needed because GetActiveWindow gives null when no window of
    // the thread is active, and two nulls would compare equal.
    if (!window || !window->mHandle || window->mHandle != os::GetActiveWindow())
        return nullptr;
    Selectable* picked = Selectable::PickAt(x, y, gameSelectableOnly);
    return picked ? picked->GetAgent() : nullptr;
}

Ptr<Agent> GameWindow::PickAgentUnderCursor(bool gameSelectableOnly)
{
    int32_t x, y;
    GetCursorClientPos(&x, &y);
    return PickAgentAt(x, y, gameSelectableOnly);
}

bool GameWindow::IsAgentAtClientPos(const Agent* agent, int32_t x, int32_t y)
{
    // Needs no current window, unlike PickAgentAt: it tests this one selectable and does not ask
    // whether another lies in front of it.
    const Selectable* selectable = Selectable::FindForAgent(agent);
    return selectable && selectable->HitTest(x, y);
}

bool GameWindow::IsAgentUnderCursor(const Agent* agent)
{
    int32_t x, y;
    GetCursorClientPos(&x, &y);
    return IsAgentAtClientPos(agent, x, y);
}
