#include <benchmark/benchmark.h>

#include <vector>

#include "core/console/ConsoleBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"

namespace {
struct BenchRes {
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "bres"; }
};
} // namespace

QV_META_TYPE_NAME(BenchRes, "class BenchRes");

namespace {
std::vector<String> MakeNames(int count)
{
    std::vector<String> names;
    for (int i = 0; i < count; ++i)
        names.push_back(String("Resources\\Level") + String(i % 37) + "\\Object_" + String(i) + ".bres");
    return names;
}
} // namespace

// Copying a handle and dropping the copy: two count updates.
static void BM_HandleCopy(benchmark::State& state)
{
    ObjCacheMgr mgr;
    GetMetaClassDescription<BenchRes>();
    Handle<BenchRes> h("one.bres");
    for (auto _ : state) {
        Handle<BenchRes> copy(h);
        benchmark::DoNotOptimize(copy.GetHandleObjectInfo());
    }
}
BENCHMARK(BM_HandleCopy);

// Finding the entry of an existing name among this many cached entries.
static void BM_RetrieveExisting(benchmark::State& state)
{
    ObjCacheMgr mgr;
    GetMetaClassDescription<BenchRes>();
    std::vector<String> names = MakeNames((int)state.range(0));
    for (const String& n : names)
        mgr.RetrieveCachedObject(n, nullptr);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(mgr.RetrieveCachedObject(names[i], nullptr).Get());
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_RetrieveExisting)->Arg(100)->Arg(5000);

// Creating entries for new names, then flushing them all and freeing the entries.
static void BM_RetrieveNewThenUnloadAll(benchmark::State& state)
{
    ConsoleBase quiet;
    quiet.mbEnabled = false;
    SetConsole(&quiet);
    ObjCacheMgr mgr;
    GetMetaClassDescription<BenchRes>();
    std::vector<String> names = MakeNames((int)state.range(0));
    for (auto _ : state) {
        for (const String& n : names)
            mgr.RetrieveCachedObject(n, nullptr);
        mgr.UnloadAll();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
    SetConsole(nullptr);
}
BENCHMARK(BM_RetrieveNewThenUnloadAll)->Arg(1000);
