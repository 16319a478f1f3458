// Script threads: timed sleeps counted down by the frame walk, threads started during the walk,
// sleep reasons that each need a wake, waits on controllers and dialogs, killing threads and the
// thread script functions' messages.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "anim/PlaybackController.h"
#include "dialog/DialogInstance.h"
#include "dialog/DialogManager.h"
#include "scene/Agent.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/ScriptFixture.h"
#include "support/SceneFixture.h"

using Strings = std::vector<std::string>;

namespace {

int sFrame = 0;
PlaybackController* sController = nullptr;
int sDialogId = -1;

// The number of the frame the test is in.
int qvTestFrame(lua_State* L)
{
    lua_pushnumber(L, sFrame);
    return 1;
}

// Puts the current thread to sleep on the test's controller, without yielding.
int qvTestSleepOnController(lua_State* L)
{
    ScriptManager::SleepThreadOnController(ScriptManager::GetCurrentScriptObject(), sController);
    return 0;
}

// Waits for the controller's end: sleeps on it and yields.
int qvTestWaitController(lua_State* L)
{
    ScriptManager::SleepThreadOnController(ScriptManager::GetCurrentScriptObject(), sController);
    return ScriptManager::Yield(L);
}

int qvTestWaitDialog(lua_State* L)
{
    WaitForDialogEnd(ScriptManager::GetCurrentScriptObject(), sDialogId);
    return ScriptManager::Yield(L);
}

int qvTestSymbol(lua_State* L)
{
    const Symbol symbol("value");
    ScriptManager::PushValue(L, &symbol, GetMetaClassDescription<Symbol>());
    return 1;
}

class ScriptThreadsTest : public test::ScriptObjectTest {
protected:
    ScriptThreadsTest()
    {
        sFrame = 0;
        sController = nullptr;
        sDialogId = -1;
        lua_State* L = ScriptManager::GetState();
        lua_register(L, "qvTestFrame", qvTestFrame);
        lua_register(L, "qvTestSleepOnController", qvTestSleepOnController);
        lua_register(L, "qvTestWaitController", qvTestWaitController);
        lua_register(L, "qvTestWaitDialog", qvTestWaitDialog);
        lua_register(L, "qvTestSymbol", qvTestSymbol);
    }
    ~ScriptThreadsTest() override { DialogManager::StopAllDialogs(); }

