#pragma once
// A font resource (type tag "font"): a table of glyph records, one per glyph number, and the
// texture pages the glyphs sit on, each page a whole K5Texture stored inside the font file.
// Text is laid out one byte per character, the byte's unsigned value being the glyph number.
//
// Stored form: the described members in the order below; each array is a 32-bit count and its
// elements (glyph records member-wise, pages as complete textures). Font files are game data: a
// count that the bytes left cannot hold fails before anything is reserved, and a font whose
// members do not all read fails to load as a whole.
#include <cstdint>

#include "core/container/DCArray.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "meta/MetaOperations.h"
#include "meta/Rect.h"
#include "render/device/K5Texture.h"

class MetaClassDescription;

class Font {
public:
    // Where one glyph sits: its page and its rectangle on that page.
    struct GlyphInfo {
        int32_t mTexturePage = 0;
        TRect<float> mGlyph;

        bool operator==(const GlyphInfo& o) const { return mTexturePage == o.mTexturePage && mGlyph == o.mGlyph; }

        // Members mTexturePage (int) and mGlyph (TRect<float>); no operations of its own.
        static void InitMetaClassDescription(MetaClassDescription& d);
    };

    // A copy copies the name, settings and glyph table; its pages copy as textures do, so only a
    // font whose pages hold no device image may be copied (a loaded font is shared by handle).
    // The arrays destroy their elements: every page releases its device texture.

    // The glyph number of a character of text: its byte as an unsigned value (0-255).
    static int32_t GlyphNumber(char c) { return (int32_t)(uint8_t)c; }

    // The record of the glyph; a glyph without width (right equal to left) answers glyph 0's
    // record. A glyph number outside the table also answers glyph 0's record (fonts may hold
    // fewer than 256 glyphs), and null when the table is empty: the caller skips the character.
    // Inline: a text's layout asks it for every glyph of the font on each build.
    const GlyphInfo* GetGlyphInfo(int32_t glyph) const
    {
        if (mGlyphInfo.mSize <= 0)
            return nullptr;
        if (glyph < 0 || glyph >= mGlyphInfo.mSize)
            return &mGlyphInfo[0];
        const GlyphInfo& info = mGlyphInfo[glyph];
        if (info.mGlyph.right - info.mGlyph.left == 0.0f)
            return &mGlyphInfo[0];
        return &info;
    }
    // The page of that index, or null when the font has no such page.
    K5Texture* GetPage(int32_t page)
    {
        return page >= 0 && page < mTexturePages.mSize ? &mTexturePages[page] : nullptr;
    }
    const K5Texture* GetPage(int32_t page) const
    {
        return page >= 0 && page < mTexturePages.mSize ? &mTexturePages[page] : nullptr;
    }

    // Type description: tag "font", the members below; Serialize (20) answers whether every
    // member was read or written, operation 17 answers success.
    static void InitMetaClassDescription(MetaClassDescription& d);
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);

    // ---- Described members, in stored order ----
    String mName;
    bool mbFiltered = true;
    float mHeight = 0.0f;     // line height used by the layout
    float mWiiScale = 0.5f;   // console scale, carried only
    DCArray<GlyphInfo> mGlyphInfo;
    DCArray<K5Texture> mTexturePages;
};

QV_META_TYPE_NAME(Font, "class Font");
QV_META_TYPE_NAME(Font::GlyphInfo, "struct Font::GlyphInfo");
