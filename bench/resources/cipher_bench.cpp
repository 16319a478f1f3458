#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "core/memory/EngineHeap.h"
#include "core/cipher/Blowfish.h"

namespace {
// A buffer of the benchmark's size from the engine heap, filled with a pattern.
struct Buffer {
    explicit Buffer(size_t n) : size(n), data(static_cast<uint8_t*>(EngineHeap::Alloc(n)))
    {
        if (data)
            for (size_t i = 0; i < n; ++i)
                data[i] = uint8_t(i * 31);
    }
    ~Buffer() { EngineHeap::Free(data); }
    size_t size;
    uint8_t* data;
};
} // namespace

// The buffer cipher over a buffer of the given size, enciphered in place.
static void BM_BlowfishEncrypt(benchmark::State& state)
{
    Blowfish b;
    b.Init();
    Buffer buffer(size_t(state.range(0)));
    if (!buffer.data) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        b.Encrypt(buffer.data, unsigned(buffer.size));
        benchmark::DoNotOptimize(buffer.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishEncrypt)->Arg(2048)->Arg(65536)->Arg(1 << 20);

static void BM_BlowfishDecrypt(benchmark::State& state)
{
    Blowfish b;
    b.Init();
    Buffer buffer(size_t(state.range(0)));
    if (!buffer.data) {
        state.SkipWithError("out of memory");
        return;
    }
    for (auto _ : state) {
        b.Decrypt(buffer.data, unsigned(buffer.size));
        benchmark::DoNotOptimize(buffer.data);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_BlowfishDecrypt)->Arg(65536)->Arg(1 << 20);

// Every user keys a fresh object for each operation: the key schedule's cost.
static void BM_BlowfishInit(benchmark::State& state)
{
    for (auto _ : state) {
        Blowfish b;
        b.Init();
        benchmark::DoNotOptimize(b.mP);
    }
}
BENCHMARK(BM_BlowfishInit);
