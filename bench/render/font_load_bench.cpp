// Loading a font whose two pages are 512 x 512 DXT5 textures (256 glyphs), beside a plain read of
// the same file's bytes (the floor). The load reads the file the same way, then reads the stream:
// the members, the glyph table and each page's DDS block made into a texture from memory.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/Font.h"
#include "render/device/RenderSettings.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "support/HeadlessDevice.h"
#include "support/MetaStreamHarness.h"
#include "BenchFiles.h"

namespace {

using namespace os::d3d;

constexpr uint32_t kPageSide = 512;

std::string FilePath()
{
    return (std::filesystem::temp_directory_path() / ("qv_bench_font_" + std::to_string(::getpid()) + ".font")).string();
}

// A page of DXT5 blocks filled with varied bytes, stored with its one level as it is.
void MakePage(K5Texture& page, uint32_t seed)
{
    IDirect3DTexture9* blocks = nullptr;
    RenderSettings::Get().mpDevice->CreateTexture(kPageSide, kPageSide, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &blocks,
                                                  nullptr);
    D3DLOCKED_RECT locked;
    if (blocks && SUCCEEDED(blocks->LockRect(0, &locked, nullptr, 0))) {
        auto* bytes = static_cast<uint8_t*>(locked.pBits);
        for (size_t i = 0; i < (size_t)(kPageSide / 4) * locked.Pitch; ++i)
            bytes[i] = (uint8_t)((i + seed) * 2654435761u >> 13);
        blocks->UnlockRect(0);
    }
    page.Clear();
    page.mpD3DTexture = blocks;
    page.RefreshFromD3DTexture();
    page.mbIsMipMapped = false;
    page.mbEmbedMipMaps = true;
}

// The file as MetaStream::Open writes it by default: the plain form, without the enciphered
// block transform (whose deciphering is the stream's cost, the same for every type).
const std::string& FontFile()
{
    static std::string path;
    if (!path.empty())
        return path;
    bench::EnsureDevice();
    Font font;
    font.mName = "bench.font";
    font.mHeight = 24.0f;
    for (int i = 0; i < 256; ++i) {
        Font::GlyphInfo g;
        g.mTexturePage = i / 128;
        g.mGlyph = TRect<float>((float)(i % 16) * 32.0f, (float)(i % 16) * 32.0f + 20.0f, (float)(i / 16 % 8) * 64.0f,
                                (float)(i / 16 % 8) * 64.0f + 48.0f);
        font.mGlyphInfo.Add(g);
    }
    font.mTexturePages.Reallocate(2);
    MakePage(*font.mTexturePages.AddDefaultElement(), 1);
    MakePage(*font.mTexturePages.AddDefaultElement(), 2);
    const std::vector<uint8_t> file =
        test::WriteStream([&](MetaStream& s) { test::RunOp(font, eMetaOpSerialize, &s); }, false);
    path = FilePath();
    bench::WriteFileBytes(path, file);
    std::atexit([] { std::filesystem::remove(FilePath()); });
    return path;
}

// Both sides run once before timing, so that neither pays the first touch of its buffers.
void BM_ReadFontFileBytes(benchmark::State& state)
{
    const std::string& path = FontFile();
    bench::TimeWholeReads(state, path);
}
BENCHMARK(BM_ReadFontFileBytes)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

bool LoadOnce(const std::string& path)
{
    Font font;
    std::vector<uint8_t> bytes = bench::ReadFileBytes(path);
    MetaStream stream;
    const bool ok = bench::OpenInPlace(stream, bytes) && test::RunOp(font, eMetaOpSerialize, &stream) == eMetaOp_Succeed &&
                    font.mGlyphInfo.GetSize() == 256 && font.mTexturePages.GetSize() == 2 &&
                    font.mTexturePages[0].HasD3DTexture() && font.mTexturePages[1].HasD3DTexture();
    benchmark::DoNotOptimize(font.mTexturePages.mpStorage);
    return ok;
}

void BM_LoadFontTwoDxt5Pages512(benchmark::State& state)
{
    bench::EnsureDevice();
    const std::string& path = FontFile();
    if (!LoadOnce(path)) {
        state.SkipWithError("the font did not load");
        return;
    }
    for (auto _ : state)
        if (!LoadOnce(path)) {
            state.SkipWithError("the font did not load");
            break;
        }
}
BENCHMARK(BM_LoadFontTwoDxt5Pages512)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

} // namespace
