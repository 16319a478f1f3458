// Screen quads whose textures come from the game data: the splash screens (which files are
// shown, in which order, for how long, what is skipped) and the dimmed selection rectangle.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app/MetaInitialize.h"
#include "platform/d3d/D3DSinks.h"
#include "platform/os/OsTime.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderScreenQuads.h"
#include "render/device/RenderStaticResources.h"
#include "render/device/TextureFileWriter.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ArchiveFixture.h"
#include "support/TempFileSystem.h"
#include "WindowDeviceFixture.h"

namespace {

using namespace os::d3d;

// Checks screen quads whose textures are loaded by name from a temporary game-data folder. Files
// are written there first, then the splash or selection code runs, and sinks log which texture was
// bound and at what time. A manual clock starting at 0 makes the display times exact. Selection
// rectangles are read back from the vertex constants. The cursor log sits at namespace scope
// because the hook is a lambda without captures, so SetUp clears it for each test.
std::vector<bool> sCursorCalls;

// The texture on stage 0 of each draw and the manual time it was drawn at.
struct DrawLog : DrawSink {
    // Keeps the bare pointer, which is used just for identity when compared with Loaded.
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
        // Replaces the global services with fresh ones before the cache manager is made, so
        // nothing registered by an earlier test stays behind.
        GetCacheServices() = CacheServices();
        Meta::InitializeAllTypes();
        mpCache = new ObjCacheMgr;
        // Time now moves when the code under test advances it, which lets the tests state exact
        // tick counts.
        os::SetManualClock(true, 0);
        SetDrawSink(&mDrawLog);
        SetPresentSink(&mPresentLog);
        sCursorCalls.clear();
        SetSystemCursorHook([](bool show) { sCursorCalls.push_back(show); });
    }
    void TearDown() override
    {
        SetSystemCursorHook(nullptr);
        // The sinks are members of this fixture, so the device must let go of them before the
        // fixture object is destroyed.
        SetDrawSink(nullptr);
        SetPresentSink(nullptr);
        os::SetManualClock(false);
        // Deleted while the base fixture is still up, in the reverse of the order in SetUp.
        delete mpCache;
        WindowDeviceFixture::TearDown();
    }

