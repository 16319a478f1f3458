// Which pixels a triangle covers: shared edges, the exact predicate, snapping, culling, clipping
// at the near plane and triangles far larger than the target.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "RasterDraws.h"
#include "RasterWidths.h"
#include "support/RasterFixture.h"
#include "support/RasterReference.h"

namespace {

using namespace raster_test;

class RasterCoverage : public test::RasterFixture {};

// Coverage counts of a picture drawn additively in steps of 1/255.
std::vector<uint32_t> CoverCounts(const std::vector<uint32_t>& pixels)
{
    std::vector<uint32_t> counts(pixels.size());
    for (size_t i = 0; i < pixels.size(); ++i)
        counts[i] = Red(pixels[i]);
    return counts;
}

TEST_F(RasterCoverage, ASquareCutAroundItsCentreCoversEachPixelOnce)
{
    MakeDevice(48, 40);
    PlainStates(Device());
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    Device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    const double left = 5.3, top = 4.71, side = 30.4;
    const double cx = left + side / 2, cy = top + side / 2;
    // The exact coverage of the square as two triangles.
    std::vector<uint32_t> expected((size_t)mWidth * mHeight);
    const double ax[3] = {left, left + side, left + side}, ay[3] = {top, top, top + side};
    const double bx[3] = {left, left + side, left}, by[3] = {top, top + side, top + side};
    for (uint32_t y = 0; y < mHeight; ++y)
        for (uint32_t x = 0; x < mWidth; ++x)
            expected[y * mWidth + x] =
                test::TriangleCoversPixel(ax, ay, (int32_t)x, (int32_t)y) + test::TriangleCoversPixel(bx, by, (int32_t)x, (int32_t)y);
    for (int n : {2, 8, 64}) {
        Clear(0);
        // n points along the square's outline, a triangle from the centre to each pair.
        std::vector<Vertex> v;
        auto outline = [&](int i) {
            const double t = 4.0 * (i % n) / n;  // 0..4 around the four sides
            const int s = (int)t;
            const double f = t - s;
            switch (s) {
            case 0: return std::make_pair(left + f * side, top);
            case 1: return std::make_pair(left + side, top + f * side);
            case 2: return std::make_pair(left + side - f * side, top + side);
            default: return std::make_pair(left, top + side - f * side);
            }
        };
        // Two triangles share the diagonal; more share the centre.
        if (n == 2) {
            for (const auto* t : {&ax, &bx}) {
                const double* tx = *t;
                const double* ty = t == &ax ? ay : by;
                for (int i = 0; i < 3; ++i)
                    v.push_back(At(tx[i], ty[i], mWidth, mHeight, 0x01010101u));
            }
        }
        for (int i = 0; i < n && n > 2; ++i) {
            const auto p = outline(i), q = outline(i + 1);
            v.push_back(At(cx, cy, mWidth, mHeight, 0x01010101u));
            v.push_back(At(p.first, p.second, mWidth, mHeight, 0x01010101u));
            v.push_back(At(q.first, q.second, mWidth, mHeight, 0x01010101u));
        }
        DrawList(Device(), v);
        const std::vector<uint32_t> counts = CoverCounts(Pixels());
        for (size_t i = 0; i < counts.size(); ++i)
            ASSERT_EQ(counts[i], expected[i]) << n << " triangles, pixel " << i % mWidth << "," << i / mWidth;
        SavePicture("square" + std::to_string(n));
    }
}

TEST_F(RasterCoverage, TrianglesThroughPixelCentresFollowTheTopLeftRule)
{
    MakeDevice(32, 32);
    PlainStates(Device());
    // Vertices on pixel centres, edges level, upright and slanted, in both windings.
    const double tris[][6] = {
        {4.5, 4.5, 20.5, 4.5, 4.5, 20.5},    {20.5, 4.5, 20.5, 20.5, 4.5, 20.5}, {10.5, 2.5, 25.5, 17.5, 3.5, 28.5},
        {2.5, 2.5, 29.5, 9.5, 12.5, 30.5},   {16.5, 1.5, 30.5, 16.5, 1.5, 16.5}, {8.5, 8.5, 9.5, 8.5, 8.5, 9.5},
        {0.5, 0.5, 31.5, 31.5, 0.5, 31.5},   {6.0, 3.0, 26.0, 11.0, 14.0, 29.0},
    };
    for (const auto& t : tris)
        for (bool reversed : {false, true}) {
            Clear(0);
            double x[3] = {t[0], t[2], t[4]}, y[3] = {t[1], t[3], t[5]};
            if (reversed) {
                std::swap(x[1], x[2]);
                std::swap(y[1], y[2]);
            }
            DrawList(Device(), {At(x[0], y[0], mWidth, mHeight), At(x[1], y[1], mWidth, mHeight),
                                At(x[2], y[2], mWidth, mHeight)});
            for (uint32_t py = 0; py < mHeight; ++py)
                for (uint32_t px = 0; px < mWidth; ++px)
                    ASSERT_EQ(Pixel(px, py) != 0, test::TriangleCoversPixel(x, y, (int32_t)px, (int32_t)py))
                        << "triangle " << (&t - tris) << (reversed ? " reversed" : "") << " at " << px << "," << py;
        }
}

// Small constant-coloured triangles (at most 17 pixels each way, their rows tested a vector of
// columns at a time) cover the pixels of the exact predicate under each vector target: random
// vertices on a 1/64-pixel grid, boxes from under one pixel to past 16 columns, both windings.
using RasterSmallCoverage = EachWidth<RasterCoverage>;
INSTANTIATE_TEST_SUITE_P(Widths, RasterSmallCoverage, kEveryWidth, WidthNames());

TEST_P(RasterSmallCoverage, SmallTrianglesCoverTheExactPredicatesPixels)
{
    MakeDevice(64, 64);
    PlainStates(Device());
    std::mt19937 random(23);
    auto grid = [&](double lo, double hi) {
        return lo + (double)(random() % (uint32_t)((hi - lo) * 64.0 + 1.0)) / 64.0;
    };
    for (int t = 0; t < 150; ++t) {
        const double size = t < 50 ? 3.0 : 17.0;
        const double ax = grid(1.0, 44.0), ay = grid(1.0, 44.0);
        double x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            x[k] = ax + grid(0.0, size);
            y[k] = ay + grid(0.0, size);
        }
        Clear(0);
        DrawList(Device(), {At(x[0], y[0], mWidth, mHeight), At(x[1], y[1], mWidth, mHeight),
                            At(x[2], y[2], mWidth, mHeight)}, D3DPT_TRIANGLESTRIP);
        const std::vector<uint32_t> pixels = Pixels();
        for (uint32_t py = 0; py < mHeight; ++py)
            for (uint32_t px = 0; px < mWidth; ++px)
                ASSERT_EQ(pixels[py * mWidth + px] != 0, test::TriangleCoversPixel(x, y, (int32_t)px, (int32_t)py))
                    << "triangle " << t << " at " << px << "," << py;
    }
}

