// Depth: the test functions, the switches, what is written into the D24S8 word, draw order and
// the depth bias.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "RasterDraws.h"
#include "RasterWidths.h"
#include "platform/raster/RasterInternal.h"
#include "support/RasterFixture.h"

namespace {

using namespace raster_test;

class RasterDepth : public test::RasterFixture {
protected:
    void SetUp() override
    {
        MakeDevice(24, 24);
        PlainStates(Device());
        DepthTestStates(Device());
    }
    // A quad over the whole target at one depth.
    void Plane(float z, uint32_t colour)
    {
        DrawList(Device(), {At(0, 0, mWidth, mHeight, colour, z), At(24, 0, mWidth, mHeight, colour, z),
                            At(0, 24, mWidth, mHeight, colour, z), At(24, 0, mWidth, mHeight, colour, z),
                            At(24, 24, mWidth, mHeight, colour, z), At(0, 24, mWidth, mHeight, colour, z)});
    }
};

TEST_F(RasterDepth, OverlappingTrianglesGiveOnePictureInEitherOrder)
{
    // Two triangles that pass through each other: one leans back to the right, the other down.
    const std::vector<Vertex> a = {At(1, 2, 24, 24, 0xFFFF0000u, 0.1f), At(23, 3, 24, 24, 0xFFFF0000u, 0.9f),
                                   At(4, 22, 24, 24, 0xFFFF0000u, 0.3f)};
    const std::vector<Vertex> b = {At(2, 1, 24, 24, 0xFF0000FFu, 0.83f), At(22.5, 8, 24, 24, 0xFF0000FFu, 0.07f),
                                   At(9, 23, 24, 24, 0xFF0000FFu, 0.61f)};
    std::vector<uint32_t> pictures[2], depths[2];
    for (int order = 0; order < 2; ++order) {
        Clear(0);
        DrawList(Device(), order ? b : a);
        DrawList(Device(), order ? a : b);
        pictures[order] = Pixels();
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 24; ++x)
                depths[order].push_back(DepthWord(x, y));
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(depths[0], depths[1]);
    // Both show somewhere.
    int red = 0, blue = 0;
    for (uint32_t w : pictures[0]) {
        red += Red(w) == 255;
        blue += Blue(w) == 255;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(blue, 10);
    SavePicture("interpenetrating");
}

TEST_F(RasterDepth, EachFunctionAgainstAStoredDepth)
{
    // Stored 0.5; planes in front, level and behind.
    const bool expected[8][3] = {
        {false, false, false},  // NEVER
        {true, false, false},   // LESS
        {false, true, false},   // EQUAL
        {true, true, false},    // LESSEQUAL
        {false, false, true},   // GREATER
        {true, false, true},    // NOTEQUAL
        {false, true, true},    // GREATEREQUAL
        {true, true, true},     // ALWAYS
    };
    const float planes[3] = {0.25f, 0.5f, 0.75f};
    for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func)
        for (int p = 0; p < 3; ++p) {
            Clear(0, 0.5f);
            Device()->SetRenderState(D3DRS_ZFUNC, func);
            Plane(planes[p], 0xFFFFFFFFu);
            EXPECT_EQ(Pixel(7, 9) != 0, expected[func - 1][p]) << "function " << func << " plane " << planes[p];
        }
}

TEST_F(RasterDepth, TheSwitches)
{
    // Depth off: drawn behind what is stored, nothing written.
    Clear(0, 0.5f);
    Device()->SetRenderState(D3DRS_ZENABLE, 0);
    Plane(0.75f, 0xFFFFFFFFu);
    EXPECT_NE(Pixel(3, 3), 0u);
    EXPECT_EQ(DepthWord(3, 3) >> 8, (uint32_t)std::lround(0.5 * 16777215));
    // Tested but not written.
    Clear(0, 0.5f);
    Device()->SetRenderState(D3DRS_ZENABLE, 1);
    Device()->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    Plane(0.75f, 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(3, 3), 0u);
    Plane(0.25f, 0xFFFFFFFFu);
    EXPECT_NE(Pixel(3, 3), 0u);
    EXPECT_EQ(DepthWord(3, 3) >> 8, (uint32_t)std::lround(0.5 * 16777215));
}

TEST_F(RasterDepth, APlaneAtAQuarterWritesItsDepthAndKeepsTheStencil)
{
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0x5A);
    Plane(0.25f, 0xFFFFFFFFu);
    for (uint32_t y = 0; y < 24; ++y)
        for (uint32_t x = 0; x < 24; ++x) {
            ASSERT_EQ(DepthWord(x, y) >> 8, (uint32_t)std::lround(0.25 * 16777215)) << x << "," << y;
            ASSERT_EQ(DepthWord(x, y) & 0xFF, 0x5Au);
        }
}

