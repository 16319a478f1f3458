// What happens to a shaded pixel: the alpha test, the engine's ten blend modes over a known
// destination, the colour write mask, and which pixels one-pixel lines cover; the row packs and
// level row reads under each vector target against their scalar forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "RasterDraws.h"
#include "RasterWidths.h"
#include "platform/raster/RasterPixelPacks.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "support/RasterFixture.h"
#include "support/RasterReference.h"
#include "support/VectorTargets.h"

namespace {

using namespace raster_test;

class RasterOutput : public test::RasterFixture {
protected:
    void SetUp() override
    {
        MakeDevice(8, 8, D3DFMT_A8R8G8B8);
        PlainStates(Device());
    }
    void Fill(uint32_t colour)
    {
        DrawList(Device(), {At(0, 0, 8, 8, colour), At(8, 0, 8, 8, colour), At(0, 8, 8, 8, colour),
                            At(8, 0, 8, 8, colour), At(8, 8, 8, 8, colour), At(0, 8, 8, 8, colour)});
    }
};

TEST_F(RasterOutput, AlphaTestOnEightBits)
{
    struct Case {
        DWORD func, ref;
        uint32_t alpha;
        bool drawn;
    };
    const Case cases[] = {
        {D3DCMP_GREATER, 127, 127, false}, {D3DCMP_GREATER, 127, 128, true}, {D3DCMP_LESS, 128, 127, true},
        {D3DCMP_LESS, 128, 128, false},    {D3DCMP_EQUAL, 0x180, 128, true}, {D3DCMP_NEVER, 0, 255, false},
        {D3DCMP_ALWAYS, 255, 0, true},     {D3DCMP_GREATEREQUAL, 200, 200, true},
    };
    Device()->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    for (const Case& c : cases) {
        Clear(0);
        Device()->SetRenderState(D3DRS_ALPHAFUNC, c.func);
        Device()->SetRenderState(D3DRS_ALPHAREF, c.ref);
        Fill((c.alpha << 24) | 0x00FFFFFF);
        EXPECT_EQ(Pixel(4, 4) != 0, c.drawn) << "function " << c.func << " ref " << c.ref << " alpha " << c.alpha;
    }
}

TEST_F(RasterOutput, TheTenBlendModesOverAKnownDestination)
{
    RenderSettings::Get().mpDevice = Device();
    const uint32_t destination = 0x9C40C080u;  // a 0x9C, r 0x40, g 0xC0, b 0x80
    const uint32_t source = 0xB3E0306Au;       // a 0xB3, r 0xE0, g 0x30, b 0x6A
    struct Case {
        int mode;
        int before;  // the mode set first (kBlendAlphaAlphaTest keeps its factors)
        DWORD src, dest, op;
        bool blend, alphaTest;
        DWORD func, ref;
    };
    using R = RenderDevice;
    const Case cases[] = {
        {R::kBlendNormal, R::kBlendAlpha, 0, 0, 0, false, false, 0, 0},
        {R::kBlendAlpha, R::kBlendNormal, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, true, false, 0, 0},
        {R::kBlendAlphaAlphaTest, R::kBlendAdd, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, true, true, D3DCMP_GREATER, 127},
        {R::kBlendAlphaTest, R::kBlendAlpha, 0, 0, 0, false, true, D3DCMP_GREATER, 127},
        {R::kBlendInvAlphaTest, R::kBlendAlpha, 0, 0, 0, false, true, D3DCMP_LESS, 128},
        {R::kBlendAdd, R::kBlendNormal, D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, true, false, 0, 0},
        {R::kBlendMultiply, R::kBlendNormal, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, true, false, 0, 0},
        {R::kBlendInvMultiply, R::kBlendNormal, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, true, false, 0, 0},
        {R::kBlendAlphaAdd, R::kBlendNormal, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, true, false, 0, 0},
        {R::kBlendAlphaSubtract, R::kBlendNormal, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, true, false, 0, 0},
    };
    auto channel = [](uint32_t w, int c) { return (float)((w >> (8 * c)) & 0xFF) / 255.0f; };  // b, g, r, a
    for (const Case& c : cases) {
        for (uint32_t alpha : {0x40u, 0xB3u}) {
            const uint32_t src = (source & 0x00FFFFFF) | (alpha << 24);
            Device()->Clear(0, nullptr, D3DCLEAR_TARGET, destination, 1.0f, 0);
            RenderDevice::SetBlendMode(c.before);
            RenderDevice::SetBlendMode(c.mode);
            Fill(src);
            uint32_t expected = destination;
            const bool passes = !c.alphaTest || (c.func == D3DCMP_GREATER ? alpha > c.ref : alpha < c.ref);
            if (passes && !c.blend)
                expected = src;
            if (passes && c.blend) {
                expected = 0;
                for (int ch = 0; ch < 4; ++ch) {
                    const float s = channel(src, ch), d = channel(destination, ch);
                    auto factor = [&](DWORD f) {
                        switch (f) {
                        case D3DBLEND_ZERO: return 0.0f;
                        case D3DBLEND_ONE: return 1.0f;
                        case D3DBLEND_SRCALPHA: return channel(src, 3);
                        case D3DBLEND_INVSRCALPHA: return 1.0f - channel(src, 3);
                        case D3DBLEND_DESTCOLOR: return d;
                        case D3DBLEND_INVSRCCOLOR: return 1.0f - s;
                        default: return -1.0f;
                        }
                    };
                    const float fs = factor(c.src), fd = factor(c.dest);
                    const float v = c.op == D3DBLENDOP_REVSUBTRACT ? d * fd - s * fs : s * fs + d * fd;
                    expected |= WrittenByte(v) << (8 * ch);
                }
            }
            EXPECT_EQ(Pixel(3, 5), expected) << "mode " << c.mode << " alpha " << alpha;
        }
    }
    RenderSettings::ResetForTests();
}

TEST_F(RasterOutput, TheColourWriteMask)
{
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344u, 1.0f, 0);
    Device()->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    Fill(0xAABBCCDDu);
    EXPECT_EQ(Pixel(2, 2), 0x11223344u);
    Device()->SetRenderState(D3DRS_COLORWRITEENABLE, 8);
    Fill(0xAABBCCDDu);
    EXPECT_EQ(Pixel(2, 2), 0xAA223344u);
    Device()->SetRenderState(D3DRS_COLORWRITEENABLE, 1 | 4);
    Fill(0xAABBCCDDu);
    EXPECT_EQ(Pixel(2, 2), 0xAABB33DDu);
}

