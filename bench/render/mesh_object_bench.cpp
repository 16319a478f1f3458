// The mesh object's per-object work, each beside a floor of its own:
// - "Render Constant Alpha" applied to a mesh of 65 535 vertices (the other buffer locked, filled
//   and unlocked), beside a plain loop writing the same floats into the same kind of locked buffer
//   (bench/floors.py: within 2 times);
// - the texture animation of an object with 20 texture instances, two animated values each,
//   beside the ComputeValue calls of the same mixers alone (within 3 times).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "anim/AnimationMixer.h"
#include "anim/PlaybackController.h"
#include "anim/SingleValue.h"
#include "app/MetaInitialize.h"
#include "core/console/ConsoleBase.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObject_Mesh.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "BenchFiles.h"

namespace {

constexpr int32_t kAlphaVertices = 65535;
constexpr int kAnimatedInstances = 20;

void QuietMeshObjectSetup()
{
    static ConsoleBase* console = [] {
        auto* c = new ConsoleBase;
        c->mbEchoToStdout = false;
        return c;
    }();
    SetConsole(console);
    bench::EnsureDevice();
    Meta::InitializeAllTypes();
    if (!ObjCacheMgr::Get())
        new ObjCacheMgr;
}

// A mesh in memory: `vertices` positions and one set per diffuse texture name given.
std::unique_ptr<D3DMesh> MakeBenchMesh(int32_t vertices, int sets)
{
    auto mesh = std::make_unique<D3DMesh>();
    mesh->mpPositions = new K5VertexBuffer;
    mesh->mpPositions->Create(vertices, 12, 0);
    if (mesh->mpPositions->Lock()) {
        auto* p = static_cast<float*>(mesh->mpPositions->mpLockedData);
        for (int32_t i = 0; i < vertices * 3; ++i)
            p[i] = (float)(i % 97) * 0.01f;
        mesh->mpPositions->Unlock();
    }
    for (int s = 0; s < sets; ++s) {
        D3DMesh::TriangleSet* set = mesh->mTriangleSets.AddDefaultElement();
        set->mhDiffuseMap = Handle<K5Texture>(String(("bench_tex" + std::to_string(s) + ".d3dtx").c_str()));
    }
    mesh->BuildTextureNameLists();
    return mesh;
}

struct AlphaSetup {
    static AlphaSetup& Get()
    {
        static AlphaSetup* sSetup = new AlphaSetup;
        return *sSetup;
    }

    std::unique_ptr<D3DMesh> mMesh;
    Handle<D3DMesh> mHandle;
    RenderObject_Mesh mObject{Ptr<Scene>()};
    K5VertexBuffer mPlain;

private:
    AlphaSetup()
    {
        QuietMeshObjectSetup();
        mMesh = MakeBenchMesh(kAlphaVertices, 1);
        mHandle = Handle<D3DMesh>(String("bench_alpha.d3dmesh"), mMesh.get());
        mObject.SetMesh(mHandle);
        mObject.CreateAlphaBuffers();
        mPlain.Create(kAlphaVertices, 4, 6);
    }
};

void BM_SetConstantAlpha65535(benchmark::State& state)
{
    AlphaSetup& s = AlphaSetup::Get();
    float alpha = 0.25f;
    for (auto _ : state) {
        s.mObject.SetConstantAlpha(alpha);
        alpha = alpha == 0.25f ? 0.5f : 0.25f;
        benchmark::ClobberMemory();
    }
    if (s.mObject.mConstantAlpha < 0.0f)
        state.SkipWithError("no alpha buffer");
}
BENCHMARK(BM_SetConstantAlpha65535)->Unit(benchmark::kMicrosecond);

void BM_PlainAlphaFill65535(benchmark::State& state)
{
    AlphaSetup& s = AlphaSetup::Get();
    float alpha = 0.25f;
    for (auto _ : state) {
        if (s.mPlain.Lock()) {
            auto* p = static_cast<float*>(s.mPlain.mpLockedData);
            for (int32_t i = 0; i < kAlphaVertices; ++i)
                p[i] = alpha;
            s.mPlain.Unlock();
        }
        alpha = alpha == 0.25f ? 0.5f : 0.25f;
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainAlphaFill65535)->Unit(benchmark::kMicrosecond);

// Two moving values (U and V translation) for each of the 20 instances, under one controller.
struct AnimationSetup {
    static AnimationSetup& Get()
    {
        static AnimationSetup* sSetup = new AnimationSetup;
        return *sSetup;
    }

    std::unique_ptr<D3DMesh> mMesh;
    Handle<D3DMesh> mHandle;
    RenderObject_Mesh mObject{Ptr<Scene>()};
    Ptr<PlaybackController> mController;
    std::vector<std::unique_ptr<SingleValue<float>>> mValues;

    // The floor: the same seven mixers per instance, the same two with an input.
    struct Mixers {
        AnimationMixer<float> mFloats[5];
        AnimationMixer<String> mName;
        AnimationMixer<bool> mVisible;
    };
    std::vector<std::unique_ptr<Mixers>> mMixers;

private:
    AnimationSetup()
    {
        QuietMeshObjectSetup();
        mMesh = MakeBenchMesh(4, kAnimatedInstances);
        mHandle = Handle<D3DMesh>(String("bench_anim.d3dmesh"), mMesh.get());
        mObject.SetMesh(mHandle);
        mController = Ptr<PlaybackController>(new PlaybackController);
        for (int i = 0; i < kAnimatedInstances; ++i) {
            auto mixers = std::make_unique<Mixers>();
            for (int kind = 17; kind <= 18; ++kind) {
                auto value = std::make_unique<SingleValue<float>>();
                value->mName = Symbol(mMesh->mDiffuseTextureNames[i]);
                value->mFlags = kind << 24;
                value->mValue = 0.1f * (float)i;
                mObject.AddAnimatedValue(mController.Get(), value.get());
                mixers->mFloats[kind - 17].AddValue(mController.Get(), value.get(), 1.0f, nullptr);
                mValues.push_back(std::move(value));
            }
            mMixers.push_back(std::move(mixers));
        }
    }
};

void BM_UpdateAnimatedValues20x2(benchmark::State& state)
{
    AnimationSetup& s = AnimationSetup::Get();
    for (auto _ : state) {
        s.mObject.UpdateAnimatedValues();
        benchmark::ClobberMemory();
    }
    if (s.mObject.GetTextureInstanceCount() != kAnimatedInstances)
        state.SkipWithError("texture instances missing");
}
BENCHMARK(BM_UpdateAnimatedValues20x2)->Unit(benchmark::kMicrosecond);

void BM_MixerComputeValues20x2(benchmark::State& state)
{
    AnimationSetup& s = AnimationSetup::Get();
    for (auto _ : state) {
        for (const auto& m : s.mMixers) {
            for (AnimationMixer<float>& f : m->mFloats)
                f.ComputeValue(0.0f);
            m->mName.ComputeValue(0.0f);
            m->mVisible.ComputeValue(0.0f);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MixerComputeValues20x2)->Unit(benchmark::kMicrosecond);

} // namespace
