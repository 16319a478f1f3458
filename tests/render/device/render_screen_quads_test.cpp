// Full-screen texture quads: the picture's rectangle, the states set and the texture bound.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d/D3DJournal.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderScreenQuads.h"
#include "render/device/RenderStaticResources.h"
#include "WindowDeviceFixture.h"

namespace {

using namespace os::d3d;

class ScreenQuadsTest : public test::WindowDeviceFixture {};

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

TEST_F(ScreenQuadsTest, FullscreenTextureFillsTheClientOrA16By9BandWithEqualMargins)
{
    struct Case {
        bool keep16by9;
        float bottom, top;
    };
    // The fixture's client area is 1024 x 768 (4:3): the 16:9 band is 576 high.
    for (const Case& c : {Case{false, 0.0f, 768.0f}, Case{true, 96.0f, 672.0f}}) {
        ASSERT_TRUE(RenderDevice::BeginScene());
        SetDrawRecording(true);
        TakeDrawRecords();
        DrawFullscreenTexture(nullptr, c.keep16by9);
        const std::vector<DrawRecord> draws = TakeDrawRecords();
        SetDrawRecording(false);
        RenderDevice::EndScene();
        ASSERT_EQ(draws.size(), 1u);
        const DrawRecord& draw = draws[0];
        EXPECT_EQ(draw.method, "Device.DrawPrimitiveUP");
        EXPECT_EQ(draw.fvf, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        EXPECT_EQ(draw.vertexShader, 0u);
        EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], 0u);
        EXPECT_EQ(draw.renderStates[D3DRS_ZENABLE], 0u);
        EXPECT_EQ(draw.renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
        // No texture: the grey default on stage 0.
        EXPECT_NE(draw.textures[0], 0u);
        ASSERT_EQ(draw.vertexBytes.size(), 6 * sizeof(Vertex));
        Vertex v[6];
        std::memcpy(v, draw.vertexBytes.data(), sizeof(v));
        // Bottom-left, top-left, top-right; top-right, bottom-right, bottom-left.
        const float expected[6][4] = {{0, c.bottom, 0, 1}, {0, c.top, 0, 0},         {1024, c.top, 1, 0},
                                      {1024, c.top, 1, 0}, {1024, c.bottom, 1, 1}, {0, c.bottom, 0, 1}};
        for (int i = 0; i < 6; ++i) {
            EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
            EXPECT_FLOAT_EQ(v[i].y, expected[i][1]) << i;
            EXPECT_EQ(v[i].z, 1.0f);
            EXPECT_EQ(v[i].color, 0xFFFFFFFFu);
            EXPECT_EQ(v[i].u, expected[i][2]) << i;
            EXPECT_EQ(v[i].v, expected[i][3]) << i;
        }
        // Bands above and below are equal.
        EXPECT_FLOAT_EQ(c.bottom, 768.0f - c.top);
    }
}

TEST_F(ScreenQuadsTest, NothingWithoutAWindow)
{
    RenderSettings::Get().mWindow = nullptr;
    ASSERT_TRUE(RenderDevice::BeginScene());
    SetDrawRecording(true);
    TakeDrawRecords();
    DrawFullscreenTexture(nullptr, false);
    EXPECT_TRUE(TakeDrawRecords().empty());
    SetDrawRecording(false);
    RenderDevice::EndScene();
    RenderSettings::Get().mWindow = mWindow;
}

} // namespace
