// Interpolation and sampling: perspective-correct coordinates and colours, every format with
// memory, the filters, the mip level the geometry asks for, the address modes, DXT levels and
// the bump stage.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "RasterDraws.h"
#include "RasterWidths.h"
#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/D3DPixels.h"
#include "platform/d3dx/D3DXDxt.h"
#include "platform/raster/RasterInternal.h"
#include "platform/raster/RasterSamplerRows.h"
#include "support/RasterFixture.h"

namespace {

using namespace raster_test;

uint32_t SampledWord(float r, float g, float b, float a)
{
    return WrittenByte(b) | (WrittenByte(g) << 8) | (WrittenByte(r) << 16) | (WrittenByte(a) << 24);
}

class RasterSampling : public test::RasterFixture {
protected:
    void Make(uint32_t width, uint32_t height, D3DFORMAT target = D3DFMT_A8R8G8B8)
    {
        // Every format with memory is offered as a texture.
        Machine machine = GetMachine();
        for (D3DFORMAT f : {D3DFMT_R8G8B8, D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8, D3DFMT_V8U8, D3DFMT_L6V5U5,
                            D3DFMT_X8L8V8U8, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8})
            machine.textureFormats.insert(f);
        SetMachine(machine);
        MakeDevice(width, height, target);
        PlainStates(Device());
        Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        Device()->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        Device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        Filters(D3DTEXF_POINT, D3DTEXF_NONE);
    }
    void Filters(DWORD filter, DWORD mip, DWORD stage = 0)
    {
        Device()->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
        Device()->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
        Device()->SetSamplerState(stage, D3DSAMP_MIPFILTER, mip);
    }
    // A quad over [x0, x1) x [y0, y1) of the target with coordinates u0..u1, v0..v1.
    void Quad(double x0, double y0, double x1, double y1, float u0, float v0, float u1, float v1)
    {
        const Vertex a = At(x0, y0, mWidth, mHeight, 0xFFFFFFFFu, 0.5f, u0, v0);
        const Vertex b = At(x1, y0, mWidth, mHeight, 0xFFFFFFFFu, 0.5f, u1, v0);
        const Vertex c = At(x0, y1, mWidth, mHeight, 0xFFFFFFFFu, 0.5f, u0, v1);
        const Vertex d = At(x1, y1, mWidth, mHeight, 0xFFFFFFFFu, 0.5f, u1, v1);
        DrawList(Device(), {a, b, c, b, d, c});
    }
    void Release(IDirect3DTexture9* t)
    {
        Device()->SetTexture(0, nullptr);
        Device()->SetTexture(1, nullptr);
        if (t)
            t->Release();
    }
};

// Row paths of textured draws, run once per width and target format (RasterWidths.h): each draw
// through the reference form in the narrow instructions, then through the rows in the width
// under test, the same colour and depth words.
class RasterRows : public EachWidth<RasterSampling, WidthAndTarget> {
protected:
    struct Drawn {
        std::vector<uint32_t> picture, depth;
    };
    // `draw(false)` in the narrow instructions, then `draw(true)` in the width under test.
    template <class Draw>
    std::array<Drawn, 2> BothForms(Draw draw)
    {
        std::array<Drawn, 2> drawn;
        for (int tested = 0; tested < 2; ++tested) {
            UseWidth(tested ? TestedWidth() : Width::Narrow);
            draw(tested == 1);
            drawn[tested].picture = Pixels();
            for (uint32_t y = 0; y < mHeight; ++y)
                for (uint32_t x = 0; x < mWidth; ++x)
                    drawn[tested].depth.push_back(DepthWord(x, y));
        }
        UseWidth(TestedWidth());
        return drawn;
    }
    void ExpectSame(const std::array<Drawn, 2>& drawn, const std::string& at)
    {
        EXPECT_EQ(Differences(drawn[0].picture, drawn[1].picture, mWidth), "") << at;
        EXPECT_EQ(Differences(drawn[0].depth, drawn[1].depth, mWidth), "") << at << " (depths)";
    }
};
INSTANTIATE_TEST_SUITE_P(Widths, RasterRows, kEveryWidthAndTarget, WidthNames());

// The word a texel of each format gives through SELECTARG1(TEXTURE).
uint32_t ExpectedTexel(D3DFORMAT format, const uint8_t* texel)
{
    auto signedByte = [](int v, float max) { return std::max((float)v / max, -1.0f); };
    switch (format) {
    case D3DFMT_V8U8: return SampledWord(signedByte((int8_t)texel[0], 127.0f), signedByte((int8_t)texel[1], 127.0f), 1.0f, 1.0f);
    case D3DFMT_X8L8V8U8:
        return SampledWord(signedByte((int8_t)texel[0], 127.0f), signedByte((int8_t)texel[1], 127.0f), texel[2] / 255.0f, 1.0f);
    case D3DFMT_L6V5U5: {
        const uint32_t w = texel[0] | (texel[1] << 8);
        const int u = (int)(w & 31) - (w & 16 ? 32 : 0), v = (int)((w >> 5) & 31) - (w & 512 ? 32 : 0);
        return SampledWord(signedByte(u, 15.0f), signedByte(v, 15.0f), (w >> 10) / 63.0f, 1.0f);
    }
    default: {
        const Bgra c = ReadTexel(format, texel);
        return c.b | (c.g << 8) | (c.r << 16) | ((uint32_t)c.a << 24);
    }
    }
}

TEST_F(RasterSampling, PointSamplesGiveEveryFormatsTexelsExactly)
{
    Make(8, 8);
    std::mt19937 random(7);
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R8G8B8,  D3DFMT_A8B8G8R8, D3DFMT_X8B8G8R8,
                                 D3DFMT_R5G6B5,   D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8,
                                 D3DFMT_L8,       D3DFMT_A8L8,     D3DFMT_V8U8,     D3DFMT_L6V5U5,   D3DFMT_X8L8V8U8,
                                 D3DFMT_DXT1,     D3DFMT_DXT2,     D3DFMT_DXT3,     D3DFMT_DXT4,     D3DFMT_DXT5};
    for (D3DFORMAT format : formats) {
        std::vector<uint8_t> bytes(ImageBytes(format, 8, 8));
        for (uint8_t& b : bytes)
            b = (uint8_t)random();
        IDirect3DTexture9* texture =
            MakeTexture(Device(), 8, 8, format, 1, [&](uint32_t, uint32_t, uint32_t, uint8_t* bits, uint64_t) {
                std::memcpy(bits, bytes.data(), bytes.size());
            });
        ASSERT_NE(texture, nullptr) << format;
        Device()->SetTexture(0, texture);
        Clear(0);
        Quad(0, 0, 8, 8, 0, 0, 1, 1);
        std::vector<uint8_t> decoded(8 * 8 * 4);
        if (IsBlockFormat(format))
            os::d3dx::DecodeDxt(format, bytes.data(), RowPitch(format, 8), 8, 8, decoded.data(), 32);
        const uint32_t texelBytes = IsBlockFormat(format) ? 0 : FindFormat(format)->bytes;
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                uint32_t expected;
                if (IsBlockFormat(format)) {
                    const uint8_t* p = &decoded[(y * 8 + x) * 4];
                    expected = p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
                } else {
                    expected = ExpectedTexel(format, &bytes[y * RowPitch(format, 8) + x * texelBytes]);
                }
                ASSERT_EQ(Pixel(x, y), expected) << "format " << format << " at " << x << "," << y;
            }
        Release(texture);
    }
}

TEST_F(RasterSampling, LinearIsExactAtTexelCentresAndWithinOneBetween)
{
    Make(32, 32);
    std::mt19937 random(3);
    std::vector<uint8_t> texels(8 * 8 * 4);
    for (uint8_t& b : texels)
        b = (uint8_t)random();
    IDirect3DTexture9* texture =
        MakeTexture(Device(), 8, 8, D3DFMT_A8R8G8B8, 1, [&](uint32_t, uint32_t, uint32_t, uint8_t* bits, uint64_t) {
            std::memcpy(bits, texels.data(), texels.size());
        });
    Device()->SetTexture(0, texture);
    Filters(D3DTEXF_LINEAR, D3DTEXF_NONE);
    Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    Device()->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Pixel for texel: the centres.
    Clear(0);
    Quad(0, 0, 8, 8, 0, 0, 1, 1);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 8; ++x) {
            uint32_t texel;
            std::memcpy(&texel, &texels[(y * 8 + x) * 4], 4);
            ASSERT_EQ(Pixel(x, y), texel) << x << "," << y;
        }
    // Four pixels a texel: the bilinear mix in double, within 1.
    Clear(0);
    Quad(0, 0, 32, 32, 0, 0, 1, 1);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const double tx = (x + 0.5) / 4.0 - 0.5, ty = (y + 0.5) / 4.0 - 0.5;
            const double fx0 = std::floor(tx), fy0 = std::floor(ty);
            const double fx = tx - fx0, fy = ty - fy0;
            auto at = [&](double i, double j, int c) {
                const int xi = (int)std::clamp(i, 0.0, 7.0), yi = (int)std::clamp(j, 0.0, 7.0);
                return (double)texels[(yi * 8 + xi) * 4 + c];
            };
            for (int c = 0; c < 4; ++c) {
                const double top = at(fx0, fy0, c) + (at(fx0 + 1, fy0, c) - at(fx0, fy0, c)) * fx;
                const double bottom = at(fx0, fy0 + 1, c) + (at(fx0 + 1, fy0 + 1, c) - at(fx0, fy0 + 1, c)) * fx;
                const double expected = top + (bottom - top) * fy;
                const double got = (Pixel(x, y) >> (8 * c)) & 0xFF;
                ASSERT_NEAR(got, expected, 1.0) << x << "," << y << " channel " << c;
            }
        }
    Release(texture);
}

// Rows of a lone bilinear stage are filtered several pixels at a time, long rows on levels
// whose sides are powers of two from the level's texels as floats; an alpha test that always
// passes sends the same draws through the pixel-by-pixel formulas (in the narrow instructions),
// which must give the same colour and depth words for every texel form, stage set-up and
// diffuse alpha: level and sloped depth, a depth test that fails in places, coordinates that
// leave the level (each address mode), coordinates turned against the rows, and mip levels.
TEST_P(RasterRows, BilinearRowsGiveThePixelPathsBytes)
{
    Make(150, 44, GetParam().target);
    std::mt19937 random(12);
    struct Case {
        D3DFORMAT format;
        uint32_t width, height, levels;
        DWORD colourOp, alphaOp;
        uint32_t diffuse;
        float u0, u1, turn;  // turn: how far v moves along a row
        DWORD address, zFunc;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 16, 8, 1, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0xFFFFFFFFu, 0.0f, 1.0f, 0.0f,
         D3DTADDRESS_WRAP, D3DCMP_LESSEQUAL},
        {D3DFMT_A8R8G8B8, 16, 8, 1, D3DTOP_MODULATE, D3DTOP_MODULATE, 0x80C04020u, -0.3f, 1.4f, 0.0f, D3DTADDRESS_WRAP,
         D3DCMP_LESSEQUAL},
        {D3DFMT_A8R8G8B8, 16, 8, 1, D3DTOP_MODULATE, D3DTOP_SELECTARG2, 0x7F10E0A0u, 0.1f, 0.9f, 0.0f,
         D3DTADDRESS_CLAMP, D3DCMP_LESSEQUAL},
        {D3DFMT_X8R8G8B8, 16, 8, 1, D3DTOP_MODULATE, D3DTOP_MODULATE, 0x40FF8001u, -1.0f, 2.5f, 0.0f,
         D3DTADDRESS_MIRROR, D3DCMP_LESSEQUAL},
        {D3DFMT_X8R8G8B8, 16, 8, 1, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0xFFFFFFFFu, 0.25f, 0.75f, 0.0f,
         D3DTADDRESS_BORDER, D3DCMP_LESSEQUAL},
        {D3DFMT_A8R8G8B8, 64, 32, 1, D3DTOP_MODULATE, D3DTOP_MODULATE, 0x00C04020u, 0.05f, 0.95f, 0.0f,
         D3DTADDRESS_WRAP, D3DCMP_LESSEQUAL},
        {D3DFMT_A8R8G8B8, 64, 32, 1, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2, 0x7F10E0A0u, -0.3f, 1.4f, 0.3f,
         D3DTADDRESS_WRAP, D3DCMP_LESSEQUAL},
        {D3DFMT_X8R8G8B8, 64, 32, 1, D3DTOP_MODULATE, D3DTOP_SELECTARG1, 0xFF8040FFu, 0.1f, 0.9f, -0.2f,
         D3DTADDRESS_CLAMP, D3DCMP_LESS},
        {D3DFMT_A8R8G8B8, 64, 32, 0, D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0xFFFFFFFFu, -1.0f, 3.0f, 0.05f,
         D3DTADDRESS_MIRROR, D3DCMP_GREATER},
    };
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = MakeTexture(
            Device(), c.width, c.height, c.format, c.levels, [&](uint32_t, uint32_t w, uint32_t h, uint8_t* bits, uint64_t pitch) {
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w * 4; ++x)
                        bits[y * pitch + x] = (uint8_t)random();
            });
        Device()->SetTexture(0, texture);
        Filters(D3DTEXF_LINEAR, c.levels == 1 ? D3DTEXF_NONE : D3DTEXF_POINT);
        Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        Device()->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        Device()->SetSamplerState(0, D3DSAMP_BORDERCOLOR, 0x80402010u);
        Device()->SetTextureStageState(0, D3DTSS_COLOROP, c.colourOp);
        Device()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        Device()->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        Device()->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        Device()->SetRenderState(D3DRS_ZENABLE, 1);
        Device()->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        Device()->SetRenderState(D3DRS_ZFUNC, c.zFunc);
        Device()->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
        const auto drawn = BothForms([&](bool rows) {
            Device()->SetRenderState(D3DRS_ALPHATESTENABLE, !rows);
            Clear(0x11223344u, c.zFunc == D3DCMP_GREATER ? 0.0f : 1.0f);
            auto quad = [&](double x0, double x1, float z0, float z1, float turn) {
                const Vertex a = At(x0, 1.6, mWidth, mHeight, c.diffuse, z0, c.u0, -0.1f);
                const Vertex b = At(x1, 1.6, mWidth, mHeight, c.diffuse, z1, c.u1, -0.1f + turn);
                const Vertex d = At(x0, 42.3, mWidth, mHeight, c.diffuse, z0, c.u0, 1.1f);
                const Vertex e = At(x1, 42.3, mWidth, mHeight, c.diffuse, z1, c.u1, 1.1f + turn);
                DrawList(Device(), {a, b, d, b, e, d});
            };
            quad(0.0, 100.0, 0.5f, 0.5f, 0.0f);
            quad(3.3, 147.6, 0.2f, 0.8f, c.turn);
            quad(20.0, 60.0, 0.5f, 0.5f, c.turn);
        });
        ExpectSame(drawn, "case " + std::to_string(&c - cases));
        Device()->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        Device()->SetRenderState(D3DRS_ZENABLE, 0);
        Device()->SetTexture(0, nullptr);
        Release(texture);
    }
}

