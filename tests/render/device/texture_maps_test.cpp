// Derived textures of K5Texture: du/dv bump maps in every bump format, normal maps from height
// and from colour, the bump-map lookup texture, detail maps and the glow pass's alpha.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/D3DMachine.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderSettings.h"
#include "render/device/TextureTestPixels.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"

namespace {

using namespace os::d3d;
using test::Bgra;
using test::ReadTexel;
using test::Texel;

class TextureMapsTest : public test::ConsoleTest {
protected:
    // One console line with the text, on "Render" at level 2, since the mark.
    void ExpectDetailLine(size_t mark, const std::string& text)
    {
        auto lines = test::LinesWithText(mCapture, mark, text);
        ASSERT_EQ(lines.size(), 1u) << text;
        EXPECT_EQ(lines[0].channel, "Render");
        EXPECT_EQ(lines[0].level, 2);
    }
    test::HeadlessDevice mDevice;
};

// ---- Flat height maps and the bump formats ----

TEST_F(TextureMapsTest, FlatHeightMapGivesTheUprightNormal)
{
    K5Texture texture;
    texture.mName = "flat";
    test::MakeA8R8G8B8(texture, 8, 4, [](uint32_t, uint32_t) { return Bgra(90, 90, 90, 77); });
    const size_t mark = mCapture.Mark();
    K5Texture* normal = texture.GetNormalMapFromHeight(1.0f);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->mType, K5Texture::eTypeNormalMap);
    EXPECT_EQ(normal->mD3DFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(normal->mWidth, 8u);
    EXPECT_EQ(normal->mHeight, 4u);
    EXPECT_EQ(normal->GetLevelCount(), 4u);  // a full chain
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(ReadTexel(*normal, x, y), Bgra(254, 127, 77, 127)) << x << "," << y;
    EXPECT_TRUE(texture.mTextureDataFormats.IsSet(K5Texture::eDataNormalMap));
    EXPECT_EQ(texture.mNormalMapFmt, 2u);
    // The line names the derived texture, which has no name of its own.
    ExpectDetailLine(mark, "Setup Bumpmap: \"\"");
    // Derived once: the second request answers the same map.
    EXPECT_EQ(texture.GetNormalMapFromHeight(1.0f), normal);
}

// Every level of a texture's image as its rows of `bytes`-byte texels.
std::vector<std::vector<uint8_t>> ImageLevels(K5Texture& t, uint32_t bytes)
{
    std::vector<std::vector<uint8_t>> levels;
    for (uint32_t level = 0; level < t.GetLevelCount(); ++level) {
        uint32_t w = 0, h = 0;
        t.GetLevelSize(level, &w, &h);
        int32_t pitch = 0;
        const auto* bits = static_cast<const uint8_t*>(t.LockRect(&pitch, level));
        std::vector<uint8_t> rows;
        for (uint32_t y = 0; bits && y < h; ++y)
            rows.insert(rows.end(), bits + (size_t)y * pitch, bits + (size_t)y * pitch + (size_t)w * bytes);
        t.UnlockRect(level);
        levels.push_back(rows);
    }
    return levels;
}

// The getter's normal map equals the one a copy of the parent converts to in place: uneven
// heights and alphas, odd sides, parents with and without a chain, in the formats whose texels
// are read as heights directly and in others; every level of the result is compared.
TEST_F(TextureMapsTest, NormalMapFromHeightEqualsTheCopyConvertedInPlace)
{
    struct Case {
        D3DFORMAT format;
        uint32_t width, height;
        bool chain;
    };
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, 37, 11, true}, {D3DFMT_A8R8G8B8, 1, 1, false}, {D3DFMT_X8R8G8B8, 16, 9, false},
        {D3DFMT_A8L8, 13, 8, true},      {D3DFMT_L8, 8, 8, false},       {D3DFMT_DXT1, 20, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        K5Texture parent;
        if (c.chain)
            ASSERT_TRUE(parent.Create(c.width, c.height, true, true));
        else
            ASSERT_TRUE(parent.CreateWithFormat(c.width, c.height, D3DFMT_A8R8G8B8));
        ASSERT_EQ(parent.mD3DFormat, D3DFMT_A8R8G8B8);
        test::FillLevel(parent, 0, 4, [](uint32_t x, uint32_t y) {
            return Bgra((uint8_t)(x * 37 + y * 11), (uint8_t)(x * x + 3 * y), (uint8_t)(200 - x * y),
                        (uint8_t)(x * 29 ^ y * 7));
        });
        if (c.chain)
            parent.GenerateMipMaps();
        ASSERT_EQ(parent.GetLevelCount() > 1, c.chain && c.width * c.height > 1);
        ASSERT_TRUE(parent.ConvertFormat(c.format));
        K5Texture copy;
        ASSERT_TRUE(copy.CopyFrom(parent, D3DFMT_UNKNOWN));
        copy.SetupNormalMap(1.0f);
        ASSERT_EQ(copy.mType, K5Texture::eTypeNormalMap);
        ASSERT_EQ(copy.mD3DFormat, D3DFMT_A8R8G8B8);

        const size_t mark = mCapture.Mark();
        K5Texture* normal = parent.GetNormalMapFromHeight(1.0f);
        ASSERT_NE(normal, nullptr);
        ExpectDetailLine(mark, "Setup Bumpmap: \"\"");
        EXPECT_EQ(normal->mType, K5Texture::eTypeNormalMap);
        EXPECT_EQ(normal->mD3DFormat, copy.mD3DFormat);
        EXPECT_EQ(normal->mWidth, copy.mWidth);
        EXPECT_EQ(normal->mHeight, copy.mHeight);
        EXPECT_EQ(normal->mNumMipLevels, copy.mNumMipLevels);
        EXPECT_EQ(normal->mbIsMipMapped, copy.mbIsMipMapped);
        EXPECT_EQ(normal->mTextureDataFormats.mFlags, copy.mTextureDataFormats.mFlags);
        EXPECT_TRUE(ImageLevels(*normal, 4) == ImageLevels(copy, 4));
        // The parent keeps its own image.
        EXPECT_EQ(parent.mD3DFormat, (int32_t)c.format);
    }
}

