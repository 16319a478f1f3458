// DXT1 decoding and encoding of a 2048 x 2048 image beside a memcpy of its 8-bit B, G, R, A
// bytes (the floor). Encoding runs the range fit, the encoder used where speed matters (screen
// captures); the cluster fit that tools use is reported beside it on a 256 x 256 part.
// Large images are coded in bands on several threads, so every figure here is wall time (the
// calling thread's CPU time would leave out the other bands); the one-thread figures beside
// them give the work itself.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/d3d/D3DFormats.h"
#include "platform/d3dx/D3DXDxt.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;

constexpr uint32_t kSide = 2048;

// Smooth colour gradients with a little noise, as photographs and renders have.
const std::vector<uint8_t>& Picture()
{
    static std::vector<uint8_t> texels = [] {
        std::vector<uint8_t> t((size_t)kSide * kSide * 4);
        std::mt19937 random(42);
        for (uint32_t y = 0; y < kSide; ++y)
            for (uint32_t x = 0; x < kSide; ++x) {
                uint8_t* p = &t[((size_t)y * kSide + x) * 4];
                const uint32_t noise = random() & 15;
                p[0] = (uint8_t)((x / 8 + noise) & 255);
                p[1] = (uint8_t)((y / 8 + noise) & 255);
                p[2] = (uint8_t)(((x + y) / 16 + noise) & 255);
                p[3] = 255;
            }
        return t;
    }();
    return texels;
}

const std::vector<uint8_t>& Blocks()
{
    static std::vector<uint8_t> blocks = [] {
        std::vector<uint8_t> b((size_t)ImageBytes(D3DFMT_DXT1, kSide, kSide));
        EncodeDxt(D3DFMT_DXT1, Picture().data(), kSide * 4, kSide, kSide, b.data(), RowPitch(D3DFMT_DXT1, kSide),
                  DxtEncoder::RangeFit);
        return b;
    }();
    return blocks;
}

void BM_MemcpyRgba2048(benchmark::State& state)
{
    const std::vector<uint8_t>& source = Picture();
    std::vector<uint8_t> dest(source.size());
    for (auto _ : state) {
        std::memcpy(dest.data(), source.data(), source.size());
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)source.size());
}
BENCHMARK(BM_MemcpyRgba2048)->UseRealTime();

void BM_Dxt1Decode2048(benchmark::State& state)
{
    const std::vector<uint8_t>& blocks = Blocks();
    std::vector<uint8_t> texels((size_t)kSide * kSide * 4);
    for (auto _ : state) {
        DecodeDxt(D3DFMT_DXT1, blocks.data(), RowPitch(D3DFMT_DXT1, kSide), kSide, kSide, texels.data(), kSide * 4);
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)texels.size());
}
BENCHMARK(BM_Dxt1Decode2048)->UseRealTime();

void BM_Dxt1EncodeRangeFit2048(benchmark::State& state)
{
    const std::vector<uint8_t>& texels = Picture();
    std::vector<uint8_t> blocks((size_t)ImageBytes(D3DFMT_DXT1, kSide, kSide));
    for (auto _ : state) {
        EncodeDxt(D3DFMT_DXT1, texels.data(), kSide * 4, kSide, kSide, blocks.data(), RowPitch(D3DFMT_DXT1, kSide),
                  DxtEncoder::RangeFit);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)texels.size());
}
// Nanoseconds, as its memcpy floor: floors.py divides the two figures as they stand.
BENCHMARK(BM_Dxt1EncodeRangeFit2048)->UseRealTime();

// The cluster fit on the top-left 256 x 256 (1/64 of the image).
void BM_Dxt1EncodeClusterFit256(benchmark::State& state)
{
    const std::vector<uint8_t>& texels = Picture();
    std::vector<uint8_t> blocks((size_t)ImageBytes(D3DFMT_DXT1, 256, 256));
    for (auto _ : state) {
        EncodeDxt(D3DFMT_DXT1, texels.data(), kSide * 4, 256, 256, blocks.data(), RowPitch(D3DFMT_DXT1, 256),
                  DxtEncoder::ClusterFit);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * 256 * 256 * 4);
}
BENCHMARK(BM_Dxt1EncodeClusterFit256)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same decoding and encoding kept on the calling thread.
template <void (*Benchmark)(benchmark::State&)>
void OnOneThread(benchmark::State& state)
{
    SetDxtThreads(1);
    Benchmark(state);
    SetDxtThreads(0);
}
BENCHMARK(OnOneThread<BM_Dxt1Decode2048>)->Name("BM_Dxt1Decode2048OneThread")->UseRealTime();
BENCHMARK(OnOneThread<BM_Dxt1EncodeRangeFit2048>)->Name("BM_Dxt1EncodeRangeFit2048OneThread")->UseRealTime();

} // namespace
