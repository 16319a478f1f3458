// The text object's layout and geometry, each beside a floor of its own:
// - the layout walk over a wrapped 2000-character page in a 10-point font, beside a plain loop
//   summing the same glyph advances through the font (bench/floors.py: within 3 times);
// - building the glyph quads of that page (pages, buffers made, locked, filled and unlocked),
//   beside a plain loop writing the same vertex bytes into buffers made the same way (within 2
//   times): a quad for each glyph that is not a space, and zero indices for the spaces' share of
//   the index buffer, as the build writes them.
#include <benchmark/benchmark.h>

#include <string>

#include "app/MetaInitialize.h"
#include "core/console/ConsoleBase.h"
#include "platform/d3d/D3DTypes.h"
#include "render/device/Font.h"
#include "render/objects/RenderObject_Text.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "BenchFiles.h"

namespace {

constexpr int kPageChars = 2000;

struct TextSetup {
    static TextSetup& Get()
    {
        static TextSetup* sSetup = new TextSetup;
        return *sSetup;
    }

    Font mFont;
    Handle<Font> mHandle;
    RenderObject_Text mText{Ptr<Scene>()};
    K5VertexBuffer mPositions, mTexCoords;
    K5IndexBuffer mIndices;
    int mQuads = 0;    // quads the buffers hold: one per character of the page
    int mWritten = 0;  // quads the build writes: the characters that are not spaces

private:
    TextSetup()
    {
        static ConsoleBase* console = [] {
            auto* c = new ConsoleBase;
            c->mbEchoToStdout = false;
            return c;
        }();
        SetConsole(console);
        bench::EnsureDevice();
        Meta::InitializeAllTypes();
        if (!ObjCacheMgr::Get())
            new ObjCacheMgr;
        // A 10-point font: glyphs 3 to 7 texels wide on one 128 x 16 page.
        mFont.mHeight = 10.0f;
        for (int c = 0; c < 256; ++c) {
            Font::GlyphInfo g;
            const float left = (float)(c % 16) * 8.0f / 128.0f;
            g.mGlyph = TRect<float>(left, left + (float)(3 + c % 5) / 128.0f, 0.0f, 1.0f);
            mFont.mGlyphInfo.Add(g);
        }
        K5Texture* page = mFont.mTexturePages.AddDefaultElement();
        page->mFileWidth = 128;
        page->mFileHeight = 16;
        mHandle = Handle<Font>(String("bench_text.font"), &mFont);

        std::string text;
        const char* const words[] = {"harbor ", "lights ", "over ", "the ", "quiet ", "bay ", "tonight "};
        for (int i = 0; (int)text.size() < kPageChars; ++i)
            text += words[(i * 5 + i / 3) % 7];
        text.resize(kPageChars);
        mText.mhFont = mHandle;
        mText.mText = text.c_str();
        mText.mFlags.mFlags = RenderObject_Text::kAlignLeft | RenderObject_Text::kFlagWrap;
        mText.mWrapWidth = 400.0f;
        mText.mMaxLines = 0;
        mText.BuildVertexBuffer();
        mQuads = mText.mNumGlyphVerts / 4;
        mWritten = mText.LayoutWalk(0, kPageChars, nullptr, nullptr, nullptr, mQuads).mQuads;
    }
};

void BM_TextLayoutPage2000(benchmark::State& state)
{
    TextSetup& s = TextSetup::Get();
    int quads = 0;
    for (auto _ : state) {
        quads = s.mText.LayoutWalk(0, kPageChars, nullptr, nullptr, nullptr, RenderObject_Text::kMaxGlyphQuads).mQuads;
        benchmark::DoNotOptimize(quads);
    }
    if (quads == 0)
        state.SkipWithError("nothing laid out");
}
BENCHMARK(BM_TextLayoutPage2000)->Unit(benchmark::kMicrosecond);

void BM_PlainAdvanceSum2000(benchmark::State& state)
{
    TextSetup& s = TextSetup::Get();
    const Font& font = *static_cast<Font*>(s.mHandle.GetHandleObjectPointer());
    const uint8_t* text = reinterpret_cast<const uint8_t*>(s.mText.mText.c_str());
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < kPageChars; ++i) {
            const Font::GlyphInfo* g = font.GetGlyphInfo(text[i]);
            const K5Texture* page = font.GetPage(g->mTexturePage);
            sum = (g->mGlyph.right - g->mGlyph.left) * (float)page->mFileWidth + sum;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainAdvanceSum2000)->Unit(benchmark::kMicrosecond);

void BM_TextBuildQuads2000(benchmark::State& state)
{
    TextSetup& s = TextSetup::Get();
    for (auto _ : state) {
        s.mText.BuildVertexBuffer();
        benchmark::ClobberMemory();
    }
    if (s.mText.mNumGlyphVerts != 4 * kPageChars)
        state.SkipWithError("no glyph buffers");
}
BENCHMARK(BM_TextBuildQuads2000)->Unit(benchmark::kMicrosecond);

void BM_PlainQuadWrite2000(benchmark::State& state)
{
    TextSetup& s = TextSetup::Get();
    const int n = s.mQuads, written = s.mWritten;
    for (auto _ : state) {
        s.mIndices.Create(6 * n, os::d3d::D3DFMT_INDEX16);
        s.mPositions.Create(4 * n, 12, 1);
        s.mTexCoords.Create(4 * n, 8, 3);
        if (s.mIndices.Lock() && s.mPositions.Lock() && s.mTexCoords.Lock()) {
            auto* p = static_cast<float*>(s.mPositions.mpLockedData);
            auto* t = static_cast<float*>(s.mTexCoords.mpLockedData);
            auto* i = static_cast<uint16_t*>(s.mIndices.mpData);
            for (int q = 0; q < written; ++q) {
                const float x = (float)q, y = (float)(q & 15);
                p[12 * q + 0] = x, p[12 * q + 1] = y + 10.0f, p[12 * q + 2] = 1.0f;
                p[12 * q + 3] = x, p[12 * q + 4] = y, p[12 * q + 5] = 1.0f;
                p[12 * q + 6] = x + 4.0f, p[12 * q + 7] = y, p[12 * q + 8] = 1.0f;
                p[12 * q + 9] = x + 4.0f, p[12 * q + 10] = y + 10.0f, p[12 * q + 11] = 1.0f;
                t[8 * q + 0] = 0.1f, t[8 * q + 1] = 0.0f, t[8 * q + 2] = 0.1f, t[8 * q + 3] = 1.0f;
                t[8 * q + 4] = 0.2f, t[8 * q + 5] = 1.0f, t[8 * q + 6] = 0.2f, t[8 * q + 7] = 0.0f;
                const uint16_t v = (uint16_t)(4 * q);
                i[6 * q + 0] = v, i[6 * q + 1] = (uint16_t)(v + 1), i[6 * q + 2] = (uint16_t)(v + 2);
                i[6 * q + 3] = (uint16_t)(v + 2), i[6 * q + 4] = (uint16_t)(v + 3), i[6 * q + 5] = v;
            }
            for (int q = 6 * written; q < 6 * n; ++q)
                i[q] = 0;
        }
        s.mIndices.Unlock();
        s.mPositions.Unlock();
        s.mTexCoords.Unlock();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainQuadWrite2000)->Unit(benchmark::kMicrosecond);

} // namespace
