// The look-up of a registered mesh variant by name (K5Effect::FindOrLoadVariant) beside a plain
// look-up in a map of the same symbols (the floor). The registry holds the 286 mesh variants and
// the 13 other effects, as after a start-up without a command line; both walk the same names.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/container/Map.h"
#include "core/string/Symbol.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5EffectInstance.h"
#include "support/FakeEffect.h"

namespace {

struct Variant {
    Symbol mSymbol;
    uint32_t mFlags;
    uint32_t mMask;
};

struct Registry {
    std::vector<Variant> mVariants;
    Map<Symbol, K5EffectInstance*> mFloor;

    Registry()
    {
        auto add = [&](uint32_t flags, uint32_t mask) {
            const String name = GetEffectVariantName(flags, mask);
            test::FakeEffect::Enter(name, {}, flags);
            mVariants.push_back({Symbol(name), flags, mask});
            mFloor[Symbol(name)] = FindEffectInstance(Symbol(name));
        };
        for (uint32_t flags = 0; flags <= kEffectAllFeatures; ++flags)
            add(flags, 0);
        for (uint32_t mask : {1u, 3u, 5u, 2u, 4u})
            for (uint32_t flags = 1; flags <= kEffectAllFeatures; ++flags)
                if ((mask & 1) == 0 || (flags & kEffectLightMap))
                    add(flags, mask);
        for (const char* name : {"Simple", "FX_Simple", "FX_GaussianBlurX1", "FX_GaussianBlurX2", "FX_GaussianBlurX3",
                                 "FX_GaussianBlurX4", "FX_DepthOfField", "FX_DimSelection", "FX_Glow", "SceneGlow",
                                 "SceneGlow_Deformable", "ScenePreZ", "ScenePreZ_Deformable"}) {
            test::FakeEffect::Enter(name, {});
            mFloor[Symbol(name)] = FindEffectInstance(Symbol(name));
        }
    }
    ~Registry() { ShutdownEffectSystem(); }
};

void BM_FindOrLoadVariant(benchmark::State& state)
{
    Registry r;
    size_t i = 0;
    for (auto _ : state) {
        const Variant& v = r.mVariants[i];
        benchmark::DoNotOptimize(K5Effect::FindOrLoadVariant(v.mSymbol, v.mFlags, v.mMask));
        i = i + 1 == r.mVariants.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_FindOrLoadVariant);

void BM_SymbolMapFind(benchmark::State& state)
{
    Registry r;
    size_t i = 0;
    for (auto _ : state) {
        const Variant& v = r.mVariants[i];
        benchmark::DoNotOptimize(r.mFloor.Find(v.mSymbol));
        i = i + 1 == r.mVariants.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_SymbolMapFind);

} // namespace
