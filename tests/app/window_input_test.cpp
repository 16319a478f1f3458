// Raw input from window messages: messages posted to the started engine's game window go through
// the real pump and the play mode into the input system's raw event queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "input/InputMapper.h"
#include "platform/os/OsCallLog.h"
#include "platform/window/OsMouseEvent.h"
#include "platform/window/OsWindow.h"
#include "scene/Agent.h"
#include "support/SceneFixture.h"
#include "scene/Selectable.h"
#include "support/PickingScene.h"
#include "support/EngineProject.h"

namespace {

struct Event {
    int32_t key;
    int32_t type;
    bool operator==(const Event& o) const { return key == o.key && type == o.type; }
};

std::ostream& operator<<(std::ostream& out, const Event& e) { return out << "(" << e.key << "," << e.type << ")"; }

using Events = std::vector<Event>;

constexpr int64_t kRepeat = 0x40000000;
// The window is created at (30, 30) with an 800 x 450 client area.
constexpr int32_t kLeft = 30;
constexpr int32_t kTop = 30;

class WindowInput : public ::testing::Test {
protected:
    WindowInput()
    {
        window = GameEngine::GetGameWindow();
        handle = window->GetHandle();
        Post(os::WM_ACTIVATE, 1, 0);
        Post(os::WM_ACTIVATEAPP, 1, 0);
        PumpWindowMessages();
        InputMapper::ClearRawEvents();
    }

    void Post(uint32_t message, uint64_t wParam, int64_t lParam) { os::PostMessage(handle, message, wParam, lParam); }

    // The events queued since the last call, as (code, kind) pairs.
    static Events Take()
    {
        Events out;
        for (const InputMapper::RawEvent& e : InputMapper::GetRawEvents())
            out.push_back(Event{e.mKey, e.mType});
        InputMapper::ClearRawEvents();
        return out;
    }

