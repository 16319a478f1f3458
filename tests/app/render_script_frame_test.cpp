// The render script functions against the started engine's frame: Render draws and presents a
// frame at once, a frame while rendering is off presents nothing, RenderDelay skips frames, and
// a screenshot asked for by a script is written as a PNG by the next present in its place.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "platform/os/OsCallLog.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "script/ScriptManager.h"
#include "support/EngineProject.h"
#include "support/PngPictures.h"

namespace {

class RenderScriptFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptManager::Initialize();
        os::SetCallLogEnabled(true);
    }
    void TearDown() override
    {
        os::SetCallLogEnabled(false);
        RenderSettings::Get().mbRenderingEnabled = true;
    }

    // Runs the statement and answers the device calls it made, by method name.
    static std::vector<std::string> Run(const char* statement)
    {
        os::TakeCallLog();
        ScriptManager::ExecuteCommand(String(statement));
        std::vector<std::string> calls;
        for (const std::string& call : os::TakeCallLog())
            if (call.rfind("Device.", 0) == 0)
                calls.push_back(call.substr(0, call.find_first_of("( ")));
        return calls;
    }
    static long Presents(const std::vector<std::string>& calls)
    {
        return std::count(calls.begin(), calls.end(), "Device.Present");
    }

    test::EngineRun mEngine;
};

TEST_F(RenderScriptFrameTest, RenderEnableAndDelayDecideWhetherAFrameIsPresented)
{
    EXPECT_EQ(Presents(Run("Render()")), 1);
    EXPECT_TRUE(Run("RenderEnable(false) Render()").empty());
    EXPECT_FALSE(GameEngine::RenderFrame());
    EXPECT_EQ(Presents(Run("RenderEnable(true) Render()")), 1);

    Run("RenderDelay(2)");
    EXPECT_EQ(GameEngine::GetSkipRenderFrames(), 2);
    EXPECT_TRUE(Run("Render() Render()").empty());
    EXPECT_EQ(Presents(Run("Render()")), 1);
}

TEST_F(RenderScriptFrameTest, ScreenShotIsWrittenAsAPngByTheNextPresent)
{
    const std::string path = mEngine.mFolder.mPath + "/Pack/default/shot.png";
    EXPECT_TRUE(Run("ScreenShot('shot.png')").empty());
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
    EXPECT_FALSE(test::ReadPng(path, &width, &height, &bgra));  // only stored so far

    EXPECT_EQ(Presents(Run("Render()")), 0);  // the screenshot takes the present's place
    ASSERT_TRUE(test::ReadPng(path, &width, &height, &bgra));
    int backWidth = 0, backHeight = 0;
    RenderDevice::GetBackBufferSize(&backWidth, &backHeight);
    EXPECT_EQ(width, uint32_t(backWidth));
    EXPECT_EQ(height, uint32_t(backHeight));
    EXPECT_EQ(Presents(Run("Render()")), 1);

    // A name climbing out of the game data writes nothing.
    Run("ScreenShot('..\\\\..\\\\escaped.png') Render()");
    EXPECT_FALSE(test::ReadPng(mEngine.mFolder.mPath + "/escaped.png", &width, &height, &bgra));
}

} // namespace
