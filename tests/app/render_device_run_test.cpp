// The render device over whole program runs on the default machine: start-up creates it through
// every step of device creation, frame 3 makes it again for the preferred display mode, and a
// restart keeps the device while its static resources, released at the restart's shutdown, come
// back at the restarted engine's third frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "app/HardwareExits.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindow.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "support/EngineProject.h"
#include "support/ProgramRuns.h"

namespace {

// A device call or creation step, with the run and the frame it happened in.
struct Step {
    int run;
    int32_t frame;
    std::string call;
};

// What one idle turn saw after its frame.
struct Turn {
    int32_t frame;
    bool deviceReady;
    bool staticResources;
};

struct RunRecord {
    std::vector<Turn> turns;
};

bool StaticResourcesExist()
{
    return GetStaticWhiteTexture() && GetStaticDefaultTexture() && GetStaticLookupTexture() &&
           RenderDevice::GetToonTexture(2) && GetStaticWhiteTexture()->HasD3DTexture();
}

class RenderDeviceRun : public ::testing::Test {
protected:
    RenderDeviceRun()
    {
        Application::GetMessageLoop().AddIdleHandler(&mPlayer);
        os::SetCallHook([this](const std::string& call) {
            const std::string method = call.substr(0, call.find(' '));
            for (const char* watched : kWatched)
                if (method == watched)
                    mSteps.push_back({(int)mPlayer.mRuns.size() + (test::CurrentEngine() != mPlayer.mEngine),
                                      FrameClock::Get().mFrameNumber, method});
        });
    }
    ~RenderDeviceRun() override
    {
        os::SetCallHook(nullptr);
        Application::GetMessageLoop().RemoveIdleHandler(&mPlayer);
    }

    std::vector<std::string> CallsOf(int run) const
    {
        std::vector<std::string> calls;
        for (const Step& s : mSteps)
            if (s.run == run)
                calls.push_back(s.call);
        return calls;
    }

    static constexpr const char* kWatched[] = {
        "Direct3D.Direct3DCreate9", "Direct3D.CreateDevice", "Device.SetSoftwareVertexProcessing",
        "D3DShader::CreateAll", "K5PixelShader::CreateAll", "K5Effect::InitializeSystem", "InitStaticResources",
        "Device.EvictManagedResources", "SetForegroundWindow", "Device.Reset", "ReleaseStaticResources",
        "Device.Release"};

    test::EngineProject mProject;
    test::RunPlayer<RunRecord> mPlayer;
    std::vector<Step> mSteps;
};

TEST_F(RenderDeviceRun, StartUpCreatesFrameThreeResetsAndARestartGetsItsStaticResourcesBack)
{
    // Devices are counted over the process's life.
    const int devicesBefore = os::d3d::GetLiveCounts().Created(os::d3d::ObjectKind::Device);
    mPlayer.mAction = [](RunRecord& run, int turn) {
        run.turns.push_back(
            {FrameClock::Get().mFrameNumber, RenderSettings::Get().mbDeviceReady, StaticResourcesExist()});
        if (turn == 5 && GameEngine::GetHardwareExitReset() && !GameEngine::GetResetUserBit(2)) {
            GameEngine::SetResetUserBit(2, true);
            GameEngine::GetHardwareExitReset()->Request();
        } else if (turn == 6) {
            os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
        }
    };
    EXPECT_EQ(test::RunProgramToExit(), 1);
    ASSERT_EQ(mPlayer.mRuns.size(), 2u);

    // Start-up: the device is made once, through its creation steps in order, before any frame.
    const std::vector<std::string> startUp = {
        "Direct3D.Direct3DCreate9", "Direct3D.CreateDevice", "Device.SetSoftwareVertexProcessing",
        "D3DShader::CreateAll",     "K5PixelShader::CreateAll", "K5Effect::InitializeSystem",
        "InitStaticResources",      "Device.EvictManagedResources", "SetForegroundWindow"};
    std::vector<std::string> run1 = CallsOf(1);
    ASSERT_GE(run1.size(), startUp.size());
    EXPECT_EQ(std::vector<std::string>(run1.begin(), run1.begin() + (long)startUp.size()), startUp);
    std::vector<int32_t> resetFrames;
    for (const Step& s : mSteps) {
        if (s.call == "Direct3D.CreateDevice") {
            EXPECT_EQ(s.frame, 0);
        }
        if (s.call == "Device.Reset")
            resetFrames.push_back(s.frame);
    }
    for (const Turn& t : mPlayer.mRuns[0].turns) {
        EXPECT_TRUE(t.deviceReady) << t.frame;
        EXPECT_TRUE(t.staticResources) << t.frame;
    }

    // The restart keeps the device: no second creation, no release until the final shutdown.
    const std::vector<std::string> run2 = CallsOf(2);
    EXPECT_EQ(std::count(run2.begin(), run2.end(), "Direct3D.CreateDevice"), 0);
    EXPECT_EQ(os::d3d::GetLiveCounts().Created(os::d3d::ObjectKind::Device), devicesBefore + 1);
    ASSERT_FALSE(run2.empty());
    EXPECT_EQ(run2.back(), "Device.Release");
    // Released at the restart's shutdown; back from the restarted engine's third frame on.
    const std::vector<Turn>& turns = mPlayer.mRuns[1].turns;
    ASSERT_GE(turns.size(), 4u);
    const int32_t firstFrame = turns[0].frame;
    for (const Turn& t : turns)
        EXPECT_EQ(t.staticResources, t.frame - firstFrame >= 2) << t.frame;
    // One reset at frame 3 of the process, one at the third frame of the restarted engine.
    EXPECT_EQ(resetFrames, (std::vector<int32_t>{3, firstFrame + 2}));
    EXPECT_EQ(os::d3d::GetLiveCounts().Live(os::d3d::ObjectKind::Texture), 0);
}

} // namespace
