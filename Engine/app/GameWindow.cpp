#include "app/GameWindow.h"

namespace {
GameWindow* sCurrent = nullptr;
bool sAppActive = true;
} // namespace

GameWindow::~GameWindow()
{
    DestroyWindow();
    if (sCurrent == this)
        sCurrent = nullptr;
}

bool GameWindow::Create(const os::WindowRect& rect, const char* name, uint32_t style, uint32_t exStyle)
{
    mHandle = os::CreateWindow(name, rect, style, exStyle,
                               [this](os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam) {
                                   return ProcessWindowMessage(window, message, wParam, lParam);
                               });
    return mHandle != nullptr;
}

void GameWindow::DestroyWindow()
{
    if (!mHandle)
        return;
    os::HWND handle = mHandle;
    mHandle = nullptr;
    os::DestroyWindow(handle);
}

GameWindow* GameWindow::GetCurrent() { return sCurrent; }
bool GameWindow::IsAppActive() { return sAppActive; }

void GameWindow::GetCursorNormalizedPos(float* x, float* y) const
{
    *x = 0.0f;
    *y = 0.0f;
    os::WindowRect client;
    if (sCurrent != this || !os::GetClientRect(mHandle, &client) || client.right <= 0 || client.bottom <= 0)
        return;
    int32_t cx, cy;
    os::GetCursorPos(&cx, &cy);
    os::ScreenToClient(mHandle, &cx, &cy);
    *x = (float)cx / (float)client.right;
    *y = (float)cy / (float)client.bottom;
}

int64_t GameWindow::ProcessWindowMessage(os::HWND, uint32_t message, uint64_t wParam, int64_t)
{
    switch (message) {
    case os::WM_CREATE:
        sCurrent = this;
        return 1;
    case os::WM_DESTROY:
        if (sCurrent == this)
            sCurrent = nullptr;
        mHandle = nullptr;
        return 1;
    case os::WM_CLOSE:
        // Left to default processing, which destroys the window.
        if (sCurrent == this)
            sCurrent = nullptr;
        DestroyWindow();
        return 0;
    case os::WM_ACTIVATE:
        mbWindowActive = wParam != 0;
        return 1;
    case os::WM_ACTIVATEAPP:
        sAppActive = wParam != 0;
        return 1;
    default:
        return 0;
    }
}
