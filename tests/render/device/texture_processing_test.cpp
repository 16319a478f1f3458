// K5Texture's classifications and image tools: alpha and grey modes, blur, alpha dilation,
// downsampling, resizing, alpha to grey, pixel read-back, the back-buffer copy, clamped alpha
// samples and the TIFF log handlers.
#include <gtest/gtest.h>

#include <cstdarg>
#include <sstream>
#include <string>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/K5Texture.h"
#include "render/device/TextureTestPixels.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"

namespace {

using namespace os::d3d;
using test::Bgra;
using test::ReadTexel;
using test::Texel;

class TextureProcessingTest : public test::ConsoleTest {
protected:
    test::HeadlessDevice mDevice;
};

// ---- Alpha mode ----

struct AlphaCase {
    const char* name;
    D3DFORMAT format;  // level 0 after filling in A8R8G8B8
    uint8_t (*alpha)(uint32_t x, uint32_t y);
    int32_t mode;
    bool cached;
};

const AlphaCase kAlphaCases[] = {
    {"opaque", D3DFMT_A8R8G8B8, [](uint32_t, uint32_t) -> uint8_t { return 255; }, K5Texture::eTxNoAlpha, true},
    // 128 edge texels (two columns), 3 % of all: few enough for alpha test.
    {"half", D3DFMT_A8R8G8B8, [](uint32_t x, uint32_t) -> uint8_t { return x < 32 ? 0 : 255; },
     K5Texture::eTxAlphaTest, true},
    {"even", D3DFMT_A8R8G8B8, [](uint32_t, uint32_t) -> uint8_t { return 128; }, K5Texture::eTxAlphaBlend, true},
    // Many levels of alpha fill more than two bins.
    {"ramp", D3DFMT_A8R8G8B8, [](uint32_t x, uint32_t) -> uint8_t { return (uint8_t)(x * 4); },
     K5Texture::eTxAlphaBlend, true},
    // Read through a copy.
    {"half dxt5", D3DFMT_DXT5, [](uint32_t x, uint32_t) -> uint8_t { return x < 32 ? 0 : 255; },
     K5Texture::eTxAlphaTest, true},
    // No alpha to classify; the answer is not kept.
    {"dxt1", D3DFMT_DXT1, [](uint32_t x, uint32_t) -> uint8_t { return x < 32 ? 0 : 255; }, K5Texture::eTxNoAlpha,
     false},
    {"x8r8g8b8", D3DFMT_X8R8G8B8, [](uint32_t, uint32_t) -> uint8_t { return 128; }, K5Texture::eTxNoAlpha, false},
};

TEST_F(TextureProcessingTest, AlphaModeTable)
{
    for (const AlphaCase& c : kAlphaCases) {
        SCOPED_TRACE(c.name);
        K5Texture texture;
        texture.mName = c.name;
        test::MakeA8R8G8B8(texture, 64, 64, [&](uint32_t x, uint32_t y) { return Bgra(40, 50, 60, c.alpha(x, y)); });
        if (c.format != D3DFMT_A8R8G8B8) {
            ASSERT_TRUE(texture.ConvertFormat(c.format));
        }
        ASSERT_EQ(texture.mD3DFormat, (int32_t)c.format);
        const size_t mark = mCapture.Mark();
        EXPECT_EQ(texture.GetAlphaMode(), c.mode);
        auto lines = mCapture.LinesSince(mark);
        if (c.cached) {
            EXPECT_EQ(texture.mAlphaMode, c.mode);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].text, "\"" + std::string(c.name) + "\" : Computed alpha mode " + std::to_string(c.mode));
            EXPECT_EQ(lines[0].channel, "");
            EXPECT_EQ(lines[0].level, 1);
        } else {
            EXPECT_EQ(texture.mAlphaMode, K5Texture::eTxAlphaUnkown);
            EXPECT_TRUE(lines.empty());
        }
    }
}