    // Writes a one-colour texture file under the given name; it serves for the selection texture
    // too. A failed ASSERT leaves just this helper, and the calling test goes on.
    void PutSplash(const std::string& name, const Color& colour)
    {
        K5Texture texture;
        ASSERT_TRUE(texture.CreateSolidColor(colour));
        texture.mName = name.c_str();
        ASSERT_TRUE(WriteTextureFile(texture, mFiles.EnginePath(name)));
    }
    // Looks the texture up by file name through the cache, so its device pointer tells which file
    // a draw used. A name that can't be loaded gives null.
    const IDirect3DBaseTexture9* Loaded(const char* name)
    {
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
    // The name fits the splash pattern, so the file is a candidate, but its bytes are no texture.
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
    // Without this, a null in the log and a null from Loaded would compare equal and hide a failed
    // load.
    EXPECT_NE(mDrawLog.mDraws[0].first, nullptr);
    EXPECT_EQ(mPresentLog.mTimes, (std::vector<uint32_t>{0u, 2500u}));
    // Two splashes of 2500 each. Had the broken file taken a turn, the clock would stand at 7500.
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
    // No time passes either: a splash that can't be drawn is not waited for.
    EXPECT_EQ(os::GetTickCount(), 0u);
}

// Splashes packed in an archive of the game-data folder (mounted as the folder's child) are
// found through the archive and loaded from it.
TEST_F(SplashScreensTest, SplashesInAnArchiveOfTheGameData)
{
    PutSplash("qvg_splash3.d3dtx", Color(0.0f, 1.0f, 0.0f, 1.0f));
    PutSplash("qvg_splash1.d3dtx", Color(1.0f, 0.0f, 1.0f, 1.0f));
    test::ArchiveSpec spec;
    for (const char* name : {"qvg_splash3.d3dtx", "qvg_splash1.d3dtx"}) {
        spec.files.emplace_back(name, mFiles.ReadFile(name));
        // The loose copy is removed once its bytes are in the archive list, so the archive is the
        // one place left to find the splash.
        std::remove(mFiles.HostPath(name).c_str());
    }
    spec.files.emplace_back("readme.txt", std::vector<uint8_t>(5, 'x'));
    mFiles.WriteFile("splashes.qvarch", test::BuildArchiveBytes(spec));
    // Mounting comes after the archive file is written, since it has to be in the folder to be
    // picked up.
    mFiles.mpGameData->MountArchives();

    ShowSplashScreens();
    ASSERT_EQ(mDrawLog.mDraws.size(), 2u);
    // The archive lists splash 3 before splash 1, yet 1 is drawn first: the order comes from the
    // names, not from the position in the archive.
    EXPECT_EQ(mDrawLog.mDraws[0].first, Loaded("qvg_splash1.d3dtx"));
    EXPECT_EQ(mDrawLog.mDraws[1].first, Loaded("qvg_splash3.d3dtx"));
    EXPECT_NE(mDrawLog.mDraws[0].first, nullptr);
    EXPECT_EQ(os::GetTickCount(), 5000u);
}

using DimSelectionTest = SplashScreensTest;

// The rectangle's corner in pixels, y up (c10), and its size (c11), for the draw just made.
struct Placed {
    float x, y, w, h;
};
// Reads the registers the last quad left on the device, so it must be called before another quad
// overwrites them.
Placed QuadPlacement(const LiveState& live)
{
    return {live.vertexConstants[10][0], live.vertexConstants[10][1], live.vertexConstants[11][0],
            live.vertexConstants[11][1]};
}

TEST_F(DimSelectionTest, OriginClampedIntoTheClientAreaSizeUnchangedMissingTextureDrawsGrey)
{
    struct Case {
        int x, y, w, h;
        Placed placed;  // on the 1024 x 768 client area
    };
    // Input y runs down from the top and names the upper edge, while the placed y runs up and
    // names the lower edge: placed y = 768 - y - h after clamping. For the second case y = -20
    // becomes 0, giving 768 - 0 - 50 = 718. For the third, 900 becomes 768, giving 768 - 768 - 10
    // = -10, so the rectangle lies off the screen with its size kept.
    const Case cases[] = {
        {100, 200, 50, 40, {100.0f, 528.0f, 50.0f, 40.0f}},  // 768 - 200 - 40
        {-30, -20, 100, 50, {0.0f, 718.0f, 100.0f, 50.0f}},   // partly above and left: moved in
        {2000, 900, 10, 10, {1024.0f, -10.0f, 10.0f, 10.0f}}, // beyond: clamped to the far edges
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(RenderDevice::BeginScene());
        mDrawLog.mDraws.clear();
        DrawDimSelectionRect(c.x, c.y, c.w, c.h);
        RenderDevice::EndScene();
        ASSERT_EQ(mDrawLog.mDraws.size(), 1u);
        // The folder holds no selection texture here, so the static default texture is bound
        // instead.
        EXPECT_EQ(mDrawLog.mDraws[0].first, GetStaticDefaultTexture()->GetD3DTexture());
        const Placed p = QuadPlacement(Live());
        EXPECT_EQ(p.x, c.placed.x) << c.x;
        EXPECT_EQ(p.y, c.placed.y) << c.y;
        EXPECT_EQ(p.w, c.placed.w);
        EXPECT_EQ(p.h, c.placed.h);
        EXPECT_FLOAT_EQ(Live().vertexConstants[1][1], 2.0f / 768.0f);  // the client area's projection
    }
}

TEST_F(DimSelectionTest, LetterBoxedUsesTheViewportUnclampedAndTheGameDataTexture)
{
    // With this file present the lookup succeeds, so the default texture must not be used.
    PutSplash("DimSelection.d3dtx", Color(0.0f, 0.0f, 0.0f, 0.5f));
    RenderDevice::SetLetterBoxActive(true);
    ASSERT_TRUE(RenderDevice::BeginScene());  // the 16:9 viewport
    const Rect viewport = RenderDevice::GetViewportRect();
    const float areaH = (float)(viewport.bottom - viewport.top);
    // Makes sure the letter box has really shortened the viewport; at the full 768 the checks
    // below could not tell the two areas apart.
    ASSERT_LT(areaH, 768.0f);
    DrawDimSelectionRect(-30, -20, 100, 50);
    RenderDevice::EndScene();
    ASSERT_EQ(mDrawLog.mDraws.size(), 1u);
    EXPECT_EQ(mDrawLog.mDraws[0].first, Loaded("DimSelection.d3dtx"));
    EXPECT_NE(mDrawLog.mDraws[0].first, GetStaticDefaultTexture()->GetD3DTexture());
    const Placed p = QuadPlacement(Live());
    EXPECT_EQ(p.x, -30.0f);
    // The same flip against the viewport height but with y left at -20: areaH + 20 - 50. The upper
    // edge therefore lies 20 pixels above the viewport, where clamping would have moved it in.
    EXPECT_EQ(p.y, areaH + 20.0f - 50.0f);
    // The vertical scale of the projection is 2 over the height of the area, so it shows that the
    // viewport was used and not the client area.
    EXPECT_FLOAT_EQ(Live().vertexConstants[1][1], 2.0f / areaH);
}

} // namespace
