// One engine frame, as the platform stand-ins and the engine's own per-frame hooks see it: the
// order of the steps of a frame with a time step, and a frame without one (which stops after the
// playback controllers and renders nothing).
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "core/Periodic.h"
#include "propset/PropertySet.h"
#include "platform/os/OsCallLog.h"
#include "platform/os/OsTime.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"
#include "support/DeviceJournal.h"
#include "support/EngineProject.h"
#include "support/ScriptFixture.h"

QV_SCRIPT_FUNCTION(Debugging, qvTestRecordCall)
{
    os::RecordCall(lua_tostring(L, 1));
    lua_settop(L, 0);
    return 0;
}

namespace {

using Calls = std::vector<std::string>;

void MarkerChanged(bool) { os::RecordCall("changes drained"); }

class RecordingPeriodic : public Periodic {
public:
    explicit RecordingPeriodic(const char* name) : mName(name) {}
    void PeriodicCall() override { os::RecordCall(mName); }
    std::string mName;
};

class FrameOrder : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::SetManualClock(true, 1000000000ull);
        const std::string boot = "qvTestRecordCall('script update')\n"
                                 "function EnginePostUpdate() qvTestRecordCall('EnginePostUpdate') end\n";
        mProject.WriteGameFile("_boot.lenc", test::EncipherScript(boot));
        ASSERT_TRUE(GameEngine::Init(nullptr));
        ScriptManager::RequestScriptLoad(String("_boot.lua"));
        GameEngine::SetPostUpdateScriptCall(true);
        // A key callback tells when the change queue is drained.
        mPrefs = PropertySet::FromHandle(GameEngine::GetPrefs());
        os::SetCallLogEnabled(true);
    }
    void TearDown() override
    {
        os::SetCallLogEnabled(false);
        GameEngine::Shutdown();
        os::SetManualClock(false);
    }

    static void Step(uint32_t ms)
    {
        os::AdvanceManualClock((uint64_t)ms * 1000000ull);
        GameEngine::Loop();
    }

    test::EngineProject mProject;
    PropertySet* mPrefs = nullptr;
};

TEST_F(FrameOrder, FrameWithATimeStepRunsEverySystemThenRenders)
{
    RecordingPeriodic older("older periodic");
    RecordingPeriodic newer("newer periodic");
    os::TakeCallLog();
    Step(100);
    const Calls expected = {"Audio.Update",
                            "Input.Poll",
                            "script update",
                            "newer periodic",
                            "older periodic",
                            "EnginePostUpdate",
                            "Device.Clear",
                            "Device.BeginScene",
                            "Device.EndScene",
                            "Device.Present"};
    EXPECT_EQ(test::MethodNames(os::TakeCallLog()), expected);
}

TEST_F(FrameOrder, FrameWithoutATimeStepStopsAfterThePlaybackControllers)
{
    RecordingPeriodic periodic("periodic");
    while (FrameClock::Get().mFrameNumber < 3)  // past the display switch of frame 3
        Step(100);
    os::TakeCallLog();
    for (uint32_t ms : {0u, 10000u}) {
        SCOPED_TRACE(ms);
        Step(ms);
        EXPECT_EQ(os::TakeCallLog(), Calls{});
    }
    // A script waiting to load still waits: the script update did not run.
    ScriptManager::RequestScriptLoad(String("_boot.lua"));
    Step(0);
    EXPECT_EQ(ScriptManager::GetPendingScriptName(), String("_boot.lua"));
}

TEST_F(FrameOrder, TimeScaleZeroRunsNothingAfterThePlaybackControllers)
{
    Step(100);
    os::TakeCallLog();
    FrameClock& clock = FrameClock::Get();
    clock.SetTimeScale(0.0f);
    Step(100);
    EXPECT_EQ(os::TakeCallLog(), Calls{});
    clock.SetTimeScale(1.0f);
}

TEST_F(FrameOrder, ChangesQueuedByAStepReachTheirCallbacksAtTheNextDrain)
{
    Step(100);
    // A change queued now is handled by the first drain of the next timed frame, after the
    // audio step and before input.
    mPrefs->AddKeyCallback<bool>(Symbol("Marker"), &MarkerChanged);
    mPrefs->SetKeyValue<bool>(Symbol("Marker"), true);
    os::TakeCallLog();
    Step(100);
    const Calls calls = os::TakeCallLog();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "Audio.Update");
    EXPECT_EQ(calls[1], "changes drained");
    EXPECT_EQ(calls[2], "Input.Poll");
}

TEST_F(FrameOrder, FrameThreeAppliesTheDisplayPreferenceOnce)
{
    mPrefs->SetKeyValue<bool>(Symbol("Windowed"), true);
    os::TakeCallLog();
    while (FrameClock::Get().mFrameNumber < 2)
        Step(0);
    EXPECT_EQ(os::TakeCallLog(), Calls{});
    Step(0);  // frame 3: the device is made again for the preferred mode, even without a time step
    const Calls frame3 = test::MethodNames(os::TakeCallLog());
    EXPECT_EQ(std::count(frame3.begin(), frame3.end(), "Device.Reset"), 1) << testing::PrintToString(frame3);
    EXPECT_EQ(std::count(frame3.begin(), frame3.end(), "Direct3D.CreateDevice"), 0);
    Step(0);
    EXPECT_EQ(os::TakeCallLog(), Calls{});
}

TEST_F(FrameOrder, LoopAnswersWhetherTheGameWindowIsVisible)
{
    EXPECT_FALSE(GameEngine::Loop());  // created hidden; the run step shows it
    GameWindow* window = GameEngine::GetGameWindow();
    os::ShowWindow(window->GetHandle(), os::SW_SHOWNORMAL);
    EXPECT_TRUE(GameEngine::Loop());
}

TEST(Periodic, NewObjectsGoToTheHeadAndLeaveFromAnyPlace)
{
    struct P : Periodic {
        void PeriodicCall() override {}
    };
    LinkedList<Periodic>& list = Periodic::GetList();
    const int before = list.GetCount();
    auto* a = new P;
    auto* b = new P;
    auto* c = new P;
    EXPECT_EQ(list.GetHead(), c);
    EXPECT_EQ(LinkedList<Periodic>::Next(c), b);
    EXPECT_EQ(list.GetCount(), before + 3);
    delete b;  // from the middle
    EXPECT_EQ(LinkedList<Periodic>::Next(c), a);
    delete c;  // the head
    EXPECT_EQ(list.GetHead(), a);
    delete a;  // the last one
    EXPECT_EQ(list.GetCount(), before);
}

} // namespace
