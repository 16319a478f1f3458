// The engine's own drawing on the rasteriser: the splash screen, the full-screen texture with
// its 16:9 bands, line ribbons, the "Billboard" screen quad, the save picture of a drawn frame,
// and the program's switch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "RasterDraws.h"
#include "app/MetaInitialize.h"
#include "core/math/Color.h"
#include "core/math/Vector2.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3dx/D3DXDxt.h"
#include "platform/os/OsTime.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderScreenQuads.h"
#include "render/device/RenderSettings.h"
#include "render/device/TextureFileWriter.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/RasterFixture.h"
#include "support/TempFileSystem.h"


namespace {

using namespace raster_test;

// The engine's own device with the rasteriser drawing into it, and what the draws need.
class RasterEngineDevice : public test::EngineRasterFixture {
protected:
    void Make(uint32_t width, uint32_t height) { MakeEngineDevice(width, height); }
    // A texture of random opaque texels, its level 0 returned in `texels` (B, G, R, A words).
    void RandomTexture(K5Texture& texture, uint32_t width, uint32_t height, std::vector<uint32_t>* texels)
    {
        ASSERT_TRUE(texture.CreateWithFormat(width, height, D3DFMT_A8R8G8B8));
        std::mt19937 random(width * 31 + height);
        texels->resize((size_t)width * height);
        for (uint32_t& t : *texels)
            t = (uint32_t)random() | 0xFF000000u;
        int32_t pitch = 0;
        uint8_t* bits = (uint8_t*)texture.LockRect(&pitch, 0);
        ASSERT_NE(bits, nullptr);
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(bits + (uint64_t)y * pitch, &(*texels)[(size_t)y * width], (size_t)width * 4);
        texture.UnlockRect(0);
    }

};

class RasterSplash : public RasterEngineDevice {
protected:
    void SetUp() override
    {
        GetCacheServices() = CacheServices();
        Meta::InitializeAllTypes();
        mpCache = new ObjCacheMgr;
        os::SetManualClock(true, 0);
    }
    void TearDown() override
    {
        os::SetManualClock(false);
        delete mpCache;
        RasterEngineDevice::TearDown();
    }
    test::TempFileSystem mFiles;
    ObjCacheMgr* mpCache = nullptr;
};

TEST_F(RasterSplash, ASplashOfTheWindowsSizeReproducesItsTexture)
{
    Make(256, 256);
    std::vector<uint32_t> texels;
    {
        K5Texture splash;
        RandomTexture(splash, 256, 256, &texels);
        splash.mName = "qvg_splash.d3dtx";
        ASSERT_TRUE(WriteTextureFile(splash, mFiles.EnginePath("qvg_splash.d3dtx")));
    }
    ShowSplashScreens();
    EXPECT_EQ(mRaster.Get().PixelsWritten(), 256u * 256u);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            ASSERT_EQ(Pixel(x, y) & 0xFFFFFF, texels[y * 256 + x] & 0xFFFFFF) << x << "," << y;
}

class RasterScreenDrawing : public RasterEngineDevice {};

TEST_F(RasterScreenDrawing, AFullScreenTextureKeeping16By9LeavesTheBandsAsCleared)
{
    Make(64, 64);
    K5Texture texture;
    ASSERT_TRUE(texture.CreateSolidColor(Color(0.5f, 0.25f, 1.0f, 1.0f)));
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00123456u, 1.0f, 0);
    ASSERT_TRUE(RenderDevice::BeginScene());
    DrawFullscreenTexture(&texture, true);
    RenderDevice::EndScene();
    // A 64 x 64 window: a band 36 rows high from row 14.
    const uint32_t inside = Pixel(32, 32) & 0xFFFFFF;
    EXPECT_NE(inside, 0x123456u);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            ASSERT_EQ(Pixel(x, y) & 0xFFFFFF, y >= 14 && y < 50 ? inside : 0x123456u) << x << "," << y;
}

TEST_F(RasterScreenDrawing, LineRibbonsAreOnePixelWideNearAndFar)
{
    // The ribbon is width x 0.008 / 1.2 either side in device units: width 2 on a target 75
    // pixels high is one pixel across.
    Make(96, 75);
    D3DMATRIX identity, projection;
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    // w is the view-space z; depth 0..1 for z 1..4.
    projection.m[0][0] = projection.m[1][1] = 1.0f;
    projection.m[2][2] = 4.0f / 3.0f;
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -4.0f / 3.0f;
    RenderDevice::SetTransform(D3DTS_WORLD, identity);
    RenderDevice::SetTransform(D3DTS_VIEW, identity);
    RenderDevice::SetTransform(D3DTS_PROJECTION, projection);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00C0C0C0u, 1.0f, 0);
    ASSERT_TRUE(RenderDevice::BeginScene());
    // Level lines on the screen: a near one centred on y 20.25, a far one on y 50.4.
    struct Ribbon {
        float z, screenY;
        uint32_t row;
    };
    const Ribbon ribbons[2] = {{1.2f, 20.25f, 20}, {3.5f, 50.4f, 50}};
    for (const Ribbon& r : ribbons) {
        const float ny = 1.0f - 2.0f * r.screenY / 75.0f;
        RenderLine line;
        line.mStart = Vector3(-0.8f * r.z, ny * r.z, r.z);
        line.mEnd = Vector3(0.8f * r.z, ny * r.z, r.z);
        line.mStartColor = line.mEndColor = Color(1.0f, 1.0f, 1.0f, 1.0f);
        line.mWidth = 2.0f;
        GetRenderLines().push_back(line);
    }
    DrawLineRibbons();
    RenderDevice::EndScene();
    // The default stage modulates by stage 0's texture, and there is none (it reads black).
    // From screen x 9.6 to 86.4: every column between holds exactly the ribbon's row.
    for (const Ribbon& r : ribbons)
        for (uint32_t x = 11; x < 85; ++x) {
            const uint32_t top = r.row < 10 ? 0 : r.row - 10;
            for (uint32_t y = top; y < r.row + 10; ++y)
                ASSERT_EQ(Pixel(x, y) & 0xFFFFFF, y == r.row ? 0u : 0xC0C0C0u) << "z " << r.z << " at " << x << "," << y;
        }
}