    // Runs `frames` frames of the given step, numbering them on from the last.
    static void Frames(int frames, float seconds = 0.25f)
    {
        for (int i = 0; i < frames; ++i) {
            ++sFrame;
            Frame(seconds);
        }
    }
    static int Threads() { return ScriptObject::GetThreadList().GetCount(); }
};

TEST_F(ScriptThreadsTest, SleepOfOneSecondResumesInTheFourthQuarterSecondFrame)
{
    Command("ThreadStart(function() Sleep(1) wokeAt = qvTestFrame() end)");
    Frames(3);
    EXPECT_EQ(Command("wokeAt"), (Strings{"nil"}));
    Frames(1);
    EXPECT_EQ(Command("wokeAt"), (Strings{"4"}));
}

TEST_F(ScriptThreadsTest, AThreadStartedDuringTheWalkRunsAgainInTheSameWalk)
{
    Command("log = ''");
    Command("ThreadStart(function()\n"
            "  coroutine.yield()\n"
            "  ThreadStart(function() log = log .. 'b1 ' coroutine.yield() log = log .. 'b2 ' end)\n"
            "  log = log .. 'a '\n"
            "end)");
    Frames(1);
    // Both have returned; each counts until the resume that finds it finished.
    EXPECT_EQ(Threads(), 2);
    EXPECT_EQ(Command("log"), (Strings{"b1 a b2 "}));
    Frames(1);
    EXPECT_EQ(Threads(), 0);
}

TEST_F(ScriptThreadsTest, EveryReasonToSleepNeedsItsOwnWake)
{
    auto* controller = new PlaybackController;
    sController = controller;
    Command("ThreadStart(function() qvTestSleepOnController() Sleep(0.5) wokeAt = qvTestFrame() end)");
    EXPECT_EQ(controller->mRefCount, 1);
    Frames(4); // the timed sleep has elapsed: one reason is left
    EXPECT_EQ(Command("wokeAt"), (Strings{"nil"}));
    controller->CallEndCallbacks(); // the thread resumes at once
    EXPECT_EQ(Command("wokeAt"), (Strings{"4"}));
    EXPECT_EQ(controller->mRefCount, 0);
    EXPECT_TRUE(controller->mEndCallbacks.IsEmpty());
    PlaybackController::FreeUnreferenced();
}

TEST_F(ScriptThreadsTest, OnlyAControllersEndWakesItsWaiter)
{
    auto* controller = new PlaybackController;
    sController = controller;
    Command("waiter = ThreadStart(function() qvTestWaitController() done = true end)");
    Frames(2);
    controller->Kill();
    Frames(1);
    EXPECT_EQ(Command("done, ThreadIsSleeping(waiter)"), (Strings{"nil", "true"}));
    controller->CallEndCallbacks();
    EXPECT_EQ(Command("done, ThreadIsSleeping(waiter), ThreadIsRunning(waiter)"), (Strings{"true", "false", "true"}));
    // The thread has ended: a second end finds no callback of it.
    Frames(1);
    controller->CallEndCallbacks();
    EXPECT_EQ(Threads(), 0);
    EXPECT_EQ(controller->mRefCount, 0);
    PlaybackController::FreeUnreferenced();
}

TEST_F(ScriptThreadsTest, DialogsWakeTheirWaitersWhenTheyEnd)
{
    auto* instance = new DialogInstance;
    sDialogId = DialogManager::AddRunningInstance(instance);
    Command("ThreadStart(function() qvTestWaitDialog() first = true end)");
    EXPECT_EQ(instance->mEndCallbacks.GetCount(), 1);
    instance->Stop();
    EXPECT_EQ(Command("first"), (Strings{"true"}));
    EXPECT_TRUE(instance->mEndCallbacks.IsEmpty());

    // Without an instance of that id the thread sleeps until woken by other means.
    sDialogId = 9999;
    Command("lonely = ThreadStart(function() qvTestWaitDialog() second = true end)");
    Frames(3);
    EXPECT_EQ(Command("second"), (Strings{"nil"}));
    Command("ThreadWake(lonely)");
    EXPECT_EQ(Command("second"), (Strings{"true"}));

    // A dialog that goes while a thread waits leaves no callback of a freed thread behind.
    auto* gone = new DialogInstance;
    sDialogId = DialogManager::AddRunningInstance(gone);
    Command("ThreadStart(function() qvTestWaitDialog() end)");
    DialogManager::StopAllDialogs();
    ScriptManager::Shutdown();
}

TEST_F(ScriptThreadsTest, AKilledThreadRunsOnUntilItYieldsAndIsNeverResumed)
{
    Command("ThreadStart(function() ThreadKill(GetCurrentThread()) after = true coroutine.yield() never = true end)");
    EXPECT_EQ(Command("after"), (Strings{"true"}));
    Frames(3);
    EXPECT_EQ(Threads(), 0);
    EXPECT_EQ(Command("never"), (Strings{"nil"}));

    // Asking for the clean-up at once: the running thread (and the command that started it)
    // are ended by the next clean-up, after the thread's run.
    Command("ThreadStart(function() ThreadKill(GetCurrentThread(), true) collectgarbage() "
            "after2 = true coroutine.yield() never2 = true end)");
    EXPECT_EQ(Threads(), 2);
    Frames(1);
    EXPECT_EQ(Threads(), 0);
    EXPECT_EQ(Command("after2, never2"), (Strings{"true", "nil"}));
}

TEST_F(ScriptThreadsTest, ThreadFunctionsReportWrongArguments)
{
    EXPECT_EQ(Command("ThreadStart(5)"), Strings{});
    EXPECT_EQ(Command("ThreadKill(qvTestSymbol()) ThreadSleep(qvTestSymbol()) ThreadWake(qvTestSymbol())"),
              Strings{});
    EXPECT_EQ(Command("ThreadKill({})"), Strings{});
    EXPECT_EQ(Command("ThreadIsRunning(5)"), (Strings{"false"}));
    const Strings errors = Lines("ScriptError");
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(errors[0], "Parameter is not a function!");
    EXPECT_EQ(errors[1], "Parameter is not a thread!");
    EXPECT_EQ(errors[2], "Parameter is not a thread!");
    EXPECT_EQ(errors[3], "Parameter is not a thread!");
    EXPECT_NE(errors[4].find(": Parameter at index 1 is not a valid K5 object! (no script object)"), std::string::npos);
    EXPECT_NE(errors[5].find(": Parameter at index 1 is not a valid K5 object! (no table)"), std::string::npos);
    // Nothing joined the thread list but the commands themselves.
    Frames(1);
    EXPECT_EQ(Threads(), 0);
}

TEST_F(ScriptThreadsTest, AThreadThatFailsIsReportedWithItsPositionAndEnds)
{
    WriteScript("fails.lua", "ThreadStart(function()\n"
                             "  coroutine.yield()\n"
                             "  local missing = nil\n"
                             "  missing.field = 1\n"
                             "end)\n"
                             "ThreadStart(function() coroutine.yield() string.rep() end)\n"
                             "ThreadStart(function() local n = nil + 1 end)\n"
                             "ThreadStart(function() coroutine.yield() end)\n");
    ASSERT_TRUE(ScriptManager::DoLoad("fails.lua"));
    // A first run that fails is reported at once.
    EXPECT_EQ(Lines("ScriptError"), (Strings{"fails.lua:7: attempt to perform arithmetic on a nil value"}));
    EXPECT_EQ(Threads(), 4);
    // A later run: at the resume that meets the error.
    Frames(1);
    const Strings errors = Lines("ScriptError");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[1], "fails.lua:4: attempt to index local 'missing' (a nil value)");
    // An error raised in a native function gets the position of the script that called it.
    EXPECT_EQ(errors[2], "fails.lua:6: bad argument #1 to 'rep' (string expected, got no value)");
    EXPECT_EQ(Threads(), 1); // the one that yielded runs on
    // A thread that finished ends silently, and no failed thread is reported twice.
    Frames(2);
    EXPECT_EQ(Threads(), 0);
    EXPECT_EQ(Lines("ScriptError").size(), 3u);
}

