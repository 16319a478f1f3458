// The message pump and the idle turn: key repeats dropped, message filters asked last to first,
// WM_QUIT ending the pump with later messages left queued; the idle turn's quit, wait and cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindow.h"
#include "support/EngineProject.h"
#include "support/ProcessState.h"

namespace {

using Calls = std::vector<std::string>;

// Writes its name to the call log each time it is asked, then gives the fixed answer it was built
// with. The log therefore shows both the order in which filters were asked and where the asking
// stopped.
struct Filter : os::MessageFilter {
    Filter(const char* name, bool consume) : mName(name), mbConsume(consume) {}
    bool PreTranslateMessage(os::Msg*) override
    {
        os::RecordCall(mName);
        return mbConsume;
    }
    std::string mName;
    bool mbConsume;
};

class Pump : public ::testing::Test {
protected:
    Pump()
    {
        test::ResetProcessState();
        // The window procedure only logs the message number, in decimal, while the
        // TranslateMessage and DispatchMessage entries use hex. One key-down therefore reads as
        // 0x100, 0x100 and then "proc 256".
        mWindow = os::CreateWindow("test", os::WindowRect{0, 0, 100, 100}, 0, 0,
                                   [](os::HWND, uint32_t message, uint64_t, int64_t) {
                                       os::RecordCall("proc " + std::to_string(message));
                                       return (int64_t)0;
                                   });
        os::SetCallLogEnabled(true);
        // Emptied after the window exists, so that each test compares the log with its own calls
        // and not with those of the set-up.
        os::TakeCallLog();
    }
    // The window, the queue, the quit flag and the call log go back as they were.
    ~Pump() override { test::ResetProcessState(); }

    os::HWND mWindow;
};

TEST_F(Pump, KeyRepeatsAreDroppedBeforeTranslation)
{
    // Bit 30 of a key message's lParam tells that the key was already down before the message,
    // which on a key-down means an automatic repeat.
    const int64_t repeat = 0x40000000;
    os::PostMessage(mWindow, os::WM_KEYDOWN, 'A', 1);
    os::PostMessage(mWindow, os::WM_KEYDOWN, 'A', repeat | 1);
    os::PostMessage(mWindow, os::WM_SYSKEYDOWN, 'B', repeat);
    os::PostMessage(mWindow, os::WM_KEYUP, 'A', repeat);  // only key-downs repeat
    PumpWindowMessages();
    // Of the four messages only the first key-down and the key-up leave a trace. The empty queue
    // below shows that the two repeats were taken off and dropped, not left waiting.
    EXPECT_EQ(os::TakeCallLog(), (Calls{"TranslateMessage 0x100", "DispatchMessage 0x100", "proc 256",
                                        "TranslateMessage 0x101", "DispatchMessage 0x101", "proc 257"}));
    EXPECT_EQ(os::GetQueuedMessageCount(), 0u);
}

TEST_F(Pump, FiltersAreAskedFromTheLastAddedUntilOneTakesTheMessage)
{
    // The middle filter takes the message. Asked from the back, "third" declines and "second"
    // consumes, so "first" is not reached and nothing is translated or dispatched.
    Filter first("first", false), second("second", true), third("third", false);
    os::MessageLoop& loop = Application::GetMessageLoop();
    loop.AddMessageFilter(&first);
    loop.AddMessageFilter(&second);
    loop.AddMessageFilter(&third);
    os::PostMessage(mWindow, os::WM_CHAR, 'x', 0);
    PumpWindowMessages();
    EXPECT_EQ(os::TakeCallLog(), (Calls{"third", "second"}));

    // With the consuming filter gone, both others decline and the same message goes on to the
    // window procedure: 0x102 is 258.
    loop.RemoveMessageFilter(&second);
    os::PostMessage(mWindow, os::WM_CHAR, 'x', 0);
    PumpWindowMessages();
    EXPECT_EQ(os::TakeCallLog(), (Calls{"third", "first", "TranslateMessage 0x102", "DispatchMessage 0x102",
                                        "proc 258"}));
    // The loop was given the addresses of local objects, so they must be taken out before they go
    // out of scope.
    loop.RemoveMessageFilter(&first);
    loop.RemoveMessageFilter(&third);
}

TEST_F(Pump, QuitStopsThePumpAndLeavesLaterMessagesQueued)
{
    os::PostMessage(mWindow, os::WM_CHAR, 'a', 0);
    // The quit takes its place in the queue between the two characters: 'a' is still handled, 'b'
    // is not.
    os::PostQuitMessage(1);
    os::PostMessage(mWindow, os::WM_CHAR, 'b', 0);
    // Drops what the posting itself logged, so that the comparison below holds only the pump's
    // calls.
    os::TakeCallLog();
    // Posting a quit does not set the flag; it is set when the pump reaches the message.
    EXPECT_FALSE(Application::IsQuitRequested());
    PumpWindowMessages();
    EXPECT_TRUE(Application::IsQuitRequested());
    EXPECT_EQ(os::GetQueuedMessageCount(), 1u);
    // WM_QUIT (0x12) passes through translation and dispatch like other messages, but no "proc 18"
    // follows, because it does not reach the window procedure.
    EXPECT_EQ(os::TakeCallLog(), (Calls{"TranslateMessage 0x102", "DispatchMessage 0x102", "proc 258",
                                        "TranslateMessage 0x12", "DispatchMessage 0x12"}));
}

// The idle turn, on a started engine whose window the run step would have shown.
class IdleTurn : public ::testing::Test {
protected:
    IdleTurn()
    {
        window = GameEngine::GetGameWindow();
        // The idle turn posts a quit when the window is hidden, so without this step every test
        // here would end in one.
        os::ShowWindow(window->GetHandle(), os::SW_SHOWNORMAL);
        Application::Init(0);
        os::SetCallLogEnabled(true);
        os::TakeCallLog();
    }
    // Runs before the members are destroyed, so the engine's own shutdown is no longer logged.
    ~IdleTurn() override { os::SetCallLogEnabled(false); }

