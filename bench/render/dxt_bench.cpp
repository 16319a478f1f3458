// DXT1 decoding and encoding of a 2048 x 2048 image. Encoding runs the range fit, the encoder
// used where speed matters (screen captures); the cluster fit that tools use is reported beside
// it on a 256 x 256 part.
// Large images are coded in bands on several threads. The bounded figures are the CPU time of
// the whole process (every thread's, read with CLOCK_PROCESS_CPUTIME_ID as manual time), beside
// their floors: libsquish coding the same image block by block on one thread, in plain loops
// written here. The wall-time figures (next to a memcpy of the texels) and the same coding kept
// on the calling thread are reported beside them.
#include <benchmark/benchmark.h>

#include <squish.h>
#include <time.h>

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

// CPU seconds of every thread of the process.
double ProcessCpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

// Runs `code` once per iteration and takes the process's CPU time of it as the iteration's time.
template <class Code>
void TimeProcessCpu(benchmark::State& state, Code code)
{
    code();
    for (auto _ : state) {
        const double start = ProcessCpuSeconds();
        code();
        state.SetIterationTime(ProcessCpuSeconds() - start);
    }
}

void BM_Dxt1Decode2048Cpu(benchmark::State& state)
{
    const std::vector<uint8_t>& blocks = Blocks();
    std::vector<uint8_t> texels((size_t)kSide * kSide * 4);
    TimeProcessCpu(state, [&] {
        DecodeDxt(D3DFMT_DXT1, blocks.data(), RowPitch(D3DFMT_DXT1, kSide), kSide, kSide, texels.data(), kSide * 4);
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Dxt1Decode2048Cpu)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: each block decoded by libsquish on this thread and its 4 x 4 texels put in place.
void BM_SquishDecode2048(benchmark::State& state)
{
    const std::vector<uint8_t>& blocks = Blocks();
    std::vector<uint8_t> texels((size_t)kSide * kSide * 4);
    TimeProcessCpu(state, [&] {
        const uint8_t* block = blocks.data();
        uint8_t rgba[64];
        for (uint32_t y = 0; y < kSide; y += 4)
            for (uint32_t x = 0; x < kSide; x += 4, block += 8) {
                squish::Decompress(rgba, block, squish::kDxt1);
                for (uint32_t row = 0; row < 4; ++row)
                    std::memcpy(&texels[((size_t)(y + row) * kSide + x) * 4], rgba + row * 16, 16);
            }
        benchmark::DoNotOptimize(texels.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_SquishDecode2048)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Dxt1EncodeRangeFit2048Cpu(benchmark::State& state)
{
    const std::vector<uint8_t>& texels = Picture();
    std::vector<uint8_t> blocks((size_t)ImageBytes(D3DFMT_DXT1, kSide, kSide));
    TimeProcessCpu(state, [&] {
        EncodeDxt(D3DFMT_DXT1, texels.data(), kSide * 4, kSide, kSide, blocks.data(), RowPitch(D3DFMT_DXT1, kSide),
                  DxtEncoder::RangeFit);
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_Dxt1EncodeRangeFit2048Cpu)->UseManualTime()->Unit(benchmark::kMillisecond);

// The floor: each block's texels gathered (libsquish reads R, G, B, A) and encoded by libsquish's
// range fit on this thread.
void BM_SquishEncodeRangeFit2048(benchmark::State& state)
{
    const std::vector<uint8_t>& texels = Picture();
    std::vector<uint8_t> blocks((size_t)ImageBytes(D3DFMT_DXT1, kSide, kSide));
    TimeProcessCpu(state, [&] {
        uint8_t* block = blocks.data();
        uint8_t rgba[64];
        for (uint32_t y = 0; y < kSide; y += 4)
            for (uint32_t x = 0; x < kSide; x += 4, block += 8) {
                for (uint32_t row = 0; row < 4; ++row)
                    for (uint32_t col = 0; col < 4; ++col) {
                        const uint8_t* in = &texels[((size_t)(y + row) * kSide + x + col) * 4];
                        uint8_t* out = rgba + (row * 4 + col) * 4;
                        out[0] = in[2];
                        out[1] = in[1];
                        out[2] = in[0];
                        out[3] = in[3];
                    }
                squish::Compress(rgba, block, squish::kDxt1 | squish::kColourRangeFit);
            }
        benchmark::DoNotOptimize(blocks.data());
        benchmark::ClobberMemory();
    });
}
BENCHMARK(BM_SquishEncodeRangeFit2048)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