TEST_F(RasterScreenDrawing, TheBillboardQuadCoversOffsetToOffsetPlusSize)
{
    Make(64, 48);
    K5Texture white;
    ASSERT_TRUE(white.CreateSolidColor(Color(1.0f, 1.0f, 1.0f, 1.0f)));
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_TRUE(RenderDevice::BeginScene());
    RenderDevice::SetTexture(0, &white);
    const float screen[2] = {64.0f, 48.0f};
    DrawScreenQuad(screen, Vector3(10.0f, 5.0f, 0.0f), Vector3(20.0f, 12.0f, 1.0f), Color(0.0f, 1.0f, 0.0f, 1.0f), false);
    RenderDevice::EndScene();
    // y up from the bottom: rows 48 - 17 to 48 - 5.
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const bool inside = x >= 10 && x < 30 && y >= 31 && y < 43;
            const uint32_t green = (Pixel(x, y) >> 8) & 0xFF;
            ASSERT_EQ(green != 0, inside) << x << "," << y;
        }
    RenderDevice::SetTexture(0, nullptr);
}

TEST_F(RasterScreenDrawing, TheSavePictureOfADrawnFrameHasTheMeanColourOfItsCrop)
{
    // Wider than 4:3: the picture is cut from the middle.
    Make(200, 120);
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00203040u, 1.0f, 0);
    ASSERT_TRUE(RenderDevice::BeginScene());
    PlainStates(Device());
    DrawList(Device(), {At(10, 10, 200, 120, 0xFFE04010u), At(190, 30, 200, 120, 0xFFE04010u),
                        At(60, 115, 200, 120, 0xFFE04010u)});
    DrawList(Device(), {At(120, 5, 200, 120, 0xFF10F0A0u), At(195, 110, 200, 120, 0xFF10F0A0u),
                        At(90, 100, 200, 120, 0xFF10F0A0u)});
    RenderDevice::EndScene();
    RenderDevice::Present();
    int32_t left, top, right, bottom;
    ASSERT_TRUE(K5Texture::CaptureRectangle(1024, 768, &left, &top, &right, &bottom));
    ASSERT_EQ(right - left, 160);
    double expected[3] = {};
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x)
            for (int c = 0; c < 3; ++c)
                expected[c] += (Pixel((uint32_t)x, (uint32_t)y) >> (8 * c)) & 0xFF;
    for (double& e : expected)
        e /= (double)(right - left) * (bottom - top);

    K5Texture picture;
    ASSERT_TRUE(picture.CaptureScreen());
    ASSERT_EQ((D3DFORMAT)picture.mD3DFormat, D3DFMT_DXT1);
    int32_t pitch = 0;
    const uint8_t* blocks = (const uint8_t*)picture.LockRect(&pitch, 0);
    ASSERT_NE(blocks, nullptr);
    std::vector<uint8_t> decoded(256 * 256 * 4);
    os::d3dx::DecodeDxt(D3DFMT_DXT1, blocks, (uint64_t)pitch, 256, 256, decoded.data(), 256 * 4);
    picture.UnlockRect(0);
    double mean[3] = {};
    for (size_t i = 0; i < decoded.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            mean[c] += decoded[i + c];
    // DXT1 keeps colours to 5 and 6 bits: a few steps on the mean.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(mean[c] / (256.0 * 256.0), expected[c], 4.0) << "channel " << c;
}

TEST(RasterInstall, TheProgramInstallsTheRasteriserUnlessItIsSwitchedOff)
{
    os::d3d::SetDrawSink(nullptr);
    setenv("QV_RASTER", "off", 1);
    EXPECT_EQ(os::raster::InstallFromEnvironment(), nullptr);
    EXPECT_EQ(os::d3d::GetDrawSink(), nullptr);
    unsetenv("QV_RASTER");
    os::raster::Rasteriser* installed = os::raster::InstallFromEnvironment();
    ASSERT_NE(installed, nullptr);
    EXPECT_EQ(os::d3d::GetDrawSink(), installed);
    setenv("QV_RASTER", "on", 1);
    EXPECT_EQ(os::raster::InstallFromEnvironment(), installed);
    unsetenv("QV_RASTER");
    os::d3d::SetDrawSink(nullptr);
}

} // namespace
