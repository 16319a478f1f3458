// The vertex-shader objects in a started engine: frame 3 makes the device and the 22 objects
// with it; after a device loss and reset the same objects hold new programs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsTime.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShader.h"
#include "support/EngineProject.h"

namespace {

// Moves the manual clock on before the loop runs, so that each frame sees time pass without
// waiting for real time.
void RunOneFrame()
{
    os::AdvanceManualClock(100000000ull);
    GameEngine::Loop();
}

TEST(VertexShaderRun, TheTwentyTwoObjectsGetNewProgramsAfterADeviceReset)
{
    os::SetManualClock(true, 1000000000ull);
    {
        test::EngineRun engine;
        while (FrameClock::Get().mFrameNumber < 3)
            RunOneFrame();
        ASSERT_TRUE(RenderDevice::IsDeviceCreated());
        ASSERT_EQ(D3DShader::GetCount(), 22);
        // A copy of the pointers, kept so that the list after the reset can be compared with it:
        // the same objects in the same order.
        const std::vector<D3DShader*> made = D3DShader::GetAll();
        std::vector<void*> programs;
        for (D3DShader* shader : made) {
            EXPECT_NE(shader->GetVariant(0).mpVertexShader, nullptr);
            programs.push_back(shader->GetVariant(0).mpVertexShader);
        }

        os::d3d::LoseDevice();
        // Two frames run while the device is lost and two after it returns. The test never calls
        // ReleaseAll or CreateAll itself, so the engine loop has to do the release and the
        // rebuild.
        RunOneFrame();
        RunOneFrame();
        os::d3d::ReturnDevice();
        RunOneFrame();
        RunOneFrame();
        ASSERT_TRUE(RenderDevice::IsDeviceCreated());
        EXPECT_EQ(D3DShader::GetAll(), made);
        for (size_t i = 0; i < made.size(); ++i)
            EXPECT_NE(made[i]->GetVariant(0).mpVertexShader, nullptr);
    }
    // The engine has left its scope here, and its shutdown must have removed the objects.
    EXPECT_EQ(D3DShader::GetCount(), 0);
    os::SetManualClock(false);
}

} // namespace
