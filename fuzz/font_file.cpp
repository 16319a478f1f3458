// Loads the input as a font through the object cache (a fresh cache per input), as the engine
// loads "x.font": the glyph table and the pages, each page a whole texture made into a device
// texture. A font that loads answers every glyph number with a record of its own table (or none
// when the table is empty) and every page index with one of its pages or none; it is then
// written back and read again. Nothing may crash, leak or read outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "render/device/Font.h"
#include "resources/cache/Handle.h"

namespace {

void Check(const Font& font)
{
    const Font::GlyphInfo* first = font.mGlyphInfo.begin();
    const Font::GlyphInfo* end = font.mGlyphInfo.end();
    for (int32_t glyph = -1; glyph <= 256; ++glyph) {
        const Font::GlyphInfo* info = font.GetGlyphInfo(glyph);
        if (font.mGlyphInfo.IsEmpty() ? info != nullptr : (info < first || info >= end))
            std::abort();
        if (!info)
            continue;
        // The page a glyph names may be missing; when it is there it is one of the font's own.
        const K5Texture* page = font.GetPage(info->mTexturePage);
        if (page && (page < font.mTexturePages.begin() || page >= font.mTexturePages.end()))
            std::abort();
    }
    for (const K5Texture& page : font.mTexturePages)
        if (page.HasD3DTexture() != page.mbHasTextureData)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryDirectory& files = fuzz::BeginInput();
    fuzz::EnsureDevice();
    files.Put("fuzz.font", std::vector<uint8_t>(data, data + size));
    fuzz::CacheScope cache;
    {
        Handle<Font> handle(String("fuzz.font"));
        if (Ptr<Font> font = handle.GetPtr()) {
            Check(*font);
            fuzz::WriteAndReadBack(font.Get(), GetMetaClassDescription<Font>());
        }
    }
    return 0;
}