TEST_F(RasterOutput, AnX8TargetGetsOpaqueAlphaAndReadsAlphaOne)
{
    TearDown();
    MakeDevice(8, 8, D3DFMT_X8R8G8B8);
    PlainStates(Device());
    Device()->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00808080u, 1.0f, 0);
    // Source times the destination's alpha: the destination reads 1.
    Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    Device()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
    Device()->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    Fill(0x20C04010u);
    EXPECT_EQ(Pixel(1, 1), 0xFFC04010u);
}

TEST_F(RasterOutput, LinesCoverExactlyTheirPixels)
{
    TearDown();
    MakeDevice(32, 32, D3DFMT_A8R8G8B8);
    PlainStates(Device());
    const double lines[][4] = {
        {2.3, 4.6, 29.8, 9.1},   {29.8, 9.1, 2.3, 4.6},  {5.5, 1.2, 8.9, 30.7},  {8.9, 30.7, 5.5, 1.2},
        {1.0, 1.0, 31.0, 31.0},  {3.5, 3.5, 3.5, 20.5},  {0.5, 16.5, 31.5, 16.5}, {31.2, 0.4, 0.7, 27.3},
        {10.25, 10.75, 11.0, 10.9}, {-40.0, 12.2, 70.0, 18.9},
    };
    for (const auto& l : lines) {
        Clear(0);
        DrawList(Device(), {At(l[0], l[1], 32, 32), At(l[2], l[3], 32, 32)}, D3DPT_LINELIST);
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                ASSERT_EQ(Pixel(x, y) != 0, test::LineCoversPixel(l[0], l[1], l[2], l[3], (int32_t)x, (int32_t)y))
                    << "line " << (&l - lines) << " at " << x << "," << y;
    }
}


// The row packs and the level row reads, run under each vector target this processor has.
class RasterPacks : public test::EachVectorTarget<::testing::Test> {
protected:
    // The floats of the target's vectors: the pixels of a level row group.
    int32_t Lanes() const { return (int32_t)test::VectorTargetBits(GetParam()) / 32; }
};
INSTANTIATE_TEST_SUITE_P(Targets, RasterPacks, test::EveryVectorTarget(), test::VectorTargetNames());

using os::d3dx::D3DXVECTOR4;
using Pixel = os::d3dx::PixelQuadRegisters::Pixel;

// A colour's word as the plain write makes it: WrittenByte of each channel, B, G, R, A.
uint32_t WordOf(const float c[4], uint32_t alphaBits)
{
    return WrittenByte(c[2]) | WrittenByte(c[1]) << 8 | WrittenByte(c[0]) << 16 | WrittenByte(c[3]) << 24 | alphaBits;
}

