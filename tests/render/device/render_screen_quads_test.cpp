// Full-screen texture quads: the picture's rectangle, the states set and the texture bound.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/d3d/D3DJournal.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderScreenQuads.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/BillboardShader.h"
#include "render/effects/D3DShader.h"
#include "WindowDeviceFixture.h"

namespace {

using namespace os::d3d;

// Checks the two full-screen quad paths by recording the draw they make. DrawFullscreenTexture
// sends six vertices from memory through the fixed-function pipeline, so its rectangle is read
// from the recorded bytes. DrawScreenQuad draws a static unit quad that shader registers place on
// the screen, so its rectangle is read from the vertex constants left on the device. Tests that
// expect a draw open a scene first and empty the draw record before the call. The cases with no
// window, set-up only and no billboard shader show what is left out each time.
class ScreenQuadsTest : public test::WindowDeviceFixture {};

// Mirrors the byte layout of the vertex format checked below: position, diffuse colour, one pair
// of texture coordinates. That is 24 bytes a vertex, 144 for the six, and the order must match for
// the memcpy to make sense.
struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

TEST_F(ScreenQuadsTest, FullscreenTextureFillsTheClientOrA16By9BandWithEqualMargins)
{
    struct Case {
        bool keep16by9;
        // Pixel heights with y pointing up. For the band, 1024 * 9 / 16 = 576 and (768 - 576) / 2
        // = 96, so it runs from 96 to 96 + 576 = 672.
        float bottom, top;
    };
    // The fixture's client area is 1024 x 768 (4:3): the 16:9 band is 576 high.
    for (const Case& c : {Case{false, 0.0f, 768.0f}, Case{true, 96.0f, 672.0f}}) {
        ASSERT_TRUE(RenderDevice::BeginScene());
        SetDrawRecording(true);
        // Drops anything recorded earlier, so the count of one below belongs to this call.
        TakeDrawRecords();
        DrawFullscreenTexture(nullptr, c.keep16by9);
        const std::vector<DrawRecord> draws = TakeDrawRecords();
        SetDrawRecording(false);
        RenderDevice::EndScene();
        ASSERT_EQ(draws.size(), 1u);
        const DrawRecord& draw = draws[0];
        EXPECT_EQ(draw.method, "Device.DrawPrimitiveUP");
        EXPECT_EQ(draw.fvf, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
        // Id 0 means no vertex shader is bound, so the vertex format alone describes the data.
        EXPECT_EQ(draw.vertexShader, 0u);
        EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], 0u);
        EXPECT_EQ(draw.renderStates[D3DRS_ZENABLE], 0u);
        EXPECT_EQ(draw.renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
        // No texture: the grey default on stage 0.
        EXPECT_NE(draw.textures[0], 0u);
        // The size is asserted before the copy, because memcpy would read past the end of a
        // shorter record.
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
    // The scene is open and recording is on, so the missing window is what keeps the record empty.
    ASSERT_TRUE(RenderDevice::BeginScene());
    SetDrawRecording(true);
    TakeDrawRecords();
    DrawFullscreenTexture(nullptr, false);
    EXPECT_TRUE(TakeDrawRecords().empty());
    SetDrawRecording(false);
    RenderDevice::EndScene();
    // The fixture still holds the real handle, so the shared settings get it back from there.
    RenderSettings::Get().mWindow = mWindow;
}

// The quad drawn over 20..120 x 30..80 of an 800 x 600 screen: the billboard shader bound with
// its registers filled, the unit quad's streams, the fixed states and a two-triangle fan.
TEST_F(ScreenQuadsTest, ScreenQuadUploadsTheBillboardConstantsAndDrawsTheUnitQuadFan)
{
    // The shader, its vertex program and its declaration are asserted first, since without the
    // shader the quad is still drawn but no constants are uploaded, as the last test here shows.
    D3DShader* billboard = D3DShader::FindShader(Symbol("Billboard"));
    ASSERT_NE(billboard, nullptr);
    ASSERT_NE(billboard->GetVariant(0).mpVertexShader, nullptr);
    ASSERT_NE(billboard->GetVariant(0).mpDeclaration, nullptr);

    const float screen[2] = {800.0f, 600.0f};
    // Point filtering is set beforehand, so the linear minification filter found afterwards must
    // have been set by the quad.
    Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    ASSERT_TRUE(RenderDevice::BeginScene());
    SetDrawRecording(true);
    TakeDrawRecords();
    // The two vectors are the lower-left corner and the size in pixels, so the quad spans 20 to
    // 120 and 30 to 80. The last argument is false to draw, true to stop after the set-up.
    DrawScreenQuad(screen, Vector3(20.0f, 30.0f, 0.0f), Vector3(100.0f, 50.0f, 1.0f), Color(0.25f, 0.5f, 0.75f, 0.1f),
                   false);
    const std::vector<DrawRecord> draws = TakeDrawRecords();
    SetDrawRecording(false);
    RenderDevice::EndScene();

    ASSERT_EQ(draws.size(), 1u);
    const DrawRecord& draw = draws[0];
    EXPECT_EQ(draw.method, "Device.DrawPrimitive");
    ASSERT_EQ(draw.args.size(), 3u);
    EXPECT_EQ(draw.args[0], (double)D3DPT_TRIANGLEFAN);
    EXPECT_EQ(draw.args[1], 0.0);
    EXPECT_EQ(draw.args[2], 2.0);
    EXPECT_NE(draw.vertexShader, 0u);
    EXPECT_EQ(draw.declaration.size(), 3u);  // positions, texture coordinates, end
    EXPECT_NE(draw.streams[0].buffer, 0u);
    EXPECT_EQ(draw.streams[0].stride, 12u);
    EXPECT_NE(draw.streams[1].buffer, 0u);
    EXPECT_EQ(draw.streams[1].stride, 8u);
    EXPECT_EQ(draw.renderStates[D3DRS_CLIPPING], 1u);
    EXPECT_EQ(draw.renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
    EXPECT_EQ(draw.renderStates[D3DRS_ZENABLE], 0u);
    EXPECT_EQ(draw.renderStates[D3DRS_ZWRITEENABLE], 0u);
    EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], 1u);  // the upload selects alpha blending
    EXPECT_EQ(RenderDevice::GetBlendMode(), RenderDevice::kBlendAlpha);
    for (D3DSAMPLERSTATETYPE state : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER})
        EXPECT_EQ(Live().samplerStates[0][state], (DWORD)D3DTEXF_LINEAR) << state;
    EXPECT_EQ(Live().samplerStates[0][D3DSAMP_ADDRESSU], (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_EQ(Live().samplerStates[0][D3DSAMP_ADDRESSV], (DWORD)D3DTADDRESS_CLAMP);

    // c0..c3 are the rows of the transposed ortho projection: each register dotted with a corner
    // of the unit quad placed by c10/c11 gives its clip position.
    const float(&c)[256][4] = Live().vertexConstants;
    os::d3dx::D3DXMATRIX ortho;
    // The comparison below is exact, so these bounds, including the near and far planes 0.01 and
    // 100, must be the ones DrawScreenQuad uses.
    os::d3dx::D3DXMatrixOrthoOffCenterLH(&ortho, 0.0f, 800.0f, 0.0f, 600.0f, 0.01f, 100.0f);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            EXPECT_EQ(c[row][col], ortho.m[col][row]) << row << "," << col;
    // Offset and size are three-component vectors, so the fourth float of their registers is
    // expected to be 0; the colour fills all four, alpha included.
    const float offset[4] = {20.0f, 30.0f, 0.0f, 0.0f};
    const float size[4] = {100.0f, 50.0f, 1.0f, 0.0f};
    const float colour[4] = {0.25f, 0.5f, 0.75f, 0.1f};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c[10][i], offset[i]) << i;
        EXPECT_EQ(c[11][i], size[i]) << i;
        EXPECT_EQ(c[12][i], colour[i]) << i;
    }
    // The top-right corner (1, 1) lands at (120, 80) in pixels: x clip = 120 / 400 - 1.
    const float corner[4] = {1.0f * c[11][0] + c[10][0], 1.0f * c[11][1] + c[10][1], 1.0f, 1.0f};
    const float clipX = corner[0] * c[0][0] + corner[1] * c[0][1] + corner[2] * c[0][2] + corner[3] * c[0][3];
    const float clipY = corner[0] * c[1][0] + corner[1] * c[1][1] + corner[2] * c[1][2] + corner[3] * c[1][3];
    // The projection scales x by 2 / 800 and shifts by -1, so 120 gives 0.3 - 1 = -0.7. In y, 80 *
    // 2 / 600 - 1 is about -0.733.
    EXPECT_FLOAT_EQ(clipX, 120.0f / 400.0f - 1.0f);
    EXPECT_FLOAT_EQ(clipY, 80.0f / 300.0f - 1.0f);
}

