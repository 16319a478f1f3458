// Loading DXT texture files with their whole mip chain embedded, beside their floor: a plain read
// of the same file's bytes and one copy of its levels into memory of their own. The load reads
// the file the same way, then reads the stream: members, the DDS block and one texture made from
// it. DXT1 chains of 256, 1024 and 2048 texels a side show how the load grows with the bytes;
// the same DXT5 texture stored without its mips (rebuilt by box filtering on load) is reported
// beside them.
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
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

struct FileKind {
    D3DFORMAT format;
    uint32_t side;
    bool embedded;
};

std::string FilePath(const FileKind& kind)
{
    return (std::filesystem::temp_directory_path() /
            ("qv_bench_" + std::string(kind.format == D3DFMT_DXT1 ? "dxt1_" : "dxt5_") + std::to_string(kind.side) +
             (kind.embedded ? "_mips_" : "_top_") + std::to_string(::getpid()) + ".d3dtx"))
        .string();
}

// Every file written, removed when the process ends.
std::vector<std::string>& WrittenFiles()
{
    static std::vector<std::string> files;
    return files;
}

// Writes the file once: blocks of every level filled with varied bytes.
const std::string& TextureFile(const FileKind& kind)
{
    static std::map<std::string, std::string> paths;
    std::string& path = paths[FilePath(kind)];
    if (!path.empty())
        return path;
    bench::EnsureDevice();
    const uint32_t side = kind.side;
    K5Texture t;
    t.mName = "bench.d3dtx";
    t.Create(side, side, true, true);
    IDirect3DTexture9* blocks = nullptr;
    RenderSettings::Get().mpDevice->CreateTexture(side, side, t.GetLevelCount(), 0, kind.format, D3DPOOL_MANAGED,
                                                  &blocks, nullptr);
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
    t.mbEmbedMipMaps = kind.embedded;
    const std::vector<uint8_t> file =
        test::WriteStream([&](MetaStream& s) { test::RunOp(t, eMetaOpSerialize, &s); }, false);
    path = FilePath(kind);
    bench::WriteFileBytes(path, file);
    if (WrittenFiles().empty())
        std::atexit([] {
            for (const std::string& written : WrittenFiles())
                std::filesystem::remove(written);
        });
    WrittenFiles().push_back(path);
    return path;
}

// The bytes of a texture's levels: the end of its file.
size_t LevelBytes(const FileKind& kind)
{
    const uint32_t blockBytes = kind.format == D3DFMT_DXT1 ? 8 : 16;
    size_t bytes = 0;
    for (uint32_t side = kind.side;; side /= 2) {
        const size_t blocks = (side + 3) / 4;
        bytes += blocks * blocks * blockBytes;
        if (side == 1 || !kind.embedded)
            break;
    }
    return bytes;
}

// Both sides run once before timing, so that neither pays the first touch of its buffers'
// pages (a page fault costs tens of microseconds on the shared build machine).
void BM_ReadTextureFileBytes(benchmark::State& state)
{
    bench::EnsureDevice();
    const std::string& path = TextureFile({D3DFMT_DXT5, kSide, true});
    bench::TimeWholeReads(state, path);
}
BENCHMARK(BM_ReadTextureFileBytes)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The floor of a load: the file read whole, then its levels copied once into memory of their
// own, as a texture holds them.
void ReadAndCopyLevels(benchmark::State& state, const FileKind& kind)
{
    bench::EnsureDevice();
    const std::string& path = TextureFile(kind);
    const size_t levels = LevelBytes(kind);
    auto once = [&] {
        std::vector<uint8_t> bytes = bench::ReadFileBytes(path);
        if (bytes.size() < levels)
            return false;
        std::unique_ptr<uint8_t[]> copy(new uint8_t[levels]);
        std::memcpy(copy.get(), bytes.data() + bytes.size() - levels, levels);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
        return true;
    };
    once();
    for (auto _ : state)
        if (!once()) {
            state.SkipWithError("the file is shorter than its levels");
            break;
        }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)std::filesystem::file_size(path));
}

void BM_ReadAndCopyDxt1Chain(benchmark::State& state)
{
    ReadAndCopyLevels(state, {D3DFMT_DXT1, (uint32_t)state.range(0), true});
}
BENCHMARK(BM_ReadAndCopyDxt1Chain)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_ReadAndCopyDxt5Chain2048(benchmark::State& state) { ReadAndCopyLevels(state, {D3DFMT_DXT5, kSide, true}); }
BENCHMARK(BM_ReadAndCopyDxt5Chain2048)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The file is read as the floor reads it; the stream then reads those bytes in place.
bool LoadOnce(const std::string& path, uint32_t levels)
{
    K5Texture t;
    std::vector<uint8_t> bytes = bench::ReadFileBytes(path);
    MetaStream stream;
    const bool ok = bench::OpenInPlace(stream, bytes) && test::RunOp(t, eMetaOpSerialize, &stream) == eMetaOp_Succeed &&
                    t.GetLevelCount() == levels;
    benchmark::DoNotOptimize(t.mpD3DTexture);
    return ok;
}

void LoadTexture(benchmark::State& state, const FileKind& kind)
{
    bench::EnsureDevice();
    const std::string& path = TextureFile(kind);
    uint32_t levels = 1;
    while ((kind.side >> (levels - 1)) > 1)
        ++levels;
    LoadOnce(path, levels);
    for (auto _ : state)
        if (!LoadOnce(path, levels)) {
            state.SkipWithError("the texture did not load");
            break;
        }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)std::filesystem::file_size(path));
}

void BM_LoadDxt1Chain(benchmark::State& state) { LoadTexture(state, {D3DFMT_DXT1, (uint32_t)state.range(0), true}); }
BENCHMARK(BM_LoadDxt1Chain)->Arg(256)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

void BM_LoadDxt5EmbeddedMips2048(benchmark::State& state) { LoadTexture(state, {D3DFMT_DXT5, kSide, true}); }
BENCHMARK(BM_LoadDxt5EmbeddedMips2048)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_LoadDxt5MipsRebuilt2048(benchmark::State& state) { LoadTexture(state, {D3DFMT_DXT5, kSide, false}); }
// Wall time: the rebuilt levels are encoded on several threads.
BENCHMARK(BM_LoadDxt5MipsRebuilt2048)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
