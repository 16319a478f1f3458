// The game window on a started engine: system keys, activation, the end of a move or resize,
// position and title from the preferences, the cursor API and picking. Messages go through the
// real pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "anim/PlaybackController.h"
#include "app/Application.h"
#include "app/DeveloperKeyChord.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "app/GameWindowModes.h"
#include "app/PrefsFile.h"
#include "core/math/Vector2.h"
#include "input/GamepadCursor.h"
#include "input/InputMapper.h"
#include "meta/Rect.h"
#include "platform/audio/OsAudio.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindow.h"
#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "scene/Agent.h"
#include "support/SceneFixture.h"
#include "scene/Selectable.h"
#include "script/ScriptManager.h"
#include "support/PickingScene.h"
#include "support/DeviceJournal.h"
#include "support/EngineProject.h"

namespace {

using Calls = std::vector<std::string>;

// The window is created at (30, 30) with an 800 x 450 client area.
constexpr int32_t kLeft = 30;
constexpr int32_t kTop = 30;

class GameWindowTest : public ::testing::Test {
protected:
    GameWindowTest()
    {
        window = GameEngine::GetGameWindow();
        handle = window->GetHandle();
        // Switched on only after the engine has started, so start-up calls stay out of the log.
        os::SetCallLogEnabled(true);
    }
    // Runs before mEngine is destroyed, so the engine's shutdown is not logged either.
    ~GameWindowTest() override { os::SetCallLogEnabled(false); }

    void Send(uint32_t message, uint64_t wParam, int64_t lParam)
    {
        // The message is queued and then taken by the pump, so its effects are visible as soon as
        // Send returns.
        os::PostMessage(handle, message, wParam, lParam);
        PumpWindowMessages();
    }

    static PropertySet& Prefs() { return *PropertySet::FromHandle(GameEngine::GetPrefs()); }

    // Counts entries equal to the whole text, arguments included; a bare method name does not
    // match an entry that carries arguments.
    static int Count(const Calls& calls, const std::string& call)
    {
        return (int)std::count(calls.begin(), calls.end(), call);
    }

