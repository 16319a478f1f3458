// The post-effect chain's own work for a frame with glow and depth of field: the queue from the
// scene, the targets made ready, both instance trees built, the glow picture's target selected
// and marked as the scene pass leaves it, every full-screen quad of both trees with its binds,
// the targets handed back to the pool and the trees deleted; beside the same device calls
// issued on the device directly (bench/floors.py: within 2 times). The engine's own device and
// effect set (EngineDevice.h); recording is off and no draw sink is installed, as in a game.
#include <benchmark/benchmark.h>

#include <string>

#include "core/math/Color.h"
#include "render/device/RenderDevice.h"
#include "render/effects/PostEffectMask.h"
#include "render/effects/PostEffects.h"
#include "render/effects/RenderTargets.h"
#include "render/objects/Camera.h"
#include "render/objects/ScenePostEffects.h"

#include "DirectCalls.h"
#include "EngineDevice.h"

namespace {

// The chain's part of one frame; answers the number of trees drawn.
int ChainFrame(Scene* scene)
{
    bench::EngineDevice::NextFrame();
    UpdatePostEffects(scene);
    ResetRenderTargets(true, false);
    BuildPostEffectInstances();
    RenderDevice::PushRenderTarget();
    SelectRenderTarget(6, nullptr, false, false, Color(0.0f, 0.0f, 0.0f, 0.0f));
    MarkRenderTargetValid(6);
    RenderDevice::PopRenderTarget();
    FinishSceneTarget(true, false);
    const int count = GetPostEffectInstanceCount();
    for (int i = 0; i < count; ++i) {
        DrawPostEffect(i, i == count - 1);
        AdvanceSceneTarget();
    }
    EndRenderTargets();
    EndPostEffects();
    return count;
}

// The engine device's scene with depth of field on its camera and glow allowed; null when the
// device did not start or the chain does not queue both effects.
Scene* ChainScene()
{
    bench::EngineDevice* engine = bench::EngineDevice::Get();
    if (!engine)
        return nullptr;
    Scene* scene = &engine->GetScene();
    scene->GetCamera()->mbDOFEnabled = true;
    PostEffectMask() = kPostEffectGlow | kPostEffectDepthOfField;
    SetDimSelectionAmount(0.0f);
    RenderDevice::BeginScene();
    const int trees = ChainFrame(scene);
    RenderDevice::EndScene();
    return trees == 2 ? scene : nullptr;
}

void BM_PostChainGlowAndDepthOfField(benchmark::State& state)
{
    Scene* scene = ChainScene();
    if (!scene) {
        state.SkipWithError("the chain did not draw its two trees");
        return;
    }
    RenderDevice::BeginScene();
    for (auto _ : state)
        ChainFrame(scene);
    RenderDevice::EndScene();
    RenderDevice::ResetFrameStatistics();
}
BENCHMARK(BM_PostChainGlowAndDepthOfField)->Unit(benchmark::kMicrosecond);

// The device calls one frame of the chain makes, in its order, replayed with the values they
// left.
void BM_PostChainCallsDirect(benchmark::State& state)
{
    Scene* scene = ChainScene();
    if (!scene) {
        state.SkipWithError("the chain did not draw its two trees");
        return;
    }
    bench::EngineDevice* engine = bench::EngineDevice::Get();
    RenderDevice::BeginScene();
    ChainFrame(scene);
    const bench::DirectCalls calls = bench::DirectCalls::Record(engine->Device(), [&] { ChainFrame(scene); });
    calls.Run(state);
    RenderDevice::EndScene();
    RenderDevice::ResetFrameStatistics();
}
BENCHMARK(BM_PostChainCallsDirect)->Unit(benchmark::kMicrosecond);

} // namespace