TEST_F(RasterCoverage, VerticesInsideOneSnappingCellDrawAlike)
{
    MakeDevice(64, 64);
    PlainStates(Device());
    // Each coordinate k/256 - 1/1024 moved by 1/512 to k/256 + 1/1024: both snap to k/256.
    const double base[6] = {3.0 + 77 / 256.0, 5.0 + 1 / 256.0, 60.0 + 200 / 256.0,
                            20.0 + 128 / 256.0, 17.0 + 129 / 256.0, 58.0 + 3 / 256.0};
    std::vector<uint32_t> pictures[2];
    for (int moved = 0; moved < 2; ++moved) {
        Clear(0);
        const double d = moved ? 1.0 / 1024 : -1.0 / 1024;
        DrawList(Device(), {At(base[0] + d, base[1] + d, mWidth, mHeight), At(base[2] + d, base[3] + d, mWidth, mHeight),
                            At(base[4] + d, base[5] + d, mWidth, mHeight)});
        pictures[moved] = Pixels();
    }
    EXPECT_EQ(pictures[0], pictures[1]);
    // A whole 1/256 step does move an edge across a centre: the same triangle drawn 1/128 lower
    // covers other pixels.
    Clear(0);
    const double d = 3.0 / 256.0;
    DrawList(Device(), {At(base[0], base[1] + d, mWidth, mHeight), At(base[2], base[3] + d, mWidth, mHeight),
                        At(base[4], base[5] + d, mWidth, mHeight)});
    EXPECT_NE(Pixels(), pictures[0]);
}

