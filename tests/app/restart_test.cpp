// The whole program cycle: AppMain builds the engine, runs it and shuts it down, and repeats the
// cycle in the same process when a reset asks for a restart. A scripted player drives the idle
// turns through an idle handler.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/AppMain.h"
#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "app/HardwareExits.h"
#include "propset/PropertySet.h"
#include "platform/app/OsAppModule.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "platform/os/OsTime.h"
#include "platform/process/OsProcess.h"
#include "platform/window/OsWindow.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/EngineProject.h"
#include "support/PngPictures.h"
#include "support/ProgramRuns.h"
#include "support/ScriptFixture.h"

namespace {

// Calls the action on every idle turn with the number of the cycle (1 for the first start).
struct Player : os::IdleHandler {
    bool OnIdle(int) override
    {
        if (test::CurrentEngine() != mEngine) {
            mEngine = test::CurrentEngine();
            ++mCycle;
            mTurn = 0;
        }
        ++mTurn;
        mAction(mCycle, mTurn);
        return true;
    }
    std::function<void(int, int)> mAction;
    uint32_t mEngine = 0;
    int mCycle = 0;
    int mTurn = 0;
};

std::string CurrentProject()
{
    String value;
    if (PropertySet* prefs = PropertySet::FromHandle(GameEngine::GetPrefs()))
        prefs->GetKeyValue<String>(Symbol("Current Project"), value, true);
    return value.c_str();
}

void HideWindow()
{
    os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
}

int RunProgram() { return test::RunProgramToExit(); }

class Program : public ::testing::Test {
protected:
    Program() { Application::GetMessageLoop().AddIdleHandler(&mPlayer); }
    ~Program() override { Application::GetMessageLoop().RemoveIdleHandler(&mPlayer); }