    // Constructed before the constructor body runs, which is why that body can already ask
    // GameEngine for its window.
    test::EngineRun mEngine;
    GameWindow* window = nullptr;
    os::HWND handle = nullptr;
};

TEST_F(GameWindowTest, OpensWithItsOwnStylesAndTheDefaultTitle)
{
    EXPECT_EQ(GameWindow::GetCurrent(), window);
    EXPECT_EQ(os::GetWindowText(handle), "Quorvane Games");
    // The window's own styles, less border, caption and minimise box, plus the pop-up style:
    // the preferences ask for full screen (no space held at start), so device creation gave the
    // window its full-screen look while the first frames still draw windowed.
    EXPECT_EQ(os::GetWindowStyle(handle), (0x008A0000u & ~(uint32_t)(os::WS_BORDER | os::WS_MINIMIZEBOX | os::WS_CAPTION)) |
                                              (uint32_t)os::WS_POPUP);
    EXPECT_EQ(os::GetWindowExStyle(handle), (uint32_t)os::WS_EX_TOPMOST);
    EXPECT_FALSE(RenderDevice::IsWindowed());
    // The game map is current and its play mode has turned raw input on.
    EXPECT_NE(window->mpGameMessageMap, nullptr);
    EXPECT_EQ(window->mpCurrentMessageMap, window->mpGameMessageMap);
    EXPECT_TRUE(InputMapper::IsInputEnabled());
    EXPECT_FALSE(window->mbWantSystemCursor);
}

TEST_F(GameWindowTest, AltF4QuitsWithCodeOneAndNeverClosesTheWindow)
{
    os::TakeCallLog();
    // Bit 29 of lParam is set while Alt is held, as Windows sends it with a system key.
    Send(os::WM_SYSKEYDOWN, os::VK_F4, 0x20000000);
    const Calls calls = os::TakeCallLog();
    EXPECT_EQ(Count(calls, "PostQuitMessage 1"), 1);
    EXPECT_EQ(Count(calls, "DispatchMessage 0x12"), 1);  // the pump took the quit message
    // The default processing would turn Alt+F4 into a close of the window (0x10), so the key
    // message (0x104) must not get there. The window therefore still exists after the quit
    // request.
    EXPECT_EQ(Count(calls, "DefWindowProc 0x104"), 0);
    EXPECT_EQ(Count(calls, "SendMessage 0x10"), 0);
    EXPECT_TRUE(Application::IsQuitRequested());
    EXPECT_TRUE(os::IsWindow(handle));
    EXPECT_EQ(GameWindow::GetCurrent(), window);
}

TEST_F(GameWindowTest, AltEnterTogglesFullScreenAndOtherSystemKeysAreConsumed)
{
    // The test follows toggles, so it needs a known starting mode.
    ASSERT_FALSE(RenderDevice::IsWindowed());  // the preferences' full screen
    os::TakeCallLog();
    Send(os::WM_SYSKEYDOWN, os::VK_RETURN, 0x20000000);
    EXPECT_TRUE(RenderDevice::IsWindowed());
    bool windowed = false;
    EXPECT_TRUE(Prefs().GetKeyValue<bool>(Symbol("Windowed"), windowed, false));
    // The toggle writes the preference as well as changing the device's mode.
    EXPECT_TRUE(windowed);
    // An Alt key without a meaning of its own: it changes no mode, so the next Alt+Enter goes back
    // to full screen.
    Send(os::WM_SYSKEYDOWN, 'X', 0x20000000);
    Send(os::WM_SYSKEYDOWN, os::VK_RETURN, 0x20000000);
    EXPECT_FALSE(RenderDevice::IsWindowed());
    // Covers all three system keys sent above.
    EXPECT_EQ(Count(os::TakeCallLog(), "DefWindowProc 0x104"), 0);
}

TEST_F(GameWindowTest, CloseReleasesTheMapsAndLeavesNoCurrentWindow)
{
    os::TakeCallLog();
    Send(os::WM_CLOSE, 0, 0);
    EXPECT_EQ(Count(os::TakeCallLog(), "DestroyWindow"), 1);  // by the default processing
    EXPECT_FALSE(os::IsWindow(handle));
    // The GameWindow object outlives its system window and can still be read; only its handle and
    // its maps are gone.
    EXPECT_EQ(window->GetHandle(), nullptr);
    EXPECT_EQ(GameWindow::GetCurrent(), nullptr);
    EXPECT_EQ(window->mpCurrentMessageMap, nullptr);
    EXPECT_EQ(window->mpGameMessageMap, nullptr);

    // Starting at -1 shows that the calls write zeros and do not simply leave the outputs alone.
    float u = -1, v = -1;
    GameWindow::GetCursorNormalizedPos(&u, &v);
    EXPECT_EQ(u, 0.0f);
    EXPECT_EQ(v, 0.0f);
    int32_t x = -1, y = -1;
    GameWindow::NormalizedToClient(0.5f, 0.5f, &x, &y);
    EXPECT_EQ(x, 0);
    // Without a window the Windows cursor is given in screen pixels.
    os::SetCursorPos(123, 45);
    // There is no client area to subtract, so 123, 45 comes back unchanged.
    GameWindow::GetCursorClientPos(&x, &y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
}

TEST_F(GameWindowTest, LosingActivationPausesMutesAndMarksEveryRootController)
{
    // The test registers the controllers nowhere: constructing them is enough for the activation
    // change to find them.
    PlaybackController* first = new PlaybackController;
    PlaybackController* second = new PlaybackController;
    os::TakeCallLog();

    // wParam 0 says that the program is losing activation, 1 that it is gaining it.
    Send(os::WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(GameWindow::IsAppActive());
    const Calls calls = os::TakeCallLog();
    EXPECT_EQ(Count(calls, "Audio.PauseChannels 1"), 1);
    EXPECT_EQ(Count(calls, "Audio.SetMasterMuted 1"), 1);
    EXPECT_TRUE(os::AudioAreChannelsPaused());
    EXPECT_TRUE(os::AudioIsMasterMuted());
    EXPECT_TRUE(first->mFlags & PlaybackController::kPlaybackRealignSound);
    EXPECT_TRUE(second->mFlags & PlaybackController::kPlaybackRealignSound);

    // Cleared so that the check after reactivation shows the flag being set a second time, not
    // left over from the first.
    first->mFlags = 0;
    Send(os::WM_ACTIVATEAPP, 1, 0);
    EXPECT_TRUE(GameWindow::IsAppActive());
    EXPECT_FALSE(os::AudioAreChannelsPaused());
    EXPECT_FALSE(os::AudioIsMasterMuted());
    EXPECT_TRUE(first->mFlags & PlaybackController::kPlaybackRealignSound);
    delete first;
    delete second;
}

TEST_F(GameWindowTest, EndOfAMoveStoresThePositionAndEndOfAResizeTheSizeOnce)
{
    // Matches the present client area, so the end of the move finds no new size and asks for no
    // reset.
    Prefs().SetKeyValue<Vector2>(Symbol("Window Size"), Vector2(800, 450));
    os::TakeCallLog();

    // The zero width and height are ignored because of SWP_NOSIZE; only the position changes.
    os::SetWindowPos(handle, nullptr, 100, 120, 0, 0, os::SWP_NOSIZE | os::SWP_NOZORDER);
    Send(os::WM_EXITSIZEMOVE, 0, 0);
    Rect position;
    ASSERT_TRUE(Prefs().GetKeyValue<Rect>(Symbol("Game Window Position"), position, false));
    // The stored Rect carries x first and y third. The other two values are 1 and do not follow
    // the window's size.
    EXPECT_EQ(position, Rect(100, 1, 120, 1));
    EXPECT_EQ(Count(test::MethodNames(os::TakeCallLog()), "Device.Reset"), 0);

    os::SetWindowPos(handle, nullptr, 0, 0, 1024, 576, os::SWP_NOMOVE | os::SWP_NOZORDER);
    Send(os::WM_EXITSIZEMOVE, 0, 0);
    // A second end message with the same size must not lead to a second reset.
    Send(os::WM_EXITSIZEMOVE, 0, 0);
    // The new size is applied by one reset at the next present.
    EXPECT_EQ(Count(test::MethodNames(os::TakeCallLog()), "Device.Reset"), 0);
    EXPECT_TRUE(RenderDevice::IsResetNeeded());
    // Ending the resize only marks the device; Present carries out the reset.
    RenderDevice::Present();
    EXPECT_EQ(Count(test::MethodNames(os::TakeCallLog()), "Device.Reset"), 1);
    Vector2 size;
    ASSERT_TRUE(Prefs().GetKeyValue<Vector2>(Symbol("Window Size"), size, false));
    EXPECT_EQ(size.x, 1024.0f);
    EXPECT_EQ(size.y, 576.0f);
}

TEST_F(GameWindowTest, TheFullScreenScriptResetsTheDeviceAtTheNextPresent)
{
    // Full screen at the start makes each command a real change: FullScreen(false) goes to
    // windowed, and FullScreen() without an argument goes back.
    ASSERT_FALSE(RenderDevice::IsWindowed());
    ScriptManager::Initialize();
    os::TakeCallLog();
    for (const char* command : {"FullScreen(false)", "FullScreen()"}) {
        SCOPED_TRACE(command);
        const bool windowed = RenderDevice::IsWindowed();
        ScriptManager::ExecuteCommand(String(command));
        EXPECT_NE(RenderDevice::IsWindowed(), windowed);
        EXPECT_TRUE(RenderDevice::IsResetNeeded());
        // Reading the log also empties it, so the count after Present covers the Present call
        // alone.
        EXPECT_EQ(Count(test::MethodNames(os::TakeCallLog()), "Device.Reset"), 0);
        RenderDevice::Present();
        EXPECT_EQ(Count(test::MethodNames(os::TakeCallLog()), "Device.Reset"), 1);
        EXPECT_FALSE(RenderDevice::IsResetNeeded());
    }
}

TEST_F(GameWindowTest, AWindowLeftOffTheDesktopIsStoredNearItsCorner)
{
    // Fixes the desktop so that the positions below are known to lie on or off it.
    os::SetDesktopSize(1920, 1080);
    // Left edge 2500 is past the width of 1920, and a 450 high window at -900 ends above the top,
    // so no part can be seen.
    os::SetWindowPos(handle, nullptr, 2500, -900, 0, 0, os::SWP_NOSIZE | os::SWP_NOZORDER);
    Send(os::WM_EXITSIZEMOVE, 0, 0);
    Rect position;
    ASSERT_TRUE(Prefs().GetKeyValue<Rect>(Symbol("Game Window Position"), position, false));
    EXPECT_EQ(position, Rect(10, 1, 10, 1));

    // Partly on the desktop is reachable: stored as it is.
    os::SetWindowPos(handle, nullptr, -700, 1000, 0, 0, os::SWP_NOSIZE | os::SWP_NOZORDER);
    Send(os::WM_EXITSIZEMOVE, 0, 0);
    ASSERT_TRUE(Prefs().GetKeyValue<Rect>(Symbol("Game Window Position"), position, false));
    // An 800 wide window at -700 still shows 100 columns, and at 1000 of 1080 it shows 80 rows.
    // Negative coordinates are stored unchanged.
    EXPECT_EQ(position, Rect(-700, 1, 1000, 1));
}

TEST_F(GameWindowTest, AltEnterAndTheModeSettersResetTheDeviceAtTheNextPresent)
{
    // Taking the records empties them, so each call counts the resets since the call before.
    const auto resets = [] {
        int n = 0;
        for (const os::d3d::CallRecord& r : os::d3d::TakeCallRecords())
            n += r.method == "Device.Reset";
        return n;
    };
    ASSERT_TRUE(RenderDevice::IsDeviceCreated());
    // Discards what start-up recorded.
    resets();
    Send(os::WM_SYSKEYDOWN, os::VK_RETURN, 0x20000000);
    EXPECT_TRUE(RenderDevice::IsResetNeeded());
    EXPECT_EQ(resets(), 0);
    RenderDevice::Present();
    EXPECT_EQ(resets(), 1);
    EXPECT_FALSE(RenderDevice::IsResetNeeded());

    RenderDevice::SetWindowed(true);
    // -5 is stored as -1.
    RenderDevice::SetAntiAliasingQuality(-5);
    RenderDevice::SetFullscreenSize(Vector2(1280.0f, 720.0f));
    int32_t quality = 0;
    EXPECT_TRUE(Prefs().GetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), quality, false));
    EXPECT_EQ(quality, -1);
    Vector2 size;
    EXPECT_TRUE(Prefs().GetKeyValue<Vector2>(Symbol("Fullscreen Size"), size, false));
    EXPECT_EQ(size, Vector2(1280.0f, 720.0f));
    RenderDevice::Present();
    // Several setters before one Present share a single reset.
    EXPECT_EQ(resets(), 1);
    // Setting the full-screen size does not leave windowed mode.
    EXPECT_TRUE(RenderDevice::IsWindowed());
}

TEST_F(GameWindowTest, AWindowedDeviceRestoresTheStoredPositionAndDropsTopmost)
{
    // Only the preference changes here; the window itself moves when the device is reset.
    Prefs().SetKeyValue<Rect>(Symbol("Game Window Position"), Rect(200, 1, 150, 1));
    RenderDevice::SetWindowed(true);
    os::TakeCallLog();
    ASSERT_TRUE(RenderDevice::CreateDevice(handle));  // a reset of the windowed device
    // The flags 0x19 are no size, no redraw and no activation. The z-order flag is left out, since
    // with it the change to notopmost would be ignored.
    EXPECT_EQ(Count(os::TakeCallLog(), "SetWindowPos notopmost 200 150 0 0 0x19"), 1);
    os::WindowRect rect;
    os::GetWindowRect(handle, &rect);
    EXPECT_EQ(rect.left, 200);
    EXPECT_EQ(rect.top, 150);
    EXPECT_EQ(rect.right - rect.left, 800);
    EXPECT_EQ(os::GetWindowExStyle(handle) & os::WS_EX_TOPMOST, 0u);
}

TEST_F(GameWindowTest, TitleAndIconsComeFromThePreferencesAndTheGameData)
{
    Prefs().SetKeyValue<String>(Symbol("Game Window Name"), String("Orchard Tales"));
    // The title is read from the preferences in this call.
    window->UpdateTitleAndIcon();
    EXPECT_EQ(os::GetWindowText(handle), "Orchard Tales");
    // The program itself carries no icon on this platform.
    EXPECT_EQ(os::GetWindowIcon(handle, os::ICON_SMALL), nullptr);

    // An icon file header: reserved 0, type 1, one image.
    mEngine.WriteGameFile("GameApp.ico", {0, 0, 1, 0, 1, 0, 16, 16, 0, 0});
    // The same call finds the icon file now that it exists, and takes both the small and the big
    // icon from it.
    window->UpdateTitleAndIcon();
    os::HICON small = os::GetWindowIcon(handle, os::ICON_SMALL);
    os::HICON big = os::GetWindowIcon(handle, os::ICON_BIG);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(big, nullptr);
    EXPECT_FALSE(os::IsLargeIcon(small));
    EXPECT_TRUE(os::IsLargeIcon(big));
    std::string file = os::GetIconFile(big);
    // Lower-cased so that the comparison does not depend on how the path is spelled.
    std::transform(file.begin(), file.end(), file.begin(), ::tolower);
    // A search and not an equality, because the path begins with the test project's own folder.
    EXPECT_NE(file.find("pack\\default\\gameapp.ico"), std::string::npos) << file;
}

TEST_F(GameWindowTest, ADisabledCursorReportsThePositionOfTheLastRead)
{
    int32_t x = 0, y = 0;
    // Disabled before any position was read, so there is nothing to repeat and both coordinates
    // are -1.
    SetCursorEnabled(false);
    GameWindow::GetCursorClientPos(&x, &y);
    EXPECT_EQ(x, -1);  // nothing read yet
    EXPECT_EQ(y, -1);

    SetCursorEnabled(true);
    // The cursor is set in screen pixels: 430, 230 is 400, 200 inside a window at 30, 30.
    os::SetCursorPos(kLeft + 400, kTop + 200);
    GameWindow::GetCursorClientPos(&x, &y);
    EXPECT_EQ(x, 400);
    EXPECT_EQ(y, 200);

    SetCursorEnabled(false);
    // The real cursor moves while reading is disabled, and the answer must stay at the last read.
    os::SetCursorPos(kLeft + 10, kTop + 10);
    GameWindow::GetCursorClientPos(&x, &y);
    EXPECT_EQ(x, 400);  // in client pixels, as the read gave it
    EXPECT_EQ(y, 200);
    float u, v;
    GameWindow::GetCursorNormalizedPos(&u, &v);
    // 400 of 800 pixels, so the normalised position uses the remembered read too.
    EXPECT_FLOAT_EQ(u, 0.5f);
    SetCursorEnabled(true);
}

TEST_F(GameWindowTest, WithGamepadsOffTheGamepadCursorIsTheCursor)
{
    // The gamepad cursor is now what GetCursorClientPos reports, so the Windows cursor does not
    // affect the first check.
    InputMapper::SetJoystickEnabled(false);
    GamepadCursor::SetPosition(640.9f, -3.7f);
    int32_t x, y;
    GameWindow::GetCursorClientPos(&x, &y);
    EXPECT_EQ(x, 640);
    // Rounding down would give -4.
    EXPECT_EQ(y, -3);  // truncated toward zero

    // Setting the cursor moves both the gamepad cursor and the Windows cursor.
    GameWindow::SetCursorClientPos(100, 50);
    float gx, gy;
    GamepadCursor::GetPosition(&gx, &gy);
    EXPECT_EQ(gx, 100.0f);
    int32_t sx, sy;
    os::GetCursorPos(&sx, &sy);
    // The Windows cursor takes screen pixels, so the window's corner is added to the client
    // position.
    EXPECT_EQ(sx, kLeft + 100);
    EXPECT_EQ(sy, kTop + 50);
    InputMapper::SetJoystickEnabled(true);
}

TEST_F(GameWindowTest, NormalisedPositionsAndConfinement)
{
    int32_t x, y;
    // 0.25 * 800 = 200 and 1.0 * 450 = 450, which is one row past the last client row, 449.
    GameWindow::NormalizedToClient(0.25f, 1.0f, &x, &y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(y, 450);
    // Converting a float outside the int32 range is undefined in C++, so the value has to be
    // limited before the conversion.
    GameWindow::NormalizedToClient(1e30f, -1e30f, &x, &y);  // saturates, no overflow
    EXPECT_EQ(x, 2147483647);
    // Written as a subtraction because 2147483648 does not fit an int literal.
    EXPECT_EQ(y, -2147483647 - 1);
    float u, v;
    GameWindow::ClientToNormalized(400, 45, &u, &v);
    EXPECT_FLOAT_EQ(u, 0.5f);
    EXPECT_FLOAT_EQ(v, 0.1f);

    GameWindow::ConfineCursor(true);
    os::WindowRect clip;
    os::GetClipCursor(&clip);
    EXPECT_EQ(clip.left, kLeft);
    // The bottom edge is exclusive: the clip ends at 480, and the lowest row the cursor reaches
    // below is 479.
    EXPECT_EQ(clip.bottom, kTop + 450);
    // Outside on both axes: x is pulled up to the left edge and y down to the last row.
    os::SetCursorPos(0, 2000);
    int32_t sx, sy;
    os::GetCursorPos(&sx, &sy);
    EXPECT_EQ(sx, kLeft);
    EXPECT_EQ(sy, kTop + 449);
    GameWindow::ConfineCursor(false);
    os::SetCursorPos(0, 0);
    os::GetCursorPos(&sx, &sy);
    // Position 0 lies left of the window, so reaching it shows that the confinement has ended.
    EXPECT_EQ(sx, 0);
}

TEST_F(GameWindowTest, PickingAnswersNullWhileTheWindowIsNotActive)
{
    test::PickingScene scene;
    // The two boxes overlap from 150 to 200 on both axes, and the hidden one, at 5 against 10, is
    // nearer.
    Agent* agent = scene.AddBox("agent", Rect(100, 200, 100, 200), 10.0f);
    Agent* hidden = scene.AddBox("hidden", Rect(150, 250, 150, 250), 5.0f);
    // Takes the nearer agent out of picks that ask for game-selectable agents only.
    test::PickingScene::SelectableOf(hidden)->mbGameSelectable = false;

    // Picking needs an active window, so it is activated first.
    Send(os::WM_ACTIVATE, 1, 0);
    EXPECT_EQ(GameWindow::PickAgentAt(120, 120, true).Get(), agent);
    // The point lies in both boxes. With true the nearer agent is passed over for the one behind
    // it, and with false the nearer one wins.
    EXPECT_EQ(GameWindow::PickAgentAt(160, 160, true).Get(), agent);
    EXPECT_EQ(GameWindow::PickAgentAt(160, 160, false).Get(), hidden);  // nearer
    EXPECT_EQ(GameWindow::PickAgentAt(300, 300, false).Get(), nullptr);
    os::SetCursorPos(kLeft + 120, kTop + 120);
    // The cursor is at client 120, 120, which only the first box covers.
    EXPECT_EQ(GameWindow::PickAgentUnderCursor(true).Get(), agent);
    EXPECT_TRUE(GameWindow::IsAgentUnderCursor(agent));
    EXPECT_FALSE(GameWindow::IsAgentUnderCursor(hidden));

    Send(os::WM_ACTIVATE, 0, 0);  // another program's window is in front
    // The same point found the agent a moment ago; only activation has changed.
    EXPECT_EQ(GameWindow::PickAgentAt(120, 120, true).Get(), nullptr);
    EXPECT_EQ(GameWindow::PickAgentUnderCursor(false).Get(), nullptr);
    // Hit-testing a given agent does not depend on activation.
    EXPECT_TRUE(GameWindow::IsAgentAtClientPos(agent, 120, 120));
}

// An editor map that records what reaches it.
struct RecordingMap : CGameWinMessageMap {
    void Enter() override { os::RecordCall("editor Enter"); }
    void Leave() override { os::RecordCall("editor Leave"); }
    void DrawOverlay() override { os::RecordCall("editor DrawOverlay"); }
    bool ProcessWindowMessage(os::HWND, uint32_t message, uint64_t, int64_t, int64_t& lResult, uint32_t) override
    {
        // Records the result as it stands on entry, which shows what was set before the map was
        // asked.
        os::RecordCall("editor " + std::to_string(message) + " " + std::to_string(lResult));
        // Reports the message as not handled.
        return false;
    }
};

TEST_F(GameWindowTest, UnhandledMessagesReachTheCurrentMapWithTheWindowsResult)
{
    // Asking for an editor map that was never set leaves the game map current.
    window->EnterEditorMessageMap();  // no editor map: nothing happens
    EXPECT_EQ(window->mpCurrentMessageMap, window->mpGameMessageMap);

    window->SetEditorMessageMap(new RecordingMap);
    os::TakeCallLog();
    window->EnterEditorMessageMap();
    EXPECT_TRUE(window->IsEditorMessageMapCurrent());
    // Changing maps leaves the game map, which turns raw input off and asks for the system cursor;
    // going back turns the input on again.
    EXPECT_FALSE(InputMapper::IsInputEnabled());  // the play mode was left
    EXPECT_TRUE(window->mbWantSystemCursor);

    Send(os::WM_KEYDOWN, 'A', 1);
    Send(os::WM_ACTIVATE, 1, 0);
    const Calls calls = os::TakeCallLog();
    EXPECT_EQ(Count(calls, "editor Enter"), 1);
    // WM_KEYDOWN is 256 and arrives with result 0; WM_ACTIVATE is 6 and arrives with 1.
    EXPECT_EQ(Count(calls, "editor 256 0"), 1);
    EXPECT_EQ(Count(calls, "editor 6 1"), 1);

    window->EnterGameMessageMap();
    EXPECT_EQ(window->mpCurrentMessageMap, window->mpGameMessageMap);
    EXPECT_TRUE(InputMapper::IsInputEnabled());
    EXPECT_EQ(Count(os::TakeCallLog(), "editor Leave"), 1);
}

TEST_F(GameWindowTest, TheSystemMessageModeSwallowsKeyReleasesWithInputOff)
{
    // The cast relies on the window's game map being a GameWindow_GameMode.
    auto* gameMap = static_cast<GameWindow_GameMode*>(window->mpGameMessageMap);
    gameMap->SetMode(GameWindow_GameMode::kSystemMessageMode);
    EXPECT_FALSE(InputMapper::IsInputEnabled());
    os::TakeCallLog();
    Send(os::WM_KEYUP, 'A', 0);
    Send(os::WM_KEYDOWN, 'A', 1);
    const Calls calls = os::TakeCallLog();
    // The release (0x101) is consumed, while the press (0x100) still goes to the default
    // processing.
    EXPECT_EQ(Count(calls, "DefWindowProc 0x101"), 0);
    EXPECT_EQ(Count(calls, "DefWindowProc 0x100"), 1);
    // An index without a mode is ignored and the current mode stays.
    gameMap->SetMode(7);  // no such slot
    EXPECT_EQ(gameMap->mCurrentMode, GameWindow_GameMode::kSystemMessageMode);
    gameMap->SetMode(GameWindow_GameMode::kPlayMode);
    EXPECT_TRUE(InputMapper::IsInputEnabled());
}

TEST(DeveloperKeyChord, ShiftControlAndTheChosenLetter)
{
    // The letter is shared by the whole program, so it is kept here and put back at the end.
    const char letter = DeveloperKeyChord::GetLetter();
    // A lower-case letter is accepted and stored as upper case.
    ASSERT_TRUE(DeveloperKeyChord::SetLetter('k'));
    EXPECT_EQ(DeveloperKeyChord::GetLetter(), 'K');
    // A digit is refused and the letter chosen before stays in force.
    EXPECT_FALSE(DeveloperKeyChord::SetLetter('5'));
    EXPECT_EQ(DeveloperKeyChord::GetLetter(), 'K');

    os::SetKeyDown(os::VK_SHIFT, true);
    os::SetKeyDown(os::VK_CONTROL, true);
    // Shift and Control alone are not the chord, and neither is the letter once Shift is released
    // below.
    EXPECT_FALSE(DeveloperKeyChord::IsPressed());
    os::SetKeyDown('K', true);
    EXPECT_TRUE(DeveloperKeyChord::IsPressed());
    os::SetKeyDown(os::VK_SHIFT, false);
    EXPECT_FALSE(DeveloperKeyChord::IsPressed());
    // Releases Control and K, which are still held, before other tests read the keyboard.
    os::ResetWindowSystem();
    DeveloperKeyChord::SetLetter(letter);
}

} // namespace

namespace {

TEST(GameWindowPlace, TheWindowOpensWhereTheGameDataOrThePlayerPutIt)
{
    test::EngineProject project;
    // Asks the engine for its window on every call, since each Init makes a new one.
    auto windowCorner = [] {
        os::WindowRect rect;
        EXPECT_TRUE(os::GetWindowRect(GameEngine::GetGameWindow()->GetHandle(), &rect));
        return std::make_pair(rect.left, rect.top);
    };

    // The game data's window preferences give the first place.
    ASSERT_TRUE(GameEngine::Init(nullptr));
    EXPECT_EQ(windowCorner(), std::make_pair(30, 30));
    {
        // The block ends this property set's life before Shutdown runs.
        PropertySet gameWindowPrefs;
        gameWindowPrefs.SetKeyValue<Rect>(Symbol("Game Window Position"), Rect(60, 1, 70, 1));
        ASSERT_TRUE(WritePropertySetFile(gameWindowPrefs, String(project.EnginePath().c_str()) +
                                                              "Pack\\default\\prefs_gamewindow.prop"));
    }
    GameEngine::Shutdown();

    project.Enter();
    ASSERT_TRUE(GameEngine::Init(nullptr));
    // The first run moved nothing, so it left no saved position that would outrank the game data's
    // 60, 70.
    EXPECT_EQ(windowCorner(), std::make_pair(60, 70));
    // The player moves the window; the preferences are saved at shutdown.
    os::HWND handle = GameEngine::GetGameWindow()->GetHandle();
    os::SetWindowPos(handle, nullptr, 250, 140, 0, 0, os::SWP_NOSIZE | os::SWP_NOZORDER);
    // Moving the window alone stores nothing; the end-of-move message writes the preference that
    // Shutdown saves.
    os::PostMessage(handle, os::WM_EXITSIZEMOVE, 0, 0);
    PumpWindowMessages();
    GameEngine::Shutdown();

    project.Enter();
    ASSERT_TRUE(GameEngine::Init(nullptr));
    // The player's saved place wins over the 60, 70 that the game data still holds.
    EXPECT_EQ(windowCorner(), std::make_pair(250, 140));
    GameEngine::Shutdown();
}

} // namespace