    // Keeps the entries that begin with the prefix, in their order. An idle turn logs calls of
    // several kinds, and a test can so compare just the kind it is about.
    static Calls Only(const Calls& calls, const std::string& prefix)
    {
        Calls out;
        for (const std::string& c : calls)
            if (c.compare(0, prefix.size(), prefix) == 0)
                out.push_back(c);
        return out;
    }

    // Being a member, it is built before the constructor's body runs, which is why the body can
    // already ask for the game window.
    test::EngineRun mEngine;
    GameWindow* window = nullptr;
};

TEST_F(IdleTurn, QuitIsPostedWhenTheWindowIsHiddenOrARestartIsAsked)
{
    GameEngine::IdleTurn();
    EXPECT_FALSE(Application::IsQuitRequested());

    GameEngine::SetRestartRequested(true);
    GameEngine::IdleTurn();
    // One turn is enough: the quit it posts is also picked up within it.
    EXPECT_TRUE(Application::IsQuitRequested());
    // Taken back so that the quit in the second half can come only from the hidden window.
    GameEngine::SetRestartRequested(false);

    Application::Init(0);  // clears the quit flag
    os::ShowWindow(window->GetHandle(), os::SW_HIDE);
    os::TakeCallLog();
    GameEngine::IdleTurn();
    EXPECT_TRUE(Application::IsQuitRequested());
    EXPECT_EQ(Only(os::TakeCallLog(), "PostQuitMessage"), Calls{"PostQuitMessage 1"});
}

TEST_F(IdleTurn, WaitsForAMessageOnlyWhenWindowAndApplicationAreInactive)
{
    struct Case {
        bool windowActive;
        bool appActive;
        int waits;
    };
    for (const Case& c : {Case{true, true, 0}, Case{false, true, 0}, Case{true, false, 0}, Case{false, false, 1}}) {
        SCOPED_TRACE(::testing::Message() << c.windowActive << c.appActive);
        // The two states are set by way of real messages, which must be pumped before the idle
        // turn that reads them.
        os::PostMessage(window->GetHandle(), os::WM_ACTIVATE, c.windowActive, 0);
        os::PostMessage(window->GetHandle(), os::WM_ACTIVATEAPP, c.appActive, 0);
        PumpWindowMessages();
        // The counter runs on across the cases, so the difference is checked and not the total.
        const int before = os::GetWaitMessageCount();
        GameEngine::IdleTurn();
        EXPECT_EQ(os::GetWaitMessageCount() - before, c.waits);
    }
}

TEST_F(IdleTurn, SystemCursorFollowsTheWindowOnlyInsideItsClientArea)
{
    os::PostMessage(window->GetHandle(), os::WM_ACTIVATE, 1, 0);
    PumpWindowMessages();
    window->SetWantSystemCursor(false);
    os::SetCursorPos(30 + 400, 30 + 200);  // inside the client area
    os::TakeCallLog();
    GameEngine::IdleTurn();
    EXPECT_EQ(Only(os::TakeCallLog(), "ShowCursor"), Calls{"ShowCursor 0"});
    // ShowCursor moves a counter, and the cursor is visible while it is 0 or more. One hide takes
    // it from 0 to -1 and one show brings it back to 0. A second hide in the next turn would give
    // -2, and a single show would then leave the cursor hidden.
    EXPECT_EQ(os::GetCursorDisplayCount(), -1);

    GameEngine::IdleTurn();  // no change: no call
    EXPECT_EQ(Only(os::TakeCallLog(), "ShowCursor"), Calls{});

    os::SetCursorPos(5, 5);  // outside: the system cursor shows again
    GameEngine::IdleTurn();
    EXPECT_EQ(Only(os::TakeCallLog(), "ShowCursor"), Calls{"ShowCursor 1"});
    EXPECT_EQ(os::GetCursorDisplayCount(), 0);
}

TEST_F(IdleTurn, IdleHandlersRunOnceAfterThePumpInTheOrderAdded)
{
    struct Handler : os::IdleHandler {
        explicit Handler(const char* name) : mName(name) {}
        bool OnIdle(int count) override
        {
            os::RecordCall(mName + " " + std::to_string(count));
            // False from both handlers ends the idle round. A further round would put entries such
            // as "first 1" at the end of the log and fail the checks below.
            return false;
        }
        std::string mName;
    } first("first"), second("second");
    Application::GetMessageLoop().AddIdleHandler(&first);
    Application::GetMessageLoop().AddIdleHandler(&second);
    os::PostMessage(window->GetHandle(), os::WM_CHAR, 'x', 0);
    GameEngine::IdleTurn();
    Calls calls;
    for (const std::string& c : os::TakeCallLog())
        if (c.rfind("DefWindowProc", 0) != 0)  // the window's default processing of WM_CHAR
            calls.push_back(c);
    // Only the tail of the log is compared, since the turn may log other calls earlier. The size
    // is asserted first because the unsigned subtraction below would wrap on a shorter log.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3], "DispatchMessage 0x102");
    EXPECT_EQ(calls[calls.size() - 2], "first 0");
    EXPECT_EQ(calls[calls.size() - 1], "second 0");
    // Both handlers are locals whose addresses the loop was given, so they are removed before the
    // scope ends.
    Application::GetMessageLoop().RemoveIdleHandler(&first);
    Application::GetMessageLoop().RemoveIdleHandler(&second);
}

} // namespace