TEST_F(RasterSampling, TheMipLevelIsTheOneTheGeometryAsksFor)
{
    Make(64, 64);
    auto colourOf = [](uint32_t level) { return 0xFF000000u | (level * 30) << 16 | (255 - level * 30) << 8 | level * 10; };
    IDirect3DTexture9* texture =
        MakeTexture(Device(), 64, 64, D3DFMT_A8R8G8B8, 0, [&](uint32_t level, uint32_t w, uint32_t h, uint8_t* bits, uint64_t pitch) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t c = colourOf(level);
                    std::memcpy(bits + y * pitch + x * 4, &c, 4);
                }
        });
    ASSERT_EQ(texture->GetLevelCount(), 7u);
    Device()->SetTexture(0, texture);
    for (DWORD mip : {D3DTEXF_POINT, D3DTEXF_LINEAR})
        for (uint32_t k = 0; k < 7; ++k) {
            // The whole texture over 64 / 2^k pixels: 2^k texels a pixel, level k.
            Filters(D3DTEXF_POINT, mip);
            Clear(0);
            const double side = 64.0 / (1u << k);
            Quad(0, 0, side, side, 0, 0, 1, 1);
            EXPECT_EQ(Pixel(0, 0), colourOf(k)) << "mip filter " << mip << " level " << k;
        }
    // Without mips, level 0 everywhere.
    Filters(D3DTEXF_POINT, D3DTEXF_NONE);
    Clear(0);
    Quad(0, 0, 8, 8, 0, 0, 1, 1);
    EXPECT_EQ(Pixel(3, 3), colourOf(0));
    Release(texture);
}

TEST_F(RasterSampling, AddressModesFromMinusOneAndAQuarterToTwoAndAQuarter)
{
    Make(56, 4);
    const uint32_t texels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
    IDirect3DTexture9* texture =
        MakeTexture(Device(), 4, 1, D3DFMT_A8R8G8B8, 1, [&](uint32_t, uint32_t, uint32_t, uint8_t* bits, uint64_t) {
            std::memcpy(bits, texels, 16);
        });
    Device()->SetTexture(0, texture);
    const uint32_t border = 0x80FF00FFu;
    Device()->SetSamplerState(0, D3DSAMP_BORDERCOLOR, border);
    for (DWORD mode : {D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_CLAMP, D3DTADDRESS_BORDER}) {
        Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, mode);
        Clear(0);
        // u from -1.25 to 2.25 over 56 pixels: 16 pixels a unit, 4 a texel.
        Quad(0, 0, 56, 4, -1.25f, 0.5f, 2.25f, 0.5f);
        for (uint32_t x = 0; x < 56; ++x) {
            const int i = (int)std::floor((-1.25 + (x + 0.5) / 16.0) * 4.0);
            uint32_t expected;
            switch (mode) {
            case D3DTADDRESS_WRAP: expected = texels[((i % 4) + 4) % 4]; break;
            case D3DTADDRESS_MIRROR: {
                const int m = ((i % 8) + 8) % 8;
                expected = texels[m < 4 ? m : 7 - m];
                break;
            }
            case D3DTADDRESS_CLAMP: expected = texels[std::clamp(i, 0, 3)]; break;
            default: expected = i >= 0 && i < 4 ? texels[i] : border; break;
            }
            ASSERT_EQ(Pixel(x, 1), expected) << "mode " << mode << " at " << x;
        }
    }
    Release(texture);
}

TEST_F(RasterSampling, DxtSamplesAreTheDecodedTexelsAndFollowChanges)
{
    Make(16, 16);
    std::mt19937 random(11);
    std::vector<uint8_t> blocks(ImageBytes(D3DFMT_DXT1, 16, 16));
    for (uint8_t& b : blocks)
        b = (uint8_t)random();
    IDirect3DTexture9* texture =
        MakeTexture(Device(), 16, 16, D3DFMT_DXT1, 1, [&](uint32_t, uint32_t, uint32_t, uint8_t* bits, uint64_t) {
            std::memcpy(bits, blocks.data(), blocks.size());
        });
    Device()->SetTexture(0, texture);
    for (int round = 0; round < 2; ++round) {
        Clear(0);
        Quad(0, 0, 16, 16, 0, 0, 1, 1);
        std::vector<uint8_t> decoded(16 * 16 * 4);
        os::d3dx::DecodeDxt(D3DFMT_DXT1, blocks.data(), RowPitch(D3DFMT_DXT1, 16), 16, 16, decoded.data(), 64);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                uint32_t texel;
                std::memcpy(&texel, &decoded[(y * 16 + x) * 4], 4);
                ASSERT_EQ(Pixel(x, y), texel) << "round " << round << " at " << x << "," << y;
            }
        EXPECT_EQ(Raster().DxtCacheBytes(), 16u * 16 * 4);
        // New blocks through a lock: the decoded copy is stale.
        for (uint8_t& b : blocks)
            b = (uint8_t)random();
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        std::memcpy(locked.pBits, blocks.data(), blocks.size());
        texture->UnlockRect(0);
    }
    Release(texture);
}

TEST_F(RasterSampling, AConstantBumpTextureMovesTheNextStagesCoordinatesByTheMatrix)
{
    Make(16, 16);
    const int8_t du = 64, dv = -32;
    IDirect3DTexture9* bump =
        MakeTexture(Device(), 4, 4, D3DFMT_V8U8, 1, [&](uint32_t, uint32_t w, uint32_t h, uint8_t* bits, uint64_t pitch) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    bits[y * pitch + x * 2] = (uint8_t)du;
                    bits[y * pitch + x * 2 + 1] = (uint8_t)dv;
                }
        });
    std::vector<uint32_t> texels(16 * 16);
    for (uint32_t i = 0; i < texels.size(); ++i)
        texels[i] = 0xFF000000u | (i * 2654435761u & 0xFFFFFF);
    IDirect3DTexture9* image =
        MakeTexture(Device(), 16, 16, D3DFMT_A8R8G8B8, 1, [&](uint32_t, uint32_t, uint32_t, uint8_t* bits, uint64_t) {
            std::memcpy(bits, texels.data(), texels.size() * 4);
        });
    const float m[4] = {0.5f, 0.25f, -0.125f, 0.75f};
    Device()->SetTexture(0, bump);
    Device()->SetTexture(1, image);
    Device()->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BUMPENVMAP);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    Device()->SetTextureStageState(0, D3DTSS_BUMPENVMAT00, BitsOfFloat(m[0]));
    Device()->SetTextureStageState(0, D3DTSS_BUMPENVMAT01, BitsOfFloat(m[1]));
    Device()->SetTextureStageState(0, D3DTSS_BUMPENVMAT10, BitsOfFloat(m[2]));
    Device()->SetTextureStageState(0, D3DTSS_BUMPENVMAT11, BitsOfFloat(m[3]));
    Device()->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    Device()->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    Device()->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    Device()->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    Device()->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    Filters(D3DTEXF_POINT, D3DTEXF_NONE, 1);
    Clear(0);
    Quad(0, 0, 16, 16, 0, 0, 1, 1);
    const float fu = (float)du / 127.0f, fv = (float)dv / 127.0f;
    const float offU = fu * m[0] + fv * m[2], offV = fu * m[1] + fv * m[3];
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            const float u = (float)((x + 0.5) / 16.0) + offU, v = (float)((y + 0.5) / 16.0) + offV;
            const int tx = (((int)std::floor((double)u * 16.0) % 16) + 16) % 16;
            const int ty = (((int)std::floor((double)v * 16.0) % 16) + 16) % 16;
            ASSERT_EQ(Pixel(x, y), texels[ty * 16 + tx]) << x << "," << y;
        }
    Release(bump);
    image->Release();
}

// Perspective: a projection that makes w the input z, depth 0..1 for z 1..4.
D3DMATRIX PerspectiveProjection()
{
    D3DMATRIX p;
    p.m[0][0] = p.m[1][1] = 1.0f;
    p.m[2][2] = 4.0f / 3.0f;
    p.m[2][3] = 1.0f;
    p.m[3][2] = -4.0f / 3.0f;
    return p;
}

TEST_F(RasterSampling, PerspectiveCorrectCoordinatesAndColours)
{
    Make(64, 64);
    const D3DMATRIX projection = PerspectiveProjection();
    Device()->SetTransform(D3DTS_PROJECTION, &projection);
    // A quad receding from z 1 at the bottom to z 4 at the top; screen corners in -1..1.
    struct Corner {
        double nx, ny, z;
        float u, v;
        uint32_t colour;
    };
    const Corner corners[4] = {{-0.9, -0.95, 1.0, 0, 1, 0xFFFF0000u}, {0.95, -0.9, 1.0, 1, 1, 0xFF00FF00u},
                               {-0.7, 0.85, 4.0, 0, 0, 0xFF0000FFu}, {0.8, 0.9, 4.0, 1, 0, 0xFFFFFFFFu}};
    auto vertex = [](const Corner& c) {
        return Vertex{(float)(c.nx * c.z), (float)(c.ny * c.z), (float)c.z, c.colour, c.u, c.v};
    };
    const int tris[2][3] = {{0, 1, 2}, {1, 3, 2}};
    // Texel (x, y) of a 64 x 64 texture is red x 4, green y 4.
    IDirect3DTexture9* texture =
        MakeTexture(Device(), 64, 64, D3DFMT_A8R8G8B8, 1, [&](uint32_t, uint32_t w, uint32_t h, uint8_t* bits, uint64_t pitch) {
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t c = 0xFF000000u | (x * 4) << 16 | (y * 4) << 8;
                    std::memcpy(bits + y * pitch + x * 4, &c, 4);
                }
        });
    // The screen position and 1/w of each corner, in double.
    double sx[4], sy[4], q[4];
    for (int i = 0; i < 4; ++i) {
        const Vertex v = vertex(corners[i]);
        q[i] = 1.0 / v.z;
        sx[i] = ((double)v.x * q[i] + 1.0) * 32.0;
        sy[i] = (1.0 - (double)v.y * q[i]) * 32.0;
    }
    // Barycentric weights of a pixel centre in triangle t, or false outside (with a margin,
    // so that edge pixels, which either triangle may take, are left out).
    auto weights = [&](int t, double cx, double cy, double b[3]) {
        const int* i = tris[t];
        const double area = (sx[i[1]] - sx[i[0]]) * (sy[i[2]] - sy[i[0]]) - (sx[i[2]] - sx[i[0]]) * (sy[i[1]] - sy[i[0]]);
        for (int k = 0; k < 3; ++k) {
            const int a = i[(k + 1) % 3], c = i[(k + 2) % 3];
            b[k] = ((sx[c] - sx[a]) * (cy - sy[a]) - (sy[c] - sy[a]) * (cx - sx[a])) / area;
            if (b[k] < 0.02)
                return false;
        }
        return true;
    };
    for (int pass = 0; pass < 2; ++pass) {
        const bool textured = pass == 0;
        Device()->SetTexture(0, textured ? texture : nullptr);
        Device()->SetTextureStageState(0, D3DTSS_COLORARG1, textured ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
        Device()->SetTextureStageState(0, D3DTSS_ALPHAARG1, textured ? D3DTA_TEXTURE : D3DTA_DIFFUSE);
        Clear(0);
        std::vector<Vertex> v;
        for (const auto& t : tris)
            for (int i : t)
                v.push_back(vertex(corners[i]));
        DrawList(Device(), v);
        SavePicture(textured ? "perspective_texture" : "perspective_colours");
        int checked = 0;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                for (int t = 0; t < 2; ++t) {
                    double b[3];
                    if (!weights(t, x + 0.5, y + 0.5, b))
                        continue;
                    const int* i = tris[t];
                    const double w = b[0] * q[i[0]] + b[1] * q[i[1]] + b[2] * q[i[2]];
                    auto correct = [&](auto get) {
                        return (b[0] * q[i[0]] * get(i[0]) + b[1] * q[i[1]] * get(i[1]) + b[2] * q[i[2]] * get(i[2])) / w;
                    };
                    const uint32_t got = Pixel(x, y);
                    if (textured) {
                        const double u = correct([&](int k) { return (double)corners[k].u; });
                        const double tv = correct([&](int k) { return (double)corners[k].v; });
                        EXPECT_NEAR((double)(Red(got) / 4), std::floor(u * 64), 1.0) << x << "," << y;
                        EXPECT_NEAR((double)(Green(got) / 4), std::floor(tv * 64), 1.0) << x << "," << y;
                    } else {
                        for (int c = 0; c < 3; ++c) {
                            const double expected =
                                255.0 * correct([&](int k) { return ((corners[k].colour >> (16 - 8 * c)) & 0xFF) / 255.0; });
                            EXPECT_NEAR((double)((got >> (16 - 8 * c)) & 0xFF), expected, 1.0) << x << "," << y;
                        }
                    }
                    ++checked;
                }
        EXPECT_GT(checked, 2000);
    }
    Release(texture);
}

