// Depth: the test functions, the switches, what is written into the D24S8 word, draw order and
// the depth bias.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "RasterDraws.h"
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

} // namespace
