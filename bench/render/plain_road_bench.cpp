// One plain-road draw's lighting and stages: the per-object lighting registers with flags 15 (a
// group of 8 lights: six point lights, two of them bump lights, and two directional lights) and
// the stages of the "Bump" pixel shader, beside the same device calls issued on the device
// directly with the values they set (bench/floors.py: within 4 times). Recording is off, as in
// a game.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/os/OsCallLog.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/StaticTextures.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5PixelShader.h"
#include "render/effects/ShaderParams.h"
#include "render/objects/AgentShaderParams.h"
#include "render/objects/LightInstance.h"
#include "render/objects/LightType.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "support/HeadlessDevice.h"

#include "DirectCalls.h"
#include "LitStatue.h"

namespace {

using namespace os::d3d;

struct BumpMaterial : ShaderParams {
    float GetBumpHeight() const override { return 2.0f; }
    K5Texture* GetBumpMap() const override { return bumpMap; }
    float GetEccentricity() const override { return 0.4f; }
    Color GetSpecularColor() const override { return Color(0.5f, 0.5f, 0.5f, 1.0f); }
    Color GetAmbientColor() const override { return Color(0.1f, 0.1f, 0.1f, 1.0f); }
    Vector3 GetBoundingBoxCenter() const override { return Vector3(0.0f, 1.0f, 0.0f); }
    const String& GetLightingGroup() const override { return group; }

    K5Texture* bumpMap = nullptr;
    String group = String("room");
};

struct PlainRoad {
    PlainRoad()
    {
        RenderDevice::InitStaticResources();
        K5PixelShader::CreateAll();
        bump = K5PixelShader::FindShader(Symbol("Bump"));
        source.Create(64, 64, true, false);
        material.bumpMap = &source;
        // The derived textures are made on first use, not in the measured loop.
        Run();
    }
    ~PlainRoad()
    {
        K5PixelShader::ClearAll();
        RenderDevice::ReleaseStaticResources();
        ClearStaticTextures();
    }

    void Run()
    {
        const AgentShaderParams object(statue.object);
        D3DShader::SetLightingConstants(&object, &material, 15);
        bump->SetupStages(&material, 0);
    }

    bench::LitStatue statue{String("room"), 0.0f};
    K5Texture source;
    BumpMaterial material;
    K5PixelShader* bump = nullptr;
};

void BM_PlainRoadLightingAndBumpStages(benchmark::State& state)
{
    PlainRoad road;
    for (auto _ : state)
        road.Run();
}
BENCHMARK(BM_PlainRoadLightingAndBumpStages);

// The device calls one Run makes, in its order, replayed with the values they left: each
// register's final value, each stage's texture.
void BM_PlainRoadCallsDirect(benchmark::State& state)
{
    PlainRoad road;
    const bench::DirectCalls calls = bench::DirectCalls::Record(road.statue.device.Device(), [&] { road.Run(); });
    calls.Run(state);
}
BENCHMARK(BM_PlainRoadCallsDirect);

} // namespace
