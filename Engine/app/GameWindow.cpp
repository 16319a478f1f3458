// The game window's life, its message table and handlers, its title and icons, and its message
// maps.
#include "app/GameWindow.h"

#include "anim/PlaybackController.h"
#include "app/GameEngine.h"
#include "app/GameWindowModes.h"
#include "audio/Sound.h"
#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/objects/Camera.h"
#include "resources/files/FileSysBase.h"

namespace {
// Set by OnCreate and cleared by ReleaseMessageMaps; the static operations reach the window
// through it.
GameWindow* sCurrent = nullptr;
bool sAppActive = true;

// The window's own styles: WS_BORDER | WS_SYSMENU | WS_MINIMIZEBOX without a caption bar, and
// WS_EX_TOPMOST. The render device sets the windowed and full-screen styles later.
constexpr uint32_t kWindowStyle = 0x008A0000;
constexpr uint32_t kWindowExStyle = os::WS_EX_TOPMOST;

const char* const kDefaultTitle = "Quorvane Games";
const char* const kIconFile = "GameApp.ico";
} // namespace

GameWindow::~GameWindow()
{
    // The cached cursor position outlives any window, so it is dropped here. ReleaseMessageMaps
    // runs last for a window that never received WM_DESTROY; after one that did, it finds null
    // pointers and does nothing more.
    ForgetCursorClientPos();
    DestroyWindow();
    ReleaseMessageMaps();
}

bool GameWindow::Create(const os::WindowRect& rect, const char* name, uint32_t style, uint32_t exStyle)
{
    // The defaults apply only when both styles are 0; with one of them set, the other is passed on
    // as 0.
    if (style == 0 && exStyle == 0) {
        style = kWindowStyle;
        exStyle = kWindowExStyle;
    }
    // Without CS_DBLCLKS no double click would ever arrive.
    const os::HWND handle =
        os::CreateWindow(name, rect, style, exStyle,
                         [this](os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam) {
                             return WindowProc(window, message, wParam, lParam);
                         },
                         os::CS_DBLCLKS);
    // mHandle is set by WindowProc during WM_CREATE, so the comparison also fails when the window
    // was destroyed again before the call returned.
    return handle != nullptr && mHandle == handle;
}

void GameWindow::DestroyWindow()
{
    if (!mHandle)
        return;
    // The member is cleared before the platform call, because destroying a window sends WM_DESTROY
    // back into WindowProc. A nested call to DestroyWindow then returns at once instead of
    // destroying the same handle twice.
    os::HWND handle = mHandle;
    mHandle = nullptr;
    os::DestroyWindow(handle);
}

GameWindow* GameWindow::GetCurrent() { return sCurrent; }
bool GameWindow::IsAppActive() { return sAppActive; }

int64_t GameWindow::WindowProc(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam)
{
    // The handle is known from the first message on, as WM_CREATE needs it.
    if (message == os::WM_CREATE)
        mHandle = window;
    int64_t result = 0;
    const bool handled = ProcessWindowMessage(window, message, wParam, lParam, result, 0);
    // Cleared after the handlers have run, and here rather than in DestroyWindow alone, since the
    // default processing of WM_CLOSE destroys the window without going through that method.
    if (message == os::WM_DESTROY)
        mHandle = nullptr;
    // An unhandled message takes its answer from the default processing, and whatever the handlers
    // put in result is dropped, such as the 1 set for WM_ACTIVATE.
    return handled ? result : os::DefWindowProc(window, message, wParam, lParam);
}

