// The shutdown sequence as the platform stand-ins see it: a final shutdown releases the device,
// the audio, the application module and the window; a restart shutdown keeps the device, the
// module and the window for the next start-up, which reuses them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "platform/app/OsAppModule.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindow.h"
#include "resources/files/FileSysBase.h"
#include "support/DeviceJournal.h"
#include "support/EngineProject.h"

namespace {

using Calls = std::vector<std::string>;

class ShutdownOrder : public ::testing::Test {
protected:
    ShutdownOrder()
    {
        if (!GameEngine::Init(nullptr))
            ADD_FAILURE() << "no start";
        Application::Init(0);  // as the run step does
        os::SetCallLogEnabled(true);
        os::TakeCallLog();
    }
    ~ShutdownOrder() override { os::SetCallLogEnabled(false); }

    test::EngineProject mProject;
};

TEST_F(ShutdownOrder, FinalShutdownReleasesEverything)
{
    GameEngine::Shutdown();
    EXPECT_EQ(test::WithoutRenderSteps(os::TakeCallLog()),
              (Calls{"Device.Release", "Audio.Release", "AppModuleTerm", "CoUninitialize", "DestroyWindow"}));
    EXPECT_EQ(GameEngine::Get(), nullptr);
    EXPECT_EQ(GameEngine::GetGameWindow(), nullptr);
    EXPECT_EQ(FileSysBase::Get(), nullptr);
    EXPECT_FALSE(Application::IsInitialized());
    EXPECT_EQ(os::GetWindowCount(), 0);
    // The device went with nothing of the engine's left alive.
    EXPECT_EQ(os::d3d::GetLeakReport(), std::vector<std::string>{});
    for (int kind = 0; kind < (int)os::d3d::ObjectKind::kCount; ++kind)
        EXPECT_EQ(os::d3d::GetLiveCounts().live[kind], 0) << os::d3d::KindName((os::d3d::ObjectKind)kind);
}

TEST_F(ShutdownOrder, RestartShutdownKeepsWindowDeviceAndModule)
{
    GameWindow* window = GameEngine::GetGameWindow();
    const os::HWND handle = window->GetHandle();
    GameEngine::SetRestartRequested(true);
    GameEngine::Shutdown();
    EXPECT_EQ(test::WithoutRenderSteps(os::TakeCallLog()), Calls{"Audio.Release"});
    EXPECT_EQ(GameEngine::Get(), nullptr);
    EXPECT_EQ(GameEngine::GetGameWindow(), window);
    EXPECT_TRUE(os::IsWindow(handle));
    EXPECT_EQ(os::d3d::GetLiveCounts().Live(os::d3d::ObjectKind::Device), 1);
    EXPECT_TRUE(os::AppModuleExists());
    EXPECT_FALSE(Application::IsInitialized());  // Init runs its steps again

    // The next start-up reuses the window and the device and clears the restart flag.
    mProject.Enter();
    ASSERT_TRUE(GameEngine::Init(nullptr));
    EXPECT_EQ(os::TakeCallLog(), (Calls{"Input.GamepadInit", "Audio.Init"}));
    EXPECT_EQ(GameEngine::GetGameWindow()->GetHandle(), handle);
    EXPECT_FALSE(GameEngine::IsRestartRequested());
    GameEngine::Shutdown();
}

TEST(ShutdownEarly, AfterAStartUpThatStoppedBeforeTheEngineExisted)
{
    // Nothing was started: every step that needs the engine, the cache or the window is skipped.
    os::SetCallLogEnabled(true);
    GameEngine::Shutdown();
    EXPECT_EQ(test::WithoutRenderSteps(os::TakeCallLog()), Calls{});
    os::SetCallLogEnabled(false);
    EXPECT_EQ(GameEngine::Get(), nullptr);
}

} // namespace
