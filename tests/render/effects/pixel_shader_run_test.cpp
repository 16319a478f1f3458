// The pixel-shader objects in a started engine: frame 3 makes the device again and the eleven
// objects with it; a device lost and given back is reset, and the same eleven objects remain.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "platform/os/OsTime.h"
#include "render/device/RenderDevice.h"
#include "render/effects/K5PixelShader.h"
#include "support/EngineProject.h"

namespace {

const char* const kRunClasses[] = {"Default",     "Simple",      "Lightmap",    "Bump",
                                   "BumpLightmap", "Env",        "EnvLightmap", "BumpDiffuse",
                                   "BumpDiffuseLightmap", "Cartoon", "CartoonNoOutline"};

std::vector<K5PixelShader*> Objects()
{
    std::vector<K5PixelShader*> objects;
    for (const char* name : kRunClasses)
        objects.push_back(K5PixelShader::FindShader(Symbol(name)));
    return objects;
}

void Frame()
{
    os::AdvanceManualClock(100000000ull);
    GameEngine::Loop();
}

TEST(PixelShaderRun, TheElevenObjectsOutliveADeviceLossAndReset)
{
    os::SetManualClock(true, 1000000000ull);
    {
        test::EngineRun engine;
        while (FrameClock::Get().mFrameNumber < 3)
            Frame();
        ASSERT_TRUE(RenderDevice::IsDeviceCreated());
        EXPECT_EQ(K5PixelShader::GetCount(), 11);
        const std::vector<K5PixelShader*> made = Objects();
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_NE(made[i], nullptr) << kRunClasses[i];

        os::SetCallLogEnabled(true);
        os::TakeCallLog();
        os::d3d::LoseDevice();
        Frame();
        Frame();
        os::d3d::ReturnDevice();
        Frame();
        Frame();
        const std::vector<std::string> log = os::TakeCallLog();
        os::SetCallLogEnabled(false);
        // The reset released the objects' device shaders and ran creation over them again.
        EXPECT_GE(std::count(log.begin(), log.end(), "K5PixelShader::ReleaseDeviceObjects"), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "K5PixelShader::CreateAll"), 1);
        ASSERT_TRUE(RenderDevice::IsDeviceCreated());
        EXPECT_EQ(K5PixelShader::GetCount(), 11);
        EXPECT_EQ(Objects(), made);
    }
    // The final shutdown deletes them.
    EXPECT_EQ(K5PixelShader::GetCount(), 0);
    os::SetManualClock(false);
}

} // namespace
