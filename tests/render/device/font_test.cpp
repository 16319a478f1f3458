// Fonts: the stored form through the object cache with both pages' texels, glyph lookup with its
// fallbacks, the container operations of the glyph table and the pages, and damaged files, which
// fail to load rather than leaving a font with half-read arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaIntrinsics.h"
#include "meta/stream/MetaStream.h"
#include "render/device/Font.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/MetaStreamHarness.h"
#include "support/TempFileSystem.h"

namespace {

using Glyph = Font::GlyphInfo;

class FontTest : public test::ConsoleTest {
protected:
    void SetUp() override
    {
        GetCacheServices() = CacheServices();
        Meta::InstallIntrinsics();
        GetMetaClassDescription<Handle<Font>>();
        mpCache = new ObjCacheMgr;
    }
    void TearDown() override { delete mpCache; }

    bool Logged(const std::string& text) const
    {
        auto texts = Texts();
        return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    test::HeadlessDevice mDevice;
    test::TempFileSystem mFiles;
    ObjCacheMgr* mpCache = nullptr;
};

Glyph MakeGlyph(int32_t page, float left, float right, float top, float bottom)
{
    Glyph g;
    g.mTexturePage = page;
    g.mGlyph = TRect<float>(left, right, top, bottom);
    return g;
}

// A font of `glyphs` records (glyph i: page i % pages, left i, right i + 1 + i / 4) and `pages`
// solid pages of distinct colours.
void Fill(Font& font, int glyphs, int pages)
{
    font.mName = "sans.font";
    font.mbFiltered = false;
    font.mHeight = 17.5f;
    font.mWiiScale = 0.75f;
    for (int i = 0; i < glyphs; ++i)
        font.mGlyphInfo.Add(MakeGlyph(pages ? i % pages : 0, (float)i, (float)i + 1.0f + (float)(i / 4), 0.5f * (float)i, 3.0f));
    font.mTexturePages.Reallocate(pages);
    for (int p = 0; p < pages; ++p) {
        K5Texture* page = font.mTexturePages.AddDefaultElement();
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(page->CreateSolidColor(Color(0.25f * (float)(p + 1), 0.5f, 1.0f - 0.25f * (float)p, 1.0f)));
    }
}

std::vector<uint8_t> Texels(K5Texture& t)
{
    uint32_t w = 0, h = 0;
    t.GetLevelSize(0, &w, &h);
    int32_t pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(t.LockRect(&pitch, 0));
    std::vector<uint8_t> bytes;
    for (uint32_t y = 0; bits && y < h; ++y)
        bytes.insert(bytes.end(), bits + (size_t)y * pitch, bits + (size_t)y * pitch + (size_t)w * 4);
    t.UnlockRect(0);
    return bytes;
}

std::vector<uint8_t> Write(Font& font, bool blocked)
{
    return test::WriteStream([&](MetaStream& s) { test::RunOp(font, eMetaOpSerialize, &s); }, blocked);
}

// The font's own answer for reading the bytes (the open of a cut header counts as a failure).
MetaOpResult Read(const std::vector<uint8_t>& file, Font& font)
{
    MetaStream s;
    if (!test::OpenForRead(s, file))
        return eMetaOp_Fail;
    return test::RunOp(font, eMetaOpSerialize, &s);
}

TEST_F(FontTest, WrittenFontLoadsThroughTheCacheWithEveryMemberAndBothPagesTexels)
{
    Font font;
    Fill(font, 256, 2);
    {
        MetaStream s;
        ASSERT_TRUE(s.Open(mFiles.EnginePath("sans.font"), eMetaStream_Write, 0));
        ASSERT_EQ(test::RunOp(font, eMetaOpSerialize, &s), eMetaOp_Succeed);
        ASSERT_TRUE(s.Close());
    }
    Handle<Font> handle(String("Sans.font"));
    Ptr<Font> back = handle.GetPtr();
    ASSERT_NE(back.Get(), nullptr);
    EXPECT_EQ(back->mName, "sans.font");
    EXPECT_FALSE(back->mbFiltered);
    EXPECT_EQ(back->mHeight, 17.5f);
    EXPECT_EQ(back->mWiiScale, 0.75f);
    ASSERT_EQ(back->mGlyphInfo.GetSize(), 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(back->mGlyphInfo[i], font.mGlyphInfo[i]) << i;
    ASSERT_EQ(back->mTexturePages.GetSize(), 2);
    for (int p = 0; p < 2; ++p) {
        ASSERT_TRUE(back->mTexturePages[p].HasD3DTexture()) << p;
        EXPECT_EQ(Texels(back->mTexturePages[p]), Texels(font.mTexturePages[p])) << p;
    }
    EXPECT_NE(Texels(back->mTexturePages[0]), Texels(back->mTexturePages[1]));
}

TEST_F(FontTest, DefaultsAndOurSize)
{
    Font font;
    EXPECT_TRUE(font.mName.empty());
    EXPECT_TRUE(font.mbFiltered);
    EXPECT_EQ(font.mHeight, 0.0f);
    EXPECT_EQ(font.mWiiScale, 0.5f);
    EXPECT_TRUE(font.mGlyphInfo.IsEmpty() && font.mTexturePages.IsEmpty());

    MetaClassDescription* d = GetMetaClassDescription<Font>();
    EXPECT_STREQ(d->mpExt, "font");
    std::vector<std::string> names;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember)
        names.push_back(m->mpName);
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mbFiltered", "mHeight", "mWiiScale", "mGlyphInfo", "mTexturePages"}));
    EXPECT_NE(d->GetOperationSpecialization(17), nullptr);
    // The recorded 72 bytes come from 4-byte pointers and a 16-byte string; here the string
    // takes 32 and each array (table, count, capacity, storage) 24.
    EXPECT_EQ(d->mClassSize, (uint32_t)sizeof(Font));
    EXPECT_EQ(sizeof(Font), sizeof(String) + 16 + 2 * sizeof(DCArray<Glyph>));
}

TEST_F(FontTest, GlyphLookupFallsBackToGlyphZero)
{
    Font font;
    font.mGlyphInfo.Add(MakeGlyph(0, 0.0f, 4.0f, 0.0f, 8.0f));   // glyph 0
    for (int i = 1; i < 256; ++i)
        font.mGlyphInfo.Add(MakeGlyph(1, (float)i, (float)i + 2.0f, 0.0f, 8.0f));
    font.mGlyphInfo[65].mGlyph.right = 65.0f;                      // no width
    font.mGlyphInfo[66].mGlyph = TRect<float>(3.0f, 3.0f, 1.0f, 9.0f);

    EXPECT_EQ(font.GetGlyphInfo(64), &font.mGlyphInfo[64]);
    EXPECT_EQ(font.GetGlyphInfo(65), &font.mGlyphInfo[0]);
    EXPECT_EQ(font.GetGlyphInfo(66), &font.mGlyphInfo[0]);
    // One byte per character, read unsigned.
    const String text("A\xE9");
    EXPECT_EQ(Font::GlyphNumber(text[0]), 65);
    EXPECT_EQ(Font::GlyphNumber(text[1]), 233);
    EXPECT_EQ(font.GetGlyphInfo(Font::GlyphNumber(text[1])), &font.mGlyphInfo[233]);
    EXPECT_EQ(Font::GlyphNumber('\xFF'), 255);
}

TEST_F(FontTest, GlyphsAndPagesOutsideTheFontAreNotRead)
{
    // Fonts may hold fewer than 256 glyphs: the rest answer glyph 0, without reading past the
    // table (AddressSanitizer sees the exact storage).
    Font font;
    font.mGlyphInfo.Reallocate(10);
    for (int i = 0; i < 10; ++i)
        font.mGlyphInfo.Add(MakeGlyph(0, 0.0f, 1.0f + (float)i, 0.0f, 1.0f));
    for (int glyph : {10, 200, 255, -1})
        EXPECT_EQ(font.GetGlyphInfo(glyph), &font.mGlyphInfo[0]) << glyph;

    Font empty;
    EXPECT_EQ(empty.GetGlyphInfo(0), nullptr);
    EXPECT_EQ(empty.GetGlyphInfo(200), nullptr);

    // A glyph's page index is checked where it is used.
    Font paged;
    Fill(paged, 2, 1);
    EXPECT_EQ(paged.GetPage(0), &paged.mTexturePages[0]);
    for (int page : {1, 7, -1})
        EXPECT_EQ(paged.GetPage(page), nullptr) << page;
}

TEST_F(FontTest, ZeroPagesAndGlyphsReadAsTwoEmptyArrays)
{
    Font font;
    Fill(font, 0, 0);
    Font back;
    back.mbFiltered = true;
    ASSERT_EQ(Read(Write(font, true), back), eMetaOp_Succeed);
    EXPECT_EQ(back.mGlyphInfo.GetSize(), 0);
    EXPECT_EQ(back.mTexturePages.GetSize(), 0);
    EXPECT_FALSE(back.mbFiltered);
    EXPECT_EQ(back.GetGlyphInfo(0), nullptr);
}

TEST_F(FontTest, FontCutAnywhereFailsToRead)
{
    Font font;
    Fill(font, 10, 1);
    for (bool blocked : {false, true}) {
        const std::vector<uint8_t> file = Write(font, blocked);
        {
            Font whole;
            ASSERT_EQ(Read(file, whole), eMetaOp_Succeed) << blocked;
        }
        for (size_t cut = 0; cut < file.size(); ++cut) {
            Font back;
            EXPECT_EQ(Read(std::vector<uint8_t>(file.begin(), file.begin() + (long)cut), back), eMetaOp_Fail)
                << "blocked " << blocked << " cut at " << cut << " of " << file.size();
        }
    }
    // Through the cache, a cut font is not loaded.
    std::vector<uint8_t> file = Write(font, true);
    file.resize(file.size() - 3);
    mFiles.WriteFile("cut.font", file);
    Handle<Font> handle(String("cut.font"));
    EXPECT_EQ(handle.GetPtr().Get(), nullptr);
}

// Where the counts sit in a body: the name and each array in a length block (a word before it),
// the flag and two floats without; the glyph records take 20 bytes each.
size_t GlyphCountAt(const Font& font, size_t header) { return header + 4 + 4 + font.mName.size() + 1 + 4 + 4 + 4; }

void SetWord(std::vector<uint8_t>& file, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file[at + (size_t)i] = (uint8_t)(value >> (8 * i));
}

TEST_F(FontTest, CountsBeyondTheFileAndBrokenPagesFailTheFont)
{
    Font font;
    Fill(font, 3, 2);
    const std::vector<uint8_t> file = Write(font, false);
    const size_t header = file.size() - test::StreamBody(file).size();
    const size_t glyphCount = GlyphCountAt(font, header);
    const size_t pageCount = glyphCount + 4 + 3 * 20 + 4;
    ASSERT_EQ(file[glyphCount], 3);
    ASSERT_EQ(file[pageCount], 2);

    struct Case {
        const char* mpWhat;
        size_t mAt;
        uint32_t mValue;
        const char* mpLine;  // a line the read logs, or null
    };
    const Case cases[] = {
        {"glyph count beyond the bytes left", glyphCount, 0x7FFFFFFF, "does not fit"},
        {"glyph count one too many", glyphCount, 4, nullptr},
        {"page count beyond the bytes left", pageCount, 5000, "does not fit"},
        // Room for three pages is reserved, the third one is missing: nothing is copied.
        {"page count one too many", pageCount, 3, nullptr},
        {"first page's image size beyond the file", 0, 0, "image size beyond the file"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = file;
        if (c.mAt) {
            SetWord(bad, c.mAt, c.mValue);
        } else {
            // The first page's DDS size word sits just before its "DDS " magic.
            const uint8_t magic[4] = {'D', 'D', 'S', ' '};
            auto at = std::search(bad.begin() + (long)pageCount, bad.end(), magic, magic + 4);
            ASSERT_NE(at, bad.end());
            SetWord(bad, (size_t)(at - bad.begin()) - 4, 0x00FFFFFF);
        }
        const size_t mark = mCapture.Mark();
        Font back;
        EXPECT_EQ(Read(bad, back), eMetaOp_Fail) << c.mpWhat;
        if (c.mpLine) {
            bool seen = false;
            for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
                seen = seen || line.text.find(c.mpLine) != std::string::npos;
            EXPECT_TRUE(seen) << c.mpWhat;
        }
    }
}

TEST_F(FontTest, GlyphTableAndPagesElementByElement)
{
    MetaClassDescription* glyphs = GetMetaClassDescription<DCArray<Glyph>>();
    DCArray<Glyph> a, b;
    for (int i = 0; i < 3; ++i) {
        a.Add(MakeGlyph(i, 1.0f, 2.0f, 3.0f, (float)i));
        b.Add(MakeGlyph(i, 1.0f, 2.0f, 3.0f, (float)i));
    }
    // Glyph records have no equivalence of their own: only equal counts of none compare equal.
    DCArray<Glyph> none, alsoNone;
    MetaEquivalence empty{false, &alsoNone};
    EXPECT_EQ(Meta::PerformOperation(&none, glyphs, nullptr, eMetaOpEquivalence, &empty), eMetaOp_Succeed);
    EXPECT_TRUE(empty.mbEqual);
    MetaEquivalence counts{true, &none};
    EXPECT_EQ(Meta::PerformOperation(&a, glyphs, nullptr, eMetaOpEquivalence, &counts), eMetaOp_Succeed);
    EXPECT_FALSE(counts.mbEqual);
    // The object state covers every record.
    MetaObjectState stateA, stateB;
    EXPECT_EQ(Meta::PerformOperation(&a, glyphs, nullptr, eMetaOpObjectState, &stateA), eMetaOp_Succeed);
    b[2].mGlyph.bottom = 9.0f;
    EXPECT_EQ(Meta::PerformOperation(&b, glyphs, nullptr, eMetaOpObjectState, &stateB), eMetaOp_Succeed);
    EXPECT_NE(stateA.mCrc, stateB.mCrc);

    // Reading glyph records appends zeroed records read in place, after those already held.
    std::vector<uint8_t> file = test::WriteStream(
        [&](MetaStream& s) { Meta::PerformOperation(&a, glyphs, nullptr, eMetaOpSerialize, &s); }, false);
    DCArray<Glyph> into;
    into.Add(MakeGlyph(7, 0.0f, 1.0f, 0.0f, 1.0f));
    MetaStream s;
    ASSERT_TRUE(test::OpenForRead(s, file));
    ASSERT_EQ(Meta::PerformOperation(&into, glyphs, nullptr, eMetaOpSerialize, &s), eMetaOp_Succeed);
    ASSERT_EQ(into.GetSize(), 4);
    EXPECT_EQ(into[0].mTexturePage, 7);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(into[i + 1], a[i]) << i;

    // Pages: an array that already holds textures takes no more it would have to move.
    MetaClassDescription* pages = GetMetaClassDescription<DCArray<K5Texture>>();
    Font font;
    Fill(font, 0, 2);
    file = test::WriteStream(
        [&](MetaStream& w) { Meta::PerformOperation(&font.mTexturePages, pages, nullptr, eMetaOpSerialize, &w); },
        false);
    DCArray<K5Texture> held;
    held.Reallocate(1);
    ASSERT_TRUE(held.AddDefaultElement()->CreateSolidColor(Color(1.0f, 0.0f, 0.0f, 1.0f)));
    MetaStream r;
    ASSERT_TRUE(test::OpenForRead(r, file));
    EXPECT_EQ(Meta::PerformOperation(&held, pages, nullptr, eMetaOpSerialize, &r), eMetaOp_Fail);
    EXPECT_EQ(held.GetSize(), 1);
    EXPECT_TRUE(held[0].HasD3DTexture());
}

} // namespace