// Perspective triangles of a lone texture stage go by rows of quads; the same draws quad by
// quad (in the narrow instructions) must give the same colour and depth words, in each width and
// on X8 and A8 targets: both windings, triangles leaving the target and a viewport at odd offsets,
// mip levels chosen by the exponent and by the logarithm (a bias), filters and address modes the
// rows hand back to the quads, levels too large for the footprint copy or for any copy,
// coordinates beyond 32 bits, a diffuse colour that varies, and every depth function over a
// first layer.
TEST_P(RasterRows, PerspectiveQuadRowsGiveTheQuadPathsBytes)
{
    using os::raster::detail::SetDirectQuads;
    Make(67, 41, GetParam().target);
    const D3DMATRIX projection = PerspectiveProjection();
    Device()->SetTransform(D3DTS_PROJECTION, &projection);
    std::mt19937 random(31);
    struct Case {
        D3DFORMAT format;
        uint32_t width, height, levels;
        DWORD minFilter, magFilter, mipFilter;
        float bias;
        DWORD address;
        DWORD colourOp, alphaOp;
        DWORD depthFunc;
        bool viewport;  // a viewport at odd offsets inside the target
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 64, 64, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, 0.0f, D3DTADDRESS_WRAP,
         D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DCMP_LESSEQUAL, false},
        {D3DFMT_A8R8G8B8, 64, 64, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, 0.0f, D3DTADDRESS_WRAP,
         D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DCMP_LESSEQUAL, true},
        {D3DFMT_X8R8G8B8, 32, 16, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, 0.0f, D3DTADDRESS_WRAP,
         D3DTOP_MODULATE, D3DTOP_MODULATE, D3DCMP_LESS, false},
        {D3DFMT_A8R8G8B8, 16, 64, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, -0.3f, D3DTADDRESS_WRAP,
         D3DTOP_MODULATE, D3DTOP_SELECTARG2, D3DCMP_GREATER, true},
        {D3DFMT_A8R8G8B8, 64, 32, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_LINEAR, 0.0f, D3DTADDRESS_WRAP,
         D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DCMP_GREATEREQUAL, false},
        {D3DFMT_A8R8G8B8, 32, 32, 0, D3DTEXF_LINEAR, D3DTEXF_POINT, D3DTEXF_NONE, 0.0f, D3DTADDRESS_WRAP,
         D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DCMP_NOTEQUAL, false},
        {D3DFMT_X8R8G8B8, 32, 32, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, 0.0f, D3DTADDRESS_CLAMP,
         D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DCMP_EQUAL, true},
        {D3DFMT_A8R8G8B8, 24, 12, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, 0.0f, D3DTADDRESS_WRAP,
         D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DCMP_ALWAYS, false},
        {D3DFMT_A8R8G8B8, 1024, 512, 2, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, 0.0f, D3DTADDRESS_WRAP,
         D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DCMP_LESSEQUAL, false},
        // Copied whole but too large for the footprint copy: the eight-pixel rows read the plain one.
        {D3DFMT_X8R8G8B8, 512, 256, 1, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, 0.0f, D3DTADDRESS_WRAP,
         D3DTOP_SELECTARG1, D3DTOP_MODULATE, D3DCMP_LESSEQUAL, true},
        {D3DFMT_A8R8G8B8, 64, 64, 0, D3DTEXF_LINEAR, D3DTEXF_LINEAR, D3DTEXF_POINT, 0.0f, D3DTADDRESS_WRAP,
         D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, D3DCMP_NEVER, false},
    };
    std::uniform_real_distribution<float> screen(-0.3f, 1.3f), depth(0.9f, 4.4f), scale(0.05f, 12.0f), shift(-3.0f, 3.0f);
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = MakeTexture(Device(), c.width, c.height, c.format, c.levels,
                                                 [&](uint32_t, uint32_t w, uint32_t h, uint8_t* bits, uint64_t pitch) {
                                                     for (uint32_t y = 0; y < h; ++y)
                                                         for (uint32_t x = 0; x < w * 4; ++x)
                                                             bits[y * pitch + x] = (uint8_t)random();
                                                 });
        ASSERT_NE(texture, nullptr);
        Device()->SetTexture(0, texture);
        Device()->SetSamplerState(0, D3DSAMP_MINFILTER, c.minFilter);
        Device()->SetSamplerState(0, D3DSAMP_MAGFILTER, c.magFilter);
        Device()->SetSamplerState(0, D3DSAMP_MIPFILTER, c.mipFilter);
        DWORD bias;
        std::memcpy(&bias, &c.bias, 4);
        Device()->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bias);
        Device()->SetSamplerState(0, D3DSAMP_ADDRESSU, c.address);
        Device()->SetSamplerState(0, D3DSAMP_ADDRESSV, c.address);
        Device()->SetTextureStageState(0, D3DTSS_COLOROP, c.colourOp);
        Device()->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        Device()->SetTextureStageState(0, D3DTSS_ALPHAOP, c.alphaOp);
        Device()->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        Device()->SetRenderState(D3DRS_ZENABLE, 1);
        Device()->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        D3DVIEWPORT9 viewport = {0, 0, mWidth, mHeight, 0.0f, 1.0f};
        if (c.viewport)
            viewport = {3, 1, 59, 37, 0.0f, 1.0f};
        Device()->SetViewport(&viewport);
        // Triangles of random corners (screen position, view depth, coordinates and colour).
        std::vector<Vertex> first, second;
        auto triangles = [&](std::vector<Vertex>& out, int count) {
            for (int t = 0; t < count; ++t) {
                const float su = scale(random), sv = scale(random), ou = shift(random), ov = shift(random);
                uint32_t colour = (uint32_t)random();
                for (int k = 0; k < 3; ++k) {
                    const float z = depth(random), sx = screen(random), sy = screen(random);
                    if (t % 9 == 8)
                        colour = (uint32_t)random();  // a varying diffuse colour
                    float u = ou + su * sx, v = ov + sv * sy;
                    if (t % 13 == 12)
                        u = 3.0e9f * (float)(k + 1);  // beyond 32 bits
                    if (t % 13 == 6)
                        u += 131072.0f;  // texels past 2^23: whole-texel steps of the float
                    if (t % 11 == 10)
                        v = 0.375f;  // the same at every corner: no plane
                    out.push_back({(2.0f * sx - 1.0f) * z, (1.0f - 2.0f * sy) * z, z, colour, u, v});
                }
            }
        };
        // Bands whose texel steps lie about the bounds between mip levels (rho2 = 2, 8, 32
        // and 128 texels of the 64-wide level 0), w changing slowly across them.
        for (int band = 0; band < 4; ++band) {
            const float s = std::sqrt((float)(2 << (2 * band))) * (float)mWidth / 64.0f;
            const float y0 = (float)band / 4.0f, y1 = (float)(band + 1) / 4.0f;
            auto corner = [&](float sx, float sy) {
                const float z = 2.0f + 0.0004f * sx + 0.0001f * sy;
                const float v = s * sy * (float)mHeight / (float)mWidth;
                return Vertex{(2.0f * sx - 1.0f) * z, (1.0f - 2.0f * sy) * z, z, 0xFFFFFFFFu, s * sx, v};
            };
            const float halves[2][6] = {{0, y0, 1, y0, 0, y1}, {1, y0, 1, y1, 0, y1}};
            for (const auto& t : halves)
                for (int k = 0; k < 3; ++k)
                    first.push_back(corner(t[2 * k], t[2 * k + 1]));
        }
        // A grid of cells (two triangles each) inside the target, whose vertical and horizontal
        // edges lie on pixel centres and between them (the last column's right edges and the last
        // row's bottom ones on centres, with no cell drawn over them), the view depth varying from
        // corner to corner.
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 4; ++i) {
                auto corner = [&](int ci, int cj) {
                    const float sx = (5.5f + 15.0f * (float)ci + (ci & 1 ? 0.25f : 0.0f)) / (float)mWidth;
                    const float sy = (4.0f + 11.0f * (float)cj - (cj & 1 ? 0.5f : 0.0f)) / (float)mHeight;
                    const float z = 1.5f + 0.3f * (float)((ci * 7 + cj * 3) % 5);
                    return Vertex{(2.0f * sx - 1.0f) * z, (1.0f - 2.0f * sy) * z, z, 0xFFFFFFFFu, 2.0f * (float)ci,
                                  2.0f * (float)cj};
                };
                const Vertex a = corner(i, j), b = corner(i + 1, j), c = corner(i, j + 1), d = corner(i + 1, j + 1);
                first.insert(first.end(), {a, b, c, b, d, c});
            }
        // A grid over the whole target whose coordinates start at 0 on its left and top edges
        // (texel floors of -1 in the first half texel) and whose last column passes its right
        // edge, the view depth changing from corner to corner so that neighbouring quads take
        // different levels.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 6; ++i) {
                auto corner = [&](int ci, int cj) {
                    const float sx = (float)ci / 5.5f, sy = (float)cj / 4.0f;
                    const float z = 1.2f + 0.15f * (float)((ci * 5 + cj * 3) % 7);
                    return Vertex{(2.0f * sx - 1.0f) * z, (1.0f - 2.0f * sy) * z, z, 0xFFFFFFFFu, (float)ci,
                                  (float)cj};
                };
                const Vertex a = corner(i, j), b = corner(i + 1, j), c = corner(i, j + 1), d = corner(i + 1, j + 1);
                first.insert(first.end(), {a, b, c, b, d, c});
            }
        triangles(first, 40);
        triangles(second, 40);
        // Quad by quad in the narrow instructions, then by rows of quads in the width under test.
        const auto drawn = BothForms([&](bool rows) {
            SetDirectQuads(rows);
            Device()->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
            Clear(0x11223344u, 1.0f);
            DrawList(Device(), first);
            Device()->SetRenderState(D3DRS_ZFUNC, c.depthFunc);
            DrawList(Device(), second);
        });
        ExpectSame(drawn, "texture " + std::to_string(c.width) + "x" + std::to_string(c.height) + " mip " +
                              std::to_string(c.mipFilter) + " depth function " + std::to_string(c.depthFunc));
        const std::vector<uint32_t>& picture = drawn[0].picture;
        // Something was drawn.
        EXPECT_NE(std::count(picture.begin(), picture.end(), 0x11223344u), (long)picture.size());
        Device()->SetTexture(0, nullptr);
        Release(texture);
    }
    const D3DVIEWPORT9 full = {0, 0, mWidth, mHeight, 0.0f, 1.0f};
    Device()->SetViewport(&full);
    Device()->SetRenderState(D3DRS_ZENABLE, 0);
    Device()->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, 0);
}

// The units' row and quad samples, run once per width (RasterWidths.h).
using RasterUnitRows = EachWidth<::testing::Test>;
INSTANTIATE_TEST_SUITE_P(Widths, RasterUnitRows, kEveryWidth, WidthNames());

// A linear-filtered unit of one 32-bit level of random texels (rows padded by two texels) in
// bits; with tiled, the level's masks for sides of powers of two.
os::raster::detail::TextureUnit RandomLinearUnit(D3DFORMAT format, uint32_t width, uint32_t height, DWORD address,
                                                 bool tiled, std::mt19937& random, std::vector<uint8_t>& bits)
{
    using namespace os::raster::detail;
    const uint64_t pitch = width * 4 + 8;
    bits.resize(pitch * height);
    for (uint8_t& b : bits)
        b = (uint8_t)random();
    TextureUnit unit;
    unit.kind = format == D3DFMT_X8R8G8B8 ? TexelKind::Bgrx32 : TexelKind::Bgra32;
    unit.format = format;
    unit.texelBytes = 4;
    unit.levelCount = 1;
    unit.levels[0] = {bits.data(), pitch, width, height, (double)width, (double)height,
                      tiled ? width - 1 : 0, tiled ? height - 1 : 0, 0};
    unit.addressU = unit.addressV = address;
    unit.minFilter = unit.magFilter = D3DTEXF_LINEAR;
    return unit;
}

