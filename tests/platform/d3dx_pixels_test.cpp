// Image library: texel conversions, filters and DXT blocks.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/d3d/D3DFormats.h"
#include "platform/d3dx/D3DXConvert.h"
#include "platform/d3dx/D3DXDxt.h"
#include "platform/d3dx/D3DXFilter.h"
#include "support/VectorTargets.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;
using Bytes = std::vector<uint8_t>;

ImageBGRA Image(uint32_t width, uint32_t height, const Bytes& texels)
{
    ImageBGRA image = MakeImage(width, height);
    image.texels = texels;
    return image;
}

ImageBGRA RandomImage(uint32_t width, uint32_t height, uint32_t seed)
{
    std::mt19937 random(seed);
    ImageBGRA image = MakeImage(width, height);
    for (uint8_t& b : image.texels)
        b = (uint8_t)random();
    return image;
}

uint8_t Round565(uint8_t v, int bits)
{
    const uint32_t n = ((uint32_t)v * ((1u << bits) - 1) + 127) / 255;
    return (uint8_t)((n << (8 - bits)) | (n >> (2 * bits - 8)));
}

// ---- Conversions ---------------------------------------------------------------------------

// One colour, B 0x10, G 0x80, R 0xF0, A 0x40, written in each format and read back: where the
// bytes go, rounding when narrowing, replication when widening, L = (54R + 183G + 19B + 128) >> 8,
// X bytes written as given and read as 255.
struct ConversionCase {
    D3DFORMAT format;
    Bytes written;
    Bytes readBack;  // B, G, R, A
};

TEST(D3DXConvert, EachFormatWritesAndReadsTheTable)
{
    const ConversionCase cases[] = {
        {D3DFMT_A8R8G8B8, {0x10, 0x80, 0xF0, 0x40}, {0x10, 0x80, 0xF0, 0x40}},
        {D3DFMT_X8R8G8B8, {0x10, 0x80, 0xF0, 0x40}, {0x10, 0x80, 0xF0, 0xFF}},
        {D3DFMT_R8G8B8, {0x10, 0x80, 0xF0}, {0x10, 0x80, 0xF0, 0xFF}},
        {D3DFMT_A8B8G8R8, {0xF0, 0x80, 0x10, 0x40}, {0x10, 0x80, 0xF0, 0x40}},
        {D3DFMT_X8B8G8R8, {0xF0, 0x80, 0x10, 0x40}, {0x10, 0x80, 0xF0, 0xFF}},
        // B 2, G 32, R 29 -> 0xEC02; widened 16, 130, 239.
        {D3DFMT_R5G6B5, {0x02, 0xEC}, {0x10, 0x82, 0xEF, 0xFF}},
        // B 2, G 16, R 29 -> 0x7602; widened 16, 132, 239.
        {D3DFMT_X1R5G5B5, {0x02, 0x76}, {0x10, 0x84, 0xEF, 0xFF}},
        {D3DFMT_A1R5G5B5, {0x02, 0x76}, {0x10, 0x84, 0xEF, 0x00}},
        // B 1, G 8, R 14, A 4 -> 0x4E81; widened x17.
        {D3DFMT_A4R4G4B4, {0x81, 0x4E}, {0x11, 0x88, 0xEE, 0x44}},
        {D3DFMT_A8, {0x40}, {0x00, 0x00, 0x00, 0x40}},
        // (54 x 240 + 183 x 128 + 19 x 16 + 128) >> 8 = 143.
        {D3DFMT_L8, {0x8F}, {0x8F, 0x8F, 0x8F, 0xFF}},
        {D3DFMT_A8L8, {0x8F, 0x40}, {0x8F, 0x8F, 0x8F, 0x40}},
    };
    const ImageBGRA colour = Image(1, 1, {0x10, 0x80, 0xF0, 0x40});
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE((unsigned)c.format);
        Bytes bits(c.written.size(), 0xAA);
        ASSERT_TRUE(WriteTexels(colour, c.format, bits.data(), bits.size(), DxtEncoder::ClusterFit));
        EXPECT_EQ(bits, c.written);
        ImageBGRA back;
        ASSERT_TRUE(ReadTexels(c.format, bits.data(), bits.size(), 1, 1, back));
        EXPECT_EQ(back.texels, c.readBack);
    }
}

