// Property-set figures: key lookups through a chain of four parents, and draining the change
// queue after 1000 keys with callbacks were set.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "propset/PropertySet.h"

namespace {

constexpr int kKeysPerSet = 20;

Symbol KeyName(int set, int key) { return Symbol(("set" + std::to_string(set) + " key" + std::to_string(key)).c_str()); }

// A leaf with four ancestors, each a parent of the one before; every set holds 20 int keys.
struct Chain {
    std::vector<std::unique_ptr<PropertySet>> sets;
    std::vector<Handle<PropertySet>> handles;
    Chain()
    {
        for (int s = 0; s < 5; ++s) {
            sets.push_back(std::make_unique<PropertySet>());
            handles.emplace_back(String(("set" + std::to_string(s)).c_str()), sets.back().get());
            for (int k = 0; k < kKeysPerSet; ++k)
                sets.back()->SetKeyValue(KeyName(s, k), s * 100 + k);
        }
        for (int s = 0; s < 4; ++s)
            sets[s]->AddParent(handles[s + 1], false);
        PropertySet::ProcessPendingChanges();
    }
    PropertySet& Leaf() { return *sets[0]; }
};

// Looks up a key held by the set `depth` levels above the leaf (5 means no set holds it).
void BM_PropertyLookup(benchmark::State& state)
{
    Chain chain;
    int depth = (int)state.range(0);
    Symbol key = depth < 5 ? KeyName(depth, kKeysPerSet / 2) : Symbol("missing key");
    int value = 0;
    for (auto _ : state) {
        bool found = chain.Leaf().GetKeyValue(key, value, true);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(value);
    }
    state.SetLabel(depth == 0 ? "local" : depth < 5 ? std::to_string(depth) + " parents up" : "missing, 4 parents");
}
BENCHMARK(BM_PropertyLookup)->Arg(0)->Arg(1)->Arg(4)->Arg(5);

// Counts its calls.
class Counter : public FunctionBase {
public:
    explicit Counter(int* calls) : mpCalls(calls) {}
    uintptr_t GetFunctionId() const override { return reinterpret_cast<uintptr_t>(this); }
    using FunctionBase::Call;
    void Call(void*, MetaClassDescription*) override { ++*mpCalls; }
    int* mpCalls;
};

// 1000 keys of a set, each with one callback, are set; the drain calls every callback once.
void BM_DrainThousandKeys(benchmark::State& state)
{
    constexpr int kKeys = 1000;
    PropertySet set;
    std::vector<Symbol> keys;
    int calls = 0;
    for (int k = 0; k < kKeys; ++k) {
        keys.push_back(KeyName(0, k));
        set.SetKeyValue(keys.back(), 0);
        set.AddKeyCallback(keys.back(), new Counter(&calls));
    }
    PropertySet::ProcessPendingChanges();
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (int k = 0; k < kKeys; ++k)
            set.SetKeyValue(keys[k], round);
        calls = 0;
        state.ResumeTiming();
        PropertySet::ProcessPendingChanges();
    }
    if (calls != kKeys)
        state.SkipWithError("every callback runs once per drain");
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_DrainThousandKeys);

// The same, with the changes made in a parent and the callbacks in its child.
void BM_SetAndDrainThousandKeysThroughAChild(benchmark::State& state)
{
    constexpr int kKeys = 1000;
    auto parent = std::make_unique<PropertySet>();
    Handle<PropertySet> parentHandle(String("parent"), parent.get());
    PropertySet child;
    child.AddParent(parentHandle, false);
    std::vector<Symbol> keys;
    int calls = 0;
    for (int k = 0; k < kKeys; ++k) {
        keys.push_back(KeyName(1, k));
        parent->SetKeyValue(keys.back(), 0);
        child.AddKeyCallback(keys.back(), new Counter(&calls));
    }
    PropertySet::ProcessPendingChanges();
    int round = 0;
    for (auto _ : state) {
        ++round;
        calls = 0;
        for (int k = 0; k < kKeys; ++k)
            parent->SetKeyValue(keys[k], round);
        PropertySet::ProcessPendingChanges();
    }
    if (calls != kKeys)
        state.SkipWithError("every callback runs once per drain");
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_SetAndDrainThousandKeysThroughAChild);

} // namespace
