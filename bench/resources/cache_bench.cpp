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

// A resource whose load makes its object from the name alone, so that what the cache does around
// a load is what is measured.
struct LoadedRes {
    int mValue = 0;
    static void InitMetaClassDescription(MetaClassDescription& d);
};

MetaOpResult LoadFromName(void*, MetaClassDescription* d, MetaMemberDescription*, void* u)
{
    auto* request = static_cast<MetaLoadRequest*>(u);
    auto* object = static_cast<LoadedRes*>(d->New());
    object->mValue = (int)request->mName.size();
    request->mpObject = object;
    request->mbLoaded = true;
    return eMetaOp_Succeed;
}

void LoadedRes::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaOperationDescription sLoad;
    d.mpExt = "lres";
    sLoad = {eMetaOpLoad, &LoadFromName, nullptr};
    d.InstallSpecializedMetaOperation(&sLoad);
}
} // namespace

QV_META_TYPE_NAME(BenchRes, "class BenchRes");
QV_META_TYPE_NAME(LoadedRes, "class LoadedRes");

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

// Loading 100 resources into a cache that already holds this many loaded entries, each held by a
// handle as a running game's scenes hold theirs. Between passes, outside the timing, the 100 are
// flushed and freed, so every pass loads into a cache of the same size. With a load this cheap the
// rows show what the cache itself does around a load at both sizes (the bucket trees are deeper
// at 10 000); the bounded row is the scene open into a filled cache (bench/scene).
static void BM_LoadIntoCache(benchmark::State& state)
{
    ConsoleBase quiet;
    quiet.mbEnabled = false;
    SetConsole(&quiet);
    {
        ObjCacheMgr mgr;
        GetMetaClassDescription<LoadedRes>();
        std::vector<Handle<LoadedRes>> resident;
        resident.reserve((size_t)state.range(0));
        for (int i = 0; i < (int)state.range(0); ++i) {
            resident.emplace_back(String("Resident\\Object_") + String(i) + ".lres");
            resident.back().GetHandleObjectPointer();
        }
        constexpr int kLoads = 100;
        std::vector<String> names;
        for (int i = 0; i < kLoads; ++i)
            names.push_back(String("Loaded\\Object_") + String(i) + ".lres");
        std::vector<Handle<LoadedRes>> loaded(kLoads);
        for (auto _ : state) {
            for (int i = 0; i < kLoads; ++i) {
                loaded[i] = Handle<LoadedRes>(names[i]);
                benchmark::DoNotOptimize(loaded[i].GetHandleObjectPointer());
            }
            state.PauseTiming();
            for (Handle<LoadedRes>& h : loaded) {
                mgr.FlushHandle(h);
                h.Clear();
            }
            HandleObjectInfo::DeleteUnreferenced();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kLoads);
    }
    SetConsole(nullptr);
}
BENCHMARK(BM_LoadIntoCache)->Arg(100)->Arg(10000);