// A unit's bilinear samples of 32-bit texels, a quad and a row at a time, against the plain
// formula: texel centres at (i + 0.5) / size, the weights the coordinate's part past its texel,
// channels b / 255 and a + (b - a) t in float. Sides that are powers of two and sides that are
// not, tiled and clamped, coordinates well outside the texture; in each width.
TEST_P(RasterUnitRows, BilinearSamplesOf32BitTexelsAreThePlainFormulas)
{
    using namespace os::raster::detail;
    std::mt19937 random(23);
    struct Case {
        D3DFORMAT format;
        uint32_t width, height;
        DWORD address;
    };
    const Case cases[] = {{D3DFMT_A8R8G8B8, 16, 8, D3DTADDRESS_WRAP},  {D3DFMT_X8R8G8B8, 16, 8, D3DTADDRESS_WRAP},
                          {D3DFMT_A8R8G8B8, 12, 6, D3DTADDRESS_WRAP},  {D3DFMT_A8R8G8B8, 16, 8, D3DTADDRESS_CLAMP},
                          {D3DFMT_X8R8G8B8, 13, 5, D3DTADDRESS_CLAMP}};
    UseWidth(GetParam());
    for (const Case& c : cases) {
        const bool powers = (c.width & (c.width - 1)) == 0 && (c.height & (c.height - 1)) == 0;
        std::vector<uint8_t> bits;
        TextureUnit unit = RandomLinearUnit(c.format, c.width, c.height, c.address, powers, random, bits);
        const uint64_t pitch = unit.levels[0].pitch;
        auto index = [&](int64_t i, uint32_t size) -> uint32_t {
            if (c.address == D3DTADDRESS_CLAMP)
                return (uint32_t)std::clamp<int64_t>(i, 0, size - 1);
            return (uint32_t)(((i % size) + size) % size);
        };
        auto expected = [&](float u, float v, float out[4]) {
            const double x = (double)u * c.width - 0.5, y = (double)v * c.height - 0.5;
            const double fx = std::floor(x), fy = std::floor(y);
            float t[2][2][4];
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const uint8_t* p = bits.data() + index((int64_t)fy + j, c.height) * pitch +
                                       index((int64_t)fx + i, c.width) * 4;
                    const float unitOf[4] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f,
                                             c.format == D3DFMT_X8R8G8B8 ? 1.0f : p[3] / 255.0f};
                    std::memcpy(t[j][i], unitOf, 16);
                }
            const float wx = (float)(x - fx), wy = (float)(y - fy);
            for (int k = 0; k < 4; ++k) {
                const float top = t[0][0][k] + (t[0][1][k] - t[0][0][k]) * wx;
                const float bottom = t[1][0][k] + (t[1][1][k] - t[1][0][k]) * wx;
                out[k] = top + (bottom - top) * wy;
            }
        };
        std::uniform_real_distribution<float> coordinate(-2.5f, 3.5f);
        os::d3dx::D3DXVECTOR4 row[os::d3dx::kPixelRowLength];
        float rowOut[os::d3dx::kPixelRowLength][4];
        for (int round = 0; round < 50; ++round) {
            for (auto& r : row)
                r = {coordinate(random), coordinate(random), 0.0f, 1.0f};
            // Half the row inside the texture's texels.
            for (uint32_t i = 0; i < os::d3dx::kPixelRowLength / 2; ++i)
                row[i] = {0.1f + 0.8f * (float)i / 32.0f, 0.15f + 0.7f * (float)(i % 7) / 7.0f, 0.0f, 1.0f};
            // A quad with coordinates whose texels lie beyond 32 bits, beside small ones.
            const float far[4] = {2.0e8f, -1.5e9f, 0.3f, 7.0e7f};
            for (uint32_t k = 0; k < 4; ++k)
                row[os::d3dx::kPixelRowLength - 4 + k] = {far[k], far[(k + round) % 4], 0.0f, 1.0f};
            unit.SampleRow(row, sizeof row[0], os::d3dx::kPixelRowLength, &rowOut[0][0], sizeof rowOut[0]);
            for (uint32_t i = 0; i < os::d3dx::kPixelRowLength; i += 4) {
                const float u[4] = {row[i].x, row[i + 1].x, row[i + 2].x, row[i + 3].x};
                const float v[4] = {row[i].y, row[i + 1].y, row[i + 2].y, row[i + 3].y};
                float quad[4][4];
                unit.SampleQuad(u, v, quad);
                for (uint32_t k = 0; k < 4; ++k) {
                    float want[4];
                    expected(u[k], v[k], want);
                    ASSERT_EQ(std::memcmp(want, quad[k], 16), 0)
                        << "format " << c.format << " " << c.width << "x" << c.height << " at " << u[k] << ", " << v[k];
                    ASSERT_EQ(std::memcmp(want, rowOut[i + k], 16), 0)
                        << "format " << c.format << " " << c.width << "x" << c.height << " at " << u[k] << ", " << v[k];
                }
            }
        }
    }
}

