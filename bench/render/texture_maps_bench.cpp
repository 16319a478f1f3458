// A normal map made from a height map (an A8R8G8B8 texture with its mip chain, 256 and 1024
// texels a side) beside its floor: a plain loop over the same texels that takes each texel's
// luminance as its height and writes the normal's bytes, with the same sqrt and divisions.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "render/device/K5Texture.h"
#include "BenchFiles.h"

namespace {

// Smooth hills with a little noise, in every colour channel; alpha varies too.
uint8_t HeightAt(uint32_t x, uint32_t y, uint32_t c)
{
    return (uint8_t)(128.0 + 100.0 * std::sin(x * 0.05 + c) * std::cos(y * 0.03) + ((x * 7 + y * 13) & 15));
}

// A height map with its whole chain, every texel of level 0 written.
void MakeHeightMap(K5Texture& t, uint32_t side)
{
    t.Create(side, side, true, true);
    int32_t pitch = 0;
    auto* bits = static_cast<uint8_t*>(t.LockRect(&pitch, 0));
    for (uint32_t y = 0; bits && y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint8_t* texel = bits + (size_t)y * pitch + (size_t)x * 4;
            for (uint32_t c = 0; c < 3; ++c)
                texel[c] = HeightAt(x, y, c);
            texel[3] = (uint8_t)(x ^ y);
        }
    t.UnlockRect(0);
    t.GenerateMipMaps();
}

void BM_NormalMapFromHeight(benchmark::State& state)
{
    bench::EnsureDevice();
    K5Texture parent;
    MakeHeightMap(parent, (uint32_t)state.range(0));
    for (auto _ : state) {
        // Asks for the map to be derived anew, as a texture read from a file does.
        parent.mNormalMapFmt = 1;
        K5Texture* normal = parent.GetNormalMapFromHeight(1.0f);
        if (!normal || !normal->HasD3DTexture()) {
            state.SkipWithError("no normal map");
            break;
        }
        benchmark::DoNotOptimize(normal);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_NormalMapFromHeight)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

// The floor: the parent's level-0 texels in, the normal map's texels out, one plain loop.
void BM_PlainNormalLoop(benchmark::State& state)
{
    bench::EnsureDevice();
    const uint32_t side = (uint32_t)state.range(0);
    K5Texture parent;
    MakeHeightMap(parent, side);
    std::vector<uint8_t> in((size_t)side * side * 4), out(in.size());
    int32_t pitch = 0;
    const auto* bits = static_cast<const uint8_t*>(parent.LockRect(&pitch, 0));
    for (uint32_t y = 0; bits && y < side; ++y)
        std::memcpy(&in[(size_t)y * side * 4], bits + (size_t)y * pitch, (size_t)side * 4);
    parent.UnlockRect(0);
    auto height = [&](uint32_t x, uint32_t y) {
        const uint8_t* t = &in[((size_t)y * side + x) * 4];
        return (54 * t[2] + 183 * t[1] + 19 * t[0] + 128) >> 8;
    };
    for (auto _ : state) {
        for (uint32_t y = 0; y < side; ++y) {
            const uint32_t below = y + 1 == side ? 0 : y + 1;
            for (uint32_t x = 0; x < side; ++x) {
                const uint32_t right = x + 1 == side ? 0 : x + 1;
                const int h = height(x, y);
                const float dx = (float)(height(right, y) - h) / 127.0f;
                const float dy = (float)(height(x, below) - h) / 127.0f;
                const float length = sqrtf(dx * dx + dy * dy + 1.0f);
                uint8_t* texel = &out[((size_t)y * side + x) * 4];
                texel[0] = (uint8_t)(int)((1.0f / length + 1.0f) * 127.0f);
                texel[1] = (uint8_t)(int)((dy / length + 1.0f) * 127.0f);
                texel[2] = in[((size_t)y * side + x) * 4 + 3];
                texel[3] = (uint8_t)(int)((-dx / length + 1.0f) * 127.0f);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}
BENCHMARK(BM_PlainNormalLoop)->Arg(256)->Arg(1024)->Unit(benchmark::kMicrosecond);

} // namespace
