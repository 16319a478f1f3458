// Splash screens: which files are shown, in which order, for how long, and what is skipped.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/MetaInitialize.h"
#include "platform/d3d/D3DSinks.h"
#include "platform/os/OsTime.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderScreenQuads.h"
#include "render/device/TextureFileWriter.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/TempFileSystem.h"
#include "WindowDeviceFixture.h"

namespace {

using namespace os::d3d;

// Runs ShowSplashScreens() over temporary files on a hand-driven clock and checks what was drawn,
// when, and how far the clock moved. PutSplash() writes a one-colour texture where the engine
// looks for files, and Loaded() asks the object cache for the same name to get the device texture
// a draw should carry. Draws and presents reach sinks that stamp the manual time, while cursor
// calls land in the vector below. SetUp() puts sinks, hook and clock in place before a test body
// runs, and TearDown() takes them out before the base fixture closes.
std::vector<bool> sCursorCalls;

// The texture on stage 0 of each draw and the manual time it was drawn at.
struct DrawLog : DrawSink {
    void Draw(const DrawPacket& packet) override { mDraws.emplace_back(packet.textures[0], os::GetTickCount()); }
    std::vector<std::pair<const IDirect3DBaseTexture9*, uint32_t>> mDraws;
};

struct PresentLog : PresentSink {
    void Present(const SurfaceView&) override { mTimes.push_back(os::GetTickCount()); }
    std::vector<uint32_t> mTimes;
};

class SplashScreensTest : public test::WindowDeviceFixture {
protected:
    void SetUp() override
    {
        WindowDeviceFixture::SetUp();
        GetCacheServices() = CacheServices();
        Meta::InitializeAllTypes();
        mpCache = new ObjCacheMgr;
        os::SetManualClock(true, 0);
        SetDrawSink(&mDrawLog);
        SetPresentSink(&mPresentLog);
        sCursorCalls.clear();
        SetSystemCursorHook([](bool show) { sCursorCalls.push_back(show); });
    }
    void TearDown() override
    {
        // The draw and present sinks are members of this fixture, so they are unhooked before it
        // is destroyed; otherwise the device layer would keep dangling pointers.
        SetSystemCursorHook(nullptr);
        SetDrawSink(nullptr);
        SetPresentSink(nullptr);
        os::SetManualClock(false);
        delete mpCache;
        WindowDeviceFixture::TearDown();
    }

    void PutSplash(const std::string& name, const Color& colour)
    {
        K5Texture texture;
        ASSERT_TRUE(texture.CreateSolidColor(colour));
        texture.mName = name.c_str();
        ASSERT_TRUE(WriteTextureFile(texture, mFiles.EnginePath(name)));
    }
    const IDirect3DBaseTexture9* Loaded(const char* name)
    {
        // The name is resolved through the cache, so the comparison holds only if the splash code
        // drew this same cached texture and not a second copy.
        Ptr<K5Texture> texture = Handle<K5Texture>(String(name)).GetPtr();
        return texture ? texture->GetD3DTexture() : nullptr;
    }

    test::TempFileSystem mFiles;
    ObjCacheMgr* mpCache = nullptr;
    DrawLog mDrawLog;
    PresentLog mPresentLog;
};

TEST_F(SplashScreensTest, ShownInNameOrderForTwoAndAHalfSecondsEachBrokenOnesSkipped)
{
    PutSplash("qvg_splash2.d3dtx", Color(0.0f, 0.0f, 1.0f, 1.0f));
    PutSplash("qvg_splash10.d3dtx", Color(1.0f, 0.0f, 0.0f, 1.0f));
    mFiles.WriteFile("qvg_splash5.d3dtx", std::vector<uint8_t>(64, 0xA5));  // not a texture
    mFiles.WriteFile("other_splash.d3dtx", std::vector<uint8_t>(8, 0));       // not matched

    ShowSplashScreens();

    EXPECT_EQ(sCursorCalls, std::vector<bool>{false});
    // "10" sorts before "2"; the broken file costs no time.
    ASSERT_EQ(mDrawLog.mDraws.size(), 2u);
    EXPECT_EQ(mDrawLog.mDraws[0].first, Loaded("qvg_splash10.d3dtx"));
    EXPECT_EQ(mDrawLog.mDraws[0].second, 0u);
    EXPECT_EQ(mDrawLog.mDraws[1].first, Loaded("qvg_splash2.d3dtx"));
    EXPECT_EQ(mDrawLog.mDraws[1].second, 2500u);
    // Rules out a match of null with null: if the first file had failed to load, both sides of its
    // comparison above could be null.
    EXPECT_NE(mDrawLog.mDraws[0].first, nullptr);
    EXPECT_EQ(mPresentLog.mTimes, (std::vector<uint32_t>{0u, 2500u}));
    // Two screens of 2500 ms each: the last one is held as long as the first before the function
    // returns.
    EXPECT_EQ(os::GetTickCount(), 5000u);
}

TEST_F(SplashScreensTest, NothingShownWithoutSplashFilesOrWhenTheSceneCannotBegin)
{
    ShowSplashScreens();
    EXPECT_TRUE(mDrawLog.mDraws.empty());
    EXPECT_EQ(os::GetTickCount(), 0u);
    EXPECT_EQ(sCursorCalls, std::vector<bool>{false});  // hidden all the same

    PutSplash("qvg_splash1.d3dtx", Color(1.0f, 1.0f, 1.0f, 1.0f));
    ASSERT_TRUE(RenderDevice::BeginScene());  // a scene already open: BeginScene refuses
    ShowSplashScreens();
    RenderDevice::EndScene();
    EXPECT_TRUE(mDrawLog.mDraws.empty());
    EXPECT_TRUE(mPresentLog.mTimes.empty());
    EXPECT_EQ(os::GetTickCount(), 0u);
}

} // namespace