TEST(D3DXConvert, GreysStayExactAndNarrowChannelsRoundTrip)
{
    ImageBGRA greys = MakeImage(256, 1);
    for (uint32_t v = 0; v < 256; ++v)
        for (int c = 0; c < 4; ++c)
            greys.texels[v * 4 + c] = (uint8_t)v;
    Bytes l8(256);
    ASSERT_TRUE(WriteTexels(greys, D3DFMT_L8, l8.data(), 256, DxtEncoder::ClusterFit));
    for (uint32_t v = 0; v < 256; ++v)
        EXPECT_EQ(l8[v], v);
    // Every 5- and 6-bit value widens and narrows back to itself.
    Bytes words(512);
    for (uint32_t v = 0; v < 256; ++v) {
        const uint16_t w = (uint16_t)((v & 31) | ((v & 63) << 5) | ((v & 31) << 11));
        words[v * 2] = (uint8_t)w;
        words[v * 2 + 1] = (uint8_t)(w >> 8);
    }
    ImageBGRA wide;
    ASSERT_TRUE(ReadTexels(D3DFMT_R5G6B5, words.data(), 512, 256, 1, wide));
    Bytes again(512);
    ASSERT_TRUE(WriteTexels(wide, D3DFMT_R5G6B5, again.data(), 512, DxtEncoder::ClusterFit));
    EXPECT_EQ(again, words);
}

TEST(D3DXConvert, BumpFormatsAreRefused)
{
    const ImageBGRA colour = Image(1, 1, {1, 2, 3, 4});
    for (D3DFORMAT f : {D3DFMT_V8U8, D3DFMT_L6V5U5, D3DFMT_X8L8V8U8, D3DFMT_D24S8}) {
        SCOPED_TRACE((unsigned)f);
        Bytes bits(4, 0x5A);
        ImageBGRA back;
        EXPECT_FALSE(ReadTexels(f, bits.data(), 4, 1, 1, back));
        EXPECT_FALSE(WriteTexels(colour, f, bits.data(), 4, DxtEncoder::ClusterFit));
        EXPECT_EQ(bits, Bytes(4, 0x5A));
    }
}

// ---- Filters -------------------------------------------------------------------------------

TEST(D3DXFilter, SameSizeCopiesAreExact)
{
    const ImageBGRA source = RandomImage(7, 5, 1);
    for (uint32_t kind : {D3DX_FILTER_NONE, D3DX_FILTER_POINT, D3DX_FILTER_LINEAR, D3DX_FILTER_TRIANGLE,
                          D3DX_FILTER_BOX}) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(Resample(source, 7, 5, kind).texels, source.texels);
    }
}

