// The effect library stand-in: effects from our payload, their techniques and passes, the
// uploads of BeginPass and CommitChanges, validation against the caps, and hostile payloads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/d3d/Direct3D.h"
#include "platform/d3dx/D3DXEffect.h"
#include "platform/d3dx/D3DXEffectFile.h"
#include "platform/os/OsCallLog.h"
#include "platform/window/OsWindow.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;
using Class = ID3DXConstantTable::Class;

// Copies the first input register to the output position. The tests look at uploaded states and
// constants and draw nothing, so the two shader bodies exist to give the registered programs a
// function to run.
void EffectTestVertex(const ShaderProgram&, VertexRegisters& r) { r.oPos = r.v[0]; }
void EffectTestPixel(const ShaderProgram&, PixelQuadRegisters&) {}

// Vertex programs vs_1_1 and vs_3_0, pixel programs ps_1_4, ps_2_0 and ps_3_0, and a family.
void RegisterEffectTestPrograms()
{
    // Each profile gets its own program name, such as EffectTestVS_vs_1_1, so a pass picks a
    // shader version by name and ValidateTechnique has versions to tell apart.
    for (const char* profile : {"vs_1_1", "vs_3_0"}) {
        ShaderProgramDesc d;
        d.name = std::string("EffectTestVS_") + profile;
        d.form = ShaderForm::Hlsl;
        d.entryPoint = "VS_main";
        d.profile = profile;
        // Three input semantics. The count that D3DXGetShaderInputSemantics reports in the first
        // test is the length of this list.
        d.inputs = {{0, 0}, {3, 0}, {5, 0}};
        // The order fixes the registers that the upload test expects. A matrix takes four, so
        // WorldViewProj is c0-c3, the two Bones are c4-c11 and Ambient is c12.
        d.constants = {{"WorldViewProj", Class::MatrixColumns, 1}, {"Bones", Class::MatrixColumns, 2},
                       {"Ambient", Class::Vector, 1}};
        d.vertexFunction = EffectTestVertex;
        RegisterShaderProgram(d);
    }
    for (const char* profile : {"ps_1_4", "ps_2_0", "ps_3_0"}) {
        ShaderProgramDesc d;
        d.name = std::string("EffectTestPS_") + profile;
        d.kind = ShaderKind::Pixel;
        d.form = ShaderForm::Hlsl;
        d.entryPoint = "PS_main";
        d.profile = profile;
        // Ambient is declared here as well as in the vertex programs, so one changed parameter has
        // to reach two constant tables. Here it is c0 and Opacity is c1.
        d.constants = {{"Ambient", Class::Vector, 1}, {"Opacity", Class::Scalar, 1}};
        // The sampler is tied to the texture parameter sDiffuseMap through the name after
        // "Sampler_". A texture set on that parameter ends up in sampler 3.
        d.samplers = {{"Sampler_sDiffuseMap", 3}};
        d.pixelFunction = EffectTestPixel;
        RegisterShaderProgram(d);
    }
    // The family accepts whatever macro list it is asked for and gives the same program each time.
    // Which macros are allowed at all is therefore decided before this function, as the unknown
    // macro case shows.
    RegisterShaderFamily("EffectTestFamily", [](const std::vector<std::string>&, ShaderProgramDesc* d) {
        d->profile = "vs_1_1";
        d->vertexFunction = EffectTestVertex;
        return true;
    });
}

// A render state has no stage or sampler, so its index is 0. A payload with another index here is
// refused, which the "stage index" case checks.
EffectStateData Render(DWORD state, DWORD value) { return {EffectStateKind::Render, 0, state, value}; }