struct BumpCase {
    D3DFORMAT format;
    uint32_t bytes;
    // The texel for du, dv and lum as the format packs it.
    Texel (*pack)(int du, int dv, int lum);
};

const BumpCase kBumpCases[] = {
    {D3DFMT_X8L8V8U8, 4, [](int du, int dv, int lum) { return Texel{(uint8_t)du, (uint8_t)dv, (uint8_t)lum, 0}; }},
    {D3DFMT_L6V5U5, 2,
     [](int du, int dv, int lum) {
         const uint16_t word = (uint16_t)(((du >> 3) & 0x1F) | (((dv >> 3) & 0x1F) << 5) | ((lum >> 2) << 10));
         return Texel{(uint8_t)(word & 0xFF), (uint8_t)(word >> 8), 0, 0};
     }},
    {D3DFMT_V8U8, 2, [](int du, int dv, int) { return Texel{(uint8_t)du, (uint8_t)dv, 0, 0}; }},
    {D3DFMT_X8R8G8B8, 4, [](int, int, int) { return Texel{0, 0, 0, 0}; }},
};

TEST_F(TextureMapsTest, FlatHeightMapGivesZeroSlopesInEveryBumpFormat)
{
    for (const BumpCase& c : kBumpCases) {
        SCOPED_TRACE(c.format);
        RenderSettings::Get().mBumpFormat = c.format;
        K5Texture texture;
        texture.mName = "flat";
        test::MakeA8R8G8B8(texture, 4, 4, [](uint32_t, uint32_t) { return Bgra(60, 60, 60, 200); });
        const size_t mark = mCapture.Mark();
        K5Texture* bump = texture.GetBumpMap(1.0f);
        ASSERT_NE(bump, nullptr);
        EXPECT_EQ(bump->mType, K5Texture::eTypeBumpMap);
        EXPECT_EQ(bump->mD3DFormat, (int32_t)c.format);
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(ReadTexel(*bump, x, y, c.bytes), c.pack(0, 0, 200)) << x << "," << y;
        EXPECT_TRUE(texture.mTextureDataFormats.IsSet(K5Texture::eDataBumpMap));
        ExpectDetailLine(mark, "Setup Bumpmap: \"\"");
        EXPECT_EQ(texture.GetBumpMap(1.0f), bump);
    }
}