TEST_F(RasterCoverage, CullingByScreenWindingAlsoMirrored)
{
    MakeDevice(16, 16);
    PlainStates(Device());
    // Clockwise on the screen: right along the top, then down-left.
    const std::vector<Vertex> clockwise = {At(2, 2, 16, 16), At(14, 2, 16, 16), At(2, 14, 16, 16)};
    const std::vector<Vertex> anticlockwise = {At(2, 2, 16, 16), At(2, 14, 16, 16), At(14, 2, 16, 16)};
    struct Case {
        DWORD cull;
        bool clockwise;
        bool mirrored;
        bool drawn;
    };
    // Mirroring (a negative x scale) turns the winding over; the render device then swaps CW and
    // CCW in the state, which gives the unmirrored answer.
    const Case cases[] = {
        {D3DCULL_NONE, true, false, true},  {D3DCULL_NONE, false, false, true}, {D3DCULL_CW, true, false, false},
        {D3DCULL_CW, false, false, true},   {D3DCULL_CCW, true, false, true},   {D3DCULL_CCW, false, false, false},
        {D3DCULL_NONE, true, true, true},   {D3DCULL_CCW, true, true, false},   {D3DCULL_CCW, false, true, true},
        {D3DCULL_CW, true, true, true},     {D3DCULL_CW, false, true, false},
    };
    for (const Case& c : cases) {
        Clear(0);
        D3DMATRIX world;
        for (int i = 0; i < 4; ++i)
            world.m[i][i] = 1.0f;
        if (c.mirrored)
            world.m[0][0] = -1.0f;
        Device()->SetTransform(D3DTS_WORLD, &world);
        Device()->SetRenderState(D3DRS_CULLMODE, c.cull);
        DrawList(Device(), c.clockwise ? clockwise : anticlockwise);
        const uint32_t probe = Pixel(c.mirrored ? 12 : 3, 3);
        EXPECT_EQ(probe != 0, c.drawn) << "cull " << c.cull << (c.clockwise ? " clockwise" : " anticlockwise")
                                       << (c.mirrored ? " mirrored" : "");
    }
}

TEST_F(RasterCoverage, ThePartBehindTheNearPlaneIsCutOff)
{
    MakeDevice(32, 32);
    PlainStates(Device());
    Clear(0);
    // w = 1 everywhere and z from -0.5 at the top (y 0) to 1 at y 30: z = 0 at y = 10.
    const double x[3] = {1.25, 30.75, 16.1}, y[3] = {0.0, 0.0, 30.0};
    const float z[3] = {-0.5f, -0.5f, 1.0f};
    std::vector<Vertex> v;
    for (int i = 0; i < 3; ++i)
        v.push_back(At(x[i], y[i], mWidth, mHeight, 0xFFFFFFFFu, z[i]));
    DrawList(Device(), v);
    for (uint32_t py = 0; py < mHeight; ++py)
        for (uint32_t px = 0; px < mWidth; ++px) {
            const bool expected = py >= 10 && test::TriangleCoversPixel(x, y, (int32_t)px, (int32_t)py);
            ASSERT_EQ(Pixel(px, py) != 0, expected) << px << "," << py;
        }
    EXPECT_EQ(Counts()[os::raster::Check::NonFinitePosition], 0u);
}

TEST_F(RasterCoverage, ATriangleTenMillionPixelsWideDrawsTheViewportsPart)
{
    MakeDevice(64, 64);
    PlainStates(Device());
    Clear(0);
    // The long edge is y = x + 16.5, from x = -2^23 to 2^23 (16.7 M pixels); the triangle lies
    // below it.
    const double big = 8388608.0;
    DrawList(Device(), {At(-big, -big + 16.5, mWidth, mHeight), At(big, big + 16.5, mWidth, mHeight),
                        At(-big, big, mWidth, mHeight)});
    for (uint32_t py = 0; py < mHeight; ++py)
        for (uint32_t px = 0; px < mWidth; ++px)
            ASSERT_EQ(Pixel(px, py) != 0, (double)py > (double)px + 16.5) << px << "," << py;
    // Wider than the target on every side: every pixel.
    Clear(0);
    DrawList(Device(), {At(-big, -big, mWidth, mHeight), At(big * 2, 0, mWidth, mHeight), At(0, big * 2, mWidth, mHeight)});
    for (uint32_t word : Pixels())
        ASSERT_EQ(word, 0xFFFFFFFFu);
}

} // namespace