bool GameWindow::ProcessWindowMessage(os::HWND window, uint32_t message, uint64_t wParam, int64_t lParam,
                                      int64_t& lResult, uint32_t mapId)
{
    if (mapId != 0)
        return false;
    bool handled = true;
    switch (message) {
    case os::WM_CREATE:
        OnCreate(window);
        lResult = 1;
        break;
    case os::WM_DESTROY:
        ReleaseMessageMaps();
        lResult = 1;
        break;
    case os::WM_CLOSE:
        // Left to the default processing, which destroys the window.
        ReleaseMessageMaps();
        lResult = 0;
        handled = false;
        break;
    case os::WM_MOVE:
        lResult = 1;
        break;
    case os::WM_SIZE:
        Camera::UpdateAllProjections();
        lResult = 1;
        break;
    case os::WM_SETCURSOR:
        if (!RenderDevice::IsWindowed())
            os::SetCursor(nullptr);
        lResult = 1;
        break;
    case os::WM_EXITSIZEMOVE:
        OnExitSizeMove();
        lResult = 0;
        break;
    case os::WM_KEYDOWN:
        lResult = 0;
        // Left unhandled so that the current message map gets the key; system keys, in contrast,
        // end in this window.
        handled = false;
        break;
    case os::WM_SYSKEYDOWN:
        OnSysKeyDown(wParam);
        lResult = 1;
        break;
    case os::WM_ACTIVATE:
        mbWindowActive = wParam != 0;
        lResult = 1;
        // The activation is only noted here. The message goes on to the current map, where play
        // mode uses it to give up the system cursor.
        handled = false;
        break;
    case os::WM_ACTIVATEAPP:
        OnActivateApp(wParam != 0);
        lResult = 1;
        break;
    default:
        handled = false;
        break;
    }
    if (handled)
        return true;
    // Reached only by messages the switch left open. After WM_CLOSE the maps are already gone, so
    // that message goes straight to the default processing.
    if (mpCurrentMessageMap && mpCurrentMessageMap->ProcessWindowMessage(window, message, wParam, lParam, lResult, 0))
        return true;
    if (message == os::WM_DEVICECHANGE) {
        lResult = 1;
        return true;
    }
    return false;
}

void GameWindow::OnCreate(os::HWND)
{
    // Must come before Enter: play mode sets the wanted cursor through GetCurrent, which would
    // otherwise give null or an older window. UpdateTitleAndIcon in turn relies on WindowProc
    // having stored the handle already.
    sCurrent = this;
    GameWindow_GameMode* gameMap = new GameWindow_GameMode;
    mpGameMessageMap = gameMap;
    mpCurrentMessageMap = gameMap;
    gameMap->Enter();
    UpdateTitleAndIcon();
}

void GameWindow::ReleaseMessageMaps()
{
    // This pointer owns nothing; it aliases one of the two maps deleted below, so it is cleared
    // first. The maps are set to null as well because closing runs this method twice, for WM_CLOSE
    // and then for WM_DESTROY.
    mpCurrentMessageMap = nullptr;
    delete mpEditorMessageMap;
    mpEditorMessageMap = nullptr;
    delete mpGameMessageMap;
    mpGameMessageMap = nullptr;
    // A window created later may have become the current one, and the end of this one must not
    // clear it.
    if (sCurrent == this)
        sCurrent = nullptr;
}

// Every system key is consumed, so the default processing never turns Alt+F4 into WM_CLOSE.
void GameWindow::OnSysKeyDown(uint64_t virtualKey)
{
    if (virtualKey == (uint64_t)os::VK_RETURN)
        RenderDevice::ToggleFullscreen();
    else if (virtualKey == (uint64_t)os::VK_F4)
        os::PostQuitMessage(1);
}

// In the background the game is paused and silent. The sounds' channels drift from their
// controllers meanwhile, so every root controller is marked for the sound update to realign.
void GameWindow::OnActivateApp(bool active)
{
    sAppActive = active;
    Sound::PauseAll(!active);
    auto walk = PlaybackController::GetList().Walk();
    while (PlaybackController* controller = walk.Next()) {
        // Several controllers can share one root; setting the flag again changes nothing.
        if (Ptr<PlaybackController> root = controller->GetRootController())
            root->mFlags |= PlaybackController::kPlaybackRealignSound;
    }
    SoundSystem::SetMasterMuted(!active);
}

