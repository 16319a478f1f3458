// The plain road's vertex programs and per-draw constants:
// - 65 535 vertices through the Simple program (within 8 times) and through SimpleDeform, Bump
//   and the CartoonDeform shading program (within 16 times) beside a plain loop that transforms
//   each position by one 4x4 matrix;
// - one draw's SetConstants of "Bump" (lighting constants included) beside the device calls it
//   makes issued directly (within 4 times). Recording is off, as in a game.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3dx/D3DXShader.h"
#include "platform/os/OsCallLog.h"
#include "render/device/RenderDevice.h"
#include "render/effects/D3DShaderClasses.h"
#include "render/effects/ShaderParams.h"
#include "render/effects/programs/VertexShaderPrograms.h"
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
using os::d3dx::D3DXVECTOR4;
namespace vp = vertex_programs;

constexpr int kVertices = 65535;

struct Vertex {
    D3DXVECTOR4 pos, uv0, nrm, weights, indices, uv1, alpha, nrm2;
};

std::vector<Vertex> MakeVertices()
{
    std::vector<Vertex> v(kVertices);
    for (int i = 0; i < kVertices; ++i) {
        const float f = (float)i / kVertices;
        v[i].pos = {f * 4.0f - 2.0f, (float)(i % 97) * 0.03f, 1.0f - f, 1.0f};
        v[i].uv0 = {f, 1.0f - f, 0.0f, 1.0f};
        v[i].nrm = {0.0f, 0.6f, 0.8f, 0.0f};
        v[i].nrm2 = {0.6f, 0.0f, 0.8f, 0.0f};
        v[i].weights = {0.5f, 0.3f, 0.2f, 0.0f};
        v[i].indices = {(float)(4 * (i % 18)) / 255.0f, (float)(4 * ((i + 5) % 18)) / 255.0f,
                        (float)(4 * ((i + 9) % 18)) / 255.0f, 0.0f};
        v[i].uv1 = {1.0f - f, f, 0.0f, 1.0f};
        v[i].alpha = {0.75f, 0.0f, 0.0f, 1.0f};
    }
    return v;
}

// Constants as a draw leaves them: transforms, lights and a palette of 18 bones.
void FillConstants(float (&c)[256][4])
{
    for (int r = 0; r < 256; ++r)
        for (int k = 0; k < 4; ++k)
            c[r][k] = (r % 4 == k) ? 1.0f : 0.01f * (float)((r + k) % 7);
    const float light[4] = {1.0f, 2.0f, 3.0f, 1.0f}, colour[4] = {1.0f, 0.9f, 0.8f, 10.0f};
    for (int k = 0; k < 4; ++k) {
        c[10][k] = c[12][k] = light[k];
        c[11][k] = c[13][k] = colour[k];
    }
    c[vp::kSilhouetteSize][0] = 0.98f;
}