TEST(D3DXFilter, ExactScalingCases)
{
    struct Case {
        const char* name;
        ImageBGRA source;
        uint32_t width, height, kind;
        Bytes expected;
    };
    const Case cases[] = {
        // No scaling: the overlap is copied, the rest is zero.
        {"none grows", Image(1, 1, {1, 2, 3, 4}), 2, 1, D3DX_FILTER_NONE, {1, 2, 3, 4, 0, 0, 0, 0}},
        {"none shrinks", Image(2, 1, {1, 2, 3, 4, 5, 6, 7, 8}), 1, 1, D3DX_FILTER_NONE, {1, 2, 3, 4}},
        // The nearest texel to each centre: 1 and 3 of 4.
        {"point halves", Image(4, 1, {0, 0, 0, 0, 10, 10, 10, 10, 20, 20, 20, 20, 30, 30, 30, 30}), 2, 1,
         D3DX_FILTER_POINT, {10, 10, 10, 10, 30, 30, 30, 30}},
        // Centres at -0.25 (clamped), 0.25, 0.75, 1.25 (clamped) between 0 and 100.
        {"linear doubles", Image(2, 1, {0, 0, 0, 0, 100, 100, 100, 100}), 4, 1, D3DX_FILTER_LINEAR,
         {0, 0, 0, 0, 25, 25, 25, 25, 75, 75, 75, 75, 100, 100, 100, 100}},
        // The rounded mean of 2x2: (0+1+1+1) / 4 = 0.75 -> 1, (1+2+2+2) / 4 = 1.75 -> 2, 254.5 -> 255.
        {"box 2x2 mean", Image(2, 2, {0, 1, 255, 0, 1, 2, 254, 255, 1, 2, 255, 0, 1, 2, 254, 255}), 1, 1,
         D3DX_FILTER_BOX, {1, 2, 255, 128}},
        // Shrinking by 2.5 averages over the covered area: 0, 40 and half of 80 give 32; half of
        // 80, 120 and 160 give 128.
        {"triangle area", Image(5, 1, {0, 0, 0, 0, 40, 40, 40, 40, 80, 80, 80, 80, 120, 120, 120, 120, 160, 160, 160, 160}),
         2, 1, D3DX_FILTER_TRIANGLE, {32, 32, 32, 32, 128, 128, 128, 128}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageBGRA out = Resample(c.source, c.width, c.height, c.kind);
        EXPECT_EQ(out.width, c.width);
        EXPECT_EQ(out.height, c.height);
        EXPECT_EQ(out.texels, c.expected);
    }
}

TEST(D3DXFilter, DefaultsAndUnknownFilterValues)
{
    EXPECT_EQ(FilterKind(D3DX_DEFAULT, D3DX_FILTER_TRIANGLE), D3DX_FILTER_TRIANGLE);
    EXPECT_EQ(FilterKind(D3DX_DEFAULT, D3DX_FILTER_BOX), D3DX_FILTER_BOX);
    EXPECT_EQ(FilterKind(D3DX_FILTER_LINEAR | D3DX_FILTER_DITHER | D3DX_FILTER_MIRROR, 0), D3DX_FILTER_LINEAR);
    EXPECT_EQ(FilterKind(0, D3DX_FILTER_BOX), 0u);
    EXPECT_EQ(FilterKind(6, D3DX_FILTER_BOX), 0u);
}

// ---- DXT -----------------------------------------------------------------------------------

ImageBGRA Decode(D3DFORMAT format, const Bytes& blocks, uint32_t width, uint32_t height)
{
    ImageBGRA image;
    EXPECT_TRUE(ReadTexels(format, blocks.data(), RowPitch(format, width), width, height, image));
    return image;
}

Bytes Encode(D3DFORMAT format, const ImageBGRA& image, DxtEncoder encoder = DxtEncoder::ClusterFit)
{
    Bytes blocks((size_t)ImageBytes(format, image.width, image.height), 0xCD);
    EXPECT_TRUE(WriteTexels(image, format, blocks.data(), RowPitch(format, image.width), encoder));
    return blocks;
}

// Texel i of a decoded image as B, G, R, A.
Bytes Texel(const ImageBGRA& image, uint32_t i) { return Bytes(image.texels.begin() + i * 4, image.texels.begin() + i * 4 + 4); }

TEST(D3DXDxt, HandBuiltBlocksDecodeExactly)
{
    // Four colours (c0 > c1): red, blue, 2/3 red + 1/3 blue, 1/3 red + 2/3 blue; row 0 uses
    // indices 0, 1, 2, 3.
    const ImageBGRA four = Decode(D3DFMT_DXT1, {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0, 0, 0}, 4, 4);
    EXPECT_EQ(Texel(four, 0), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Texel(four, 1), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Texel(four, 2), (Bytes{85, 0, 170, 255}));
    EXPECT_EQ(Texel(four, 3), (Bytes{170, 0, 85, 255}));
    EXPECT_EQ(Texel(four, 4), (Bytes{0, 0, 255, 255}));

    // Three colours (c0 <= c1): blue, red, their mean, and index 3 transparent black.
    const ImageBGRA three = Decode(D3DFMT_DXT1, {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0, 0, 0}, 4, 4);
    EXPECT_EQ(Texel(three, 0), (Bytes{255, 0, 0, 255}));
    EXPECT_EQ(Texel(three, 1), (Bytes{0, 0, 255, 255}));
    EXPECT_EQ(Texel(three, 2), (Bytes{127, 0, 127, 255}));
    EXPECT_EQ(Texel(three, 3), (Bytes{0, 0, 0, 0}));

    // White colour half for the alpha blocks below.
    const Bytes white = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
    auto withColour = [&](Bytes alpha) {
        alpha.insert(alpha.end(), white.begin(), white.end());
        return alpha;
    };
    // DXT3: four explicit bits a texel, times 17.
    const ImageBGRA dxt3 = Decode(D3DFMT_DXT3, withColour({0x10, 0xF0, 0, 0, 0, 0, 0, 0x80}), 4, 4);
    EXPECT_EQ(Texel(dxt3, 0), (Bytes{255, 255, 255, 0}));
    EXPECT_EQ(Texel(dxt3, 1)[3], 17);
    EXPECT_EQ(Texel(dxt3, 3)[3], 255);
    EXPECT_EQ(Texel(dxt3, 15)[3], 136);

    // DXT5, a0 > a1: eight values, ((7 - i) a0 + i a1) / 7. Texels 0-4 use indices 0, 1, 2, 6, 7.
    const Bytes indices = {0x88, 0x7C, 0, 0, 0, 0};
    Bytes eight = {245, 14};
    eight.insert(eight.end(), indices.begin(), indices.end());
    const ImageBGRA dxt5a = Decode(D3DFMT_DXT5, withColour(eight), 4, 4);
    const uint8_t eightExpected[] = {245, 14, 212, 80, 47, 245};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Texel(dxt5a, i)[3], eightExpected[i]) << i;
    // DXT5, a0 <= a1: six values, ((5 - i) a0 + i a1) / 5, then 0 and 255.
    Bytes six = {10, 255};
    six.insert(six.end(), indices.begin(), indices.end());
    const ImageBGRA dxt5b = Decode(D3DFMT_DXT5, withColour(six), 4, 4);
    const uint8_t sixExpected[] = {10, 255, 59, 0, 255, 10};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(Texel(dxt5b, i)[3], sixExpected[i]) << i;
    EXPECT_EQ(Texel(dxt5b, 2), (Bytes{255, 255, 255, 59}));
}