TEST_F(RasterDepth, ABiasOfSixteenChangesNoPixel)
{
    // The bias is the float its bits hold: 16 is a tiny denormal.
    std::vector<uint32_t> pictures[2], depths[2];
    for (int biased = 0; biased < 2; ++biased) {
        Clear(0);
        Device()->SetRenderState(D3DRS_DEPTHBIAS, biased ? 16u : 0u);
        DrawList(Device(), {At(1, 1, 24, 24, 0xFF00FF00u, 0.0f), At(23, 2, 24, 24, 0xFF00FF00u, 0.6f),
                            At(3, 23, 24, 24, 0xFF00FF00u, 1.0f)});
        DrawList(Device(), {At(2, 3, 24, 24, 0xFFFF0000u, 0.5f), At(22, 20, 24, 24, 0xFFFF0000u, 0.2f),
                            At(12, 1, 24, 24, 0xFFFF0000u, 0.55f)});
        pictures[biased] = Pixels();
        for (uint32_t y = 0; y < 24; ++y)
            for (uint32_t x = 0; x < 24; ++x)
                depths[biased].push_back(DepthWord(x, y));
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    EXPECT_EQ(depths[0], depths[1]);
}

// A lone texture stage shades perspective quads by rows of quads (PixelStage::WriteDirectQuads)
// and affine rows directly (PixelStage::WriteDirectSpan) in the width under test; drawn pixel
// by pixel in the narrow instructions (an alpha test that always passes) they must give the
// same depth and colour words: every depth function over a first layer, rectangles one to
// seventy pixels wide at every column alignment and against the target's right edge (whose last
// columns are read and written one by one), rows of a pair without pixels, coordinates that
// move down along the rows, and coordinates that are not numbers.
class RasterDepthRows : public EachWidth<test::RasterFixture> {};
INSTANTIATE_TEST_SUITE_P(Widths, RasterDepthRows, kEveryWidth, WidthNames());

TEST_P(RasterDepthRows, DirectRowsGiveThePixelPathsDepthsAndWords)
{
    using os::raster::detail::SetDirectQuads;
    constexpr uint32_t kTargetWidth = 77, kTargetHeight = 26;
    MakeDevice(kTargetWidth, kTargetHeight);
    PlainStates(Device());
    DepthTestStates(Device());
    // In perspective w is the view depth: the coordinates and depths change along the rows.
    D3DMATRIX perspective = {}, identity = {};
    perspective.m[0][0] = perspective.m[1][1] = 1.0f;
    perspective.m[2][2] = 4.0f / 3.0f;
    perspective.m[2][3] = 1.0f;
    perspective.m[3][2] = -4.0f / 3.0f;
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    uint32_t seed = 7;
    auto next = [&]() { return seed = seed * 1664525u + 1013904223u; };
    IDirect3DTexture9* texture = MakeTexture(Device(), 32, 32, D3DFMT_A8R8G8B8, 0,
                                             [&](uint32_t, uint32_t w, uint32_t h, uint8_t* bits, uint64_t pitch) {
                                                 for (uint32_t y = 0; y < h; ++y)
                                                     for (uint32_t x = 0; x < w * 4; ++x)
                                                         bits[y * pitch + x] = (uint8_t)(next() >> 24);
                                             });
    ASSERT_NE(texture, nullptr);
    Device()->SetTexture(0, texture);
    Device()->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    Device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    Device()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    // A rectangle [x0, x1) x [y0, y1) in pixels, its view depth from zLeft to zRight (in
    // perspective; a quarter of it as the depth of an affine one), its coordinates from (u0, v0)
    // by the texels of `scale` a pixel, v moving by `turn` texels a pixel along the rows.
    bool affine = false;
    auto rectangle = [&](std::vector<Vertex>& out, double x0, double y0, double x1, double y1, float zLeft,
                         float zRight, float u0, float v0, float scale, float turn) {
        auto corner = [&](double x, double y, float z) {
            const float sx = (float)(x / kTargetWidth), sy = (float)(y / kTargetHeight);
            const float u = u0 + scale * (float)(x - x0) / 32.0f;
            const float v = v0 + scale * (float)(y - y0) / 32.0f + turn * (float)(x - x0) / 32.0f;
            if (affine)
                return Vertex{2.0f * sx - 1.0f, 1.0f - 2.0f * sy, z / 4.0f, 0xFF80C0FFu, u, v};
            return Vertex{(2.0f * sx - 1.0f) * z, (1.0f - 2.0f * sy) * z, z, 0xFF80C0FFu, u, v};
        };
        const Vertex a = corner(x0, y0, zLeft), b = corner(x1, y0, zRight), c = corner(x0, y1, zLeft),
                     d = corner(x1, y1, zRight);
        out.insert(out.end(), {a, b, c, b, d, c});
    };
    for (int form = 0; form < 2; ++form) {
        affine = form == 1;
        Device()->SetTransform(D3DTS_PROJECTION, affine ? &identity : &perspective);
        std::vector<Vertex> first, second;
        for (int length = 1; length <= 70; ++length) {
            // Odd lengths against the right edge, even ones at each column alignment; one, two or
            // three rows (the second row of a pair empty where the rectangle ends on the first).
            const double x0 = length & 1 ? kTargetWidth - length : (double)(length % 4);
            const double y0 = (double)((length * 5) % 22), rows = 1 + length % 3;
            const float scale = 0.5f + (float)(length % 7), turn = length % 3 == 0 ? 0.37f : 0.0f;
            rectangle(first, x0, y0, x0 + length, y0 + rows, 1.5f + 0.01f * (float)(length % 9), 2.5f, 0.1f, 0.2f,
                      scale, turn);
            rectangle(second, x0, y0, x0 + length, y0 + rows, 3.0f - 0.02f * (float)(length % 11), 1.2f, 0.3f,
                      0.05f * (float)length, scale, turn);
        }
        // Coordinates that are not numbers or beyond every texel: the general sampling.
        const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
        rectangle(second, 3.0, 20.0, 40.0, 24.0, 1.3f, 1.9f, nan, 0.5f, 1.0f, 0.0f);
        rectangle(second, 40.0, 21.0, 77.0, 26.0, 1.3f, 1.9f, 0.5f, inf, 1.0f, 0.0f);
        struct Stage {
            DWORD colourOp, alphaOp;
        };
        const Stage stages[] = {{D3DTOP_SELECTARG1, D3DTOP_SELECTARG1}, {D3DTOP_MODULATE, D3DTOP_SELECTARG2}};
        for (const Stage& stage : stages)
            for (DWORD func = D3DCMP_NEVER; func <= D3DCMP_ALWAYS; ++func)
                for (DWORD write : {1u, 0u}) {
                    Device()->SetTextureStageState(0, D3DTSS_COLOROP, stage.colourOp);
                    Device()->SetTextureStageState(0, D3DTSS_ALPHAOP, stage.alphaOp);
                    std::vector<uint32_t> pictures[2], depths[2];
                    for (int rows = 0; rows < 2; ++rows) {
                        UseWidth(rows ? TestedWidth() : Width::Narrow);
                        SetDirectQuads(rows == 1);
                        Device()->SetRenderState(D3DRS_ALPHATESTENABLE, rows == 0);
                        Device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x11223344u,
                                        0.8f, 0x5A);
                        Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
                        Device()->SetRenderState(D3DRS_ZWRITEENABLE, 1);
                        DrawList(Device(), first);
                        Device()->SetRenderState(D3DRS_ZFUNC, func);
                        Device()->SetRenderState(D3DRS_ZWRITEENABLE, write);
                        DrawList(Device(), second);
                        pictures[rows] = Pixels();
                        for (uint32_t y = 0; y < kTargetHeight; ++y)
                            for (uint32_t x = 0; x < kTargetWidth; ++x)
                                depths[rows].push_back(DepthWord(x, y));
                    }
                    const std::string at = std::string(affine ? "affine" : "perspective") + ", colour op " +
                                           std::to_string(stage.colourOp) + ", function " + std::to_string(func) +
                                           (write ? ", written" : ", kept");
                    EXPECT_EQ(Differences(pictures[0], pictures[1], kTargetWidth), "") << at;
                    EXPECT_EQ(Differences(depths[0], depths[1], kTargetWidth), "") << at << " (depths)";
                    // The first layer shows (and, where the function passes, the second).
                    EXPECT_LT(std::count(pictures[0].begin(), pictures[0].end(), 0x11223344u),
                              (long)pictures[0].size() / 2)
                        << at;
                }
    }
    Device()->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    UseWidth(TestedWidth());
    Device()->SetTexture(0, nullptr);
    texture->Release();
}

} // namespace