TEST_F(TextureProcessingTest, AlphaModeIsAnsweredFromTheCache)
{
    K5Texture texture;
    EXPECT_EQ(texture.GetAlphaMode(), K5Texture::eTxAlphaUnkown);  // no image
    test::MakeA8R8G8B8(texture, 4, 4, [](uint32_t, uint32_t) { return Bgra(0, 0, 0, 255); });
    texture.mAlphaMode = K5Texture::eTxAlphaBlend;
    const size_t mark = mCapture.Mark();
    EXPECT_EQ(texture.GetAlphaMode(), K5Texture::eTxAlphaBlend);
    EXPECT_TRUE(mCapture.LinesSince(mark).empty());
}

// More than ten edges make alpha test. On one transparent row of 1000 texels an opaque spot
// one texel wide gives three edge texels (itself, and each transparent neighbour, whose first
// clearly different neighbour it is); a spot two wide gives four. Spots this few fill no
// histogram bin beyond 1 %, so without the edges the row has no alpha.
TEST_F(TextureProcessingTest, AlphaTestNeedsMoreThanTenEdges)
{
    const struct {
        std::vector<uint32_t> widths;
        int32_t mode;
    } cases[] = {{{1, 1, 2}, K5Texture::eTxNoAlpha}, {{1, 2, 2}, K5Texture::eTxAlphaTest}};
    for (const auto& c : cases) {
        K5Texture texture;
        test::MakeA8R8G8B8(texture, 1000, 1, [&](uint32_t x, uint32_t) {
            for (size_t i = 0; i < c.widths.size(); ++i)
                if (x >= 100 * (i + 1) && x < 100 * (i + 1) + c.widths[i])
                    return Bgra(0, 0, 0, 255);
            return Bgra(0, 0, 0, 0);
        });
        EXPECT_EQ(texture.GetAlphaMode(), c.mode) << c.widths[1];
    }
}

// ---- Grey mode ----

struct GreyCase {
    const char* name;
    Texel texel;
    int32_t mode;
};

const GreyCase kGreyCases[] = {
    {"grey opaque", Bgra(100, 100, 100, 255), 1},
    {"coloured", Bgra(0, 0, 255, 255), 0},
    {"grey alpha = brightness", Bgra(100, 100, 100, 100), 2},
    {"grey, alpha blended apart from it", Bgra(100, 100, 100, 160), 1},
};

TEST_F(TextureProcessingTest, GreyModeTable)
{
    for (const GreyCase& c : kGreyCases) {
        SCOPED_TRACE(c.name);
        K5Texture texture;
        test::MakeA8R8G8B8(texture, 8, 8, [&](uint32_t, uint32_t) { return c.texel; });
        EXPECT_EQ(texture.GetGreyMode(), c.mode);
        EXPECT_EQ(texture.mGreyMode, c.mode);
    }
}

TEST_F(TextureProcessingTest, GreyModeOfOtherFormatsIsColouredAndNotKept)
{
    K5Texture none;
    EXPECT_EQ(none.GetGreyMode(), -1);
    K5Texture texture;
    test::MakeA8R8G8B8(texture, 4, 4, [](uint32_t, uint32_t) { return Bgra(100, 100, 100, 255); });
    ASSERT_TRUE(texture.ConvertFormat(D3DFMT_A8L8));
    EXPECT_EQ(texture.GetGreyMode(), 0);
    EXPECT_EQ(texture.mGreyMode, -1);
    // DXT through a copy.
    K5Texture dxt;
    test::MakeA8R8G8B8(dxt, 8, 8, [](uint32_t, uint32_t) { return Bgra(100, 100, 100, 255); });
    ASSERT_TRUE(dxt.ConvertFormat(D3DFMT_DXT1));
    EXPECT_EQ(dxt.GetGreyMode(), 1);
}

// ---- Blur ----

