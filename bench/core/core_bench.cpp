// Core runtime figures: String append, compare and find, and pool allocate/free against
// malloc/free. The hashes are measured in hash_bench.cpp.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/memory/GPool.h"
#include "core/string/String.h"

// Times string building, comparison and search, then batches of 64-byte allocations, with
// standard-library counterparts for the append and allocation rows. The text made here steps
// through the alphabet by 7 (A, H, O, V, C), visiting all 26 capitals before repeating. Having no
// lower-case letters, it lets the compare and find benchmarks place their difference or match
// exactly.
static std::string MakeName(size_t length)
{
    std::string s;
    for (size_t i = 0; i < length; ++i)
        s += (char)('A' + (i * 7) % 26);
    return s;
}

static void BM_StringAppend(benchmark::State& state)
{
    for (auto _ : state) {
        String s;
        for (int i = 0; i < state.range(0); ++i)
            s += "segment\\";
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_StringAppend)->Arg(4)->Arg(64);

static void BM_StdStringAppend(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < state.range(0); ++i)
            s += "segment\\";
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_StdStringAppend)->Arg(4)->Arg(64);

static void BM_StringCompare(benchmark::State& state)
{
    String a(MakeName(48).c_str()), b(MakeName(48).c_str());
    // The strings share 47 characters and differ only in the last, 'R' against 'z', so the
    // comparison is decided at the very end.
    b.back() = 'z';
    for (auto _ : state)
        benchmark::DoNotOptimize(a < b);
}
BENCHMARK(BM_StringCompare);

static void BM_StringFind(benchmark::State& state)
{
    // The capitals before it cannot match even the first letter of "needle", so the match is at
    // offset 500.
    String hay((MakeName(500) + "needle" + MakeName(100)).c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(hay.find("needle"));
}
BENCHMARK(BM_StringFind);

namespace {
struct Cell64 {
    char mBytes[64];
};
} // namespace

static void BM_PoolAllocFree(benchmark::State& state)
{
    // Being static, the pool carries over between runs and between both batch sizes, so later runs
    // start with a pool already used.
    static GPool<Cell64, 4096, 1024> pool;
    std::vector<Cell64*> cells((size_t)state.range(0));
    for (auto _ : state) {
        for (auto& c : cells)
            c = pool.Alloc();
        for (auto* c : cells)
            pool.Free(c);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_PoolAllocFree)->Arg(64)->Arg(1024);

static void BM_MallocFree(benchmark::State& state)
{
    std::vector<void*> cells((size_t)state.range(0));
    for (auto _ : state) {
        for (auto& c : cells)
            c = std::malloc(64);
        for (auto* c : cells)
            std::free(c);
    }
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}
BENCHMARK(BM_MallocFree)->Arg(64)->Arg(1024);