// The four colours of a colour half as B, G, R, A, as the block format defines them: end points
// widened from 5:6:5 by repeating their top bits, then two thirds and one third of the way
// between them (four colours), or their mean and transparent black when a DXT1 block's first end
// point is not above its second.
void FormatColours(const uint8_t* half, bool dxt1, uint8_t colours[4][4])
{
    const uint32_t e[2] = {half[0] | ((uint32_t)half[1] << 8), half[2] | ((uint32_t)half[3] << 8)};
    int c[2][3];
    for (int i = 0; i < 2; ++i) {
        const uint32_t r = e[i] >> 11, g = (e[i] >> 5) & 63, b = e[i] & 31;
        c[i][0] = (int)((b << 3) | (b >> 2));
        c[i][1] = (int)((g << 2) | (g >> 4));
        c[i][2] = (int)((r << 3) | (r >> 2));
    }
    const bool four = !dxt1 || e[0] > e[1];
    for (int k = 0; k < 3; ++k) {
        colours[0][k] = (uint8_t)c[0][k];
        colours[1][k] = (uint8_t)c[1][k];
        colours[2][k] = (uint8_t)(four ? (2 * c[0][k] + c[1][k]) / 3 : (c[0][k] + c[1][k]) / 2);
        colours[3][k] = (uint8_t)(four ? (c[0][k] + 2 * c[1][k]) / 3 : 0);
    }
    colours[0][3] = colours[1][3] = colours[2][3] = 255;
    colours[3][3] = four ? 255 : 0;
}