// Parameters: WorldViewProj, Bones[2], Ambient, Opacity, sDiffuseMap, Unused. Techniques:
// "DefaultTechnique" (two passes: vs 1.1 + ps 2.0, then vs 1.1 + ps 1.4), "High" (vs 3.0 +
// ps 3.0), "Mid" (vs 1.1 + ps 2.0), "Low" (vs 1.1 + ps 1.4).
EffectData EffectTestData()
{
    EffectData e;
    // The hostile cases and the round trip address these by position: 0 is WorldViewProj, 1 Bones,
    // 2 Ambient, 4 sDiffuseMap. A new parameter belongs at the end. An empty value list leaves the
    // initial value to the writer, which fills a matrix up to 16 floats.
    e.parameters = {{"WorldViewProj", EffectParameterType::Matrix, 1, {}},
                    {"Bones", EffectParameterType::Matrix, 2, {}},
                    {"Ambient", EffectParameterType::Vector, 1, {0.5f, 0.25f, 0.125f, 1.0f}},
                    {"Opacity", EffectParameterType::Float, 1, {0.75f}},
                    {"sDiffuseMap", EffectParameterType::Texture, 1, {}},
                    {"Unused", EffectParameterType::Float, 1, {}}};
    // One state of each kind, in the order render, sampler, stage. The upload test expects the
    // device calls in this order, and the hostile cases damage states[0], states[1] and states[2]
    // by kind.
    EffectPassData p0{"p0", "EffectTestVS_vs_1_1", "EffectTestPS_ps_2_0", {},
                      {Render(D3DRS_CULLMODE, D3DCULL_NONE), {EffectStateKind::Sampler, 3, D3DSAMP_ADDRESSU, 3},
                       {EffectStateKind::Stage, 1, D3DTSS_COLOROP, 4}}};
    EffectPassData p1{"p1", "EffectTestVS_vs_1_1", "EffectTestPS_ps_1_4", {}, {Render(D3DRS_ZWRITEENABLE, 0)}};
    // The positions matter here too: later tests change techniques[2] as Mid and techniques[3] as
    // Low. Only the first technique has a second pass, which the duplicate pass name case needs.
    e.techniques = {{"DefaultTechnique", {p0, p1}},
                    {"High", {{"p0", "EffectTestVS_vs_3_0", "EffectTestPS_ps_3_0", {}, {}}}},
                    {"Mid", {{"p0", "EffectTestVS_vs_1_1", "EffectTestPS_ps_2_0", {}, {}}}},
                    {"Low", {{"p0", "EffectTestVS_vs_1_1", "EffectTestPS_ps_1_4", {}, {}}}}};
    return e;
}

// Holds one window, one device and at most one effect for a test. The effect is created on the
// device, so it has to go before the device is released or replaced; TearDown keeps that order,
// and a test that calls MakeDevice itself must do the same.
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both resets come before anything is registered or opened, so that they cannot undo the
        // set-up that follows.
        ResetForTests();
        os::ResetWindowSystem();
        RegisterEffectTestPrograms();
        // The window procedure answers 0 to every message. The window is there because
        // CreateDevice needs a handle.
        mWindow = os::CreateWindow("game", os::WindowRect{0, 0, 64, 32}, 0, 0,
                                   [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
        mD3D = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(mD3D, nullptr);
        MakeDevice(D3DCREATE_MIXED_VERTEXPROCESSING);
    }
    void TearDown() override
    {
        // Tests may release the effect themselves, and they set the pointer to null when they do,
        // so a null here means there is nothing left to release.
        if (mEffect)
            mEffect->Release();
        if (mDevice)
            mDevice->Release();
        mD3D->Release();
        // The upload test turns the log on and leaves it on. Turning it off here also covers a
        // test that an ASSERT ended early.
        os::SetCallLogEnabled(false);
        ResetForTests();
    }
    // Replaces the current device with one of the given vertex processing behaviour. An effect
    // made on the old device must have been released by the caller.
    void MakeDevice(DWORD behaviour)
    {
        if (mDevice)
            mDevice->Release();
        // Cleared before the creation, so that a failed CreateDevice does not leave the released
        // device behind for TearDown to release again.
        mDevice = nullptr;
        D3DPRESENT_PARAMETERS pp;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.Windowed = 1;
        ASSERT_EQ(mD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWindow, behaviour, &pp, &mDevice), D3D_OK);
    }
    // Replaces the current effect with one made from the bytes and returns the library's result.
    // When the creation fails, mEffect stays null, which the hostile payload test relies on. The
    // error text is copied into reason, or an empty string when the library gave no buffer.
    HRESULT Create(const std::vector<uint8_t>& bytes, std::string* reason = nullptr)
    {
        if (mEffect)
            mEffect->Release();
        mEffect = nullptr;
        ID3DXBuffer* errors = nullptr;
        // The data pointer of an empty vector may be null. With a real address the zero-length
        // payload is judged by its size and not by its pointer.
        static const uint8_t kNone = 0;
        const HRESULT hr = D3DXCreateEffect(mDevice, bytes.empty() ? &kNone : bytes.data(), (UINT)bytes.size(), nullptr, nullptr, 0, nullptr,
                                            &mEffect, &errors);
        if (reason)
            *reason = errors ? (const char*)errors->GetBufferPointer() : "";
        // The error buffer belongs to the caller. Its text was copied above, so it can go now.
        if (errors)
            errors->Release();
        return hr;
    }
    // Reduces call records to bare method names, so "Device.SetTexture" becomes "SetTexture".
    // Every record passed in must carry the prefix, since substr throws when the name is shorter
    // than the part cut off.
    static std::vector<std::string> Methods(const std::vector<CallRecord>& calls)
    {
        std::vector<std::string> out;
        for (const CallRecord& c : calls)
            out.push_back(c.method.substr(std::strlen("Device.")));
        return out;
    }
    const LiveState& Live() const { return mDevice->GetLiveState(); }

    os::HWND mWindow = nullptr;
    IDirect3D9* mD3D = nullptr;
    IDirect3DDevice9* mDevice = nullptr;
    // Like mDevice and mD3D, this is an owned reference. Null means that no effect exists at the
    // moment.
    ID3DXEffect* mEffect = nullptr;
};