// Channel values at the clamps' edges, between bytes, past 0..1 (beyond what 32-bit integers
// hold too), infinite and not a number.
const float kChannels[] = {0.0f, 1.0f, -0.0f, 0.5f, 0.5f / 255.0f, 1.5f / 255.0f, 254.5f / 255.0f,
                           0.99999994f, 1.0000001f, 1.0e-30f, -1.0e-30f, -0.25f, 1.5f, 3.0e9f,
                           -3.0e9f, INFINITY, -INFINITY, std::nanf(""), -std::nanf(""), 0.3f, 0.7f};
constexpr size_t kChannelCount = sizeof kChannels / sizeof kChannels[0];

// The colours of a row: every channel value in every channel and lane, by offsets that differ
// per channel, then random values in and around 0..1.
std::vector<D3DXVECTOR4> RowColours(uint32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> around(-0.1f, 1.1f);
    std::vector<D3DXVECTOR4> colours(count);
    for (uint32_t i = 0; i < count; ++i) {
        float c[4];
        for (uint32_t ch = 0; ch < 4; ++ch) {
            const size_t k = (i * (2 * ch + 1) + 5 * ch + seed) % (kChannelCount + 4);
            c[ch] = k < kChannelCount ? kChannels[k] : around(random);
        }
        colours[i] = {c[0], c[1], c[2], c[3]};
    }
    return colours;
}

// Rows of 1 to 70 pixels (whole vectors, fours and single pixels on each target), alpha bits on
// and off: each pack's words are the plain write's, and nothing past the row is written.
TEST_P(RasterPacks, RowPacksGiveThePlainWritesWords)
{
    constexpr uint32_t kGuard = 0xA5A5A5A5u;
    for (uint32_t count = 1; count <= 70; ++count)
        for (const uint32_t alphaBits : {0u, 0xFF000000u}) {
            const std::string at = "count " + std::to_string(count) + " alpha " + std::to_string(alphaBits != 0);
            const std::vector<D3DXVECTOR4> colours = RowColours(count, count + alphaBits % 7);
            std::vector<uint32_t> want(count + 1, kGuard);
            for (uint32_t i = 0; i < count; ++i)
                want[i] = WordOf(&colours[i].x, alphaBits);

            std::vector<uint32_t> out(count + 1, kGuard);
            os::raster::detail::PackVectorRow(colours.data(), count, out.data(), alphaBits);
            EXPECT_EQ(Differences(want, out, count + 1), "") << at << " (colours)";

            // Outputs inside pixels' registers, each left zero once read (the pixel after the
            // row kept).
            std::vector<Pixel> pixels(count + 1);
            for (uint32_t i = 0; i < count; ++i)
                pixels[i].oC0 = colours[i];
            pixels[count].oC0 = {0.25f, 0.5f, 0.75f, 1.0f};
            pixels[count].t[0] = {1.0f, 2.0f, 3.0f, 4.0f};
            out.assign(count + 1, kGuard);
            EXPECT_EQ(os::raster::detail::PackOutputRow(pixels.data(), count, out.data(), alphaBits), count);
            EXPECT_EQ(Differences(want, out, count + 1), "") << at << " (outputs)";
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_TRUE(pixels[i].oC0.x == 0 && pixels[i].oC0.y == 0 && pixels[i].oC0.z == 0 &&
                            pixels[i].oC0.w == 0 && !std::signbit(pixels[i].oC0.x))
                    << at << " pixel " << i;
            EXPECT_EQ(pixels[count].oC0.x, 0.25f) << at;
            EXPECT_EQ(pixels[count].t[0].w, 4.0f) << at;

            // Channel planes a pitch apart, whatever follows each plane's part.
            const size_t pitch = count + 3;
            std::vector<float> planes(4 * pitch, std::nanf(""));
            for (uint32_t i = 0; i < count; ++i)
                for (uint32_t ch = 0; ch < 4; ++ch)
                    planes[ch * pitch + i] = (&colours[i].x)[ch];
            out.assign(count + 1, kGuard);
            os::raster::detail::PackPlaneRow(planes.data(), pitch, count, out.data(), alphaBits);
            EXPECT_EQ(Differences(want, out, count + 1), "") << at << " (planes)";
        }
}