// Blocks of every kind of end points, in both modes of DXT1 (equal ones, pure red against pure
// blue either way round, random ones), decode to the colours the format defines, each texel in
// its place. DXT1 texels are compared whole, the colour of DXT5 texels (their alpha half is
// random) without alpha.
TEST(D3DXDxt, ColourHalvesDecodeAsTheFormatDefinesThem)
{
    std::mt19937 random(11);
    std::vector<std::array<uint8_t, 4>> endPoints = {
        {0x1F, 0x00, 0x00, 0xF8},  // blue, red: three colours
        {0x00, 0xF8, 0x1F, 0x00},  // red, blue: four colours
        {0x1F, 0x08, 0x01, 0xF8},  {0x01, 0xF8, 0x1F, 0x08}, {0x34, 0x12, 0x34, 0x12}, {0xFF, 0xFF, 0xFF, 0xFF},
        {0x00, 0x00, 0x00, 0x00},  {0xE0, 0x07, 0xE0, 0x07}, {0x1F, 0x00, 0x1E, 0x00}, {0x00, 0x08, 0x01, 0x00},
    };
    while (endPoints.size() < 4096)
        endPoints.push_back({(uint8_t)random(), (uint8_t)random(), (uint8_t)random(), (uint8_t)random()});
    const uint32_t side = 256;  // 64 x 64 blocks
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT5}) {
        const bool dxt1 = format == D3DFMT_DXT1;
        const uint32_t blockBytes = dxt1 ? 8 : 16;
        Bytes blocks((size_t)ImageBytes(format, side, side));
        for (size_t i = 0; i < endPoints.size(); ++i) {
            uint8_t* block = &blocks[i * blockBytes];
            for (uint32_t b = 0; b < blockBytes; ++b)
                block[b] = (uint8_t)random();
            // Indices 0, 1, 2, 3 in the first row of each of the first blocks, random after.
            uint8_t* half = block + blockBytes - 8;
            std::copy(endPoints[i].begin(), endPoints[i].end(), half);
            if (i < 16)
                half[4] = 0xE4;
        }
        const ImageBGRA image = Decode(format, blocks, side, side);
        for (uint32_t i = 0; i < side / 4 * (side / 4); ++i) {
            const uint8_t* half = &blocks[i * blockBytes + blockBytes - 8];
            uint8_t colours[4][4];
            FormatColours(half, dxt1, colours);
            for (uint32_t t = 0; t < 16; ++t) {
                const uint32_t index = (half[4 + t / 4] >> (2 * (t % 4))) & 3;
                const uint32_t x = i % (side / 4) * 4 + t % 4, y = i / (side / 4) * 4 + t / 4;
                Bytes expected(colours[index], colours[index] + 4);
                Bytes got = Texel(image, y * side + x);
                if (!dxt1)
                    expected.pop_back(), got.pop_back();
                ASSERT_EQ(got, expected) << "DXT" << (dxt1 ? 1 : 5) << " block " << i << " texel " << t;
            }
        }
    }
}

TEST(D3DXDxt, OneColourBlocksDecodeToTheColourRoundedTo565)
{
    const Bytes colours[] = {{0x10, 0x80, 0xF0}, {0x07, 0x03, 0xFC}, {0xFF, 0xFF, 0xFF}, {0, 0, 0}, {0x7B, 0x7C, 0x7D}};
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT2, D3DFMT_DXT3, D3DFMT_DXT4, D3DFMT_DXT5})
        for (DxtEncoder encoder : {DxtEncoder::ClusterFit, DxtEncoder::RangeFit})
            for (const Bytes& c : colours) {
                SCOPED_TRACE(::testing::Message() << (unsigned)format << " " << (int)c[0] << "," << (int)c[1] << ","
                                                  << (int)c[2]);
                // 6x5: edge blocks too.
                ImageBGRA image = MakeImage(6, 5);
                for (uint32_t i = 0; i < 30; ++i) {
                    std::copy(c.begin(), c.end(), image.texels.begin() + i * 4);
                    image.texels[i * 4 + 3] = 255;
                }
                const ImageBGRA back = Decode(format, Encode(format, image, encoder), 6, 5);
                const Bytes expected = {Round565(c[0], 5), Round565(c[1], 6), Round565(c[2], 5), 255};
                for (uint32_t i = 0; i < 30; ++i)
                    ASSERT_EQ(Texel(back, i), expected) << i;
            }
}

TEST(D3DXDxt, Dxt1GivesAlphaBelow128TheTransparentIndex)
{
    // One colour where opaque, alpha 127 and 0 elsewhere: the opaque texels keep the rounded
    // colour exactly.
    ImageBGRA image = MakeImage(4, 4);
    for (uint32_t i = 0; i < 16; ++i) {
        const uint8_t a = i % 3 == 0 ? 127 : i % 3 == 1 ? 128 : 0;
        const Bytes t = {0x40, 0x90, 0xC8, a};
        std::copy(t.begin(), t.end(), image.texels.begin() + i * 4);
    }
    const ImageBGRA back = Decode(D3DFMT_DXT1, Encode(D3DFMT_DXT1, image), 4, 4);
    for (uint32_t i = 0; i < 16; ++i) {
        if (i % 3 == 1)
            EXPECT_EQ(Texel(back, i), (Bytes{Round565(0x40, 5), Round565(0x90, 6), Round565(0xC8, 5), 255})) << i;
        else
            EXPECT_EQ(Texel(back, i)[3], 0) << i;
    }
}

