// The screen quads drawn by the rasteriser through the "Billboard" vertex shader: a plain screen
// quad, the cursor and the dimmed selection rectangle each upload their projection, place, size
// and colour, and colour exactly the pixels of their rectangle.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "app/MetaInitialize.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DResources.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/window/OsWindow.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderCursor.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderScreenQuads.h"
#include "render/device/RenderSettings.h"
#include "render/device/TextureFileWriter.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/RasterFixture.h"
#include "support/TempFileSystem.h"

namespace {

using namespace os::d3d;

constexpr uint32_t kAreaWidth = 64;
constexpr uint32_t kAreaHeight = 48;

// The engine's device on a hidden 64 x 48 window with the rasteriser drawing into its back
// buffer, and a cache reading the test's files.
class ScreenQuadsRaster : public test::EngineRasterFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(MakeEngineDevice(kAreaWidth, kAreaHeight));
        GetCacheServices() = CacheServices();
        Meta::InitializeAllTypes();
        mpCache = new ObjCacheMgr;
    }
    void TearDown() override
    {
        GetCursorLook() = CursorLook();
        delete mpCache;
        EngineRasterFixture::TearDown();
    }

    // Clears to black, draws, and checks the Billboard registers and that exactly the pixels of
    // left..left + width x top..top + height (y down) were coloured.
    void ExpectQuad(const std::function<void()>& draw, float left, float top, float width, float height,
                    const float colour[4])
    {
        Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        ASSERT_TRUE(RenderDevice::BeginScene());
        draw();
        RenderDevice::EndScene();
        const float(&c)[256][4] = Device()->GetLiveState().vertexConstants;
        os::d3dx::D3DXMATRIX ortho;
        os::d3dx::D3DXMatrixOrthoOffCenterLH(&ortho, 0.0f, (float)kAreaWidth, 0.0f, (float)kAreaHeight, 0.01f,
                                             100.0f);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(c[row][col], ortho.m[col][row]) << "c" << row << "[" << col << "]";
        // c10 the corner, y up from the bottom; c11 the size; c12 the colour.
        const float offset[4] = {left, (float)kAreaHeight - top - height, 0.0f, 0.0f};
        const float size[4] = {width, height, 1.0f, 0.0f};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(c[10][i], offset[i]) << i;
            EXPECT_EQ(c[11][i], size[i]) << i;
            EXPECT_EQ(c[12][i], colour[i]) << i;
        }
        for (uint32_t y = 0; y < kAreaHeight; ++y)
            for (uint32_t x = 0; x < kAreaWidth; ++x) {
                const bool inside = x >= left && x < left + width && y >= top && y < top + height;
                ASSERT_EQ((Pixel(x, y) & 0xFFFFFF) != 0, inside) << x << "," << y;
            }
    }

    ObjCacheMgr* mpCache = nullptr;
    test::TempFileSystem mFiles;
};

TEST_F(ScreenQuadsRaster, BillboardCursorAndDimSelectionCoverTheirRectangles)
{
    K5Texture white;
    ASSERT_TRUE(white.CreateSolidColor(Color(1.0f, 1.0f, 1.0f, 1.0f)));
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float opaqueWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

    // A screen quad over 10..30 x 5..17, y up: rows 31..43 from the top.
    ExpectQuad(
        [&] {
            RenderDevice::SetTexture(0, &white);
            const float screen[2] = {(float)kAreaWidth, (float)kAreaHeight};
            DrawScreenQuad(screen, Vector3(10.0f, 5.0f, 0.0f), Vector3(20.0f, 12.0f, 1.0f),
                           Color(0.0f, 1.0f, 0.0f, 1.0f), false);
        },
        10.0f, 31.0f, 20.0f, 12.0f, green);

    // The cursor: a 16-pixel square at the client position (10, 8) moved by the offsets (1, 1),
    // the offset's y pointing up.
    Handle<K5Texture> arrow(String("arrow.d3dtx"), &white);
    GetCursorLook().mhTexture = arrow;
    GetCursorLook().mSize = 16.0f;
    ExpectQuad([] { DrawCursorQuad(10, 8); }, 11.0f, 7.0f, 16.0f, 16.0f, opaqueWhite);
    // Near the bottom edge the square runs past the area and is cut there.
    ExpectQuad([] { DrawCursorQuad(5, 40); }, 6.0f, 39.0f, 16.0f, 16.0f, opaqueWhite);

    // The dimmed selection: its texture from the game data over the rectangle given y down.
    {
        K5Texture dim;
        ASSERT_TRUE(dim.CreateSolidColor(Color(0.5f, 0.5f, 0.5f, 1.0f)));
        dim.mName = "DimSelection.d3dtx";
        ASSERT_TRUE(WriteTextureFile(dim, mFiles.EnginePath("DimSelection.d3dtx")));
    }
    ExpectQuad([] { DrawDimSelectionRect(12, 9, 20, 14); }, 12.0f, 9.0f, 20.0f, 14.0f, opaqueWhite);
    // Partly outside: the corner moves into the area, the size is kept.
    ExpectQuad([] { DrawDimSelectionRect(-5, -3, 7, 6); }, 0.0f, 0.0f, 7.0f, 6.0f, opaqueWhite);
}

} // namespace