TEST_F(ScriptThreadsTest, ThreadsThatMayNotSleepAreReportedAndSleepAnyway)
{
    WriteScript("nosleep.lua", "t = ThreadStart(function()\n"
                               "  ThreadAllowSleep(GetCurrentThread(), false)\n"
                               "  Sleep(0.25)\n"
                               "  slept = qvTestFrame()\n"
                               "end)\n");
    ASSERT_TRUE(ScriptManager::DoLoad("nosleep.lua"));
    EXPECT_EQ(Lines("ScriptError"), (Strings{"nosleep.lua:3This thread is not allowed to sleep!"}));
    Frames(1);
    EXPECT_EQ(Command("slept"), (Strings{"1"}));
}

TEST_F(ScriptThreadsTest, SleepingAndWakingEveryThread)
{
    Command("count = 0");
    Command("for i = 1, 3 do ThreadStart(function() while true do count = count + 1 coroutine.yield() end end) end");
    EXPECT_EQ(Command("count"), (Strings{"3"}));
    Command("ThreadSleepAll()");
    Frames(2);
    EXPECT_EQ(Command("count"), (Strings{"3"}));
    Command("ThreadWakeAll()"); // each is resumed as it wakes
    EXPECT_EQ(Command("count"), (Strings{"6"}));
    Frames(1);
    EXPECT_EQ(Command("count"), (Strings{"9"}));
    // Outside a thread, Sleep and Yield do nothing; functions without parameters give back
    // surplus arguments ahead of their results.
    WriteScript("outside.lua", "Sleep(1) Yield() outside = GetCurrentThread() surplus = Yield('y')\n");
    ASSERT_TRUE(ScriptManager::DoLoad("outside.lua"));
    EXPECT_EQ(Command("outside, surplus"), (Strings{"nil", "y"}));
    EXPECT_EQ(Command("GetNumExecutingThreads('x')").front(), "x");
}

// Every thread function given every kind of wrong argument, dead threads and objects whose
// engine side has gone: each answers with a message or nothing, and nothing breaks.
TEST_F(ScriptThreadsTest, ThreadFunctionsSurviveAnyArgument)
{
    Command("dead = ThreadStart(function() end)");
    Command("killed = ThreadStart(function() coroutine.yield() end) ThreadKill(killed)");
    Frames(2);
    // An agent that has gone while a script kept its table and its userdata.
    test::EnsureNodePool();
    Ptr<Agent> gone = Agent::Create("Gone", nullptr);
    Agent* agent = gone.Get();
    ScriptManager::RetrieveAgentScriptObject(agent)->PushTable(ScriptManager::GetState());
    SetGlobal("gone");
    Command("stale = gone.__ScriptObject");
    Agent::Destroy(gone);
    const char* const functions[] = {"ThreadStart", "GetNumExecutingThreads", "GetCurrentThread", "Yield", "Sleep",
                                     "ThreadSleep", "ThreadWake", "ThreadSleepAll", "ThreadWakeAll", "ThreadKill",
                                     "ThreadIsRunning", "ThreadIsSleeping", "ThreadAllowSleep"};
    const char* const arguments[] = {"nil", "5", "'text'", "{}", "{__ScriptObject = 1}", "{__ScriptObject = newproxy()}",
                                     "{__ScriptObject = io.stdout}", "print", "coroutine.create(function() end)", "dead",
                                     "qvTestSymbol()", "dead, true", "killed", "gone", "{__ScriptObject = stale}",
                                     "-1e300"};
    for (const char* function : functions) {
        for (const char* argument : arguments) {
            const std::string call = std::string(function) + "(" + argument + ")";
            Command("pcall(" + std::string(function) + ", " + argument + ") calls = (calls or 0) + 1");
            Command(call);
            Frames(1);
        }
    }
    EXPECT_EQ(Command("calls"), (Strings{std::to_string(std::size(functions) * std::size(arguments))}));
    // The dead thread can be put to sleep and woken again: it finds its coroutine gone.
    Command("ThreadSleep(dead) ThreadWake(dead)");
    Frames(2);
    EXPECT_EQ(Threads(), 0);
}

} // namespace