// One raised texel at (0, 0) of a 4 x 4 height map: the slopes appear beside it and, through
// the wrap-around, on the far column and row; halves round toward zero (201 / 2 = 100).
TEST_F(TextureMapsTest, SlopesWrapAroundTheEdgesInEveryBumpFormat)
{
    for (const BumpCase& c : kBumpCases) {
        SCOPED_TRACE(c.format);
        RenderSettings::Get().mBumpFormat = c.format;
        K5Texture texture;
        texture.mName = "raised";
        test::MakeA8R8G8B8(texture, 4, 4, [](uint32_t x, uint32_t y) {
            const uint8_t h = x == 0 && y == 0 ? 201 : 0;
            return Bgra(h, h, h, (uint8_t)(16 * x + 64 * y + 3));
        });
        const size_t mark = mCapture.Mark();
        texture.SetupBumpmap(1.0f);
        ExpectDetailLine(mark, "Setup Bumpmap: \"raised\"");
        ASSERT_EQ(texture.mType, K5Texture::eTypeBumpMap);
        ASSERT_EQ(texture.mD3DFormat, (int32_t)c.format);
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 4; ++x) {
                int du = 0, dv = 0;
                if (y == 0 && x == 1)
                    du = 100;
                if (y == 0 && x == 3)
                    du = -100;
                if (x == 0 && y == 1)
                    dv = -100;
                if (x == 0 && y == 3)
                    dv = 100;
                EXPECT_EQ(ReadTexel(texture, x, y, c.bytes), c.pack(du, dv, (int)(16 * x + 64 * y + 3)))
                    << x << "," << y;
            }
        }
        // Applied once: a second call leaves the map alone.
        const Texel before = ReadTexel(texture, 1, 0, c.bytes);
        texture.SetupBumpmap(1.0f);
        EXPECT_EQ(ReadTexel(texture, 1, 0, c.bytes), before);
    }
}

// A height ramp along x (16 per texel, box means of it below): every level of the bump map's
// chain holds the slopes of its own heights, negative ones included, down to the 1 x 1 level.
TEST_F(TextureMapsTest, EveryLevelOfTheChainHoldsItsOwnSlopes)
{
    for (const BumpCase& c : {kBumpCases[0], kBumpCases[2]}) {
        SCOPED_TRACE(c.format);
        RenderSettings::Get().mBumpFormat = c.format;
        K5Texture texture;
        test::MakeA8R8G8B8(texture, 8, 8, [](uint32_t x, uint32_t) {
            const uint8_t h = (uint8_t)(16 * x);
            return Bgra(h, h, h, 200);
        });
        K5Texture* bump = texture.GetBumpMap(1.0f);
        ASSERT_NE(bump, nullptr);
        ASSERT_EQ(bump->GetLevelCount(), 4u);
        for (uint32_t level = 0; level < 4; ++level) {
            const uint32_t side = 8 >> level;
            const int step = 16 << level;  // the ramp's rise per texel at this level
            for (uint32_t y = 0; y < side; ++y)
                for (uint32_t x = 0; x < side; ++x) {
                    const int before = (int)(x == 0 ? side - 1 : x - 1), after = (int)(x + 1 == side ? 0 : x + 1);
                    const int du = (step * before - step * after) / 2;
                    EXPECT_EQ(ReadTexel(*bump, x, y, c.bytes, level), c.pack(du, 0, 200))
                        << "level " << level << " at " << x << "," << y;
                }
        }
    }
}

TEST_F(TextureMapsTest, PackedSlopesKeepTheirSignInL6V5U5)
{
    // -100 >> 3 is -13, whose five low bits are 19; 100 >> 3 is 12.
    const Texel packed = kBumpCases[1].pack(-100, 100, 255);
    const uint16_t word = (uint16_t)(packed[0] | packed[1] << 8);
    EXPECT_EQ(word & 0x1F, 19);
    EXPECT_EQ((word >> 5) & 0x1F, 12);
    EXPECT_EQ(word >> 10, 63);
}

TEST_F(TextureMapsTest, StoredBumpMapWithoutImageBitsIsRebuilt)
{
    K5Texture texture;
    test::MakeA8R8G8B8(texture, 4, 4, [](uint32_t, uint32_t) { return Bgra(1, 1, 1, 255); });
    K5Texture* bump = texture.GetBumpMap(1.0f);
    ASSERT_NE(bump, nullptr);
    // Bit 0x80 alone still counts as usable.
    bump->mTextureDataFormats = Flags(K5Texture::eDataBumpUsable);
    EXPECT_EQ(texture.GetBumpMap(1.0f), bump);
    bump->mTextureDataFormats = Flags(0);
    K5Texture* rebuilt = texture.GetBumpMap(1.0f);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->mTextureDataFormats.IsSet(K5Texture::eDataDDS));
    EXPECT_EQ(rebuilt->mType, K5Texture::eTypeBumpMap);
}

