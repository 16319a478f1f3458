// An effect pass of 20 parameters: BeginPass (states, shader binds, every constant) and, after
// five parameters change, CommitChanges, beside the same device calls made on the device directly
// (the floor). Recording is off, as in a game.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3dx/D3DXEffect.h"
#include "platform/d3dx/D3DXEffectFile.h"
#include "support/HeadlessDevice.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;

// Registers follow the order of the parameters: the four matrices take 4 x 4 = 16, the vectors and
// floats one each, 32 in all. The direct benchmark counts its registers this way.
constexpr int kMatrices = 4;
constexpr int kVectors = 12;
constexpr int kFloats = 4;
// The changed parameters start right after the matrices and are set as vectors, so this must not
// exceed kVectors.
constexpr int kChanged = 5;

// The program's constants and the effect's parameters both take their names from here, which is
// what pairs them.
std::string ParameterName(int i) { return "Param" + std::to_string(i); }

// The vertex program holds every parameter: the matrices, then the vectors, then the floats.
void RegisterBenchPrograms()
{
    ShaderProgramDesc vs;
    vs.name = "BenchEffectVS";
    vs.form = ShaderForm::Hlsl;
    vs.entryPoint = "VS_main";
    vs.profile = "vs_2_0";
    vs.inputs = {{0, 0}};
    for (int i = 0; i < kMatrices + kVectors + kFloats; ++i)
        vs.constants.push_back({ParameterName(i),
                                i < kMatrices ? ID3DXConstantTable::Class::MatrixColumns
                                : i < kMatrices + kVectors ? ID3DXConstantTable::Class::Vector
                                                           : ID3DXConstantTable::Class::Scalar,
                                1});
    vs.vertexFunction = [](const ShaderProgram&, VertexRegisters& r) { r.oPos = r.v[0]; };
    RegisterShaderProgram(vs);
    ShaderProgramDesc ps;
    ps.name = "BenchEffectPS";
    ps.kind = ShaderKind::Pixel;
    ps.form = ShaderForm::Hlsl;
    ps.entryPoint = "PS_main";
    ps.profile = "ps_2_0";
    ps.pixelFunction = [](const ShaderProgram&, PixelQuadRegisters&) {};
    RegisterShaderProgram(ps);
}

// The device is declared first and so destroyed last, after the destructor body has released the
// effect made on it.
struct EffectFixture {
    test::HeadlessDevice device;
    ID3DXEffect* effect = nullptr;
    D3DXHANDLE changed[kChanged] = {};
    EffectData data;

    EffectFixture()
    {
        // The pass below names these programs, so they are registered before the effect is
        // created.
        RegisterBenchPrograms();
        for (int i = 0; i < kMatrices + kVectors + kFloats; ++i)
            data.parameters.push_back({ParameterName(i),
                                       i < kMatrices ? EffectParameterType::Matrix
                                       : i < kMatrices + kVectors ? EffectParameterType::Vector
                                                                  : EffectParameterType::Float,
                                       1,
                                       {1.0f, 2.0f, 3.0f, 4.0f}});
        EffectPassData pass{"p0", "BenchEffectVS", "BenchEffectPS", {}, {}};
        pass.states = {{EffectStateKind::Render, 0, D3DRS_CULLMODE, D3DCULL_NONE},
                       {EffectStateKind::Render, 0, D3DRS_ZWRITEENABLE, 1},
                       {EffectStateKind::Render, 0, D3DRS_ALPHABLENDENABLE, 1},
                       {EffectStateKind::Sampler, 0, D3DSAMP_ADDRESSU, 3}};
        data.techniques = {{"DefaultTechnique", {pass}}};
        const std::vector<uint8_t> bytes = WriteEffectPayload(data);
        D3DXCreateEffect(device.Device(), bytes.data(), (UINT)bytes.size(), nullptr, nullptr, 0, nullptr, &effect,
                         nullptr);
        effect->SetTechnique("DefaultTechnique");
        // Looks the handles up once, outside the timed loop: i = 0 to 4 gives Param4 to Param8,
        // the first five vectors.
        for (int i = 0; i < kChanged; ++i)
            changed[i] = effect->GetParameterByName(nullptr, ParameterName(kMatrices + i).c_str());
    }
    ~EffectFixture()
    {
        // Unbinds the shaders before the effect goes, so the device is not left holding the ones
        // its pass bound.
        device.Device()->SetVertexShader(nullptr);
        device.Device()->SetPixelShader(nullptr);
        effect->Release();
    }
};

void BM_EffectBeginPassAndCommit20(benchmark::State& state)
{
    EffectFixture f;
    D3DXVECTOR4 v{0.5f, 0.5f, 0.5f, 1.0f};
    UINT passes = 0;
    for (auto _ : state) {
        // The flag tells Begin not to save device state for End to restore. The direct benchmark
        // does neither, so the comparison stays even.
        f.effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
        f.effect->BeginPass(0);
        // Moves the value on, so the updates are not repeats of what the effect already holds.
        v.x += 1.0f;
        for (D3DXHANDLE h : f.changed)
            f.effect->SetVector(h, &v);
        // Values set inside an open pass reach the device through this call, so it comes after the
        // setters and before EndPass.
        f.effect->CommitChanges();
        f.effect->EndPass();
        f.effect->End();
    }
}
BENCHMARK(BM_EffectBeginPassAndCommit20);

// The same device calls: four states, two binds, 20 constant uploads, then five.
void BM_EffectPassCallsOnTheDeviceDirectly(benchmark::State& state)
{
    // Used for its device and for registering the programs; its effect takes no part in the loop.
    EffectFixture f;
    IDirect3DDevice9* d = f.device.Device();
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    d->CreateVertexShader(FindShaderProgram("BenchEffectVS")->code.data(), &vs);
    d->CreatePixelShader(FindShaderProgram("BenchEffectPS")->code.data(), &ps);
    // A matrix upload sends all four rows, a vector or float upload only the first.
    float registers[4][4] = {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}};
    for (auto _ : state) {
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
        d->SetVertexShader(vs);
        d->SetPixelShader(ps);
        // Runs over 0, 4, 8 and 12 for the matrices, then 16 to 31 for the vectors and floats.
        UINT reg = 0;
        for (int i = 0; i < kMatrices; ++i, reg += 4)
            d->SetVertexShaderConstantF(reg, &registers[0][0], 4);
        for (int i = 0; i < kVectors + kFloats; ++i, ++reg)
            d->SetVertexShaderConstantF(reg, &registers[0][0], 1);
        registers[0][0] += 1.0f;
        // Writes registers 16 to 20, the places of Param4 to Param8, which the effect benchmark
        // changes.
        for (int i = 0; i < kChanged; ++i)
            d->SetVertexShaderConstantF(kMatrices * 4 + i, &registers[0][0], 1);
        benchmark::ClobberMemory();
    }
    // Unbinding comes first, so the device lets go of both shaders before the references taken
    // here are dropped.
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    vs->Release();
    ps->Release();
}
BENCHMARK(BM_EffectPassCallsOnTheDeviceDirectly);

} // namespace