    test::EngineRun mEngine;
    GameWindow* window = nullptr;
    os::HWND handle = nullptr;
};

TEST_F(WindowInput, AHeldKeyGivesOneDownAndOneUp)
{
    Post(os::WM_KEYDOWN, 'A', 1);
    for (int i = 0; i < 3; ++i)
        Post(os::WM_KEYDOWN, 'A', kRepeat | 1);
    Post(os::WM_KEYUP, 'A', 0xC0000001);
    PumpWindowMessages();
    EXPECT_EQ(Take(), (Events{{'A', 0}, {'A', 1}}));

    // A repeat that reaches the window without the pump is dropped by the play mode itself.
    os::SendMessage(handle, os::WM_KEYDOWN, 'A', kRepeat | 1);
    EXPECT_EQ(Take(), Events{});

    // Key events carry no position and no agent, whatever lies under the cursor.
    test::PickingScene scene;
    scene.AddBox("agent", Rect(0, 800, 0, 450), 10.0f);
    os::SetCursorPos(kLeft + 400, kTop + 225);
    Post(os::WM_KEYUP, 'B', 0);
    PumpWindowMessages();
    ASSERT_EQ(InputMapper::GetRawEvents().size(), 1u);
    const InputMapper::RawEvent up = InputMapper::GetRawEvents()[0];
    EXPECT_EQ(up.mX, 0.0f);
    EXPECT_EQ(up.mY, 0.0f);
    EXPECT_EQ(up.mController, -1);
    EXPECT_EQ(up.mpAgent, nullptr);
}

TEST_F(WindowInput, DoubleClicksGiveTheDoubleClickCodeOnlyForTheLeftButton)
{
    struct Case {
        const char* name;
        uint32_t down, up, doubleClick;
        Events expected;
    };
    const Case cases[] = {
        {"left", os::WM_LBUTTONDOWN, os::WM_LBUTTONUP, os::WM_LBUTTONDBLCLK, {{768, 0}, {768, 1}, {772, 1}, {768, 1}}},
        {"right", os::WM_RBUTTONDOWN, os::WM_RBUTTONUP, os::WM_RBUTTONDBLCLK, {{769, 0}, {769, 1}, {769, 1}}},
        {"middle", os::WM_MBUTTONDOWN, os::WM_MBUTTONUP, os::WM_MBUTTONDBLCLK, {{770, 0}, {770, 1}, {770, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the system posts for a fast double click on a window class with CS_DBLCLKS.
        Post(c.down, 0, 0);
        Post(c.up, 0, 0);
        Post(c.doubleClick, 0, 0);
        Post(c.up, 0, 0);
        PumpWindowMessages();
        EXPECT_EQ(Take(), c.expected);
    }
    EXPECT_EQ(os::GetClassStyle(handle) & os::CS_DBLCLKS, os::CS_DBLCLKS);
}

TEST_F(WindowInput, LeftButtonCapturesTheMouseUntilReleased)
{
    Post(os::WM_LBUTTONDOWN, 0, 0);
    PumpWindowMessages();
    EXPECT_EQ(os::GetCapture(), handle);
    Post(os::WM_LBUTTONUP, 0, 0);
    PumpWindowMessages();
    EXPECT_EQ(os::GetCapture(), nullptr);
    Post(os::WM_LBUTTONDBLCLK, 0, 0);
    PumpWindowMessages();
    EXPECT_EQ(os::GetCapture(), handle);
}

TEST_F(WindowInput, ButtonEventsCarryTheCursorAndTheGameSelectableAgentUnderIt)
{
    // Boxes seen through the scene camera, covering client pixels at a depth.
    test::PickingScene scene;
    Agent* near = scene.AddBox("near", Rect(300, 500, 200, 300), 5.0f);  // left, right, top, bottom
    Agent* far = scene.AddBox("far", Rect(0, 800, 0, 450), 20.0f);
    Agent* menu = scene.AddBox("menu", Rect(390, 410, 215, 235), 2.0f);
    test::PickingScene::SelectableOf(menu)->mbGameSelectable = false;

    os::SetCursorPos(kLeft + 400, kTop + 225);
    Post(os::WM_RBUTTONDOWN, 0, 0);
    os::SetCursorPos(kLeft + 100, kTop + 45);
    Post(os::WM_RBUTTONUP, 0, 0);
    PumpWindowMessages();
    const std::vector<InputMapper::RawEvent> events = InputMapper::GetRawEvents();
    ASSERT_EQ(events.size(), 2u);
    // The cursor is read when the message is handled, not when it was posted.
    EXPECT_FLOAT_EQ(events[0].mX, 0.125f);
    EXPECT_FLOAT_EQ(events[0].mY, 0.1f);
    EXPECT_EQ(events[0].mpAgent, far);
    EXPECT_EQ(events[0].mController, -1);

    InputMapper::ClearRawEvents();
    os::SetCursorPos(kLeft + 400, kTop + 225);
    Post(os::WM_MBUTTONDOWN, 0, 0);
    PumpWindowMessages();
    ASSERT_EQ(InputMapper::GetRawEvents().size(), 1u);
    EXPECT_FLOAT_EQ(InputMapper::GetRawEvents()[0].mX, 0.5f);
    EXPECT_FLOAT_EQ(InputMapper::GetRawEvents()[0].mY, 0.5f);
    EXPECT_EQ(InputMapper::GetRawEvents()[0].mpAgent, near);  // nearest game-selectable one
}

TEST_F(WindowInput, WheelDirectionComesFromTheDeltaInTheHighWord)
{
    struct Case {
        int16_t delta;
        int32_t code;
    };
    for (const Case& c : {Case{120, 801}, Case{-120, 802}, Case{0, 801}, Case{32767, 802}, Case{-32768, 802}}) {
        SCOPED_TRACE(c.delta);
        Post(os::WM_MOUSEWHEEL, (uint64_t)(uint16_t)c.delta << 16, 0);
        PumpWindowMessages();
        EXPECT_EQ(Take(), (Events{{c.code, 1}}));
    }
}

TEST_F(WindowInput, MovesCountOnlyInTheActiveWindowAndArmLeaveTracking)
{
    Post(os::WM_MOUSEMOVE, 0, os::MakePointParam(200, 90));
    PumpWindowMessages();
    const std::vector<InputMapper::RawEvent> moved = InputMapper::GetRawEvents();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(Event({moved[0].mKey, moved[0].mType}), (Event{784, 0}));
    EXPECT_FLOAT_EQ(moved[0].mX, 0.25f);
    EXPECT_FLOAT_EQ(moved[0].mY, 0.2f);
    EXPECT_EQ(os::GetLeaveTrackingWindow(), handle);
    EXPECT_FALSE(window->mbWantSystemCursor);
    InputMapper::ClearRawEvents();

    // A negative client position (captured mouse left of the window) stays negative.
    Post(os::WM_MOUSEMOVE, 0, os::MakePointParam(-80, 45));
    PumpWindowMessages();
    ASSERT_EQ(InputMapper::GetRawEvents().size(), 1u);
    EXPECT_FLOAT_EQ(InputMapper::GetRawEvents()[0].mX, -0.1f);
    InputMapper::ClearRawEvents();

    // Another program's window comes to the front.
    Post(os::WM_ACTIVATE, 0, 0);
    PumpWindowMessages();
    Post(os::WM_MOUSELEAVE, 0, 0);  // ends the tracking armed above
    PumpWindowMessages();
    Take();
    Post(os::WM_MOUSEMOVE, 0, os::MakePointParam(200, 90));
    PumpWindowMessages();
    EXPECT_EQ(Take(), Events{});
    EXPECT_EQ(os::GetLeaveTrackingWindow(), nullptr);
}

TEST_F(WindowInput, LeavingTheClientAreaAsksForTheSystemCursor)
{
    Application::Init(0);
    os::ShowWindow(handle, os::SW_SHOWNORMAL);
    os::SetCursorPos(kLeft + 10, kTop + 10);
    Post(os::WM_MOUSEMOVE, 0, os::MakePointParam(10, 10));
    GameEngine::IdleTurn();
    EXPECT_FALSE(window->mbWantSystemCursor);
    EXPECT_FALSE(Application::IsSystemCursorShown());
    Take();

    // The pointer went onto another window lying over this one: one WM_MOUSELEAVE.
    Post(os::WM_MOUSELEAVE, 0, 0);
    PumpWindowMessages();
    EXPECT_EQ(Take(), (Events{{784, 1}}));
    EXPECT_TRUE(window->mbWantSystemCursor);
    GameEngine::IdleTurn();
    EXPECT_TRUE(Application::IsSystemCursorShown());

    // Leaving the window's rectangle posts WM_MOUSELEAVE by itself, once.
    Post(os::WM_MOUSEMOVE, 0, os::MakePointParam(10, 10));
    PumpWindowMessages();
    Take();
    os::SetCursorPos(5, 5);
    os::SetCursorPos(4, 4);
    PumpWindowMessages();
    EXPECT_EQ(Take(), (Events{{784, 1}}));
}

TEST_F(WindowInput, WhileInputIsDisabledHandlersRunButNothingIsQueued)
{
    InputMapper::SetInputEnabled(false);
    Post(os::WM_LBUTTONDOWN, 0, 0);
    Post(os::WM_MOUSEMOVE, 0, os::MakePointParam(10, 10));
    Post(os::WM_KEYDOWN, 'X', 1);
    PumpWindowMessages();
    EXPECT_EQ(Take(), Events{});
    EXPECT_EQ(os::GetCapture(), handle);
    EXPECT_EQ(os::GetLeaveTrackingWindow(), handle);
}

TEST_F(WindowInput, ActivationIsConsumedByThePlayModeAndHidesTheSystemCursor)
{
    window->SetWantSystemCursor(true);
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    Post(os::WM_ACTIVATE, 1, 0);
    PumpWindowMessages();
    const std::vector<std::string> calls = os::TakeCallLog();
    os::SetCallLogEnabled(false);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "DefWindowProc 0x6"), 0);
    EXPECT_TRUE(window->mbWindowActive);
    EXPECT_FALSE(window->mbWantSystemCursor);
    EXPECT_EQ(Take(), Events{});
}

TEST_F(WindowInput, SyntheticClicksReachOnlyTheActiveGameWindowUnderTheCursor)
{
    const int eventsBefore = os::GetMouseEventCount();  // counted over the process's life
    os::SetCursorPos(kLeft + 400, kTop + 225);
    os::MouseEvent(os::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    os::MouseEvent(os::MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
    PumpWindowMessages();
    EXPECT_EQ(Take(), (Events{{768, 0}, {768, 1}}));

    // Outside the window, or with another program in front, a click reaches nobody.
    os::SetCursorPos(5, 5);
    os::MouseEvent(os::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    os::SetCursorPos(kLeft + 400, kTop + 225);
    Post(os::WM_ACTIVATE, 0, 0);
    PumpWindowMessages();
    os::MouseEvent(os::MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
    EXPECT_EQ(os::GetQueuedMessageCount(), 0u);
    EXPECT_EQ(os::GetMouseEventCount() - eventsBefore, 4);
}

} // namespace
