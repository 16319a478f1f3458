// Loading a 2048 x 2048 DXT5 texture file with its whole mip chain embedded, beside a plain read
// of the same file's bytes (the floor). The load reads the file the same way, then reads the
// stream: members, the DDS block and one texture made from memory. The same texture stored
// without its mips (rebuilt by box filtering on load) is reported beside it.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderSettings.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "support/HeadlessDevice.h"
#include "support/MetaStreamHarness.h"
#include "BenchFiles.h"

namespace {

using namespace os::d3d;

constexpr uint32_t kSide = 2048;

std::string FilePath(bool embedded)
{
    return (std::filesystem::temp_directory_path() /
            ("qv_bench_dxt5_" + std::string(embedded ? "mips_" : "top_") + std::to_string(::getpid()) + ".d3dtx"))
        .string();
}

// Writes the file once: DXT5 blocks of every level filled with varied bytes.
const std::string& TextureFile(bool embedded)
{
    static std::string paths[2];
    std::string& path = paths[embedded ? 1 : 0];
    if (!path.empty())
        return path;
    bench::EnsureDevice();
    K5Texture t;
    t.mName = "bench.d3dtx";
    t.Create(kSide, kSide, true, true);
    IDirect3DTexture9* blocks = nullptr;
    RenderSettings::Get().mpDevice->CreateTexture(kSide, kSide, t.GetLevelCount(), 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &blocks,
                                     nullptr);
    for (uint32_t level = 0; blocks && level < blocks->GetLevelCount(); ++level) {
        D3DSURFACE_DESC desc;
        blocks->GetLevelDesc(level, &desc);
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(blocks->LockRect(level, &locked, nullptr, 0))) {
            const uint32_t rows = (desc.Height + 3) / 4;
            auto* bytes = static_cast<uint8_t*>(locked.pBits);
            for (size_t i = 0; i < (size_t)rows * locked.Pitch; ++i)
                bytes[i] = (uint8_t)(i * 2654435761u >> 13);
            blocks->UnlockRect(level);
        }
    }
    t.Clear();
    t.mpD3DTexture = blocks;
    t.RefreshFromD3DTexture();
    t.mbEmbedMipMaps = embedded;
    const std::vector<uint8_t> file =
        test::WriteStream([&](MetaStream& s) { test::RunOp(t, eMetaOpSerialize, &s); }, false);
    path = FilePath(embedded);
    bench::WriteFileBytes(path, file);
    std::atexit([] {
        std::filesystem::remove(FilePath(true));
        std::filesystem::remove(FilePath(false));
    });
    return path;
}

// Both sides run once before timing, so that neither pays the first touch of its buffers'
// pages (a page fault costs tens of microseconds on the shared build machine).
void BM_ReadTextureFileBytes(benchmark::State& state)
{
    bench::EnsureDevice();
    const std::string& path = TextureFile(true);
    bench::TimeWholeReads(state, path);
}
BENCHMARK(BM_ReadTextureFileBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The file is read as the floor reads it; the stream then reads those bytes in place.
bool LoadOnce(const std::string& path)
{
    K5Texture t;
    std::vector<uint8_t> bytes = bench::ReadFileBytes(path);
    MetaStream stream;
    const bool ok = bench::OpenInPlace(stream, bytes) && test::RunOp(t, eMetaOpSerialize, &stream) == eMetaOp_Succeed &&
                    t.GetLevelCount() == 12;
    benchmark::DoNotOptimize(t.mpD3DTexture);
    return ok;
}

void LoadTexture(benchmark::State& state, bool embedded)
{
    bench::EnsureDevice();
    const std::string& path = TextureFile(embedded);
    LoadOnce(path);
    for (auto _ : state)
        if (!LoadOnce(path)) {
            state.SkipWithError("the texture did not load");
            break;
        }
}

void BM_LoadDxt5EmbeddedMips2048(benchmark::State& state) { LoadTexture(state, true); }
BENCHMARK(BM_LoadDxt5EmbeddedMips2048)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LoadDxt5MipsRebuilt2048(benchmark::State& state) { LoadTexture(state, false); }
// Wall time: the rebuilt levels are encoded on several threads.
BENCHMARK(BM_LoadDxt5MipsRebuilt2048)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