struct Error {
    int maximum = 0;
    double rms = 0;
};

Error Compare(const ImageBGRA& a, const ImageBGRA& b, bool alpha)
{
    Error e;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.texels.size(); ++i) {
        if (!alpha && i % 4 == 3)
            continue;
        const int d = std::abs((int)a.texels[i] - (int)b.texels[i]);
        e.maximum = std::max(e.maximum, d);
        sum += (double)d * d;
        ++n;
    }
    e.rms = std::sqrt(sum / n);
    return e;
}

// A grey ramp keeps every texel within 8 (a 5-bit step is 8) for both encoders. Random texels
// are the worst case of the block format: the cluster fit's RMS error stays 10% below that of
// each block's mean colour and is never worse than the range fit's; DXT5 alpha stays within 18
// of random alpha (a step of 1/7).
TEST(D3DXDxt, RampAndRandomImagesDecodeWithinTolerance)
{
    ImageBGRA ramp = MakeImage(64, 16);
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            for (int c = 0; c < 4; ++c)
                ramp.texels[((size_t)y * 64 + x) * 4 + c] = c == 3 ? 255 : (uint8_t)(x * 4);
    for (DxtEncoder encoder : {DxtEncoder::ClusterFit, DxtEncoder::RangeFit}) {
        const Error e = Compare(ramp, Decode(D3DFMT_DXT1, Encode(D3DFMT_DXT1, ramp, encoder), 64, 16), false);
        EXPECT_LE(e.maximum, 8);
        EXPECT_LE(e.rms, 4.0);
    }

    ImageBGRA noise = RandomImage(32, 32, 7);
    const Error cluster = Compare(noise, Decode(D3DFMT_DXT5, Encode(D3DFMT_DXT5, noise), 32, 32), false);
    const Error range =
        Compare(noise, Decode(D3DFMT_DXT5, Encode(D3DFMT_DXT5, noise, DxtEncoder::RangeFit), 32, 32), false);
    // The baseline: each block replaced by the mean of its texels.
    ImageBGRA means = noise;
    for (uint32_t by = 0; by < 32; by += 4)
        for (uint32_t bx = 0; bx < 32; bx += 4)
            for (int c = 0; c < 3; ++c) {
                int total = 0;
                for (uint32_t i = 0; i < 16; ++i)
                    total += noise.texels[((by + i / 4) * 32 + bx + i % 4) * 4 + c];
                for (uint32_t i = 0; i < 16; ++i)
                    means.texels[((by + i / 4) * 32 + bx + i % 4) * 4 + c] = (uint8_t)((total + 8) / 16);
            }
    EXPECT_LT(cluster.rms, Compare(noise, means, false).rms * 0.9);
    EXPECT_LE(cluster.rms, range.rms);
    const ImageBGRA back = Decode(D3DFMT_DXT5, Encode(D3DFMT_DXT5, noise), 32, 32);
    int alphaError = 0;
    for (size_t i = 3; i < noise.texels.size(); i += 4)
        alphaError = std::max(alphaError, std::abs((int)noise.texels[i] - (int)back.texels[i]));
    EXPECT_LE(alphaError, 18);
}

// Large images are coded in bands of block rows on several threads: the blocks and texels are
// those of one thread, edge blocks of odd sides and one-colour blocks included.
TEST(D3DXDxt, BandsOnThreadsGiveTheOneThreadResult)
{
    ImageBGRA image = RandomImage(1021, 765, 5);
    for (uint32_t y = 0; y < 200; ++y)  // a flat corner, its right half transparent
        for (uint32_t x = 0; x < 300; ++x) {
            uint8_t* t = &image.texels[((size_t)y * 1021 + x) * 4];
            t[0] = 40, t[1] = 90, t[2] = 200, t[3] = x < 150 ? 255 : 0;
        }
    struct Result {
        Bytes blocks[2];
        ImageBGRA decoded[2];
    };
    const D3DFORMAT formats[2] = {D3DFMT_DXT1, D3DFMT_DXT5};
    auto code = [&](uint32_t threads) {
        SetDxtThreads(threads);
        Result result;
        for (int f = 0; f < 2; ++f) {
            result.blocks[f] = Encode(formats[f], image, DxtEncoder::RangeFit);
            result.decoded[f] = Decode(formats[f], result.blocks[f], 1021, 765);
        }
        SetDxtThreads(0);
        return result;
    };
    const Result one = code(1);
    for (uint32_t threads : {5u, 0u}) {
        const Result banded = code(threads);
        for (int f = 0; f < 2; ++f) {
            SCOPED_TRACE(testing::Message() << "threads " << threads << ", DXT" << (f == 0 ? 1 : 5));
            EXPECT_TRUE(banded.blocks[f] == one.blocks[f]);
            EXPECT_TRUE(banded.decoded[f].texels == one.decoded[f].texels);
        }
    }
}