TEST_F(ScreenQuadsTest, ScreenQuadSetUpOnlyBindsNoStreamsAndDrawsNothing)
{
    // Both streams are cleared first, so finding them null at the end shows that the set-up bound
    // neither.
    RenderDevice::SetStreamSource(0, nullptr);
    RenderDevice::SetStreamSource(1, nullptr);
    const float screen[2] = {800.0f, 600.0f};
    SetDrawRecording(true);
    TakeDrawRecords();
    // No scene is open here, as no draw is expected. The size of 1 reaches c11, which the last
    // check reads.
    DrawScreenQuad(screen, Vector3(), Vector3(1.0f, 1.0f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), true);
    EXPECT_TRUE(TakeDrawRecords().empty());
    SetDrawRecording(false);
    EXPECT_EQ(Live().streams[0].buffer, nullptr);
    EXPECT_EQ(Live().streams[1].buffer, nullptr);
    EXPECT_NE(Live().vertexShader, nullptr);  // the shader and its constants are set up
    EXPECT_EQ(Live().vertexConstants[11][0], 1.0f);
}

TEST_F(ScreenQuadsTest, ScreenQuadWithoutTheBillboardShaderUploadsNothing)
{
    // Empties the shader registry, so the billboard can't be found by name. The bound shader is
    // cleared too, otherwise a leftover one could appear in the draw record.
    D3DShader::ClearAll();
    RenderDevice::SetVertexShader(nullptr);
    // The offset passed below has x = 5, so an upload to c10 would replace this 7 and be seen.
    float sentinel[4] = {7.0f, 7.0f, 7.0f, 7.0f};
    RenderDevice::SetVertexShaderConstants(10, sentinel, 1);
    const float screen[2] = {800.0f, 600.0f};
    ASSERT_TRUE(RenderDevice::BeginScene());
    SetDrawRecording(true);
    TakeDrawRecords();
    DrawScreenQuad(screen, Vector3(5.0f, 5.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f),
                   false);
    const std::vector<DrawRecord> draws = TakeDrawRecords();
    SetDrawRecording(false);
    RenderDevice::EndScene();
    // The missing shader does not cancel the draw: one is still issued, with no vertex shader
    // bound.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].vertexShader, 0u);
    EXPECT_EQ(Live().vertexConstants[10][0], 7.0f);
}

} // namespace
