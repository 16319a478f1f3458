// The splash screens in a real start-up: frame 3 shows the game data's splash for 2.5 s with the
// system cursor hidden through the hook the engine installs.
#include <gtest/gtest.h>

#include "app/Application.h"
#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "core/math/Color.h"
#include "platform/os/OsTime.h"
#include "platform/window/OsWindow.h"
#include "render/device/K5Texture.h"
#include "render/device/TextureFileWriter.h"
#include "support/EngineProject.h"

namespace {

class SplashAtStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::SetManualClock(true, 1000000000ull);
        ASSERT_TRUE(GameEngine::Init(nullptr));
    }
    void TearDown() override
    {
        GameEngine::Shutdown();
        os::SetManualClock(false);
    }
    static void Step()
    {
        os::AdvanceManualClock(16000000ull);
        GameEngine::Loop();
    }

    test::EngineProject mProject;
};

TEST_F(SplashAtStart, FrameThreeShowsTheSplashWithTheSystemCursorHidden)
{
    {
        K5Texture splash;  // made on the engine's device, written by the engine's writer
        ASSERT_TRUE(splash.CreateSolidColor(Color(0.2f, 0.4f, 0.6f, 1.0f)));
        splash.mName = "qvg_splash.d3dtx";
        ASSERT_TRUE(WriteTextureFile(splash, String((mProject.EnginePath() + "Pack\\default\\qvg_splash.d3dtx").c_str())));
    }
    while (FrameClock::Get().mFrameNumber < 2)
        Step();
    EXPECT_GE(os::GetCursorDisplayCount(), 0);
    const uint32_t before = os::GetTickCount();
    Step();  // frame 3
    ASSERT_EQ(FrameClock::Get().mFrameNumber, 3u);
    EXPECT_EQ(os::GetTickCount() - before, 16u + 2500u);
    EXPECT_LT(os::GetCursorDisplayCount(), 0);
    EXPECT_FALSE(Application::IsSystemCursorShown());
}

} // namespace