    test::EngineProject mProject;
    Player mPlayer;
};

TEST_F(Program, RunsUntilTheWindowGoesAndEndsWithCode1)
{
    mPlayer.mAction = [](int, int turn) {
        EXPECT_EQ(os::IsWindowVisible(GameEngine::GetGameWindow()->GetHandle()), turn <= 3);
        if (turn == 3)
            HideWindow();
    };
    EXPECT_EQ(RunProgram(), 1);
    EXPECT_EQ(mPlayer.mCycle, 1);
    EXPECT_EQ(mPlayer.mTurn, 4);  // the turn whose frame saw the hidden window posted the quit
    EXPECT_EQ(GameEngine::Get(), nullptr);
    EXPECT_EQ(os::GetWindowCount(), 0);
    EXPECT_TRUE(os::GetMessageBoxes().empty());
}

TEST_F(Program, ResetRebuildsTheEngineOnTheSameWindowAndStartDirectory)
{
    // The boot script is loaded again in every cycle.
    mProject.WriteGameFile("_boot.lenc", test::EncipherScript("bootRuns = (bootRuns or 0) + 1\n"));
    const std::string startDirectory = mProject.EnginePath();
    std::vector<std::string> projects;
    std::vector<uint32_t> resetCodes;
    os::HWND firstWindow = nullptr;
    // Devices are counted over the process's life.
    const int devicesBefore = os::d3d::GetLiveCounts().Created(os::d3d::ObjectKind::Device);
    int bootsSeen = 0;

    mPlayer.mAction = [&](int cycle, int turn) {
        if (turn == 1) {
            projects.push_back(CurrentProject());
            resetCodes.push_back(GameEngine::GetResetCode());
            if (ScriptManager::GetLastLoadedScriptName() == String("_boot.lua"))
                ++bootsSeen;
        }
        if (cycle == 1 && turn == 1) {
            firstWindow = GameEngine::GetGameWindow()->GetHandle();
            GameEngine::SetResetUserBit(3, true);
            GameEngine::SetResetCode(kResetReasonReset, true);
            GameEngine::GetHardwareExitReset()->Request();
        }
        if (cycle == 2) {
            EXPECT_EQ(GameEngine::GetGameWindow()->GetHandle(), firstWindow);
            EXPECT_TRUE(GameEngine::GetResetUserBit(3));
            if (turn == 2)
                HideWindow();
        }
    };
    EXPECT_EQ(RunProgram(), 1);

    EXPECT_EQ(mPlayer.mCycle, 2);
    EXPECT_EQ(bootsSeen, 2);
    EXPECT_EQ(projects, (std::vector<std::string>{startDirectory, startDirectory}));
    EXPECT_EQ(std::string(GameEngine::GetStartDirectory()) + "\\", startDirectory);
    // Reason bits are cleared at the end of every start-up; the user bit stays.
    EXPECT_EQ(resetCodes, (std::vector<uint32_t>{0x000u, 0x800u}));
    EXPECT_EQ(os::GetWindowsCreated(), 1);
    EXPECT_EQ(os::d3d::GetLiveCounts().Created(os::d3d::ObjectKind::Device), devicesBefore + 1);
    const os::AppModuleCounters counters = os::GetAppModuleCounters();
    EXPECT_EQ(counters.moduleInit, 2);  // the run step set the module up again after the restart
    EXPECT_EQ(counters.coInitialize, 2);
    EXPECT_EQ(counters.moduleTerm, 1);  // only the final shutdown tears it down
    EXPECT_EQ(counters.coUninitialize, 1);
    EXPECT_EQ(counters.timeBeginPeriod, counters.timeEndPeriod);
    EXPECT_EQ(os::GetWindowCount(), 0);
    EXPECT_FALSE(GameEngine::IsRestartRequested());
}

TEST_F(Program, TheRestartedEngineDrawsAfreshWhateverTheLastOneAskedOfItsFrames)
{
    // The first engine's script asks to skip a billion frames and to call a post-update function,
    // then resets; the restarted engine presents its frames and writes the screenshot it is asked
    // for (scripts run from its second turn on).
    test::StoryClock clock;
    long presentsAfter = 0;
    bool skippingAfter = true, postUpdateAfter = true;
    os::SetCallLogEnabled(true);
    mPlayer.mAction = [&](int cycle, int turn) {
        test::StoryClock::Turn();
        const std::vector<std::string> calls = os::TakeCallLog();
        if (cycle == 1 && turn == 2)
            ScriptManager::ExecuteCommand(
                String("RenderDelay(1e9) SetDoPostUpdateScriptCall(true) ResetSystemHardware()"));
        if (cycle != 2)
            return;
        if (turn == 1) {
            skippingAfter = GameEngine::GetSkipRenderFrames() != 0;
            postUpdateAfter = GameEngine::GetPostUpdateScriptCall();
        } else if (turn == 2) {
            ScriptManager::ExecuteCommand(String("ScreenShot('after_reset.png')"));
        } else {
            for (const std::string& call : calls)
                presentsAfter += call.rfind("Device.Present", 0) == 0;
        }
        if (turn == 6)
            HideWindow();
    };
    EXPECT_EQ(RunProgram(), 1);
    os::SetCallLogEnabled(false);
    EXPECT_EQ(mPlayer.mCycle, 2);
    EXPECT_FALSE(skippingAfter);
    EXPECT_FALSE(postUpdateAfter);
    EXPECT_GT(presentsAfter, 0);
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
    EXPECT_TRUE(test::ReadPng(mProject.mFolder.mPath + "/Pack/default/after_reset.png", &width, &height, &bgra));
}

TEST_F(Program, MissingGraphicsRuntimeShowsTheInstallBoxAndEndsWith0)
{
    os::SetLibraryPresent("D3D9.DLL", false);
    char commandLine[] = "";
    EXPECT_EQ(WinMain(0, 0, commandLine, 1), 0);
    const auto boxes = os::GetMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please install Direct3D.\n");
    EXPECT_EQ(boxes[0].title, "Quorvane Games");
    EXPECT_EQ(boxes[0].flags, os::MB_TASKMODAL);
    EXPECT_EQ(os::GetWindowsCreated(), 0);
    EXPECT_EQ(GameEngine::Get(), nullptr);
    os::SetLibraryPresent("D3D9.DLL", true);
}

TEST_F(Program, TimedSleepsOfScriptThreadsCountDownWithTheFrameClock)
{
    mProject.WriteGameFile("_boot.lenc", test::EncipherScript("ThreadStart(function() Sleep(0.1) end)\n"));
    os::SetManualClock(true, 1000000000ull);
    std::vector<size_t> threads;  // alive after each turn's frame
    mPlayer.mAction = [&](int, int turn) {
        threads.push_back(ScriptObject::GetThreadList().GetCount());
        os::AdvanceManualClock(20000000ull);  // 20 ms a turn
        if (turn == 12)
            HideWindow();
    };
    RunProgram();
    os::SetManualClock(false);
    // The boot script runs in the first frame with time (turn 2); the thread sleeps 0.1 s of
    // frame time, five frames of 20 ms, and ends when it wakes.
    ASSERT_GE(threads.size(), 12u);
    EXPECT_EQ(threads[1], 1u);
    EXPECT_EQ(threads[5], 1u);
    EXPECT_EQ(threads[11], 0u);
}

TEST_F(Program, CommandLineIsSeenDuringStartUpOnly)
{
    bool duringRun = true;
    mPlayer.mAction = [&](int, int) {
        duringRun = GameEngine::HasCommandLine();
        HideWindow();
    };
    try {
        char commandLine[] = "-windowed";
        WinMain(0, 0, commandLine, 1);
    } catch (const test::ProcessExit&) {
    }
    EXPECT_FALSE(duringRun);
}

} // namespace

namespace {

TEST_F(Program, DefaultRunPathShowsTheWindow)
{
    bool visible = false;
    mPlayer.mAction = [&](int, int turn) {
        if (turn == 1)
            visible = os::IsWindowVisible(GameEngine::GetGameWindow()->GetHandle());
        HideWindow();
    };
    for (const char* text : {static_cast<const char*>(nullptr), "", "x", "Run "}) {
        SCOPED_TRACE(text ? text : "null");
        mProject.Enter();
        ASSERT_TRUE(GameEngine::Init(nullptr));
        visible = false;
        mPlayer.mEngine = 0;  // a new run: the player counts turns from 1
        EXPECT_EQ(GameEngine::Launch(text), 1);
        EXPECT_TRUE(visible);
        EXPECT_FALSE(GameEngine::Get()->mbRunning);
        EXPECT_EQ(GameEngine::Get()->mRunResult, 1);
        EXPECT_EQ(GameEngine::GetGameWindow(), nullptr);  // a run that is no restart destroys it
        GameEngine::Shutdown();
    }
    EXPECT_TRUE(os::GetMessageBoxes().empty());
}

} // namespace
