// The game window's place in the preferences: "Game Window Position" holds its top-left corner
// (left and top; right and bottom are written as 1 and never read), "Window Size" its client
// size. Both are read through the preferences' parents and written into the preferences.
#include "app/GameWindow.h"

#include "core/math/Vector2.h"
#include "meta/Rect.h"
#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"

namespace {
const char* const kPositionKey = "Game Window Position";
const char* const kSizeKey = "Window Size";

// Where a window that ended up off the screen is put back.
constexpr int32_t kFallbackCorner = 10;
} // namespace

void GameWindow::RestoreWindowPosition()
{
    PropertySet* prefs = GetLoadedPrefs();
    Rect position;
    if (!mHandle || !prefs || !prefs->GetKeyValue<Rect>(Symbol(kPositionKey), position, true))
        return;
    os::SetWindowPos(mHandle, os::HWND_NOTOPMOST, position.left, position.top, 0, 0,
                     os::SWP_NOSIZE | os::SWP_NOREDRAW | os::SWP_NOACTIVATE);
}

void GameWindow::OnExitSizeMove()
{
    PropertySet* prefs = GetLoadedPrefs();
    if (!prefs || !mHandle)
        return;
    os::WindowRect client, window, desktop, overlap;
    os::GetClientRect(mHandle, &client);
    os::GetWindowRect(mHandle, &window);
    os::GetWindowRect(os::GetDesktopWindow(), &desktop);
    // A window whose client area lies off the desktop (or is empty) would open where the player
    // cannot reach it: its position is stored as near the desktop's corner instead. The client
    // rectangle is compared in screen coordinates, as the desktop's is.
    os::WindowRect clientOnScreen = client;
    os::ClientToScreen(mHandle, &clientOnScreen.left, &clientOnScreen.top);
    os::ClientToScreen(mHandle, &clientOnScreen.right, &clientOnScreen.bottom);
    if (!os::IntersectRect(&overlap, clientOnScreen, desktop)) {
        window.right += kFallbackCorner - window.left;
        window.bottom += kFallbackCorner - window.top;
        window.left = kFallbackCorner;
        window.top = kFallbackCorner;
    }
    prefs->SetKeyValue<Rect>(Symbol(kPositionKey), Rect(window.left, 1, window.top, 1));

    Vector2 stored(0.0f, 0.0f);
    prefs->GetKeyValue<Vector2>(Symbol(kSizeKey), stored, true);
    const float width = (float)(client.right - client.left);
    const float height = (float)(client.bottom - client.top);
    if (width == stored.x && height == stored.y)
        return;
    RenderDevice::SetScreenSize(Vector2(width, height));
}