TEST_F(EffectTest, TechniquesPassesAndDescriptions)
{
    ASSERT_EQ(Create(WriteEffectPayload(EffectTestData())), D3D_OK);
    const D3DXHANDLE technique = mEffect->GetTechniqueByName("DefaultTechnique");
    ASSERT_NE(technique, nullptr);
    D3DXTECHNIQUE_DESC td;
    ASSERT_EQ(mEffect->GetTechniqueDesc(technique, &td), D3D_OK);
    EXPECT_STREQ(td.Name, "DefaultTechnique");
    EXPECT_EQ(td.Passes, 2u);
    const D3DXHANDLE p0 = mEffect->GetPassByName(technique, "p0");
    EXPECT_EQ(mEffect->GetPass(technique, 0), p0);
    // The technique has passes 0 and 1, so 2 is the first index past the end and gives a null
    // handle.
    EXPECT_EQ(mEffect->GetPass(technique, 2), nullptr);
    EXPECT_EQ(mEffect->GetParameterByName(nullptr, "Missing"), nullptr);
    // With a parent handle the search covers the parent's members. Bones has no member called
    // Bones, so the name that exists at the top level is not found below it.
    EXPECT_EQ(mEffect->GetParameterByName(mEffect->GetParameterByName(nullptr, "Bones"), "Bones"), nullptr);

    // The pass's functions serve the program calls: stream semantics, the pixel table's samplers.
    D3DXPASS_DESC pd;
    ASSERT_EQ(mEffect->GetPassDesc(p0, &pd), D3D_OK);
    // A null array asks for the number of semantics alone.
    UINT count = 0;
    ASSERT_EQ(D3DXGetShaderInputSemantics(pd.pVertexShaderFunction, nullptr, &count), D3D_OK);
    EXPECT_EQ(count, 3u);
    ID3DXConstantTable* table = nullptr;
    ASSERT_EQ(D3DXGetShaderConstantTable(pd.pPixelShaderFunction, &table), D3D_OK);
    EXPECT_EQ(table->GetSamplerIndex(table->GetConstantByName(nullptr, "Sampler_sDiffuseMap")), 3u);
    table->Release();

    // Begin answers the pass count; without a technique it answers 0 and fails.
    UINT passes = 9;
    EXPECT_EQ(mEffect->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3DERR_INVALIDCALL);
    EXPECT_EQ(passes, 0u);
    EXPECT_EQ(mEffect->SetTechnique(mEffect->GetTechniqueByName("Missing")), D3DERR_INVALIDCALL);
    ASSERT_EQ(mEffect->SetTechnique(technique), D3D_OK);
    EXPECT_EQ(mEffect->GetCurrentTechnique(), technique);
    ASSERT_EQ(mEffect->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
    EXPECT_EQ(passes, 2u);
    // The refused index opens no pass, so the End that follows succeeds. The second End fails
    // because Begin is no longer open.
    EXPECT_EQ(mEffect->BeginPass(2), D3DERR_INVALIDCALL);
    EXPECT_EQ(mEffect->End(), D3D_OK);
    EXPECT_EQ(mEffect->End(), D3DERR_INVALIDCALL);
}

TEST_F(EffectTest, BeginPassUploadsStatesThenBindsThenConstantsThenTextures)
{
    ASSERT_EQ(Create(WriteEffectPayload(EffectTestData())), D3D_OK);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(mDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DXMATRIX m;
    // Sixteen different values make a missing transposition visible: m[0][1] is 1 while m[1][0] is
    // 4.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] = (float)(r * 4 + c);
    // A parameter's name stands in for its handle here, as D3DX allows. SetTexture in the next
    // step takes the handle from GetParameterByName, so both ways are covered.
    ASSERT_EQ(mEffect->SetMatrix("WorldViewProj", &m), D3D_OK);
    ASSERT_EQ(mEffect->SetTexture(mEffect->GetParameterByName(nullptr, "sDiffuseMap"), texture), D3D_OK);
    ASSERT_EQ(mEffect->SetTechnique("DefaultTechnique"), D3D_OK);
    UINT passes = 0;
    ASSERT_EQ(mEffect->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);

    os::SetCallLogEnabled(true);
    // Throws away what was recorded so far, so that the list taken after BeginPass holds the calls
    // of BeginPass alone.
    TakeCallRecords();
    ASSERT_EQ(mEffect->BeginPass(0), D3D_OK);
    const std::vector<CallRecord> calls = TakeCallRecords();
    // The first BeginPass uploads every constant the programs declare, including Bones, which
    // nobody has set. The parameter Unused is missing from the list because no program declares
    // it.
    const std::vector<std::string> expected = {
        "SetRenderState", "SetSamplerState", "SetTextureStageState",
        "SetVertexShader", "SetPixelShader",
        "SetVertexShaderConstantF",  // WorldViewProj c0-c3
        "SetVertexShaderConstantF",  // Bones c4-c11
        "SetVertexShaderConstantF",  // Ambient c12
        "SetPixelShaderConstantF",   // Ambient c0
        "SetPixelShaderConstantF",   // Opacity c1
        "SetTexture",
    };
    EXPECT_EQ(Methods(calls), expected);
    // The arguments are the first register and the register count: 0 and 4 for one matrix, then 4
    // and 8 for the two Bones.
    EXPECT_EQ(calls[5].args, (std::vector<double>{0, 4}));
    EXPECT_EQ(calls[6].args, (std::vector<double>{4, 8}));
    EXPECT_EQ(calls[10].args[0], 3.0);  // the sampler of "Sampler_sDiffuseMap"
    EXPECT_EQ(Live().renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
    EXPECT_EQ(Live().samplerStates[3][D3DSAMP_ADDRESSU], 3u);
    // The matrix is stored by columns, so register c1 holds the second column and begins with
    // m[0][1], which is 1. Stored by rows it would begin with 4.
    EXPECT_EQ(Live().vertexConstants[1][0], m.m[0][1]);  // the matrix's second column
    EXPECT_EQ(Live().vertexConstants[12][1], 0.25f);     // the initial value
    EXPECT_EQ(Live().pixelConstants[1][0], 0.75f);
    EXPECT_EQ(Live().textures[3], texture);
    ASSERT_NE(Live().vertexShader, nullptr);
    EXPECT_EQ(Live().vertexShader->GetProgram(), FindShaderProgram("EffectTestVS_vs_1_1"));

    // Nothing changed: nothing uploaded. One parameter changed: its constants only.
    EXPECT_EQ(mEffect->CommitChanges(), D3D_OK);
    EXPECT_TRUE(TakeCallRecords().empty());
    const D3DXVECTOR4 ambient{1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(mEffect->SetVector("Ambient", &ambient), D3D_OK);
    // The list of two calls below would be longer if setting a parameter outside the programs
    // caused an upload.
    ASSERT_EQ(mEffect->SetFloat("Unused", 3.0f), D3D_OK);  // reaches no program
    EXPECT_EQ(mEffect->CommitChanges(), D3D_OK);
    // Ambient lives in c12 of the vertex program and c0 of the pixel program, so one SetVector
    // gives two uploads.
    EXPECT_EQ(Methods(TakeCallRecords()),
              (std::vector<std::string>{"SetVertexShaderConstantF", "SetPixelShaderConstantF"}));
    EXPECT_EQ(Live().pixelConstants[0][0], 1.0f);
    // The previous commit cleared the change marks, so a second one has nothing to send.
    EXPECT_EQ(mEffect->CommitChanges(), D3D_OK);
    EXPECT_TRUE(TakeCallRecords().empty());

    // Typed setters refuse the wrong type and keep the part of an array that fits.
    EXPECT_EQ(mEffect->SetFloat("Ambient", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(mEffect->SetVector("Missing", &ambient), D3DERR_INVALIDCALL);
    // One matrix more than Bones holds. The call reports failure, yet the first two are stored.
    const D3DXMATRIX three[3] = {m, m, m};
    EXPECT_EQ(mEffect->SetMatrixArray("Bones", three, 3), D3DERR_INVALIDCALL);
    EXPECT_EQ(mEffect->CommitChanges(), D3D_OK);
    // A single upload, the one for Bones. It also shows that the refused SetFloat on Ambient
    // marked nothing as changed, since Ambient would have added a call for each program.
    EXPECT_EQ(Methods(TakeCallRecords()), (std::vector<std::string>{"SetVertexShaderConstantF"}));
    // The second bone starts at c8, four registers after the first at c4. Component 1 of its first
    // column is m[1][0], which is 4.
    EXPECT_EQ(Live().vertexConstants[8][1], m.m[1][0]);

    EXPECT_EQ(mEffect->BeginPass(1), D3DERR_INVALIDCALL);  // still in pass 0
    EXPECT_EQ(mEffect->EndPass(), D3D_OK);
    EXPECT_EQ(mEffect->CommitChanges(), D3DERR_INVALIDCALL);  // outside a pass
    EXPECT_EQ(mEffect->End(), D3D_OK);
    // The device holds a reference to what is bound. The texture has to leave sampler 3 and the
    // effect has to be released before the final Release can return 0.
    mDevice->SetTexture(3, nullptr);
    mDevice->SetVertexShader(nullptr);
    mDevice->SetPixelShader(nullptr);
    mEffect->Release();
    mEffect = nullptr;
    EXPECT_EQ(texture->Release(), 0u);  // the effect let its reference go
}

TEST_F(EffectTest, BeginWithoutDoNotSaveStatePutsTheStatesBackAtEnd)
{
    ASSERT_EQ(Create(WriteEffectPayload(EffectTestData())), D3D_OK);
    // Differs from the D3DCULL_NONE that pass 0 sets, so a state that was not put back would show.
    ASSERT_EQ(mDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW), D3D_OK);
    ASSERT_EQ(mEffect->SetTechnique("DefaultTechnique"), D3D_OK);
    UINT passes = 0;
    // Flags of 0 ask the effect to save the device state. The other tests pass
    // D3DXFX_DONOTSAVESTATE and skip this.
    ASSERT_EQ(mEffect->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(mEffect->BeginPass(0), D3D_OK);
    EXPECT_EQ(Live().renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_NONE);
    EXPECT_EQ(mEffect->EndPass(), D3D_OK);
    EXPECT_EQ(mEffect->End(), D3D_OK);
    EXPECT_EQ(Live().renderStates[D3DRS_CULLMODE], (DWORD)D3DCULL_CW);
    // No vertex shader was bound before Begin, so null is the value to return to, although the
    // pass had bound one.
    EXPECT_EQ(Live().vertexShader, nullptr);
    mDevice->SetTexture(3, nullptr);
}

TEST_F(EffectTest, ValidateTechniqueFollowsThePixelShaderVersionAndVertexProcessing)
{
    // The caps of the adapter, how the device is created, whether software processing is switched
    // on, and then which of the three techniques must validate.
    struct Case {
        DWORD pixel;
        DWORD vertex;
        DWORD behaviour;
        bool software;
        bool high, mid, low;
    };
    // High needs pixel shaders 3.0 and a vertex stage that runs 3.0, Mid needs pixel shaders 2.0,
    // and Low needs 1.4. With ps 2.0 and vs 2.0, High fails while Mid and Low pass. In the last
    // row ps 1.1 rules out all three, however capable the vertex shaders are.
    const Case cases[] = {
        {D3DPS_VERSION(1, 4), D3DVS_VERSION(1, 1), D3DCREATE_HARDWARE_VERTEXPROCESSING, false, false, false, true},
        {D3DPS_VERSION(2, 0), D3DVS_VERSION(2, 0), D3DCREATE_HARDWARE_VERTEXPROCESSING, false, false, true, true},
        {D3DPS_VERSION(3, 0), D3DVS_VERSION(3, 0), D3DCREATE_HARDWARE_VERTEXPROCESSING, false, true, true, true},
        // Pixel shaders 3.0 with vertex shaders 2.0 run the vs 3.0 pass only in software.
        {D3DPS_VERSION(3, 0), D3DVS_VERSION(2, 0), D3DCREATE_HARDWARE_VERTEXPROCESSING, false, false, true, true},
        {D3DPS_VERSION(3, 0), D3DVS_VERSION(2, 0), D3DCREATE_SOFTWARE_VERTEXPROCESSING, false, true, true, true},
        {D3DPS_VERSION(3, 0), D3DVS_VERSION(2, 0), D3DCREATE_MIXED_VERTEXPROCESSING, true, true, true, true},
        {D3DPS_VERSION(1, 1), D3DVS_VERSION(3, 0), D3DCREATE_HARDWARE_VERTEXPROCESSING, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.pixel << " " << c.vertex << " " << c.behaviour);
        // A fresh copy for each row, so that no caps carry over from the row before. It has to be
        // in place before the device is made from it.
        Machine machine = DefaultMachine();
        machine.adapters[0].caps.PixelShaderVersion = c.pixel;
        machine.adapters[0].caps.VertexShaderVersion = c.vertex;
        SetMachine(machine);
        // The effect belongs to the old device, which MakeDevice is about to release.
        if (mEffect)
            mEffect->Release();
        mEffect = nullptr;
        MakeDevice(c.behaviour);
        // Only the row with the mixed device passes true. There the switch is what lets High run
        // its vs 3.0 program on vs 2.0 hardware.
        mDevice->SetSoftwareVertexProcessing(c.software);
        ASSERT_EQ(Create(WriteEffectPayload(EffectTestData())), D3D_OK);
        EXPECT_EQ(SUCCEEDED(mEffect->ValidateTechnique("High")), c.high);
        EXPECT_EQ(SUCCEEDED(mEffect->ValidateTechnique("Mid")), c.mid);
        EXPECT_EQ(SUCCEEDED(mEffect->ValidateTechnique("Low")), c.low);
    }
    EXPECT_EQ(mEffect->ValidateTechnique("Missing"), D3DERR_INVALIDCALL);
}

TEST_F(EffectTest, HostilePayloadsCreateNothing)
{
    const std::vector<uint8_t> good = WriteEffectPayload(EffectTestData());
    // The undamaged payload must work first, otherwise the refusals below would prove nothing
    // about the damage. The live counts are taken after its release and serve as the baseline.
    ASSERT_EQ(Create(good), D3D_OK);
    mEffect->Release();
    mEffect = nullptr;
    const LiveCounts before = GetLiveCounts();

    // Cut at every byte.
    for (size_t n = 0; n < good.size(); ++n) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + (std::ptrdiff_t)n);
        ASSERT_EQ(Create(cut), D3DXERR_INVALIDDATA) << n;
        ASSERT_EQ(mEffect, nullptr);
    }

    // A change to the good data and a piece of the error text it must cause. The lambdas capture
    // nothing, which lets them convert to plain function pointers.
    struct Case {
        const char* reason;
        void (*change)(EffectData&);
    };
    // The expected text also fixes the order of the checks. Growing the parameters to 129 adds
    // many called "P", yet the reason names the count and not the duplicates. Several cases sit
    // one step past the bound in their text: a name of 64 letters against 63, sampler 16 against
    // s0-s15, stage 8 against 0-7.
    const Case cases[] = {
        {"parameter count 129", [](EffectData& e) { e.parameters.resize(129, {"P", EffectParameterType::Float, 1, {}}); }},
        {"technique count 17", [](EffectData& e) { e.techniques.resize(17, e.techniques[0]); }},
        {"pass count 9", [](EffectData& e) { e.techniques[0].passes.resize(9, e.techniques[0].passes[0]); }},
        {"macro count 33", [](EffectData& e) { e.techniques[0].passes[0].macros.resize(33, "SKINNING_ON"); }},
        {"state count 65", [](EffectData& e) { e.techniques[0].passes[0].states.resize(65, Render(D3DRS_ZENABLE, 1)); }},
        {"longer than 63", [](EffectData& e) { e.parameters[0].name = std::string(64, 'a'); }},
        {"is empty", [](EffectData& e) { e.techniques[1].name.clear(); }},
        {"other than letters", [](EffectData& e) { e.techniques[1].passes[0].name = "p 0"; }},
        {"declared twice", [](EffectData& e) { e.parameters[1].name = "WorldViewProj"; }},
        {"has pass p0 twice", [](EffectData& e) { e.techniques[0].passes[1].name = "p0"; }},
        {"elements", [](EffectData& e) { e.parameters[1].elements = 65; }},
        {"elements", [](EffectData& e) { e.parameters[4].elements = 2; }},
        {"unknown type", [](EffectData& e) { e.parameters[0].type = (EffectParameterType)9; }},
        {"EffectTestMissing is not registered", [](EffectData& e) { e.techniques[2].passes[0].vertexProgram = "EffectTestMissing"; }},
        {"is not a pixel program", [](EffectData& e) { e.techniques[2].passes[0].pixelProgram = "EffectTestVS_vs_1_1"; }},
        {"not registered for its macros", [](EffectData& e) { e.techniques[2].passes[0].macros = {"SKINNING_ON"}; }},
        {"unknown macro", [](EffectData& e) { e.techniques[3].passes[0].macros = {"EVIL"}; }},
        {"twice", [](EffectData& e) { e.techniques[3].passes[0].macros = {"VAR_1_LIGHT", "VAR_1_LIGHT"}; }},
        {"out of range", [](EffectData& e) { e.techniques[0].passes[0].states[0].value = 4; }},
        {"may not be set", [](EffectData& e) { e.techniques[0].passes[0].states.push_back(Render(D3DRS_LIGHTING + 1, 0)); }},
        {"not s0-s15", [](EffectData& e) { e.techniques[0].passes[0].states[1].index = 16; }},
        {"not 0-7", [](EffectData& e) { e.techniques[0].passes[0].states[2].index = 8; }},
        {"stage index", [](EffectData& e) { e.techniques[0].passes[0].states[0].index = 1; }},
        {"out of range", [](EffectData& e) { e.techniques[0].passes[0].states[2] = {EffectStateKind::Stage, 0, D3DTSS_COLORARG1, 7}; }},
        {"does not fit", [](EffectData& e) { e.parameters[2].type = EffectParameterType::Float; e.parameters[2].elements = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        // Built anew for each case, so each payload carries one change.
        EffectData data = EffectTestData();
        c.change(data);
        std::string reason;
        // The writer puts the bad values into the payload as they are; refusing them is left to
        // the reader behind D3DXCreateEffect.
        EXPECT_EQ(Create(WriteEffectPayload(data), &reason), D3DXERR_INVALIDDATA);
        EXPECT_EQ(mEffect, nullptr);
        // The result code is the same for every case, so the text is what shows that the intended
        // check refused the payload.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    }

    // Raw bytes: a count far beyond the data, another magic or version, a byte over.
    std::vector<uint8_t> bytes = good;
    bytes[11] = 0x7F;  // the parameter count
    EXPECT_EQ(Create(bytes), D3DXERR_INVALIDDATA);
    bytes = good;
    bytes[0] = 'X';
    EXPECT_EQ(Create(bytes), D3DXERR_INVALIDDATA);
    bytes = good;
    bytes[4] = 2;
    EXPECT_EQ(Create(bytes), D3DXERR_INVALIDDATA);
    bytes = good;
    // The reader must use up the payload exactly. One spare byte is enough to refuse it.
    bytes.push_back(0);
    std::string reason;
    EXPECT_EQ(Create(bytes, &reason), D3DXERR_INVALIDDATA);
    EXPECT_NE(reason.find("1 bytes are left over"), std::string::npos);

    // Nothing was left behind on the device.
    const LiveCounts after = GetLiveCounts();
    // Shaders made before a payload was refused would show up here as a difference from the
    // baseline.
    EXPECT_EQ(after.Live(ObjectKind::VertexShader), before.Live(ObjectKind::VertexShader));
    EXPECT_EQ(after.Live(ObjectKind::PixelShader), before.Live(ObjectKind::PixelShader));

    // A device that makes no shader: the effect is not made either.
    InjectFailure(Op::CreatePixelShader, 1, E_OUTOFMEMORY);
    EXPECT_EQ(Create(good, &reason), E_OUTOFMEMORY);
    EXPECT_EQ(mEffect, nullptr);
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::VertexShader), before.Live(ObjectKind::VertexShader));
}

TEST_F(EffectTest, WriterAndReaderAgree)
{
    EffectData data = EffectTestData();
    data.techniques[3].passes[0].vertexProgram = "EffectTestFamily";
    // Given in a different order from the one in the program name checked at the end, so the name
    // does not depend on the order in the payload.
    data.techniques[3].passes[0].macros = {"VAR_2_LIGHT", "SKINNING_ON"};
    // EffectTestPS_ps_1_4 is a single program without macro variants, and keeping it would have
    // the payload refused as not registered for its macros. An empty name means the pass has no
    // pixel program.
    data.techniques[3].passes[0].pixelProgram.clear();  // the macros reach every program of the pass
    const std::vector<uint8_t> bytes = WriteEffectPayload(data);
    EffectData back;
    std::string reason;
    ASSERT_TRUE(ReadEffectPayload(bytes.data(), bytes.size(), &back, &reason)) << reason;
    // Writing the parsed data again and comparing bytes covers each field the format stores,
    // without a comparison per field.
    EXPECT_EQ(WriteEffectPayload(back), bytes);
    EXPECT_EQ(back.parameters[2].values[1], 0.25f);
    // WorldViewProj was declared without values and comes back with the 16 floats of one matrix.
    EXPECT_EQ(back.parameters[0].values.size(), 16u);
    ASSERT_EQ(Create(bytes, &reason), D3D_OK) << reason;
    D3DXPASS_DESC pd;
    ASSERT_EQ(mEffect->GetPassDesc(mEffect->GetPass("Low", 0), &pd), D3D_OK);
    EXPECT_STREQ(FindShaderProgramByFunction(pd.pVertexShaderFunction)->Name(),
                 "EffectTestFamily[SKINNING_ON,VAR_2_LIGHT]");
}

} // namespace