TEST_F(TextureProcessingTest, BlurLogsItsRadiusAndSpreadsOpaqueTexels)
{
    K5Texture texture;
    test::MakeA8R8G8B8(texture, 11, 11, [](uint32_t x, uint32_t y) {
        return x == 5 && y == 5 ? Bgra(10, 20, 30, 255) : Bgra(90, 90, 90, 0);
    });
    const size_t mark = mCapture.Mark();
    texture.Blur(0.05f);  // sigma 1: weights above 0.001 reach 3 texels out
    auto lines = mCapture.LinesSince(mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Kernel size: 3");
    EXPECT_EQ(lines[0].level, 0);
    EXPECT_EQ(lines[0].channel, "");
    EXPECT_EQ(lines[1].text.rfind("Blur: ", 0), 0u);
    EXPECT_EQ(lines[1].text.substr(lines[1].text.size() - 9), " seconds.");
    // Transparent taps add nothing: the one opaque texel fills a 7 x 7 square, the rest is zero.
    for (uint32_t y = 0; y < 11; ++y) {
        for (uint32_t x = 0; x < 11; ++x) {
            const Texel t = ReadTexel(texture, x, y);
            if (x >= 2 && x <= 8 && y >= 2 && y <= 8) {
                // A one-tap mean: the texel's own bytes, one less where the division rounds down.
                EXPECT_NEAR(t[0], 10, 1);
                EXPECT_NEAR(t[1], 20, 1);
                EXPECT_NEAR(t[2], 30, 1);
                EXPECT_NEAR(t[3], 255, 1);
            } else {
                EXPECT_EQ(t, Bgra(0, 0, 0, 0)) << x << "," << y;
            }
        }
    }
}

TEST_F(TextureProcessingTest, BlurStopsAtRadiusOneAndBelowTheSmallestAmount)
{
    K5Texture texture;
    ASSERT_TRUE(texture.CreateWithFormat(4, 4, D3DFMT_X8R8G8B8));
    test::FillLevel(texture, 0, 4, [](uint32_t x, uint32_t) { return Bgra((uint8_t)(50 * x), 1, 2, 255); });
    size_t mark = mCapture.Mark();
    texture.Blur(0.02f);  // sigma 0.4: only the neighbours count
    auto lines = mCapture.LinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Kernel size: 1");
    // Nothing else happened: not even the conversion.
    EXPECT_EQ(texture.mD3DFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(ReadTexel(texture, 3, 0), Bgra(150, 1, 2, 255));
    mark = mCapture.Mark();
    texture.Blur(0.0099f);
    EXPECT_TRUE(mCapture.LinesSince(mark).empty());
}

// ---- Dilation ----

TEST_F(TextureProcessingTest, DilateAlphaGrowsSolidTexelsIntoEmptyOnes)
{
    K5Texture row;
    test::MakeA8R8G8B8(row, 3, 1, [](uint32_t x, uint32_t) {
        return x == 0 ? Bgra(90, 60, 30, 255) : Bgra(0, 0, 0, 7);
    });
    row.DilateAlpha();
    for (uint32_t x = 0; x < 3; ++x)
        EXPECT_EQ(ReadTexel(row, x, 0), Bgra(90, 60, 30, 255)) << x;

    // Sides weigh 1.0, diagonals 0.6: (200 + 0.6 * 100) / 1.6 and (100 + 0.6 * 200) / 1.6.
    K5Texture square;
    test::MakeA8R8G8B8(square, 2, 2, [](uint32_t x, uint32_t y) {
        if (y == 0)
            return x == 0 ? Bgra(200, 200, 200, 255) : Bgra(100, 100, 100, 255);
        return Bgra(0, 0, 0, 0);
    });
    square.DilateAlpha();
    EXPECT_EQ(ReadTexel(square, 0, 1), Bgra(162, 162, 162, 255));
    EXPECT_EQ(ReadTexel(square, 1, 1), Bgra(137, 137, 137, 255));

    // Four passes at most: a texel five steps from colour stays empty.
    K5Texture far;
    test::MakeA8R8G8B8(far, 6, 1, [](uint32_t x, uint32_t) {
        return x == 0 ? Bgra(9, 9, 9, 255) : Bgra(0, 0, 0, 0);
    });
    far.DilateAlpha();
    EXPECT_EQ(ReadTexel(far, 4, 0), Bgra(9, 9, 9, 255));
    EXPECT_EQ(ReadTexel(far, 5, 0), Bgra(0, 0, 0, 0));
}

// ---- Downsample and resize ----

TEST_F(TextureProcessingTest, DownsampleAveragesTheTexelsThatCount)
{
    K5Texture texture;
    test::MakeA8R8G8B8(texture, 4, 4, [](uint32_t x, uint32_t y) {
        if (x < 2 && y < 2) {
            const Texel block[] = {Bgra(10, 20, 30, 255), Bgra(30, 40, 50, 255), Bgra(99, 99, 99, 7),
                                   Bgra(50, 60, 70, 8)};
            return block[y * 2 + x];
        }
        if (x >= 2 && y < 2)
            return Bgra(77, 77, 77, 0);  // no texel counts
        return Bgra(1, 2, 3, 4 + (uint8_t)x * 100);
    });
    texture.Downsample(2, 2);
    ASSERT_EQ(texture.mWidth, 2u);
    ASSERT_EQ(texture.mHeight, 2u);
    EXPECT_EQ(texture.mD3DFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(texture.GetLevelCount(), 1u);
    // (10 + 30 + 50) / 3 and so on; alpha (255 + 255 + 8) / 3.
    EXPECT_EQ(ReadTexel(texture, 0, 0), Bgra(30, 40, 50, 172));
    EXPECT_EQ(ReadTexel(texture, 1, 0), Bgra(0, 0, 0, 0));
    // Only x = 1 of the lower-left block has alpha above 7.
    EXPECT_EQ(ReadTexel(texture, 0, 1), Bgra(1, 2, 3, 104));

    // Both sides halve until both fit; a texture that fits is left as it is.
    texture.Downsample(1, 2);
    EXPECT_EQ(texture.mWidth, 1u);
    EXPECT_EQ(texture.mHeight, 1u);
    texture.Downsample(8, 8);
    EXPECT_EQ(texture.mWidth, 1u);
}

TEST_F(TextureProcessingTest, DownsampleKeepsAChainAndItsFormat)
{
    K5Texture texture;
    ASSERT_TRUE(texture.Create(8, 8, false, true));
    const int32_t format = texture.mD3DFormat;
    test::FillLevel(texture, 0, 4, [](uint32_t, uint32_t) { return Bgra(10, 20, 30, 0); });
    texture.Downsample(4, 4);
    EXPECT_EQ(texture.mWidth, 4u);
    EXPECT_EQ(texture.mD3DFormat, format);
    EXPECT_EQ(texture.GetLevelCount(), 3u);
    // Without alpha every texel counts.
    const Texel t = ReadTexel(texture, 0, 0);
    EXPECT_EQ(t[0], 10);
    EXPECT_EQ(t[1], 20);
    EXPECT_EQ(t[2], 30);
}

TEST_F(TextureProcessingTest, ResizeMakesTheNewSizeInTheSameFormat)
{
    K5Texture texture;
    test::MakeA8R8G8B8(texture, 4, 4, [](uint32_t, uint32_t) { return Bgra(40, 80, 120, 200); });
    texture.Resize(8, 2);
    EXPECT_EQ(texture.mWidth, 8u);
    EXPECT_EQ(texture.mHeight, 2u);
    EXPECT_EQ(texture.mD3DFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(texture.GetLevelCount(), 1u);
    const Texel t = ReadTexel(texture, 5, 1);
    EXPECT_NEAR(t[0], 40, 1);
    EXPECT_NEAR(t[1], 80, 1);
    EXPECT_NEAR(t[2], 120, 1);
    EXPECT_NEAR(t[3], 200, 1);

    K5Texture chained;
    ASSERT_TRUE(chained.Create(4, 4, true, true));
    chained.Resize(16, 8);
    EXPECT_EQ(chained.GetLevelCount(), 5u);
    // Refused sizes leave the image alone.
    chained.Resize(0, 8);
    EXPECT_EQ(chained.mWidth, 16u);
}

// ---- Alpha to grey, read-back, back buffer ----

TEST_F(TextureProcessingTest, AlphaToGreyOnEveryLevel)
{
    K5Texture texture;
    ASSERT_TRUE(texture.Create(4, 4, true, true));
    ASSERT_EQ(texture.mD3DFormat, D3DFMT_A8R8G8B8);
    for (uint32_t level = 0; level < texture.GetLevelCount(); ++level)
        test::FillLevel(texture, level, 4, [&](uint32_t, uint32_t) { return Bgra(1, 2, 3, (uint8_t)(70 + level)); });
    texture.AlphaToGrey();
    for (uint32_t level = 0; level < texture.GetLevelCount(); ++level) {
        const uint8_t a = (uint8_t)(70 + level);
        EXPECT_EQ(ReadTexel(texture, 0, 0, 4, level), Bgra(a, a, a, a)) << level;
    }
}

TEST_F(TextureProcessingTest, ReadPixelsCopiesRowsIntoALargerBuffer)
{
    K5Texture texture;
    test::MakeA8R8G8B8(texture, 2, 2, [](uint32_t x, uint32_t y) { return Bgra((uint8_t)x, (uint8_t)y, 5, 6); });
    std::vector<uint8_t> buffer(3 * 3 * 4, 0xEE);
    texture.ReadPixels(0, buffer.data(), 3, 3);
    // The level at the top left, the rest zero (no filtering).
    const std::vector<uint8_t> expected = {0, 0, 5, 6, 1, 0, 5, 6, 0, 0, 0, 0,  //
                                           0, 1, 5, 6, 1, 1, 5, 6, 0, 0, 0, 0,  //
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(buffer, expected);
    // Smaller than the level: nothing is written.
    std::vector<uint8_t> small(4, 0xEE);
    texture.ReadPixels(0, small.data(), 1, 1);
    EXPECT_EQ(small, std::vector<uint8_t>(4, 0xEE));
}

TEST_F(TextureProcessingTest, CopyToBackBufferCopiesLevelZero)
{
    K5Texture texture;
    test::MakeA8R8G8B8(texture, 64, 32, [](uint32_t x, uint32_t y) { return Bgra((uint8_t)x, (uint8_t)y, 7, 255); });
    texture.CopyToBackBuffer();
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(mDevice.Device()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(back->LockRect(&locked, nullptr, 0), D3D_OK);
    const uint8_t* texel = static_cast<const uint8_t*>(locked.pBits) + 3 * locked.Pitch + 9 * 4;
    EXPECT_EQ(texel[0], 9);
    EXPECT_EQ(texel[1], 3);
    EXPECT_EQ(texel[2], 7);
    back->UnlockRect();
    back->Release();
}

TEST_F(TextureProcessingTest, SampleAlphaClampsIntoTheImage)
{
    // 3 x 2 texels, pitch 16 (4 bytes of slack per row); alpha = 10 * row + column.
    std::vector<uint8_t> bits(32, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            bits[y * 16 + x * 4 + 3] = (uint8_t)(10 * y + x);
    const struct {
        int x, y;
        uint8_t alpha;
    } cases[] = {{0, 0, 0}, {2, 1, 12}, {-5, 1, 10}, {7, 0, 2}, {1, -3, 1}, {1, 9, 11}, {-1, -1, 0}, {9, 9, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(SampleAlphaClamped(c.x, c.y, 3, 2, bits.data(), 16), c.alpha) << c.x << "," << c.y;
}

// ---- TIFF log handlers ----

void CallTiff(void (*handler)(const char*, const char*, va_list), const char* module, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    handler(module, format, arguments);
    va_end(arguments);
}

TEST_F(TextureProcessingTest, TiffHandlersLogOneLine)
{
    const size_t mark = mCapture.Mark();
    CallTiff(TiffErrorHandler, "Read", "bad strip %d of %s", 3, "a.tif");
    CallTiff(TiffWarningHandler, "Dir", "unknown tag %u", 700u);
    auto lines = mCapture.LinesSince(mark);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "TIFF error (module Read): bad strip 3 of a.tif");
    EXPECT_EQ(lines[1].text, "TIFF warning (module Dir): unknown tag 700");
    EXPECT_EQ(lines[0].channel, "");
    EXPECT_EQ(lines[0].level, 0);
}

TEST_F(TextureProcessingTest, LongTiffMessageIsCutAtTheBuffer)
{
    // The whole text the console receives, before its own line buffer shortens it.
    std::stringbuf sink;
    std::streambuf* own = mCapture.mConsole.rdbuf(&sink);
    const std::string message(10000, 'x');
    CallTiff(TiffErrorHandler, "m", "%s", message.c_str());
    mCapture.mConsole.rdbuf(own);
    EXPECT_EQ(sink.str(), "TIFF error (module m): " + std::string(4095, 'x') + "\n");
}

} // namespace