// ---- Normal maps from colour ----

TEST_F(TextureMapsTest, SwizzledNormalMapExchangesRedAndAlpha)
{
    K5Texture texture;
    texture.mName = "rgb normals";
    test::MakeA8R8G8B8(texture, 2, 2, [](uint32_t x, uint32_t y) {
        return Bgra((uint8_t)(10 + x), (uint8_t)(20 + y), 30, 40);
    });
    const size_t mark = mCapture.Mark();
    K5Texture* normal = texture.GetNormalMap(1.0f);
    ASSERT_NE(normal, nullptr);
    EXPECT_EQ(normal->mType, K5Texture::eTypeNormalMap);
    EXPECT_EQ(ReadTexel(*normal, 0, 0), Bgra(10, 20, 40, 30));
    EXPECT_EQ(ReadTexel(*normal, 1, 1), Bgra(11, 21, 40, 30));
    EXPECT_TRUE(test::LinesWithText(mCapture, mark, "Setup Bumpmap: \"rgb normals\"").empty());
    EXPECT_EQ(texture.GetNormalMap(1.0f), normal);
    // Bit 0 of mNormalMapFmt asks for the map anew.
    texture.mNormalMapFmt = 1;
    K5Texture* again = texture.GetNormalMap(1.0f);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ReadTexel(*again, 0, 0), Bgra(10, 20, 40, 30));
    EXPECT_EQ(texture.mNormalMapFmt, 2u);
}

// ---- Lookup texture ----