PropertySet* GameWindow::GetLoadedPrefs()
{
    const Handle<PropertySet> prefs = GameEngine::GetPrefs();
    return prefs.IsLoaded() ? PropertySet::FromHandle(prefs) : nullptr;
}

void GameWindow::UpdateTitleAndIcon()
{
    if (!mHandle)
        return;
    String title(kDefaultTitle);
    if (PropertySet* prefs = GetLoadedPrefs())
        prefs->GetKeyValue<String>(Symbol("Game Window Name"), title, true);
    os::SetWindowText(mHandle, title.c_str());

    String iconFile(kIconFile);
    FileSysBase* fileSys = FileSysBase::Get();
    // The icon file is used only when the file system knows it; otherwise the icons come from the
    // executable. Only the one file chosen here is tried.
    if (!fileSys || !fileSys->IsPathName(iconFile))
        iconFile = GameEngine::GetExecutablePath();
    // Index -1 without icon pointers asks for the number of icons in the file; with none, the
    // window keeps the icons it has.
    if (os::ExtractIconEx(iconFile.c_str(), -1, nullptr, nullptr, 0) < 1)
        return;
    os::HICON large = nullptr;
    os::HICON small = nullptr;
    os::ExtractIconEx(iconFile.c_str(), 0, &large, &small, 1);
    if (small)
        os::SendMessage(mHandle, os::WM_SETICON, os::ICON_SMALL, reinterpret_cast<int64_t>(small));
    if (large)
        os::SendMessage(mHandle, os::WM_SETICON, os::ICON_BIG, reinterpret_cast<int64_t>(large));
}

// ---- Message maps -----------------------------------------------------------------------------

bool GameWindow::IsEditorMessageMapCurrent() const
{
    // The null check matters: with no editor map and no current map, the comparison alone would be
    // true.
    return mpEditorMessageMap && mpCurrentMessageMap == mpEditorMessageMap;
}

void GameWindow::SetEditorMessageMap(CGameWinMessageMap* map)
{
    // Setting the same map again must stop here, or the code below would delete the map it is
    // about to keep.
    if (map == mpEditorMessageMap)
        return;
    // A current editor map is left before it is deleted, and the current pointer is cleared so
    // that no message or frame hook reaches the deleted map.
    if (IsEditorMessageMapCurrent()) {
        mpEditorMessageMap->Leave();
        mpCurrentMessageMap = nullptr;
    }
    delete mpEditorMessageMap;
    mpEditorMessageMap = map;
}

void GameWindow::EnterGameMessageMap()
{
    // Does nothing unless the editor map is current, so calling it twice does not enter the game
    // map twice.
    if (!IsEditorMessageMapCurrent())
        return;
    mpCurrentMessageMap->Leave();
    mpCurrentMessageMap = mpGameMessageMap;
    if (mpCurrentMessageMap)
        mpCurrentMessageMap->Enter();
    UpdateTitleAndIcon();
}

void GameWindow::EnterEditorMessageMap()
{
    if (!mpGameMessageMap || mpCurrentMessageMap != mpGameMessageMap || !mpEditorMessageMap)
        return;
    // Leaving comes first: play mode's Leave turns input off and asks for the system cursor, and
    // the editor map's Enter can then change either with the last word.
    mpGameMessageMap->Leave();
    mpCurrentMessageMap = mpEditorMessageMap;
    mpCurrentMessageMap->Enter();
    UpdateTitleAndIcon();
}

void GameWindow::BeginMessageMapFrame()
{
    if (mpCurrentMessageMap)
        mpCurrentMessageMap->BeginFrame();
}

void GameWindow::DrawMessageMapOverlay()
{
    if (mpCurrentMessageMap)
        mpCurrentMessageMap->DrawOverlay();
}

void GameWindow::EndMessageMapFrame()
{
    if (mpCurrentMessageMap)
        mpCurrentMessageMap->EndFrame();
}