// A row's weighted taps (the blur passes' path) against the row samples they stand for, summed
// in float in the taps' order: along u and along v, taps leaving the texture, rows of coordinates
// across several texel rows (read from the level's bytes), taps a texel apart and taps as far
// apart as the pixels (which share samples with their neighbours), and the converted rows made
// again after the level changed. Screen rows may filter across first or share samples between
// neighbours: within far less than a channel step (1/255) of the sums, and the same bits with
// in each width as in the narrow one. Without converted rows the unit declines.
TEST_P(RasterUnitRows, RowTapsAreTheSumsOfTheirRowSamples)
{
    using namespace os::raster::detail;
    using os::d3dx::D3DXVECTOR4;
    using os::d3dx::kPixelRowLength;
    std::mt19937 random(5);
    struct Case {
        D3DFORMAT format;
        uint32_t width, height;
        DWORD address;
        float across;  // how far v (u for taps along v) moves over the row
        float step;    // the taps' spacing in texels; 0: as far apart as the pixels
        bool still = false;  // u (v for taps along v) the same all along the row
        int centre = 2;      // the tap at the pixel's own coordinate (outside 0-4: all to one side)
    };
    const Case cases[] = {{D3DFMT_A8R8G8B8, 40, 24, D3DTADDRESS_CLAMP, 0.0f, 1.0f},
                          {D3DFMT_X8R8G8B8, 40, 24, D3DTADDRESS_WRAP, 0.0f, 1.4f},
                          {D3DFMT_A8R8G8B8, 300, 9, D3DTADDRESS_CLAMP, 0.0f, 1.0f},
                          {D3DFMT_A8R8G8B8, 37, 19, D3DTADDRESS_CLAMP, 0.6f, 1.0f},
                          {D3DFMT_A8R8G8B8, 37, 19, D3DTADDRESS_WRAP, 0.02f, 2.5f},
                          {D3DFMT_A8R8G8B8, 90, 24, D3DTADDRESS_CLAMP, 0.0f, 0.0f},
                          {D3DFMT_X8R8G8B8, 90, 24, D3DTADDRESS_WRAP, 0.3f, 0.0f},
                          // The taps' coordinate the same all along the row (v along a screen
                          // row for taps along v), the other moving a texel a pixel or less.
                          {D3DFMT_A8R8G8B8, 64, 20, D3DTADDRESS_CLAMP, 1.0f, 1.0f, true},
                          {D3DFMT_X8R8G8B8, 90, 24, D3DTADDRESS_WRAP, 0.5f, 1.0f, true},
                          // Taps as far apart as the pixels, all before the pixel.
                          {D3DFMT_A8R8G8B8, 90, 24, D3DTADDRESS_CLAMP, 0.0f, 0.0f, false, 7}};
    const float weights[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
    // The narrow form, then the width under test, each case's random draws the same in both; the
    // narrow form's taps kept for the other.
    std::vector<std::vector<float>> narrowTaps;
    size_t tapRow = 0;
    for (const bool tested : {false, true})
    for (const Case& c : cases) {
        UseWidth(tested ? GetParam() : Width::Narrow);
        random.seed(5 + (uint32_t)(&c - cases));
        std::vector<uint8_t> bits;
        TextureUnit unit = RandomLinearUnit(c.format, c.width, c.height, c.address, false, random, bits);
        const TextureUnit plain = unit;  // samples the level's bytes directly
        UnitRows rows;
        unit.rows = &rows;
        std::uniform_real_distribution<float> start(-0.3f, 0.6f), span(0.3f, 1.2f);
        for (int round = 0; round < 40; ++round) {
            const uint32_t axis = round % 2, count = round % 3 ? kPixelRowLength : 1 + (uint32_t)round % 29;
            if (round == 20) {
                // The level changes between draws: the rows are forgotten and made anew.
                for (uint8_t& b : bits)
                    b = (uint8_t)random();
                rows.Reset();
            }
            const float a0 = start(random), da = span(random) / (float)count, b0 = start(random);
            D3DXVECTOR4 coords[kPixelRowLength];
            for (uint32_t i = 0; i < count; ++i) {
                const float a = c.still ? a0 : a0 + da * (float)i, b = b0 + c.across * (float)i / (float)count;
                coords[i] = axis ? D3DXVECTOR4{b, a, 0.0f, 1.0f} : D3DXVECTOR4{a, b, 0.0f, 1.0f};
            }
            const float size = axis ? (float)c.height : (float)c.width;
            float offsets[5];
            for (int k = 0; k < 5; ++k)
                offsets[k] = (float)(k - c.centre) * (c.step > 0.0f ? c.step / size : da);
            float got[kPixelRowLength][4];
            ASSERT_FALSE(plain.SampleRowTaps(coords, sizeof coords[0], count, axis, offsets, weights, 5, &got[0][0],
                                             sizeof got[0]));
            ASSERT_TRUE(unit.SampleRowTaps(coords, sizeof coords[0], count, axis, offsets, weights, 5, &got[0][0],
                                           sizeof got[0]));
            float want[kPixelRowLength][4] = {};
            for (int k = 0; k < 5; ++k) {
                D3DXVECTOR4 moved[kPixelRowLength];
                float sample[kPixelRowLength][4];
                for (uint32_t i = 0; i < count; ++i) {
                    moved[i] = coords[i];
                    (axis ? moved[i].y : moved[i].x) += offsets[k];
                }
                plain.SampleRow(moved, sizeof moved[0], count, &sample[0][0], sizeof sample[0]);
                for (uint32_t i = 0; i < count; ++i)
                    for (int ch = 0; ch < 4; ++ch)
                        want[i][ch] = want[i][ch] + sample[i][ch] * weights[k];
            }
            for (uint32_t i = 0; i < count; ++i)
                for (int ch = 0; ch < 4; ++ch)
                    ASSERT_NEAR(got[i][ch], want[i][ch], 0.05f / 255)
                        << c.width << "x" << c.height << " axis " << axis << " round " << round << " pixel " << i;
            const std::vector<float> taps(&got[0][0], &got[0][0] + 4 * count);
            if (!tested) {
                narrowTaps.push_back(taps);
            } else {
                ASSERT_EQ(taps, narrowTaps[tapRow++]) << c.width << "x" << c.height << " round " << round;
            }
            // Single samples of the row through the converted rows too.
            float rowGot[kPixelRowLength][4], rowWant[kPixelRowLength][4];
            unit.SampleRow(coords, sizeof coords[0], count, &rowGot[0][0], sizeof rowGot[0]);
            plain.SampleRow(coords, sizeof coords[0], count, &rowWant[0][0], sizeof rowWant[0]);
            ASSERT_EQ(std::memcmp(rowWant, rowGot, 16 * count), 0) << c.width << "x" << c.height << " round " << round;
        }
    }
}

// The blur passes' rows as the screen quad gives them (u and v at pixel centres over the target,
// the taps 1 / size of the target apart), and the single samples of the other screen passes,
// against bilinear samples worked out in double: within a channel step (1/255) everywhere, for
// passes along u and v, sources the target's size, larger and smaller, the rows and columns at
// the texture's edges (clamped). Where every tap lies on a texel centre (sides of powers of two)
// the results are exactly those of the row samples, a texel's own channels for single samples.
// Each width gives the narrow form's bits.
TEST_P(RasterUnitRows, BlurRowsStayWithinAChannelStepOfTheExactSums)
{
    using namespace os::raster::detail;
    using os::d3dx::D3DXVECTOR4;
    using os::d3dx::kPixelRowLength;
    std::mt19937 random(71);
    struct Pass {
        uint32_t axis;
        uint32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
        D3DFORMAT format;
    };
    const Pass passes[] = {
        {0, 256, 144, 182, 182, D3DFMT_A8R8G8B8},  // the first level's pass along u (1.41 texels a pixel)
        {0, 182, 182, 91, 91, D3DFMT_X8R8G8B8},    // half size: two texels a pixel
        {0, 91, 91, 45, 45, D3DFMT_A8R8G8B8},      // about two
        {0, 45, 45, 100, 60, D3DFMT_A8R8G8B8},     // larger than the source
        {0, 91, 91, 128, 72, D3DFMT_A8R8G8B8},     // a whole row of 128 over 91 texels
        {1, 182, 182, 182, 182, D3DFMT_A8R8G8B8},  // the pass along v: the source's size
        {1, 150, 90, 113, 113, D3DFMT_X8R8G8B8},   // along v, another size
        {0, 64, 32, 64, 32, D3DFMT_A8R8G8B8},      // every tap on a texel centre
        {1, 64, 32, 64, 32, D3DFMT_X8R8G8B8},
        // The chain's own levels: 1280 x 720 to 910, then halves, each pass along u then v.
        {0, 1280, 720, 910, 910, D3DFMT_A8R8G8B8},
        {1, 910, 910, 910, 910, D3DFMT_A8R8G8B8},
        {0, 910, 910, 455, 455, D3DFMT_A8R8G8B8},
        {1, 455, 455, 455, 455, D3DFMT_A8R8G8B8},
        {0, 455, 455, 227, 227, D3DFMT_A8R8G8B8},
        {1, 227, 227, 227, 227, D3DFMT_X8R8G8B8},
        {0, 227, 227, 113, 113, D3DFMT_X8R8G8B8},
        {1, 113, 113, 113, 113, D3DFMT_A8R8G8B8},
    };
    const float weights[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
    // The narrow form's results, which the width under test gives bit for bit (each pass's
    // texels the same in both), and its packed words likewise.
    std::vector<std::vector<float>> narrow;
    std::vector<std::vector<uint32_t>> narrowWords;
    size_t kept = 0, keptWords = 0;
    for (const bool tested : {false, true})
        for (const Pass& pass : passes) {
            UseWidth(tested ? GetParam() : Width::Narrow);
            random.seed(71 + (uint32_t)(&pass - passes));
            std::vector<uint8_t> bits;
            TextureUnit unit = RandomLinearUnit(pass.format, pass.sourceWidth, pass.sourceHeight, D3DTADDRESS_CLAMP,
                                                false, random, bits);
            const TextureUnit plain = unit;
            UnitRows rows;
            unit.rows = &rows;
            const UnitLevel& l = unit.levels[0];
            // Channel ch of texel (x, y), the index clamped into the level.
            auto texel = [&](int64_t x, int64_t y, int ch) {
                x = std::clamp<int64_t>(x, 0, l.width - 1);
                y = std::clamp<int64_t>(y, 0, l.height - 1);
                const uint8_t* p = l.bits + (uint64_t)y * l.pitch + (uint64_t)x * 4;
                if (ch == 3 && pass.format == D3DFMT_X8R8G8B8)
                    return 1.0;
                return p[ch == 3 ? 3 : 2 - ch] / 255.0;
            };
            auto bilinear = [&](double u, double v, int ch) {
                const double x = u * l.width - 0.5, y = v * l.height - 0.5;
                const double x0 = std::floor(x), y0 = std::floor(y), fx = x - x0, fy = y - y0;
                const int64_t i = (int64_t)x0, j = (int64_t)y0;
                return (texel(i, j, ch) * (1 - fx) + texel(i + 1, j, ch) * fx) * (1 - fy) +
                       (texel(i, j + 1, ch) * (1 - fx) + texel(i + 1, j + 1, ch) * fx) * fy;
            };
            const bool centres = (pass.sourceWidth & (pass.sourceWidth - 1)) == 0 &&
                                 pass.sourceWidth == pass.targetWidth && pass.sourceHeight == pass.targetHeight;
            const float du = 1.0f / (float)pass.targetWidth, dv = 1.0f / (float)pass.targetHeight;
            const float step = pass.axis ? dv : du;
            float offsets[5];
            for (int k = 0; k < 5; ++k)
                offsets[k] = (float)(k - 2) * step;
            // The exact taps' sum at pixel (x, y) of the target, channel ch.
            auto exactTaps = [&](float u, float v, int ch) {
                double want = 0.0;
                for (int k = 0; k < 5; ++k)
                    want += weights[k] * bilinear((double)u + (pass.axis ? 0.0 : (double)offsets[k]),
                                                  (double)v + (pass.axis ? (double)offsets[k] : 0.0), ch);
                return want;
            };
            // The taps packed into words (the blur passes' screen rows), for row y's pixels
            // [x0, x0 + count): where the rows take them (every pass along u; along v, passes
            // from a source of the target's size), each channel within a step of the exact sum
            // x 255, on texel centres the exact sum rounded; the alpha bits set as asked. Units
            // without converted rows (the draw's own target) decline.
            std::vector<uint32_t> words;
            auto packedTaps = [&](uint32_t y, uint32_t x0, uint32_t count, uint32_t orBits) {
                float xs[kPixelRowLength], ysPlane[kPixelRowLength];
                for (uint32_t i = 0; i < count; ++i) {
                    xs[i] = du * ((float)(x0 + i) + 0.5f);
                    ysPlane[i] = dv * ((float)y + 0.5f);
                }
                uint32_t got[kPixelRowLength];
                const bool taken = unit.SampleRowTapsWords(xs, ysPlane, false, (y & 1) != 0, count, pass.axis,
                                                            offsets, weights, 5, got, orBits);
                const bool expected = count >= 2 && (pass.axis == 0 || (pass.sourceWidth == pass.targetWidth &&
                                                                        pass.sourceHeight == pass.targetHeight));
                ASSERT_EQ(taken, expected) << pass.sourceWidth << " to " << pass.targetWidth << " axis " << pass.axis
                                           << " row " << y << " from " << x0 << " count " << count;
                ASSERT_FALSE(plain.SampleRowTapsWords(xs, ysPlane, false, true, count, pass.axis, offsets, weights, 5,
                                                      got, orBits));
                if (!taken)
                    return;
                for (uint32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(got[i] & orBits, orBits);
                    for (int ch = 0; ch < 4; ++ch) {
                        const uint32_t shiftOf[4] = {16, 8, 0, 24};
                        const double byte = (double)((got[i] >> shiftOf[ch]) & 0xFF);
                        if (ch == 3 && orBits)
                            continue;
                        const double want = 255.0 * exactTaps(xs[i], ysPlane[i], ch);
                        // The pack's rounding (half a step), coordinates taken up to 1/4096 texel
                        // from their own and the products' truncations: within 0.6 of a step.
                        ASSERT_LE(std::fabs(byte - want), centres ? 0.5 + 1e-9 : 0.6)
                            << pass.sourceWidth << "x" << pass.sourceHeight << " to " << pass.targetWidth << "x"
                            << pass.targetHeight << " axis " << pass.axis << " row " << y << " pixel " << x0 + i
                            << " channel " << ch;
                    }
                }
                words.insert(words.end(), got, got + count);
            };
            std::vector<uint32_t> ys = {0, 1, 2, pass.targetHeight / 2, pass.targetHeight - 2, pass.targetHeight - 1};
            for (int r = 0; r < 3; ++r)
                ys.push_back((uint32_t)random() % pass.targetHeight);
            for (const uint32_t y : ys) {
                // Rows in parts as a screen quad's two triangles give them: split at a random
                // pixel, each side in parts of at most a row's length.
                const uint32_t split = 2 + (uint32_t)random() % (pass.targetWidth - 3);
                for (const auto& [from, end] : {std::pair{0u, split}, std::pair{split, pass.targetWidth}})
                    for (uint32_t x0 = from; x0 < end; x0 += kPixelRowLength) {
                        packedTaps(y, x0, std::min(kPixelRowLength, end - x0), y % 3 == 1 ? 0xFF000000u : 0u);
                        if (HasFatalFailure())
                            return;
                    }
            }
            if (!tested) {
                narrowWords.push_back(words);
            } else {
                ASSERT_EQ(words, narrowWords[keptWords++]) << "axis " << pass.axis;
            }
            for (const uint32_t y : ys)
                for (uint32_t x0 = 0; x0 < pass.targetWidth; x0 += kPixelRowLength) {
                    const uint32_t count = std::min(kPixelRowLength, pass.targetWidth - x0);
                    D3DXVECTOR4 coords[kPixelRowLength];
                    for (uint32_t i = 0; i < count; ++i)
                        coords[i] = {du * ((float)(x0 + i) + 0.5f), dv * ((float)y + 0.5f), 0.0f, 1.0f};
                    float got[kPixelRowLength][4];
                    ASSERT_TRUE(unit.SampleRowTaps(coords, sizeof coords[0], count, pass.axis, offsets, weights, 5,
                                                   &got[0][0], sizeof got[0]));
                    for (uint32_t i = 0; i < count; ++i)
                        for (int ch = 0; ch < 4; ++ch) {
                            double want = 0.0;
                            for (int k = 0; k < 5; ++k) {
                                const double u = (double)coords[i].x + (pass.axis ? 0.0 : (double)offsets[k]);
                                const double v = (double)coords[i].y + (pass.axis ? (double)offsets[k] : 0.0);
                                want += weights[k] * bilinear(u, v, ch);
                            }
                            ASSERT_LE(std::fabs(got[i][ch] - want), 1.0 / 255)
                                << pass.sourceWidth << "x" << pass.sourceHeight << " to " << pass.targetWidth << "x"
                                << pass.targetHeight << " axis " << pass.axis << " row " << y << " pixel " << x0 + i;
                        }
                    // Single samples of the row (the depth-of-field and glow passes).
                    float single[kPixelRowLength][4];
                    unit.SampleRow(coords, sizeof coords[0], count, &single[0][0], sizeof single[0]);
                    for (uint32_t i = 0; i < count; ++i)
                        for (int ch = 0; ch < 4; ++ch) {
                            ASSERT_LE(std::fabs(single[i][ch] - bilinear(coords[i].x, coords[i].y, ch)), 1.0 / 255)
                                << pass.sourceWidth << "x" << pass.sourceHeight << " to " << pass.targetWidth << "x"
                                << pass.targetHeight << " row " << y << " pixel " << x0 + i;
                            if (centres) {
                                ASSERT_EQ(single[i][ch], (float)texel(x0 + i, y, ch))
                                    << "row " << y << " pixel " << x0 + i;
                            }
                        }
                    // Where the pixels do not step a texel at a time, the single samples are the
                    // quad form's bits, the rows clamped at the top and bottom edges too.
                    if (pass.sourceWidth != pass.targetWidth)
                        for (uint32_t i = 0; i < count; ++i) {
                            const float u[4] = {coords[i].x, coords[i].x, coords[i].x, coords[i].x};
                            const float v[4] = {coords[i].y, coords[i].y, coords[i].y, coords[i].y};
                            float quad[4][4];
                            plain.SampleQuad(u, v, quad);
                            ASSERT_EQ(std::memcmp(quad[0], single[i], sizeof single[i]), 0)
                                << pass.sourceWidth << "x" << pass.sourceHeight << " to " << pass.targetWidth << "x"
                                << pass.targetHeight << " row " << y << " pixel " << x0 + i;
                        }
                    // The screen rows' forms, the coordinates as planes: the same bits.
                    float xs[kPixelRowLength], ysPlane[kPixelRowLength];
                    for (uint32_t i = 0; i < count; ++i) {
                        xs[i] = coords[i].x;
                        ysPlane[i] = coords[i].y;
                    }
                    float planeTaps[kPixelRowLength][4], planeSingle[kPixelRowLength][4];
                    for (const bool known : {false, true}) {
                        ASSERT_TRUE(unit.SampleRowTapsPlanes(xs, ysPlane, false, known, count, pass.axis, offsets,
                                                             weights, 5, &planeTaps[0][0]));
                        unit.SampleRowPlanes(xs, ysPlane, known, count, &planeSingle[0][0]);
                        ASSERT_EQ(std::memcmp(planeTaps, got, count * sizeof got[0]), 0)
                            << "row " << y << " from " << x0;
                        ASSERT_EQ(std::memcmp(planeSingle, single, count * sizeof single[0]), 0)
                            << "row " << y << " from " << x0;
                    }
                    std::vector<float> both(&got[0][0], &got[0][0] + 4 * count);
                    both.insert(both.end(), &single[0][0], &single[0][0] + 4 * count);
                    if (!tested) {
                        narrow.push_back(both);
                    } else {
                        ASSERT_EQ(both, narrow[kept++]) << "axis " << pass.axis << " row " << y << " from " << x0;
                    }
                    if (!centres)
                        continue;
                    // On texel centres: the row samples' sums in the taps' order, bit for bit.
                    float want[kPixelRowLength][4] = {};
                    for (int k = 0; k < 5; ++k) {
                        D3DXVECTOR4 moved[kPixelRowLength];
                        float sample[kPixelRowLength][4];
                        for (uint32_t i = 0; i < count; ++i) {
                            moved[i] = coords[i];
                            (pass.axis ? moved[i].y : moved[i].x) += offsets[k];
                        }
                        plain.SampleRow(moved, sizeof moved[0], count, &sample[0][0], sizeof sample[0]);
                        for (uint32_t i = 0; i < count; ++i)
                            for (int ch = 0; ch < 4; ++ch)
                                want[i][ch] = want[i][ch] + sample[i][ch] * weights[k];
                    }
                    ASSERT_EQ(std::memcmp(want, got, 16 * count), 0) << "axis " << pass.axis << " row " << y;
                }
        }
}

// Screen rows whose v is one float all along (the depth-of-field and glow passes' samples of the
// blur levels and of the full-size picture) against the per-pixel samples: levels stretched
// over larger targets by about the chain's factors bit for bit, coordinates running past the
// level's edges (clamped and tiled); a level the target's size, whose pixels lie within a
// rounding of its texel centres, within far less than a channel step (the rows snap to the
// centres). The rows in parts of every length up to a whole row, through the planes and the
// register rows; each width gives the narrow form's bits.
TEST_P(RasterUnitRows, ScreenRowsWithOneVAreThePerPixelSamples)
{
    using namespace os::raster::detail;
    using os::d3dx::D3DXVECTOR4;
    using os::d3dx::kPixelRowLength;
    std::mt19937 random(83);
    struct Case {
        uint32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
        D3DFORMAT format;
        DWORD address;
        float from, to;  // u and v at the target's edges
    };
    const Case cases[] = {
        {91, 91, 128, 72, D3DFMT_A8R8G8B8, D3DTADDRESS_CLAMP, 0.0f, 1.0f},   // 1.41 pixels a texel along u
        {45, 45, 160, 72, D3DFMT_X8R8G8B8, D3DTADDRESS_CLAMP, 0.0f, 1.0f},   // about 3.5
        {11, 11, 128, 72, D3DFMT_A8R8G8B8, D3DTADDRESS_CLAMP, 0.0f, 1.0f},   // about 11
        {37, 29, 300, 40, D3DFMT_A8R8G8B8, D3DTADDRESS_CLAMP, -0.1f, 1.15f}, // past the edges
        {37, 29, 300, 40, D3DFMT_X8R8G8B8, D3DTADDRESS_WRAP, -0.1f, 1.15f},
        {64, 32, 64, 32, D3DFMT_A8R8G8B8, D3DTADDRESS_CLAMP, 0.0f, 1.0f},    // the target's size: centres
        {200, 24, 200, 24, D3DFMT_X8R8G8B8, D3DTADDRESS_CLAMP, 0.0f, 1.0f},
    };
    std::vector<std::vector<float>> narrow;
    size_t kept = 0;
    uint32_t channelRows = 0;
    for (const bool tested : {false, true})
        for (const Case& c : cases) {
            UseWidth(tested ? GetParam() : Width::Narrow);
            random.seed(83 + (uint32_t)(&c - cases));
            const bool centres = c.sourceWidth == c.targetWidth && c.sourceHeight == c.targetHeight;
            std::vector<uint8_t> bits;
            TextureUnit unit =
                RandomLinearUnit(c.format, c.sourceWidth, c.sourceHeight, c.address, false, random, bits);
            const TextureUnit plain = unit;
            UnitRows rows;
            unit.rows = &rows;
            const float du = (c.to - c.from) / (float)c.targetWidth, dv = (c.to - c.from) / (float)c.targetHeight;
            for (uint32_t y = 0; y < c.targetHeight; ++y) {
                const float v = c.from + dv * ((float)y + 0.5f);
                for (uint32_t x0 = 0; x0 < c.targetWidth;) {
                    const uint32_t count = std::min<uint32_t>(c.targetWidth - x0, 1 + random() % kPixelRowLength);
                    alignas(16) float xs[kPixelRowLength], ys[kPixelRowLength];
                    D3DXVECTOR4 coords[kPixelRowLength];
                    for (uint32_t i = 0; i < count; ++i) {
                        xs[i] = c.from + du * ((float)(x0 + i) + 0.5f);
                        ys[i] = v;
                        coords[i] = {xs[i], v, 0.0f, 1.0f};
                    }
                    float planes[kPixelRowLength][4], registers[kPixelRowLength][4];
                    const bool sameY = (random() & 1) != 0;
                    unit.SampleRowPlanes(xs, ys, sameY, count, &planes[0][0]);
                    // The channel planes' form, where the unit has it for the row: the same bits.
                    alignas(32) float channels[4][kPixelRowLength];
                    if (unit.SampleRowChannelPlanes(xs, ys, sameY, count, &channels[0][0], kPixelRowLength)) {
                        ++channelRows;
                        for (uint32_t i = 0; i < count; ++i)
                            for (int ch = 0; ch < 4; ++ch)
                                ASSERT_EQ(std::memcmp(&channels[ch][i], &planes[i][ch], 4), 0)
                                    << c.sourceWidth << "x" << c.sourceHeight << " row " << y << " pixel " << x0 + i;
                    }
                    unit.SampleRow(coords, sizeof coords[0], count, &registers[0][0], sizeof registers[0]);
                    for (uint32_t i = 0; i < count; i += 4) {
                        float u4[4], v4[4], quad[4][4];
                        for (uint32_t k = 0; k < 4; ++k) {
                            u4[k] = xs[std::min(i + k, count - 1)];
                            v4[k] = v;
                        }
                        plain.SampleQuad(u4, v4, quad);
                        for (uint32_t k = 0; k < 4 && i + k < count; ++k) {
                            if (centres) {
                                for (int ch = 0; ch < 4; ++ch) {
                                    ASSERT_NEAR(planes[i + k][ch], quad[k][ch], 1e-4f) << "row " << y;
                                    ASSERT_NEAR(registers[i + k][ch], quad[k][ch], 1e-4f) << "row " << y;
                                }
                                continue;
                            }
                            ASSERT_EQ(std::memcmp(quad[k], planes[i + k], 16), 0)
                                << c.sourceWidth << "x" << c.sourceHeight << " to " << c.targetWidth << "x"
                                << c.targetHeight << " tested " << tested << " row " << y << " pixel " << x0 + i + k;
                            ASSERT_EQ(std::memcmp(quad[k], registers[i + k], 16), 0)
                                << c.sourceWidth << "x" << c.sourceHeight << " to " << c.targetWidth << "x"
                                << c.targetHeight << " tested " << tested << " row " << y << " pixel " << x0 + i + k;
                        }
                    }
                    std::vector<float> both(&planes[0][0], &planes[0][0] + 4 * count);
                    both.insert(both.end(), &registers[0][0], &registers[0][0] + 4 * count);
                    if (!tested)
                        narrow.push_back(both);
                    else {
                        const std::vector<float>& want = narrow[kept++];
                        for (size_t k = 0; k < both.size(); ++k)
                            ASSERT_EQ(std::memcmp(&both[k], &want[k], 4), 0)
                                << c.sourceWidth << "x" << c.sourceHeight << " to " << c.targetWidth << "x"
                                << c.targetHeight << " row " << y << " pixel " << x0 + k / 4 % count << " of "
                                << count << (k >= 4 * count ? " (register rows)" : "");
                    }
                    x0 += count;
                }
            }
        }
    // Every target takes most of these rows as channel planes.
    EXPECT_GT(channelRows, 100u);
}

// Screen rows of every length from 1 to 70 pixels (the vector kernels' last lanes), starting left
// of the level, at its edge, inside it and running past its right edge: magnified, minified by up
// to two texels a pixel (the plane window's far half), by seven (past the window) and on texel
// centres. SampleRow with its coordinates and results packed and spread apart, SampleRowPlanes
// and SampleRowChannelPlanes give the per-pixel samples' bits; so does a row whose last pixel's v
// differs from the others'. Under every target.
TEST_P(RasterUnitRows, ScreenRowsOfEveryLengthAreThePerPixelSamples)
{
    using namespace os::raster::detail;
    using os::d3dx::D3DXVECTOR4;
    using os::d3dx::kPixelRowLength;
    std::mt19937 random(97);
    struct Case {
        uint32_t sourceWidth, targetWidth;
        D3DFORMAT format;
    };
    const Case cases[] = {
        {77, 128, D3DFMT_A8R8G8B8},   // 0.6 texels a pixel
        {182, 128, D3DFMT_X8R8G8B8},  // 1.42
        {250, 128, D3DFMT_A8R8G8B8},  // 1.95
        {900, 128, D3DFMT_A8R8G8B8},  // 7: past the window
        {128, 128, D3DFMT_X8R8G8B8},  // texel centres
    };
    constexpr uint32_t kHeight = 8;  // v on the rows' centres exactly
    for (const Case& c : cases) {
        std::vector<uint8_t> bits;
        TextureUnit unit =
            RandomLinearUnit(c.format, c.sourceWidth, kHeight, D3DTADDRESS_CLAMP, false, random, bits);
        const TextureUnit plain = unit;
        UnitRows rows;
        unit.rows = &rows;
        const float du = 1.0f / (float)c.targetWidth;
        for (uint32_t count = 1; count <= 70; ++count) {
            const int32_t end = (int32_t)c.targetWidth - (int32_t)count;
            for (const int32_t x0 : {-6, 0, 3, end, end + 9}) {
                const uint32_t y = count % kHeight;
                const float v = ((float)y + 0.5f) / (float)kHeight;
                const bool lastDiffers = count % 5 == 0;
                alignas(16) float xs[kPixelRowLength], ys[kPixelRowLength];
                D3DXVECTOR4 packed[kPixelRowLength], spread[2 * kPixelRowLength];
                for (uint32_t i = 0; i < count; ++i) {
                    xs[i] = du * ((float)(x0 + (int32_t)i) + 0.5f);
                    ys[i] = lastDiffers && i + 1 == count ? v + 0.37f / (float)kHeight : v;
                    packed[i] = spread[2 * i] = {xs[i], ys[i], 0.0f, 1.0f};
                }
                float want[kPixelRowLength][4];
                for (uint32_t i = 0; i < count; ++i) {
                    float u4[4] = {xs[i], xs[i], xs[i], xs[i]}, v4[4] = {ys[i], ys[i], ys[i], ys[i]}, quad[4][4];
                    plain.SampleQuad(u4, v4, quad);
                    std::memcpy(want[i], quad[0], sizeof want[i]);
                }
                const std::string where = std::to_string(c.sourceWidth) + " to " + std::to_string(c.targetWidth) +
                                          ", " + std::to_string(count) + " pixels from " + std::to_string(x0);
                float got[kPixelRowLength][4], gotSpread[2 * kPixelRowLength][4];
                unit.SampleRow(packed, sizeof packed[0], count, &got[0][0], sizeof got[0]);
                unit.SampleRow(spread, 2 * sizeof spread[0], count, &gotSpread[0][0], 2 * sizeof gotSpread[0]);
                for (uint32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(std::memcmp(want[i], got[i], 16), 0) << where << ", pixel " << i;
                    ASSERT_EQ(std::memcmp(want[i], gotSpread[2 * i], 16), 0)
                        << where << ", pixel " << i << " (spread)";
                }
                if (lastDiffers)
                    continue;
                unit.SampleRowPlanes(xs, ys, false, count, &got[0][0]);
                alignas(32) float channels[4][kPixelRowLength];
                const bool channelPlanes = unit.SampleRowChannelPlanes(xs, ys, true, count, &channels[0][0],
                                                                       kPixelRowLength);
                for (uint32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(std::memcmp(want[i], got[i], 16), 0) << where << ", pixel " << i << " (planes)";
                    for (int ch = 0; channelPlanes && ch < 4; ++ch)
                        ASSERT_EQ(std::memcmp(&want[i][ch], &channels[ch][i], 4), 0)
                            << where << ", pixel " << i << " (channel planes)";
                }
            }
        }
    }
}

// The blur's taps packed into words over rows of every length from 1 to 70 pixels, from the
// level's left edge, inside it and ending at its right edge, on the top and bottom rows (taps
// clamped) and inside: every target gives the emulated target's words, and the passes along v
// over texel columns give the fixed-point sums worked out here (each tap's two rows lerped by its
// weight word, scaled by its weight word, summed, the column lerped towards the next one by the
// weight along, packed with the bits asked for). Taps on their rows' centres with weights of
// whole 256ths, taps between rows and pixels between texel columns.
TEST_P(RasterUnitRows, WordTapsOfEveryRowLengthAreTheFixedPointSums)
{
    using namespace os::raster::detail;
    using os::d3dx::kPixelRowLength;
    struct Case {
        uint32_t axis;
        uint32_t sourceWidth, targetWidth;
        D3DFORMAT format;
        uint32_t taps;
        float shiftU, shiftV;  // the pixels' offsets from the target's centres, in pixels
        bool sixteenths;       // the chain's weights (whole 256ths), else tenths
    };
    const Case cases[] = {
        {1, 128, 128, D3DFMT_A8R8G8B8, 5, 0.0f, 0.0f, true},    // on centres: the five whole taps
        {1, 128, 128, D3DFMT_X8R8G8B8, 5, 0.0f, 0.0f, false},   // on centres, other weights
        {1, 128, 128, D3DFMT_A8R8G8B8, 3, 0.0f, 0.25f, false},  // taps between rows
        {1, 128, 128, D3DFMT_X8R8G8B8, 5, 0.3f, 0.4f, true},    // pixels between texel columns
        {0, 182, 128, D3DFMT_A8R8G8B8, 5, 0.0f, 0.0f, true},    // along u: 1.42 texels a pixel
        {0, 64, 128, D3DFMT_X8R8G8B8, 3, 0.0f, 0.3f, false},    // along u: magnified
    };
    constexpr uint32_t kHeight = 12;
    const float sixteenths[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
    const float tenths[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    // A coordinate's position on the clamped line (x + 1, its index and weight word), as the
    // rows take them.
    auto clamped = [](float c, double size, int32_t* index, uint32_t* weight) {
        double x = (double)c * size - 0.5;
        x = x > -1.0 ? x : -1.0;
        x = (x < size - 1.0 ? x : size - 1.0) + 1.0;
        int32_t i = (int32_t)x;
        double f = x - (double)i;
        if (f <= 1.0 / 4096) {
            f = 0.0;
        } else if (f >= 1.0 - 1.0 / 4096) {
            ++i;
            f = 0.0;
        }
        *index = i;
        *weight = (uint32_t)(f * 65536.0 + 0.5);
    };
    auto lerp = [](uint32_t a, uint32_t b, uint32_t f) { return (uint16_t)(a - (a * f >> 16) + (b * f >> 16)); };
    std::mt19937 random(61);
    std::vector<std::vector<uint32_t>> emulated;
    size_t kept = 0;
    for (const bool tested : {false, true})
        for (const Case& c : cases) {
            UseWidth(tested ? GetParam() : Width::Narrow);
            random.seed(61 + (uint32_t)(&c - cases));
            std::vector<uint8_t> bits;
            TextureUnit unit =
                RandomLinearUnit(c.format, c.sourceWidth, kHeight, D3DTADDRESS_CLAMP, false, random, bits);
            UnitRows rows;
            unit.rows = &rows;
            const UnitLevel& l = unit.levels[0];
            const bool x8 = c.format == D3DFMT_X8R8G8B8;
            const float* weights = c.sixteenths ? sixteenths : tenths;
            uint16_t w[5];
            for (uint32_t k = 0; k < c.taps; ++k)
                w[k] = (uint16_t)((double)weights[k] * 65536.0 + 0.5);
            const float du = 1.0f / (float)c.targetWidth, dv = 1.0f / (float)kHeight;
            float offsets[5];
            for (uint32_t k = 0; k < c.taps; ++k)
                offsets[k] = ((float)k - (float)(c.taps / 2)) * (c.axis ? dv : du);
            std::vector<uint32_t> words;
            for (uint32_t count = 1; count <= 70; ++count)
                for (const uint32_t x0 : {0u, 5u, c.targetWidth - count})
                    for (const uint32_t y : {0u, 5u, kHeight - 1}) {
                        float xs[kPixelRowLength], ys[kPixelRowLength];
                        for (uint32_t i = 0; i < count; ++i) {
                            xs[i] = du * ((float)(x0 + i) + 0.5f + c.shiftU);
                            ys[i] = dv * ((float)y + 0.5f + c.shiftV);
                        }
                        const uint32_t orBits = count % 3 == 1 ? 0xFF000000u : 0u;
                        uint32_t got[kPixelRowLength];
                        const std::string where = "case " + std::to_string(&c - cases) + ", " + std::to_string(count) +
                                                  " pixels from " + std::to_string(x0) + " on row " + std::to_string(y);
                        const bool taken = unit.SampleRowTapsWords(xs, ys, false, true, count, c.axis, offsets,
                                                                    weights, c.taps, got, orBits);
                        // Pixels between columns read the column after the last one too.
                        const bool past = c.shiftU != 0.0f && x0 + count == c.targetWidth;
                        ASSERT_EQ(taken, count >= 2 && !past) << where;
                        if (!taken)
                            continue;
                        words.insert(words.end(), got, got + count);
                        if (c.axis == 0)
                            continue;
                        // Each tap's rows and weight across, the weight along the columns.
                        int32_t j[5];
                        uint32_t f[5];
                        for (uint32_t k = 0; k < c.taps; ++k)
                            clamped(ys[0] + offsets[k], l.fh, &j[k], &f[k]);
                        const double x = (double)xs[0] * l.fw - 0.5;
                        const int32_t first = (int32_t)std::floor(x);
                        const uint32_t along = (uint32_t)((double)(float)(x - first) * 65536.0 + 0.5);
                        auto column = [&](int32_t at, int ch) {
                            uint16_t sum = 0;
                            for (uint32_t k = 0; k < c.taps; ++k) {
                                const uint32_t r0 = (uint32_t)std::clamp<int32_t>(j[k] - 1, 0, kHeight - 1);
                                const uint32_t r1 = (uint32_t)std::clamp<int32_t>(j[k], 0, kHeight - 1);
                                auto word = [&](uint32_t r) {
                                    const uint32_t b = l.bits[r * l.pitch + (uint64_t)at * 4 + ch];
                                    return (x8 && ch == 3 ? 255u : b) << 8;
                                };
                                const uint32_t v = r0 == r1 ? word(r0) : lerp(word(r0), word(r1), f[k]);
                                sum = (uint16_t)(sum + (v * w[k] >> 16));
                            }
                            return sum;
                        };
                        for (uint32_t i = 0; i < count; ++i) {
                            uint32_t want = 0;
                            for (int ch = 0; ch < 4; ++ch) {
                                uint32_t v = column(first + (int32_t)i, ch);
                                if (along)
                                    v = lerp(v, column(first + (int32_t)i + 1, ch), along);
                                want |= ((v + 128) >> 8) << (8 * ch);
                            }
                            ASSERT_EQ(got[i], want | orBits) << where << ", pixel " << i;
                        }
                    }
            if (!tested)
                emulated.push_back(words);
            else
                ASSERT_EQ(words, emulated[kept++]) << "case " << &c - cases;
        }
}

// A unit's point samples of 32-bit texels a row at a time against the same unit's quads and the
// plain texel (the truncation of the coordinate times the size, bytes b / 255): rows that run
// texel by texel (a copy of a level its target's size) and runs that break, leave the level or
// start just outside it, rows of any coordinates, counts that are not multiples of four, and
// coordinates packed or spread as a program's registers are. Every byte value is in the level.
// In each width.
TEST_P(RasterUnitRows, PointRowSamplesAreTheTexelsTheirCoordinatesTruncateTo)
{
    using namespace os::raster::detail;
    using os::d3dx::kPixelRowLength;
    std::mt19937 random(41);
    struct Case {
        D3DFORMAT format;
        uint32_t width, height;
        DWORD address;
    };
    const Case cases[] = {{D3DFMT_A8R8G8B8, 80, 6, D3DTADDRESS_CLAMP},
                          {D3DFMT_X8R8G8B8, 80, 6, D3DTADDRESS_WRAP},
                          {D3DFMT_A8R8G8B8, 67, 5, D3DTADDRESS_WRAP}};
    // How a row's coordinates are laid out: the pixels' u go up by one texel from `first` (in
    // texels), except at `jump` (two texels) and from `turn` on (v moves by a texel); random
    // coordinates from -0.5 to 1.5 when `first` is below -10.
    struct Row {
        float first;
        uint32_t count, jump, turn;
    };
    const Row rows[] = {{0.0f, 64, 99, 99},  {3.0f, 61, 99, 99},  {10.0f, 64, 21, 99}, {5.0f, 64, 99, 30},
                        {40.0f, 64, 99, 99}, {-0.7f, 64, 99, 99}, {7.0f, 3, 99, 99},   {2.0f, 7, 99, 99},
                        {-20.0f, 64, 99, 99}, {-20.0f, 13, 99, 99}};
    // A program's pixel (coordinates and output inside a larger register set) and packed rows.
    struct Spread {
        os::d3dx::D3DXVECTOR4 before, coords, between[3], out;
    };
    UseWidth(GetParam());
    for (const Case& c : cases) {
        std::vector<uint8_t> bits;
        TextureUnit unit = RandomLinearUnit(c.format, c.width, c.height, c.address, false, random, bits);
        unit.minFilter = unit.magFilter = D3DTEXF_POINT;
        for (uint32_t b = 0; b < 256; ++b)
            bits[b] = (uint8_t)b;
        const uint64_t pitch = unit.levels[0].pitch;
        std::uniform_real_distribution<float> any(-0.5f, 1.5f);
        for (const Row& r : rows)
            for (int round = 0; round < 4; ++round) {
                os::d3dx::D3DXVECTOR4 coords[kPixelRowLength];
                const float v0 = ((float)(round % (int)c.height) + 0.5f) / (float)c.height;
                float texel = r.first + 0.5f;
                for (uint32_t i = 0; i < r.count; ++i, texel += 1.0f) {
                    if (i == r.jump)
                        texel += 1.0f;
                    const float v = i >= r.turn ? v0 + 1.0f / (float)c.height : v0;
                    coords[i] = r.first < -10.0f ? os::d3dx::D3DXVECTOR4{any(random), any(random), 0.0f, 1.0f}
                                                 : os::d3dx::D3DXVECTOR4{texel / (float)c.width, v, 0.0f, 1.0f};
                }
                float packed[kPixelRowLength][4];
                Spread spread[kPixelRowLength];
                for (uint32_t i = 0; i < r.count; ++i)
                    spread[i].coords = coords[i];
                unit.SampleRow(coords, sizeof coords[0], r.count, &packed[0][0], sizeof packed[0]);
                unit.SampleRow(&spread[0].coords, sizeof spread[0], r.count, &spread[0].out.x, sizeof spread[0]);
                for (uint32_t i = 0; i < r.count; i += 4) {
                    float u[4], v[4], quad[4][4];
                    for (uint32_t k = 0; k < 4; ++k) {
                        const uint32_t at = std::min(i + k, r.count - 1);
                        u[k] = coords[at].x;
                        v[k] = coords[at].y;
                    }
                    unit.SampleQuad(u, v, quad);
                    for (uint32_t k = 0; k < 4 && i + k < r.count; ++k) {
                        const std::string where = std::to_string(c.width) +
                                                  " first " + std::to_string(r.first) + " pixel " +
                                                  std::to_string(i + k);
                        ASSERT_EQ(std::memcmp(quad[k], packed[i + k], 16), 0) << where;
                        ASSERT_EQ(std::memcmp(quad[k], &spread[i + k].out.x, 16), 0) << where;
                        const double x = (double)u[k] * c.width, y = (double)v[k] * c.height;
                        if (!(x >= 0.0 && x < c.width && y >= 0.0 && y < c.height))
                            continue;
                        const uint8_t* p = bits.data() + (uint64_t)y * pitch + (uint64_t)x * 4;
                        const float want[4] = {p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f,
                                               c.format == D3DFMT_X8R8G8B8 ? 1.0f : p[3] / 255.0f};
                        ASSERT_EQ(std::memcmp(want, packed[i + k], 16), 0) << where;
                    }
                }
            }
    }
}

} // namespace

namespace {

// The level and filter as the logarithm gives them: lod = log2(rho2) / 2 + bias, the nearest
// level (point mips) or the base (no mips) once lod is above 0, within the base and the last.
void LevelByLogarithm(const os::raster::detail::TextureUnit& unit, float rho2, uint32_t* level, bool* linear)
{
    *level = unit.baseLevel;
    *linear = unit.magFilter >= D3DTEXF_LINEAR;
    float lod = rho2 > 0.0f ? 0.5f * std::log2(rho2) + unit.lodBias : -INFINITY;
    if (std::isnan(lod))
        lod = 0.0f;
    if (!(lod > 0.0f))
        return;
    const uint32_t last = unit.levelCount - 1;
    *linear = unit.minFilter >= D3DTEXF_LINEAR;
    uint32_t l = unit.baseLevel;
    if (unit.mipFilter == D3DTEXF_POINT)
        l = (uint32_t)std::floor((lod > (float)last ? (float)last : lod) + 0.5f);
    *level = std::min(std::max(l, unit.baseLevel), last);
}


// The units' row kernels, under each target, against their scalar formulas for every row length
// from 1 to 70 (whole vectors of every width and every tail), coordinates that are not numbers,
// infinite, far outside or on the edges, and packed and spaced results: the same bits, and
// nothing written past a row.
TEST_P(RasterUnitRows, RowKernelsAreTheScalarFormulasAtEveryLength)
{
    using namespace os::raster::detail;
    std::mt19937 random(77);
    auto unitOf = [](uint8_t b) { return (float)b / 255.0f; };
    auto same = [](float a, float b) { return std::memcmp(&a, &b, 4) == 0; };
    constexpr float kCanary = -12345.0f;
    // 80 x 3 texels of random bytes, rows padded by two texels.
    const uint32_t width = 80, height = 3;
    const uint64_t pitch = width * 4 + 8;
    std::vector<uint8_t> bits(pitch * height);
    for (uint8_t& b : bits)
        b = (uint8_t)random();
    // Every byte once, for the quotients.
    for (uint32_t b = 0; b < 256; ++b)
        bits[b] = (uint8_t)b;
    const UnitLevel level{bits.data(), pitch, width, height, (double)width, (double)height, 0, 0, 0};
    const float odd[] = {NAN, -NAN, INFINITY, -INFINITY, 1e30f, -1e30f, -0.0f, 0.0f, 1.0f, -1e-30f,
                         0.5f / 80, 79.5f / 80, 78.5f / 80, std::nextafter(78.5f / 80, 0.0f), 1.0f / 160};
    for (uint32_t n = 1; n <= 70; ++n) {
        SCOPED_TRACE("length " + std::to_string(n));
        for (const bool x8 : {false, true}) {
            // Converted rows, four floats a texel and channel planes, from a texel past the start.
            std::vector<float> row(4 * (n + 2), kCanary), planes(4 * (n + 2), kCanary);
            ConvertTexelRow(bits.data(), row.data(), 1, 1 + n, x8);
            ConvertTexelPlanes(bits.data(), planes.data(), n + 2, 1, 1 + n, x8);
            for (uint32_t x = 0; x < n + 2; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint8_t* p = bits.data() + (size_t)x * 4;
                    const bool made = x >= 1 && x <= n;
                    const float want = !made ? kCanary : c == 3 && x8 ? 1.0f : unitOf(p[c == 3 ? 3 : 2 - c]);
                    ASSERT_TRUE(same(row[4 * x + c], want)) << "texel " << x << " channel " << c;
                    ASSERT_TRUE(same(planes[c * (n + 2) + x], want)) << "plane texel " << x << " channel " << c;
                }
        }
        // Texel indices and weights along an axis of 80 texels (p padded to fours).
        const uint32_t padded = (n + 3) & ~3u;
        if (padded <= 64) {
            std::vector<float> p(padded);
            std::uniform_real_distribution<float> coordinate(-0.2f, 1.2f);
            for (float& c : p)
                c = coordinate(random);
            for (uint32_t k = 0; k < n && k < std::size(odd); ++k)
                p[(k * 7) % n] = odd[k];
            for (const float offset : {0.0f, 0.25f / 80}) {
                std::vector<int32_t> index(padded, 99);
                std::vector<float> weight(padded, kCanary);
                int32_t range[2] = {INT32_MAX, -1};
                const uint64_t inside = AxisTexelsRow(p.data(), padded, offset, 80.0, index.data(), weight.data(), range);
                int32_t wantRange[2] = {INT32_MAX, -1};
                for (uint32_t k = 0; k < padded; ++k) {
                    const double x = (double)(p[k] + offset) * 80.0 - 0.5;
                    const bool in = x >= 0.0 && x < 79.0;
                    ASSERT_EQ(((inside >> k) & 1) != 0, in) << "coordinate " << p[k];
                    if (!in)
                        continue;
                    ASSERT_EQ(index[k], (int32_t)x) << "coordinate " << p[k];
                    ASSERT_TRUE(same(weight[k], (float)(x - (double)(int32_t)x))) << "coordinate " << p[k];
                    wantRange[0] = std::min(wantRange[0], index[k]);
                    wantRange[1] = std::max(wantRange[1], index[k]);
                }
                ASSERT_EQ(range[0], wantRange[0]);
                ASSERT_EQ(range[1], wantRange[1]);
            }
        }
        // The line tests: on the line, then one coordinate off it (or not a number) at each place.
        {
            std::vector<float> p(n);
            for (uint32_t i = 0; i < n; ++i)
                p[i] = (float)((3.5 + i) / 80.0);
            ASSERT_TRUE(OnTexelLine(p.data(), n, 80.0, 3.0, 1.0 / 4096));
            ASSERT_TRUE(OnLine(p.data(), n, p[0], 1.0 / 80, 1.0 / 4096 / 80));
            for (uint32_t at = 0; at < n; ++at) {
                const float kept = p[at];
                for (const float bad : {kept + 0.01f, NAN}) {
                    p[at] = bad;
                    ASSERT_FALSE(OnTexelLine(p.data(), n, 80.0, 3.0, 1.0 / 4096)) << "at " << at;
                    ASSERT_FALSE(OnLine(p.data(), n, kept - (double)at / 80, 1.0 / 80, 1.0 / 4096 / 80)) << "at " << at;
                }
                p[at] = kept;
            }
        }
        // Rows summed across (n rounded up to four floats), one to seven rows.
        {
            const size_t count = (n + 3) & ~3u;
            std::vector<float> lines[7];
            const float* rows[7];
            float weights[7];
            for (uint32_t r = 0; r < 7; ++r) {
                lines[r].resize(count + 3);
                for (float& v : lines[r])
                    v = unitOf((uint8_t)random());
                rows[r] = lines[r].data();
                weights[r] = r == 2 ? -0.0f : unitOf((uint8_t)random());
            }
            for (uint32_t rowCount = 1; rowCount <= 7; ++rowCount) {
                std::vector<float> out(count + 4, kCanary);
                CombineLines(rows, weights, rowCount, 3, count, out.data());
                for (size_t i = 0; i < count + 4; ++i) {
                    float want = kCanary;
                    if (i < count) {
                        want = rows[0][3 + i] * weights[0];
                        for (uint32_t r = 1; r < rowCount; ++r)
                            want = want + rows[r][3 + i] * weights[r];
                    }
                    ASSERT_TRUE(same(out[i], want)) << rowCount << " rows, float " << i;
                }
            }
        }
        // Taps' sums, lerps along a row of four floats a texel and along channel planes, packed
        // (16 bytes a pixel) and spaced (32 bytes).
        std::vector<float> samples(4 * (n + 8));
        for (float& v : samples)
            v = unitOf((uint8_t)random()) - 0.5f;
        samples[1] = -0.0f;
        const float weights[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
        for (const size_t stride : {size_t{16}, size_t{32}}) {
            const size_t floats = stride / 4;
            auto check = [&](const std::vector<float>& out, auto want, const char* what) {
                for (uint32_t i = 0; i < n + 1; ++i)
                    for (uint32_t c = 0; c < floats; ++c) {
                        const float expect = i < n && c < 4 ? want(i, c) : kCanary;
                        ASSERT_TRUE(same(out[i * floats + c], expect))
                            << what << ", stride " << stride << ", pixel " << i << " channel " << c;
                    }
            };
            for (const uint32_t taps : {5u, 3u}) {
                std::vector<float> out((n + 1) * floats, kCanary);
                TapSums(samples.data(), weights, taps, n, reinterpret_cast<uint8_t*>(out.data()), stride);
                check(out, [&](uint32_t i, uint32_t c) {
                    float sum = 0.0f;
                    for (uint32_t k = 0; k < taps; ++k)
                        sum = sum + samples[4 * (i + k) + c] * weights[k];
                    return sum;
                }, "taps");
            }
            for (const float along : {0.0f, 0.375f}) {
                std::vector<float> out((n + 1) * floats, kCanary);
                AlongTexelSteps(samples.data(), false, 0, along, n, reinterpret_cast<uint8_t*>(out.data()), stride);
                auto lerp = [&](float a, float b) { return along == 0.0f ? a : a + (b - a) * along; };
                check(out, [&](uint32_t i, uint32_t c) { return lerp(samples[4 * i + c], samples[4 * i + 4 + c]); },
                      "texel steps");
                // Planes n + 8 floats apart.
                std::fill(out.begin(), out.end(), kCanary);
                AlongTexelSteps(samples.data(), true, n + 8, along, n, reinterpret_cast<uint8_t*>(out.data()), stride);
                check(out, [&](uint32_t i, uint32_t c) {
                    return lerp(samples[c * (n + 8) + i], samples[c * (n + 8) + i + 1]);
                }, "texel steps from planes");
                // Single samples at texels of the row.
                std::vector<int32_t> ix(n);
                std::vector<float> fx(n);
                for (uint32_t i = 0; i < n; ++i) {
                    ix[i] = 2 + (int32_t)((i * 5) % (n + 4));
                    fx[i] = along * (float)(i % 3);
                }
                std::fill(out.begin(), out.end(), kCanary);
                AlongRowSamples(samples.data(), ix.data(), fx.data(), 2, n, reinterpret_cast<uint8_t*>(out.data()),
                                stride);
                check(out, [&](uint32_t i, uint32_t c) {
                    const float a = samples[4 * (ix[i] - 2) + c], b = samples[4 * (ix[i] - 2) + 4 + c];
                    return a + (b - a) * fx[i];
                }, "samples along a row");
            }
            // Bilinear samples from channel planes (three texel rows, each plane padded by 32
            // floats): runs of texels, magnified rows, texels spread within a window and beyond
            // it; the pixels taken are the plain lerps, the others left alone (rows of up to 64).
            if (n <= 64) {
                const size_t planeStride = width + 32;
                std::vector<float> planeRows(3 * 4 * planeStride, 0.0f);
                const float* rowsOf[3];
                for (uint32_t y = 0; y < 3; ++y) {
                    ConvertTexelPlanes(bits.data() + y * pitch, planeRows.data() + y * 4 * planeStride, planeStride,
                                       0, width, false);
                    rowsOf[y] = planeRows.data() + y * 4 * planeStride;
                }
                const PlaneRows texels{rowsOf, 0, planeStride};
                const uint32_t padded = (n + 3) & ~3u;
                for (const int spread : {1, 0, 3, 9}) {
                    std::vector<int32_t> ix(padded), iy(padded);
                    std::vector<float> wx(padded), wy(padded);
                    for (uint32_t i = 0; i < padded; ++i) {
                        const uint32_t k = std::min(i, n - 1);
                        ix[i] = std::min<int32_t>(78, spread ? (int32_t)(k * spread) % 70 : (int32_t)(k / 3));
                        iy[i] = k % 23 == 22 ? 1 : 0;
                        wx[i] = unitOf((uint8_t)(k * 37));
                        wy[i] = unitOf((uint8_t)(k * 91));
                    }
                    std::vector<float> out((n + 1) * floats, kCanary);
                    const uint64_t inside = n == 64 ? ~0ull : ((1ull << std::min(n, 63u)) - 1) & ~(1ull << (n / 2));
                    const uint64_t left = BilinearPlaneRow(texels, ix.data(), iy.data(), wx.data(), wy.data(), inside,
                                                           n, padded, reinterpret_cast<uint8_t*>(out.data()), stride);
                    for (uint32_t i = 0; i <= n; ++i) {
                        const bool written = i < n && !((left >> i) & 1);
                        if (written)
                            ASSERT_TRUE((inside >> i) & 1) << "plane row, pixel " << i;
                        for (uint32_t c = 0; c < floats; ++c) {
                            float want = kCanary;
                            if (written && c < 4) {
                                const float* r0 = rowsOf[iy[i]] + c * planeStride + ix[i];
                                const float* r1 = rowsOf[iy[i] + 1] + c * planeStride + ix[i];
                                const float top = r0[0] + (r0[1] - r0[0]) * wx[i];
                                const float bottom = r1[0] + (r1[1] - r1[0]) * wx[i];
                                want = top + (bottom - top) * wy[i];
                            }
                            ASSERT_TRUE(same(out[i * floats + c], want))
                                << "plane row, spread " << spread << ", stride " << stride << ", pixel " << i
                                << " channel " << c;
                        }
                    }
                    // A run along one texel row is taken a vector at a time (the first vector is
                    // all inside and on one row here).
                    if (spread == 1 && n >= 34)
                        ASSERT_FALSE(left & 1) << "a run's first pixel left";
                }
            }
            // Point samples: a run along a texel row, then coordinates anywhere (outside, not a
            // number, on the edges) every third pixel.
            for (const bool run : {true, false}) {
                std::vector<os::d3dx::D3DXVECTOR4> coords(n);
                std::uniform_real_distribution<float> coordinate(-0.1f, 1.1f);
                for (uint32_t i = 0; i < n; ++i) {
                    coords[i] = {(float)((5.5 + i) / 80.0), 1.5f / 3, 0.0f, 1.0f};
                    if (!run && i % 3 == 1)
                        coords[i] = {coordinate(random), coordinate(random), 0.0f, 1.0f};
                    if (!run && i % 3 == 2)
                        coords[i] = {odd[i % std::size(odd)], odd[(i / 3) % std::size(odd)], 0.0f, 1.0f};
                }
                std::vector<float> out((n + 1) * floats, kCanary);
                uint8_t far[80];
                const uint32_t farCount = PointTexelRow(level, run, reinterpret_cast<const uint8_t*>(coords.data()),
                                                        sizeof coords[0], n, reinterpret_cast<uint8_t*>(out.data()),
                                                        stride, far);
                uint32_t wantFar = 0;
                for (uint32_t i = 0; i <= n; ++i) {
                    const double x = i < n ? (double)coords[i].x * 80.0 : -1.0, y = i < n ? (double)coords[i].y * 3.0 : 0.0;
                    const bool in = x >= 0.0 && x < 80.0 && y >= 0.0 && y < 3.0;
                    if (i < n && !in) {
                        ASSERT_LT(wantFar, farCount);
                        ASSERT_EQ(far[wantFar++], i);
                    }
                    const uint8_t* p = in ? bits.data() + (uint32_t)y * pitch + (uint32_t)x * 4 : nullptr;
                    for (uint32_t c = 0; c < floats; ++c) {
                        const float want = !in || c >= 4 ? kCanary : c == 3 && run ? 1.0f : unitOf(p[c == 3 ? 3 : 2 - c]);
                        ASSERT_TRUE(same(out[i * floats + c], want))
                            << "point row, stride " << stride << ", pixel " << i << " channel " << c;
                    }
                }
                ASSERT_EQ(farCount, wantFar);
            }
        }
    }
}

} // namespace

// The level chosen for steps of every size, the bounds between levels (1, 2, 8, 32, ...) and the
// floats next to them in particular, is the one the logarithm gives, with and without point
// mips, bases and biases.
TEST(RasterUnitSampling, LevelsAreTheLogarithmsNearest)
{
    using namespace os::raster::detail;
    std::vector<float> steps = {0.0f, 1e-40f, 1e-30f, 0.25f, 0.5f, 1.0f, 3.0f, 1e30f, INFINITY, NAN, -1.0f};
    for (int e = -3; e <= 40; ++e) {
        const float bound = std::ldexp(1.0f, e);
        float below = bound, above = bound;
        for (int i = 0; i < 3000; ++i) {
            steps.push_back(below = std::nextafter(below, 0.0f));
            steps.push_back(above = std::nextafter(above, INFINITY));
        }
        steps.push_back(bound);
        steps.push_back(bound * 1.5f);
    }
    std::mt19937 random(31);
    std::uniform_real_distribution<float> exponent(-10.0f, 50.0f);
    for (int i = 0; i < 20000; ++i)
        steps.push_back(std::exp2(exponent(random)));
    struct Case {
        DWORD mip;
        uint32_t levels, base;
        float bias;
    };
    const Case cases[] = {{D3DTEXF_POINT, 9, 0, 0.0f}, {D3DTEXF_POINT, 4, 0, 0.0f}, {D3DTEXF_POINT, 9, 2, 0.0f},
                          {D3DTEXF_NONE, 9, 0, 0.0f},  {D3DTEXF_NONE, 9, 3, 0.0f},  {D3DTEXF_POINT, 9, 0, 0.5f},
                          {D3DTEXF_POINT, 1, 0, 0.0f}, {D3DTEXF_POINT, 3, 5, 0.0f}};
    for (const Case& c : cases) {
        TextureUnit unit;
        unit.levelCount = c.levels;
        unit.baseLevel = c.base;
        unit.mipFilter = c.mip;
        unit.lodBias = c.bias;
        unit.magFilter = D3DTEXF_POINT;
        unit.minFilter = D3DTEXF_LINEAR;
        unit.needsLod = true;
        for (float rho2 : steps) {
            uint32_t level = 99, want;
            float between = 7.0f;
            bool linear = false, wantLinear;
            unit.ChooseLevel(rho2, &level, &between, &linear);
            LevelByLogarithm(unit, rho2, &want, &wantLinear);
            ASSERT_EQ(level, want) << rho2 << " mip " << c.mip << " base " << c.base << " bias " << c.bias;
            ASSERT_EQ(linear, wantLinear) << rho2 << " mip " << c.mip << " base " << c.base << " bias " << c.bias;
            ASSERT_EQ(between, 0.0f);
        }
    }
}