TEST_F(TextureMapsTest, LookupTextureRowsAreEqualAndStartAt127And254)
{
    K5Texture lookup;
    const size_t mark = mCapture.Mark();
    lookup.SetupBumpmapLookup(256, 4);
    ASSERT_TRUE(lookup.HasD3DTexture());
    EXPECT_EQ(lookup.mType, K5Texture::eTypeNormalMap);
    EXPECT_EQ(lookup.mWidth, 256u);
    EXPECT_EQ(lookup.mHeight, 4u);
    EXPECT_EQ(lookup.GetLevelCount(), 1u);
    EXPECT_EQ(ReadTexel(lookup, 0, 0), Bgra(127, 254, 127, 255));
    // The angle reaches 255 steps of pi/2 / (256 * 1.15): sin 0.978, cos 0.209 (one either
    // way where the sine library decides the last bit).
    const Texel last = ReadTexel(lookup, 255, 0);
    EXPECT_NEAR(last[0], 251, 1);
    EXPECT_NEAR(last[1], 153, 1);
    EXPECT_EQ(last[2], 127);
    EXPECT_EQ(last[3], 255);
    for (uint32_t y = 1; y < 4; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            ASSERT_EQ(ReadTexel(lookup, x, y), ReadTexel(lookup, x, 0)) << x << "," << y;
    ExpectDetailLine(mark, "Setup Bumpmap Lookup: \"\"");
    // Made once.
    lookup.SetupBumpmapLookup(16, 16);
    EXPECT_EQ(lookup.mWidth, 256u);
}

// ---- Detail maps ----

TEST_F(TextureMapsTest, DetailMapStretchesColoursFromTheDarkestByte)
{
    K5Texture texture;
    texture.mName = "stone";
    test::MakeA8R8G8B8(texture, 2, 1, [](uint32_t x, uint32_t) {
        return x == 0 ? Bgra(10, 100, 200, 33) : Bgra(50, 60, 70, 34);
    });
    const size_t mark = mCapture.Mark();
    K5Texture* detail = texture.GetDetailMap(0.5f);
    ASSERT_NE(detail, nullptr);
    // m = 20, lo = span = 127.5: c -> trunc((min(2c, 255) - 20) / 235 * 127.5 + 127.5).
    EXPECT_EQ(ReadTexel(*detail, 0, 0), Bgra(127, 225, 255, 33));
    EXPECT_EQ(ReadTexel(*detail, 1, 0), Bgra(170, 181, 192, 34));
    EXPECT_EQ(detail->mDetailMapBrightness, 0.5f);
    EXPECT_EQ(texture.mDetailMapBrightness, 0.5f);
    EXPECT_TRUE(texture.mTextureDataFormats.IsSet(K5Texture::eDataDetailMap));
    ExpectDetailLine(mark, "Setup Detailmap: \"\"");  // the unnamed derived texture
    // The parent keeps its own texels.
    EXPECT_EQ(ReadTexel(texture, 0, 0), Bgra(10, 100, 200, 33));
    // One brightness, one map; another brightness, another map.
    EXPECT_EQ(texture.GetDetailMap(0.5f), detail);
    K5Texture* bright = texture.GetDetailMap(1.0f);
    ASSERT_NE(bright, nullptr);
    EXPECT_NE(bright, detail);
    EXPECT_EQ(ReadTexel(*bright, 0, 0), Bgra(0, 195, 255, 33));
    EXPECT_EQ(texture.mDetailMaps.size(), 2u);
}

TEST_F(TextureMapsTest, DetailMapOfAnAllBrightImageIsWhite)
{
    K5Texture texture;
    texture.mName = "snow";
    test::MakeA8R8G8B8(texture, 2, 2, [](uint32_t x, uint32_t y) {
        return Bgra((uint8_t)(128 + x), 200, 255, (uint8_t)(10 * y));
    });
    const size_t mark = mCapture.Mark();
    texture.SetupDetailmap(0.25f);
    ExpectDetailLine(mark, "Setup Detailmap: \"snow\"");
    EXPECT_EQ(ReadTexel(texture, 0, 0), Bgra(255, 255, 255, 0));
    EXPECT_EQ(ReadTexel(texture, 1, 1), Bgra(255, 255, 255, 10));
    EXPECT_EQ(texture.mDetailMapBrightness, 0.25f);
}

// ---- Glow-pass alpha ----

TEST_F(TextureMapsTest, HalfAlphaIsForcedOnce)
{
    K5Texture texture;
    test::MakeA8R8G8B8(texture, 4, 1, [](uint32_t x, uint32_t) {
        const uint8_t alpha[] = {0, 7, 8, 200};
        return Bgra(1, 2, 3, alpha[x]);
    });
    texture.ForceHalfAlphaOnce();
    EXPECT_TRUE(texture.mbAlphaHDR);
    EXPECT_EQ(ReadTexel(texture, 0, 0), Bgra(1, 2, 3, 0));
    EXPECT_EQ(ReadTexel(texture, 1, 0), Bgra(1, 2, 3, 7));
    EXPECT_EQ(ReadTexel(texture, 2, 0), Bgra(1, 2, 3, 127));
    EXPECT_EQ(ReadTexel(texture, 3, 0), Bgra(1, 2, 3, 127));
    test::FillLevel(texture, 0, 4, [](uint32_t, uint32_t) { return Bgra(1, 2, 3, 200); });
    texture.ForceHalfAlphaOnce();
    EXPECT_EQ(ReadTexel(texture, 3, 0), Bgra(1, 2, 3, 200));
}

// ---- Without an image ----

TEST_F(TextureMapsTest, TextureWithoutImageGetsEmptyDerivedTextures)
{
    K5Texture texture;
    const size_t mark = mCapture.Mark();
    texture.SetupBumpmap(1.0f);
    texture.SetupNormalMap(1.0f);
    texture.SwizzleNormalMap(1.0f);
    texture.SetupDetailmap(0.5f);
    EXPECT_EQ(texture.mType, K5Texture::eTypeOrdinary);
    texture.ForceHalfAlphaOnce();
    EXPECT_TRUE(texture.mbAlphaHDR);
    EXPECT_TRUE(mCapture.LinesSince(mark).empty());

    K5Texture* bump = texture.GetBumpMap(1.0f);
    ASSERT_NE(bump, nullptr);
    EXPECT_FALSE(bump->HasD3DTexture());
    K5Texture* normal = texture.GetNormalMapFromHeight(1.0f);
    ASSERT_NE(normal, nullptr);
    EXPECT_FALSE(normal->HasD3DTexture());
    K5Texture* detail = texture.GetDetailMap(0.5f);
    ASSERT_NE(detail, nullptr);
    EXPECT_FALSE(detail->HasD3DTexture());
    // A NaN brightness cannot key the ordered table.
    EXPECT_EQ(texture.GetDetailMap(std::nanf("")), nullptr);
    EXPECT_EQ(texture.mDetailMaps.size(), 1u);
}

} // namespace