void BM_VertexPlainTransform(benchmark::State& state)
{
    const std::vector<Vertex> vertices = MakeVertices();
    float c[256][4];
    FillConstants(c);
    std::vector<D3DXVECTOR4> out(kVertices);
    for (auto _ : state) {
        for (int i = 0; i < kVertices; ++i) {
            const D3DXVECTOR4& p = vertices[i].pos;
            out[i] = {p.x * c[0][0] + p.y * c[0][1] + p.z * c[0][2] + p.w * c[0][3],
                      p.x * c[1][0] + p.y * c[1][1] + p.z * c[1][2] + p.w * c[1][3],
                      p.x * c[2][0] + p.y * c[2][1] + p.z * c[2][2] + p.w * c[2][3],
                      p.x * c[3][0] + p.y * c[3][1] + p.z * c[3][2] + p.w * c[3][3]};
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_VertexPlainTransform);

// Runs a program on every vertex, its inputs in the program's register order, in runs as the
// rasteriser's draw path hands them over.
void RunProgram(benchmark::State& state, const char* name, bool hlsl)
{
    RegisterVertexShaderPrograms();
    const os::d3dx::ShaderProgram* program = os::d3dx::FindShaderProgram(name);
    const std::vector<Vertex> vertices = MakeVertices();
    float c[256][4];
    FillConstants(c);
    constexpr int kRun = 32;
    std::vector<os::d3dx::VertexRegisters> run(kRun);
    run[0].c = c;
    std::vector<D3DXVECTOR4> out(kVertices);
    for (auto _ : state) {
        for (int at = 0; at < kVertices; at += kRun) {
            const int n = std::min(kRun, kVertices - at);
            for (int k = 0; k < n; ++k) {
                const Vertex& v = vertices[at + k];
                os::d3dx::VertexRegisters& r = run[k];
                if (hlsl) {
                    r.v[0] = v.pos, r.v[1] = v.nrm, r.v[2] = v.uv0, r.v[3] = v.weights, r.v[4] = v.indices,
                    r.v[5] = v.nrm2;
                } else {
                    r.v[0] = v.pos, r.v[1] = v.uv0, r.v[2] = v.nrm, r.v[3] = v.weights, r.v[4] = v.indices,
                    r.v[5] = v.uv1, r.v[6] = v.alpha;
                }
            }
            os::d3dx::RunVertexPrograms(*program, run.data(), (uint32_t)n);
            for (int k = 0; k < n; ++k)
                out[at + k] = run[k].oPos;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void BM_VertexProgramSimple(benchmark::State& state) { RunProgram(state, "VS_Simple", false); }
BENCHMARK(BM_VertexProgramSimple);
void BM_VertexProgramSimpleDeform(benchmark::State& state) { RunProgram(state, "VS_SimpleDeform", false); }
BENCHMARK(BM_VertexProgramSimpleDeform);
void BM_VertexProgramBump(benchmark::State& state) { RunProgram(state, "VS_Bump", false); }
BENCHMARK(BM_VertexProgramBump);
void BM_VertexProgramCartoonDeformShade(benchmark::State& state)
{
    RunProgram(state, "VS_CartoonDeformShade", true);
}
BENCHMARK(BM_VertexProgramCartoonDeformShade);

struct Material : ShaderParams {
    Color GetSpecularColor() const override { return Color(0.5f, 0.5f, 0.5f, 1.0f); }
    Color GetAmbientColor() const override { return Color(0.1f, 0.1f, 0.1f, 1.0f); }
    Vector3 GetBoundingBoxCenter() const override { return Vector3(0.0f, 1.0f, 0.0f); }
    const String& GetLightingGroup() const override { return group; }
    int GetAlphaMode() const override { return 0; }
    String group = String("room");
};

// A Bump draw of an object lit by a group of six point lights (two bump lights) and two
// directional lights.
struct BumpDraw {
    BumpDraw()
    {
        D3DShader::CreateAll();
        bump = D3DShader::FindShader(Symbol("Bump"));
        Run();
    }
    ~BumpDraw()
    {
        D3DShader::ClearAll();
    }
    void Run()
    {
        const AgentShaderParams object(statue.object);
        bump->SetConstants(&object, &material, 0, false);
    }

    bench::LitStatue statue{String("room"), 1.0f};
    Material material;
    D3DShader* bump = nullptr;
};

void BM_BumpSetConstants(benchmark::State& state)
{
    BumpDraw draw;
    for (auto _ : state)
        draw.Run();
}
BENCHMARK(BM_BumpSetConstants);

// The device calls one SetConstants makes, replayed in order with the values they left.
void BM_BumpSetConstantsCallsDirect(benchmark::State& state)
{
    BumpDraw draw;
    const bench::DirectCalls calls = bench::DirectCalls::Record(draw.statue.device.Device(), [&] { draw.Run(); });
    calls.Run(state);
}
BENCHMARK(BM_BumpSetConstantsCallsDirect);

} // namespace
