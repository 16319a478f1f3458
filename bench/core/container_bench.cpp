// DCArray appends and walks, and Map<Symbol,int> look-ups, beside the standard containers.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "core/container/DCArray.h"
#include "core/container/Map.h"
#include "core/string/Symbol.h"

// Compares the engine's DCArray and Map with std::vector and std::map by running matching loops
// over the same element counts. The append benchmarks build a new container in every timed
// iteration, so growth from empty and destruction are part of their figures. The walk and look-up
// benchmarks fill their container before timing starts and measure reading alone. Append and walk
// rows count elements as items, while look-up rows count one item per iteration.
static void BM_DCArrayPush(benchmark::State& state)
{
    const int n = (int)state.range(0);
    for (auto _ : state) {
        DCArray<int> a;
        for (int i = 0; i < n; ++i)
            a.Add(i);
        // Making the storage pointer observable keeps the compiler from discarding the appends as
        // dead work.
        benchmark::DoNotOptimize(a.mpStorage);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DCArrayPush)->Arg(1000)->Arg(100000);

static void BM_VectorPush(benchmark::State& state)
{
    const int n = (int)state.range(0);
    for (auto _ : state) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i)
            v.push_back(i);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorPush)->Arg(1000)->Arg(100000);

// Appends through the container interface, as scripts and readers do.
static void BM_DCArrayAddElement(benchmark::State& state)
{
    const int n = (int)state.range(0);
    for (auto _ : state) {
        DCArray<int> a;
        ContainerInterface& ci = a;
        // Here i is both the first argument and, through its address, the value to append; Add
        // takes the value directly.
        for (int i = 0; i < n; ++i)
            ci.AddElement(i, nullptr, &i, nullptr);
        benchmark::DoNotOptimize(a.mpStorage);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DCArrayAddElement)->Arg(1000)->Arg(100000);

static void BM_DCArrayIterate(benchmark::State& state)
{
    const int n = (int)state.range(0);
    DCArray<int> a;
    for (int i = 0; i < n; ++i)
        a.Add(i);
    for (auto _ : state) {
        // The sum needs 64 bits: 0 to 99999 adds up to 4,999,950,000, beyond a 32-bit int.
        long long sum = 0;
        for (int v : a)
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_DCArrayIterate)->Arg(100000);

static void BM_VectorIterate(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(i);
    for (auto _ : state) {
        long long sum = 0;
        for (int x : v)
            sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_VectorIterate)->Arg(100000);

// The position of a key is also the value stored under it by the callers. Each temporary string
// lives until its Symbol has been constructed, so the c_str() pointer stays valid for that long.
static std::vector<Symbol> MakeSymbols(int n)
{
    std::vector<Symbol> keys;
    for (int i = 0; i < n; ++i)
        keys.emplace_back(("key_" + std::to_string(i)).c_str());
    return keys;
}

static void BM_MapSymbolFind(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<Symbol> keys = MakeSymbols(n);
    Map<Symbol, int> m;
    for (int i = 0; i < n; ++i)
        m[keys[i]] = i;
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.Find(keys[k]));
        // Wrapping by comparison keeps a division out of the timed loop. With 100 keys, k runs
        // from 0 to 99 and restarts, so each look-up is for a key that was inserted; n must be at
        // least 1.
        if (++k == keys.size())
            k = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapSymbolFind)->Arg(100)->Arg(10000);

static void BM_StdMapSymbolFind(benchmark::State& state)
{
    const int n = (int)state.range(0);
    std::vector<Symbol> keys = MakeSymbols(n);
    std::map<Symbol, int> m;
    for (int i = 0; i < n; ++i)
        m[keys[i]] = i;
    size_t k = 0;
    for (auto _ : state) {
        auto it = m.find(keys[k]);
        benchmark::DoNotOptimize(it);
        if (++k == keys.size())
            k = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdMapSymbolFind)->Arg(100)->Arg(10000);
