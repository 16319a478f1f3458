// TLSF allocate/free against the system heap for script-sized blocks: 16 to 256 bytes mixed,
// as the script machine allocates strings, tables and closures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "core/memory/EngineHeap.h"
#include "core/memory/Tlsf.h"
#include "platform/os/OsRandom.h"

namespace {

constexpr size_t kScriptPoolBytes = 0x500000;
constexpr int kSlots = 4096;

std::vector<size_t> MakeSizes()
{
    os::SRand(2024);
    std::vector<size_t> sizes(kSlots);
    for (size_t& s : sizes)
        s = 16 + (size_t)os::Rand() % 241;
    return sizes;
}

std::vector<int> MakeOrder()
{
    std::vector<int> order(kSlots);
    for (int& i : order)
        i = os::Rand() % kSlots;
    return order;
}

struct TlsfHeap {
    TlsfHeap()
        : mpRegion(EngineHeap::Alloc(kScriptPoolBytes)),
          mPool(tlsf_create(mpRegion, kScriptPoolBytes))
    {
    }
    ~TlsfHeap() { EngineHeap::Free(mpRegion); }
    void* Alloc(size_t n) { return tlsf_malloc(mPool, n); }
    void Free(void* p) { tlsf_free(mPool, p); }
    void* mpRegion;
    tlsf_pool mPool;
};

struct SystemHeap {
    void* Alloc(size_t n) { return std::malloc(n); }
    void Free(void* p) { std::free(p); }
};

// One allocation followed at once by its release.
template <class Heap>
void AllocFreePair(benchmark::State& state)
{
    Heap heap;
    const std::vector<size_t> sizes = MakeSizes();
    size_t i = 0;
    for (auto _ : state) {
        void* p = heap.Alloc(sizes[i]);
        benchmark::DoNotOptimize(p);
        heap.Free(p);
        i = (i + 1) % kSlots;
    }
    state.SetItemsProcessed(state.iterations());
}

// 4096 live blocks; each step frees a random one and allocates a new size in its place, so
// the heap stays fragmented as a running script's does.
template <class Heap>
void Churn(benchmark::State& state)
{
    Heap heap;
    const std::vector<size_t> sizes = MakeSizes();
    const std::vector<int> order = MakeOrder();
    std::vector<void*> live(kSlots);
    for (int i = 0; i < kSlots; ++i)
        live[i] = heap.Alloc(sizes[i]);
    size_t step = 0;
    for (auto _ : state) {
        const int slot = order[step % kSlots];
        heap.Free(live[slot]);
        live[slot] = heap.Alloc(sizes[(step * 7 + 3) % kSlots]);
        benchmark::DoNotOptimize(live[slot]);
        ++step;
    }
    for (void* p : live)
        heap.Free(p);
    state.SetItemsProcessed(state.iterations());
}

// Allocates a batch of 1024 blocks, then frees them all in allocation order.
template <class Heap>
void Batch(benchmark::State& state)
{
    Heap heap;
    const std::vector<size_t> sizes = MakeSizes();
    std::vector<void*> live(1024);
    for (auto _ : state) {
        for (int i = 0; i < 1024; ++i)
            live[i] = heap.Alloc(sizes[i]);
        benchmark::DoNotOptimize(live.data());
        for (void* p : live)
            heap.Free(p);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

} // namespace

BENCHMARK(AllocFreePair<TlsfHeap>)->Name("Tlsf/AllocFreePair");
BENCHMARK(AllocFreePair<SystemHeap>)->Name("Malloc/AllocFreePair");
BENCHMARK(Churn<TlsfHeap>)->Name("Tlsf/Churn4096");
BENCHMARK(Churn<SystemHeap>)->Name("Malloc/Churn4096");
BENCHMARK(Batch<TlsfHeap>)->Name("Tlsf/Batch1024");
BENCHMARK(Batch<SystemHeap>)->Name("Malloc/Batch1024");