// The bands of one image at a time go to the shared threads; a second caller meanwhile codes its
// image on its own thread, and both get the one-thread blocks.
TEST(D3DXDxt, CallersAtOnceEachGetTheirBlocks)
{
    const ImageBGRA image = RandomImage(515, 259, 9);
    SetDxtThreads(1);
    const Bytes one = Encode(D3DFMT_DXT1, image, DxtEncoder::RangeFit);
    SetDxtThreads(0);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                Bytes blocks((size_t)ImageBytes(D3DFMT_DXT1, 515, 259));
                EncodeDxt(D3DFMT_DXT1, image.texels.data(), 515 * 4, 515, 259, blocks.data(),
                          RowPitch(D3DFMT_DXT1, 515), DxtEncoder::RangeFit);
                wrong += blocks != one;
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(wrong, 0);
}

// Decoding under each vector target: images of every size from 1 x 1 to past two blocks each
// way, in every format, from random blocks, into rows with room past their ends. Each texel is
// that of its block decoded alone by the emulated target (the plain byte order), and nothing
// past a row's end is written.
class D3DXDxtTargets : public test::EachVectorTarget<::testing::Test> {};

TEST_P(D3DXDxtTargets, EverySizeDecodesAsItsBlocksAlone)
{
    std::mt19937 random(17);
    for (D3DFORMAT format : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) {
        const uint32_t blockBytes = DxtBlockBytes(format);
        for (uint32_t height = 1; height <= 13; ++height)
            for (uint32_t width = 1; width <= 13; ++width) {
                SCOPED_TRACE(testing::Message() << "format " << format << ", " << width << " x " << height);
                const uint32_t across = (width + 3) / 4, down = (height + 3) / 4;
                const uint64_t blockPitch = across * blockBytes + 8;
                Bytes blocks(blockPitch * down);
                for (uint8_t& b : blocks)
                    b = (uint8_t)random();
                const uint64_t pitch = width * 4 + 12;
                Bytes got(pitch * height, 0xEE);
                DecodeDxt(format, blocks.data(), blockPitch, width, height, got.data(), pitch);

                Bytes want(got.size(), 0xEE);
                test::UseVectorTarget(test::kEmulatedTarget);
                for (uint32_t by = 0; by < down; ++by)
                    for (uint32_t bx = 0; bx < across; ++bx) {
                        uint8_t alone[64];
                        DecodeDxt(format, blocks.data() + by * blockPitch + bx * blockBytes, blockBytes, 4, 4, alone, 16);
                        for (uint32_t y = 0; y < 4 && by * 4 + y < height; ++y)
                            for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
                                std::memcpy(&want[(by * 4 + y) * pitch + (bx * 4 + x) * 4], alone + y * 16 + x * 4, 4);
                    }
                test::UseVectorTarget(GetParam());
                ASSERT_EQ(got, want);
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, D3DXDxtTargets, test::EveryVectorTarget(), test::VectorTargetNames());

TEST(D3DXDxt, EncoderScopePutsThePreviousEncoderBack)
{
    EXPECT_EQ(GetDxtEncoder(), DxtEncoder::ClusterFit);
    {
        DxtEncoderScope fast(DxtEncoder::RangeFit);
        EXPECT_EQ(GetDxtEncoder(), DxtEncoder::RangeFit);
    }
    EXPECT_EQ(GetDxtEncoder(), DxtEncoder::ClusterFit);
}

} // namespace
