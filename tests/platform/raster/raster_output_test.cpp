// What happens to a shaded pixel: the alpha test, the engine's ten blend modes over a known
// destination, the colour write mask, and which pixels one-pixel lines cover.
#include <gtest/gtest.h>

#include "RasterDraws.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "support/RasterFixture.h"
#include "support/RasterReference.h"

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

} // namespace