// A level row read as the four-pixel groups read it: the texel pair and weight of each pixel's
// offset, the two rows, the scale, the LESSEQUAL depth test and write, each group's pixels
// written where they pass; the reads stop at the first vector of pixels with one outside the
// level, and nothing from there on is touched.
TEST_P(RasterPacks, LevelRowsGiveTheFourPixelGroupsWords)
{
    using os::raster::detail::LevelRowJob;
    constexpr uint32_t kWidth = 29, kRows = 2;
    std::mt19937 random(21);
    std::vector<float> texels(kWidth * 4 * kRows);
    for (float& t : texels)
        t = (float)(random() & 0xFF) / 255.0f;
    struct Case {
        float uRow, uStep;
        bool depth, depthWrite, scale;
        uint32_t alphaBits;
    };
    // u over the level and past its end (the reads stop there), slower and faster steps.
    const Case cases[] = {{0.01f, 0.0123f, false, false, false, 0},
                          {-0.005f, 0.0123f, false, false, false, 0},
                          {0.02f, 0.0071f, false, false, true, 0xFF000000u},
                          {0.015f, 0.0093f, true, true, false, 0},
                          {0.03f, 0.0052f, true, false, true, 0},
                          {0.0f, 0.0311f, true, true, true, 0xFF000000u}};
    const float factor[4] = {0.5f, 1.5f, 0.25f, 1.0f};
    uint32_t keep[4] = {~0u, ~0u, ~0u, 0u};
    const float replace[4] = {0.0f, 0.0f, 0.0f, 0.75f};
    for (const Case& c : cases)
        for (const int32_t length : {1, 3, 4, 7, 8, 15, 16, 17, 33, 70}) {
            const std::string at = "case " + std::to_string(&c - cases) + " length " + std::to_string(length);
            const int32_t x0 = 3, x1 = x0 + length;
            std::vector<uint32_t> target(x1 + 20), depth(x1 + 20);
            for (size_t i = 0; i < target.size(); ++i) {
                target[i] = (uint32_t)random();
                // Stored depths around z, so that some pixels pass and some do not.
                depth[i] = ((0x400000u + (uint32_t)(random() % 3) - 1u) << 8) | (uint32_t)(random() & 0xFF);
            }
            LevelRowJob job{texels.data(), (size_t)kWidth * 4, c.uRow, c.uStep, 0.5f, (float)kWidth,
                            (float)(kWidth - 1), 0.375f, target.data(), c.depth ? depth.data() : nullptr,
                            0x400000u, c.depthWrite, c.scale, c.alphaBits, {}, {}, {}};
            std::memcpy(job.factor, factor, 16);
            std::memcpy(job.keep, keep, 16);
            std::memcpy(job.replace, replace, 16);
            // The scalar form from x0, pixel by pixel, up to where the kernel stopped.
            std::vector<uint32_t> wantTarget = target, wantDepth = depth;
            uint32_t written = 5;
            const int32_t stop = os::raster::detail::LevelRowGroups(job, x0, x1, &written);
            ASSERT_GE(stop, x0) << at;
            ASSERT_LE(stop, x1) << at;
            uint32_t wantWritten = 5;
            bool stoppedOutside = false;
            for (int32_t x = x0; x < x1; ++x) {
                const float px = job.px + (float)(x - x0);
                const float tx = (job.uRow + job.uStep * px) * job.fw - 0.5f;
                if (!(tx >= 0.0f && tx < job.lastX)) {
                    stoppedOutside = stoppedOutside || (x >= stop && x < stop + Lanes());
                    continue;
                }
                if (x >= stop)
                    continue;
                if (c.depth) {
                    const uint32_t stored = wantDepth[x];
                    if (!(job.z <= stored >> 8))
                        continue;
                    if (c.depthWrite)
                        wantDepth[x] = (job.z << 8) | (stored & 0xFF);
                }
                const int32_t ix = (int32_t)tx;
                const float fx = tx - (float)ix;
                const float* p = texels.data() + (size_t)ix * 4;
                uint32_t word = c.alphaBits;
                for (int ch = 0; ch < 4; ++ch) {
                    const float a = p[ch] + (p[4 + ch] - p[ch]) * fx;
                    const float b = p[kWidth * 4 + ch] + (p[kWidth * 4 + 4 + ch] - p[kWidth * 4 + ch]) * fx;
                    float v = a + (b - a) * job.fy;
                    if (c.scale) {
                        uint32_t bits;
                        const float product = v * factor[ch];
                        std::memcpy(&bits, &product, 4);
                        bits = (bits & keep[ch]);
                        uint32_t replaceBits;
                        std::memcpy(&replaceBits, &replace[ch], 4);
                        bits |= replaceBits;
                        std::memcpy(&v, &bits, 4);
                    }
                    word |= WrittenByte(v) << (8 * ch);
                }
                wantTarget[x] = word;
                ++wantWritten;
            }
            // Where it stopped: at the row's last whole vector, or before the vector holding a
            // pixel outside the level.
            EXPECT_EQ((stop - x0) % Lanes(), 0) << at;
            EXPECT_TRUE(stop + Lanes() > x1 || stoppedOutside) << at;
            EXPECT_EQ(Differences(wantTarget, target, (uint32_t)target.size()), "") << at;
            EXPECT_EQ(Differences(wantDepth, depth, (uint32_t)depth.size()), "") << at << " (depths)";
            EXPECT_EQ(written, wantWritten) << at;
        }
}

} // namespace
