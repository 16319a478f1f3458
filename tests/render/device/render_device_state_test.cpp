// The render device's state setters, read from the device stand-in's journal and live state.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/os/OsCallLog.h"
#include "render/device/K5IndexBuffer.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/StaticTextures.h"
#include "render/effects/D3DShader.h"
#include "support/TestVertexShader.h"
#include "support/HeadlessDevice.h"
#include "support/TestPrograms.h"

namespace {

using namespace os::d3d;
using Calls = std::vector<std::pair<std::string, std::vector<double>>>;

// Each test follows one pattern: the journal starts empty, the test calls RenderDevice setters,
// and Take() drains the calls that reached the device for an exact comparison. Setup whose calls
// do not matter is followed by a bare Take(), so that the next comparison sees only the calls
// under test. GoogleTest builds a new fixture for each test, so mDevice exists before SetUp() runs
// and outlives TearDown().
class RenderDeviceStateTest : public ::testing::Test {
protected:
    void SetUp() override { StartJournal(); }
    // Runs after the test body's locals are destroyed but while mDevice still exists. Tests
    // register local K5Texture objects as static textures, so the registry must drop those
    // addresses before another test looks them up.
    void TearDown() override
    {
        os::SetCallLogEnabled(false);
        ClearStaticTextures();
        D3DShader::ClearAll();
    }

    // Drains both logs after switching logging on, so nothing recorded earlier shows up in the
    // first Take(). VertexShaderVariantTest calls it after creating its shaders, for the same
    // reason.
    static void StartJournal()
    {
        os::SetCallLogEnabled(true);
        TakeCallRecords();
        os::TakeCallLog();
    }

    // The device calls since the last take, as method (without "Device.") and arguments.
    static Calls Take()
    {
        Calls calls;
        // "Device.SetTexture" becomes "SetTexture". A method without a dot keeps its whole name,
        // because npos + 1 wraps to 0. The loop variable is a non-const reference so that the
        // arguments can be moved out of the temporary list.
        for (CallRecord& r : TakeCallRecords())
            calls.emplace_back(r.method.substr(r.method.find('.') + 1), std::move(r.args));
        os::TakeCallLog();
        return calls;
    }

    // The journal holds every argument as a double, so an object is compared by its id, and a null
    // object by 0.
    static double Id(const Object* object) { return object ? (double)object->GetId() : 0.0; }
    const LiveState& Live() const { return mDevice.Device()->GetLiveState(); }

    test::HeadlessDevice mDevice;
};

// Builds the expected journal for a run of render states, one SetRenderState call per pair. The
// order of the pairs matters, because the comparison with Take() goes element by element.
Calls RenderStates(std::initializer_list<std::pair<DWORD, DWORD>> states)
{
    Calls calls;
    for (auto [state, value] : states)
        calls.push_back({"SetRenderState", {(double)state, (double)value}});
    return calls;
}

TEST_F(RenderDeviceStateTest, SettersForwardTheirArgumentsUnchanged)
{
    RenderDevice::SetRenderState(D3DRS_ZFUNC, 5);
    RenderDevice::SetSamplerState(3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    RenderDevice::SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    RenderDevice::SetFVF(0x142);
    EXPECT_EQ(Take(), (Calls{{"SetRenderState", {D3DRS_ZFUNC, 5}},
                             {"SetSamplerState", {3, D3DSAMP_MINFILTER, D3DTEXF_LINEAR}},
                             {"SetTextureStageState", {2, D3DTSS_COLOROP, D3DTOP_DISABLE}},
                             {"SetFVF", {0x142}}}));
}

TEST_F(RenderDeviceStateTest, BlendModesSetTheirRowsInOrder)
{
    // Indexed by mode number. Rows 2 to 4 set no blend operation or factors. Rows 3 and 4 split
    // the alpha range without overlap: alpha 128 passes only "greater than 127", alpha 127 only
    // "less than 128".
    const Calls rows[RenderDevice::kBlendModeCount] = {
        RenderStates({{D3DRS_ALPHATESTENABLE, 0}, {D3DRS_ALPHABLENDENABLE, 0}}),
        RenderStates({{D3DRS_ALPHATESTENABLE, 0},
                      {D3DRS_ALPHABLENDENABLE, 1},
                      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
                      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                      {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}),
        RenderStates({{D3DRS_ALPHABLENDENABLE, 1},
                      {D3DRS_ALPHATESTENABLE, 1},
                      {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                      {D3DRS_ALPHAREF, 127}}),
        RenderStates({{D3DRS_ALPHABLENDENABLE, 0},
                      {D3DRS_ALPHATESTENABLE, 1},
                      {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                      {D3DRS_ALPHAREF, 127}}),
        RenderStates({{D3DRS_ALPHABLENDENABLE, 0},
                      {D3DRS_ALPHATESTENABLE, 1},
                      {D3DRS_ALPHAFUNC, D3DCMP_LESS},
                      {D3DRS_ALPHAREF, 128}}),
        RenderStates({{D3DRS_ALPHATESTENABLE, 0},
                      {D3DRS_ALPHABLENDENABLE, 1},
                      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
                      {D3DRS_SRCBLEND, D3DBLEND_ONE},
                      {D3DRS_DESTBLEND, D3DBLEND_ONE}}),
        RenderStates({{D3DRS_ALPHATESTENABLE, 0},
                      {D3DRS_ALPHABLENDENABLE, 1},
                      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
                      {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
                      {D3DRS_DESTBLEND, D3DBLEND_ZERO}}),
        RenderStates({{D3DRS_ALPHATESTENABLE, 0},
                      {D3DRS_ALPHABLENDENABLE, 1},
                      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
                      {D3DRS_SRCBLEND, D3DBLEND_ZERO},
                      {D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR}}),
        RenderStates({{D3DRS_ALPHATESTENABLE, 0},
                      {D3DRS_ALPHABLENDENABLE, 1},
                      {D3DRS_BLENDOP, D3DBLENDOP_ADD},
                      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                      {D3DRS_DESTBLEND, D3DBLEND_ONE}}),
        RenderStates({{D3DRS_ALPHATESTENABLE, 0},
                      {D3DRS_ALPHABLENDENABLE, 1},
                      {D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT},
                      {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                      {D3DRS_DESTBLEND, D3DBLEND_ONE}}),
    };
    // -1 is reported until a first mode has been applied.
    EXPECT_EQ(RenderDevice::GetBlendMode(), -1);
    for (int mode = 0; mode < RenderDevice::kBlendModeCount; ++mode) {
        RenderDevice::SetBlendMode(mode);
        // The comparison covers order as well as values, and a state that a row leaves out must
        // not be sent at all.
        EXPECT_EQ(Take(), rows[mode]) << "mode " << mode;
        EXPECT_EQ(RenderDevice::GetBlendMode(), mode);
    }
    // Outside the table: no call, and the mode last applied stays.
    for (int mode : {10, -1}) {
        RenderDevice::SetBlendMode(mode);
        EXPECT_TRUE(Take().empty()) << "mode " << mode;
    }
    // The last mode applied in the loop above was 9, and the two rejected values did not replace
    // it.
    EXPECT_EQ(RenderDevice::GetBlendMode(), RenderDevice::kBlendAlphaSubtract);
}

// Mode 2 sends only the two enables and the alpha test, so its look depends on what was set
// before. Here kBlendAdd leaves ONE and ONE in the device, and the blend stays additive after the
// switch.
TEST_F(RenderDeviceStateTest, AlphaAlphaTestKeepsTheFactorsOfTheModeBefore)
{
    RenderDevice::SetBlendMode(RenderDevice::kBlendAdd);
    RenderDevice::SetBlendMode(RenderDevice::kBlendAlphaAlphaTest);
    const DWORD* rs = Live().renderStates;
    EXPECT_EQ(rs[D3DRS_ALPHABLENDENABLE], 1u);
    EXPECT_EQ(rs[D3DRS_BLENDOP], (DWORD)D3DBLENDOP_ADD);
    EXPECT_EQ(rs[D3DRS_SRCBLEND], (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(rs[D3DRS_DESTBLEND], (DWORD)D3DBLEND_ONE);
    EXPECT_EQ(rs[D3DRS_ALPHATESTENABLE], 1u);
    EXPECT_EQ(rs[D3DRS_ALPHAFUNC], (DWORD)D3DCMP_GREATER);
    EXPECT_EQ(rs[D3DRS_ALPHAREF], 127u);
}

TEST_F(RenderDeviceStateTest, DepthFunctionsAndCullKinds)
{
    // Functions 0 to 7 map to the Direct3D comparison values one higher, so 3 is sent as 4. The
    // values outside that range, 8 and -1, still cause a call, with 0.
    const std::pair<int, DWORD> depth[] = {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8},
                                           {8, 0}, {-1, 0}};
    for (auto [function, value] : depth) {
        RenderDevice::SetDepthFunction(function);
        EXPECT_EQ(Take(), RenderStates({{D3DRS_ZFUNC, value}})) << "function " << function;
    }

    struct CullCase {
        int kind;
        bool mirrored;
        Calls calls;
    };
    // Kind 1 ignores mirroring, while kinds 2 and 3 swap their winding when mirrored, since
    // mirroring reverses the order of a triangle's vertices. Kinds 4 and 0 send nothing, which
    // leaves the device's cull mode as it was.
    const CullCase cull[] = {
        {1, false, RenderStates({{D3DRS_CULLMODE, D3DCULL_NONE}})},
        {1, true, RenderStates({{D3DRS_CULLMODE, D3DCULL_NONE}})},
        {2, false, RenderStates({{D3DRS_CULLMODE, D3DCULL_CW}})},
        {2, true, RenderStates({{D3DRS_CULLMODE, D3DCULL_CCW}})},
        {3, false, RenderStates({{D3DRS_CULLMODE, D3DCULL_CCW}})},
        {3, true, RenderStates({{D3DRS_CULLMODE, D3DCULL_CW}})},
        {4, false, {}},
        {4, true, {}},
        {0, false, {}},
    };
    for (const CullCase& c : cull) {
        // The flag has to be set first, because SetCullMode picks the winding when it is called.
        // Setting the flag makes no device call itself, or the empty cases would fail.
        RenderDevice::SetMirrored(c.mirrored);
        RenderDevice::SetCullMode(c.kind);
        EXPECT_EQ(Take(), c.calls) << "kind " << c.kind << " mirrored " << c.mirrored;
    }
}

TEST_F(RenderDeviceStateTest, TexturesAreRecordedPerStageAndOnlyBoundStagesUnbind)
{
    K5Texture texture;
    ASSERT_TRUE(texture.CreateBlank(4, 4));
    const double id = Id(texture.GetD3DTexture());
    // Drops whatever creating the texture put in the journal.
    Take();

    RenderDevice::UnbindTexture(3);  // never bound
    EXPECT_TRUE(Take().empty());
    // The record for stage 3 decides what an unbind does: the first one finds a texture and calls
    // the device, the second finds the stage empty and stays silent. Three calls here therefore
    // leave two journal entries.
    RenderDevice::SetTexture(3, &texture);
    RenderDevice::UnbindTexture(3);
    RenderDevice::UnbindTexture(3);  // empty again
    EXPECT_EQ(Take(), (Calls{{"SetTexture", {3, id}}, {"SetTexture", {3, 0}}}));

    // Stages outside 0-15 reach neither the device nor the record.
    for (int stage : {-1, 16}) {
        RenderDevice::SetTexture(stage, &texture);
        RenderDevice::SetD3DTexture(stage, texture.GetD3DTexture());
        RenderDevice::UnbindTexture(stage);
        EXPECT_TRUE(Take().empty()) << "stage " << stage;
    }

    // UnbindAllTextures visits 0-15 in order and calls only for the stages that hold one.
    RenderDevice::SetD3DTexture(15, texture.GetD3DTexture());
    // Stages are bound in the order 15, 0, 7, so the expected 0, 7, 15 shows that unbinding goes
    // by stage number and not by order of binding.
    RenderDevice::SetTexture(0, &texture);
    RenderDevice::SetTexture(7, &texture);
    Take();
    RenderDevice::UnbindAllTextures();
    EXPECT_EQ(Take(), (Calls{{"SetTexture", {0, 0}}, {"SetTexture", {7, 0}}, {"SetTexture", {15, 0}}}));
    EXPECT_EQ(Live().textures[15], nullptr);
}

TEST_F(RenderDeviceStateTest, AMissingTextureBindsTheDefaultTextureWhenItExists)
{
    // Never created, so it has no Direct3D texture behind it. SetTexture treats it like a null
    // pointer.
    K5Texture noGpu;
    // No default texture yet: the stage gets null, and that is what is recorded.
    RenderDevice::SetTexture(1, nullptr);
    RenderDevice::SetTexture(2, &noGpu);
    // Stage 1 was recorded as null just before, so this unbind adds no third call.
    RenderDevice::UnbindTexture(1);
    EXPECT_EQ(Take(), (Calls{{"SetTexture", {1, 0}}, {"SetTexture", {2, 0}}}));

    K5Texture grey;
    ASSERT_TRUE(grey.CreateSolidColor(Color(0.5f, 0.5f, 0.5f, 1.0f)));
    // The fallback is found by this registered name. The texture is grey, so the lookup cannot
    // depend on its colour.
    RegisterStaticTexture("Static Black Texture", &grey);
    const double greyId = Id(grey.GetD3DTexture());
    Take();
    RenderDevice::SetTexture(1, nullptr);
    RenderDevice::SetTexture(2, &noGpu);
    // The raw-pointer setter falls back to the default texture in the same way as SetTexture.
    RenderDevice::SetD3DTexture(4, nullptr);
    EXPECT_EQ(Take(), (Calls{{"SetTexture", {1, greyId}}, {"SetTexture", {2, greyId}}, {"SetTexture", {4, greyId}}}));
    // Only UnbindTexture leaves a stage empty.
    RenderDevice::UnbindTexture(2);
    EXPECT_EQ(Take(), (Calls{{"SetTexture", {2, 0}}}));
    // Stages 1 and 4 still hold the grey texture, a local about to be destroyed. Unbinding now
    // keeps its pointer out of the device and the stage record.
    RenderDevice::UnbindAllTextures();
}

TEST_F(RenderDeviceStateTest, ToonTexturesByLevelCount)
{
    // Slot n - 2 holds the ramp for n levels, so 2 to 7 fill slots 0 to 5. The ramps need no
    // pixels, as only their addresses are compared.
    K5Texture ramps[6];
    for (int n = 2; n <= 7; ++n)
        RegisterStaticTexture(("ToonTexture_" + std::to_string(n)).c_str(), &ramps[n - 2]);
    // Each pair is the level count asked for and the ramp expected. Counts outside 2 to 7 fall
    // back to the four-level ramp, so 8 gives slot 2, the same as 4.
    const std::pair<int, int> cases[] = {{2, 2}, {3, 3}, {5, 5}, {6, 6}, {7, 7}, {4, 4},
                                         {0, 4}, {1, 4}, {8, 4}, {-3, 4}};
    for (auto [levels, ramp] : cases)
        EXPECT_EQ(RenderDevice::GetToonTexture(levels), &ramps[ramp - 2]) << "levels " << levels;
}

TEST_F(RenderDeviceStateTest, StreamsIndicesAndIndexedDrawsWithTheFrameCounts)
{
    K5VertexBuffer vb;
    ASSERT_TRUE(vb.Create(4, 24, 0));
    K5IndexBuffer ib;
    ASSERT_TRUE(ib.Create(6, D3DFMT_INDEX16));
    // An index buffer refuses a count of zero and a format that is not an index format.
    EXPECT_FALSE(K5IndexBuffer().Create(0, D3DFMT_INDEX16));
    EXPECT_FALSE(K5IndexBuffer().Create(6, D3DFMT_A8R8G8B8));
    Take();

    // The stride comes from the buffer: it was created with 24, and 24 is the last argument in the
    // journal. A null buffer is still sent, with id, offset and stride all 0.
    RenderDevice::SetStreamSource(1, &vb);
    RenderDevice::SetStreamSource(2, nullptr);
    RenderDevice::SetIndices(nullptr);  // must not be null: nothing
    RenderDevice::SetIndices(&ib);
    EXPECT_EQ(Take(), (Calls{{"SetStreamSource", {1, Id(vb.mpD3DBuffer), 0, 24}},
                             {"SetStreamSource", {2, 0, 0, 0}},
                             {"SetIndices", {Id(ib.GetD3DBuffer())}}}));

    RenderDevice::ResetFrameStatistics();
    // Direct3D 9 requires draws to lie between BeginScene and EndScene. The Take() below drops the
    // BeginScene entry, while EndScene stays as the third entry counted later.
    mDevice.Device()->BeginScene();
    Take();
    RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 3, 0, 2);
    RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 4, 2, 1);
    mDevice.Device()->EndScene();
    const Calls calls = Take();
    ASSERT_EQ(calls.size(), 3u);
    // The wrapper inserts a base vertex index of 0 after the primitive type. The remaining values
    // pass through in order: lowest vertex 1, three vertices, start index 0, two primitives.
    EXPECT_EQ(calls[0], (Calls::value_type{"DrawIndexedPrimitive", {D3DPT_TRIANGLELIST, 0, 1, 3, 0, 2}}));
    EXPECT_EQ(calls[1], (Calls::value_type{"DrawIndexedPrimitive", {D3DPT_TRIANGLESTRIP, 0, 0, 4, 2, 1}}));
    // Two draws of 2 and 1 primitives give counts of 2 and 3. The counts grow until
    // ResetFrameStatistics clears them.
    EXPECT_EQ(RenderDevice::GetFrameDrawCount(), 2);
    EXPECT_EQ(RenderDevice::GetFramePrimitiveCount(), 3);
    RenderDevice::ResetFrameStatistics();
    EXPECT_EQ(RenderDevice::GetFrameDrawCount(), 0);
    EXPECT_EQ(RenderDevice::GetFramePrimitiveCount(), 0);

    RenderDevice::SetStreamSource(1, nullptr);
    RenderDevice::SetIndices(nullptr);
    // RenderDevice::SetIndices ignores null, so the device is told directly. Otherwise it would
    // still refer to the local index buffer when that is destroyed.
    mDevice.Device()->SetIndices(nullptr);
}

// A shader whose four variants have their own declaration and vertex shader.
class VertexShaderVariantTest : public RenderDeviceStateTest {
protected:
    // Replaces the base SetUp() instead of calling it, and starts the journal last so that the
    // calls made while creating shaders are left out.
    void SetUp() override
    {
        static const D3DVERTEXELEMENT9 kElements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT,
                                                       D3DDECLUSAGE_POSITION, 0},
                                                      {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}};
        for (int s = 0; s < 2; ++s) {
            auto* shader = new test::TestVertexShader(Symbol(s ? "B" : "A"));
            // The program numbers do not repeat across the two shaders: A uses 0 to 3 and B uses 4
            // to 7, so variant 1 of B gets program 5.
            for (int v = 0; v < D3DShader::kVariantCount; ++v)
                shader->SetSource(v, test::TestVertexProgramText(s * 4 + v),
                                  std::vector<D3DVERTEXELEMENT9>(std::begin(kElements), std::end(kElements)));
            mShaders[s] = shader;
        }
        // Has to follow the SetSource calls, which supply the program and declaration of each
        // variant.
        D3DShader::CreateAll();
        StartJournal();
    }
    void TearDown() override
    {
        // Takes the shader and declaration off the device before the base TearDown() clears the
        // shaders they belong to.
        mDevice.Device()->SetVertexShader(nullptr);
        mDevice.Device()->SetVertexDeclaration(nullptr);
        RenderDeviceStateTest::TearDown();
    }

    // The two calls expected when a variant is really bound: the declaration first, then the
    // vertex shader.
    Calls Pair(int shader, int variant)
    {
        const D3DShader::Variant& v = mShaders[shader]->GetVariant(variant);
        return {{"SetVertexDeclaration", {Id(v.mpDeclaration)}}, {"SetVertexShader", {Id(v.mpVertexShader)}}};
    }
    // Unbinding clears only the vertex shader. No declaration call is expected, so the device
    // keeps the last one set.
    static Calls Unbind() { return {{"SetVertexShader", {0}}}; }

    D3DShader* mShaders[2] = {};
};

// A binding is identified by shader and variant together, and the two-argument form skips the
// device when both match the current ones. A change in either one sends the full pair again.
TEST_F(VertexShaderVariantTest, TheSameVariantIsBoundOnce)
{
    D3DShader* a = mShaders[0];
    RenderDevice::SetVertexShader(a, 1);
    RenderDevice::SetVertexShader(a, 1);
    EXPECT_EQ(Take(), Pair(0, 1));
    EXPECT_EQ(Live().vertexShader, a->GetVariant(1).mpVertexShader);

    RenderDevice::SetVertexShader(a, 2);  // another variant
    EXPECT_EQ(Take(), Pair(0, 2));

    // The one-argument form always calls and records variant 0 of its shader.
    RenderDevice::SetVertexShader(mShaders[1]);
    // The one-argument form does not check what is current, so calling it twice gives four journal
    // entries, two for each call.
    RenderDevice::SetVertexShader(mShaders[1]);
    Calls twice = Pair(1, 0);
    const Calls once = Pair(1, 0);
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(Take(), twice);
    // The one-argument form did record variant 0 as current, so the checking form finds a match
    // and sends nothing.
    RenderDevice::SetVertexShader(mShaders[1], 0);
    EXPECT_TRUE(Take().empty());
    RenderDevice::SetVertexShader(a, 2);  // after another shader: again
    EXPECT_EQ(Take(), Pair(0, 2));

    RenderDevice::SetVertexShader(nullptr);
    // The call before it unbound the shader and recorded null with variant 0, so this one is
    // already in effect. Only one unbind is expected for the two calls.
    RenderDevice::SetVertexShader(nullptr, 0);
    EXPECT_EQ(Take(), Unbind());
}

TEST_F(VertexShaderVariantTest, VariantsOutsideZeroToThreeUnbindAndForget)
{
    D3DShader* a = mShaders[0];
    for (int bad : {4, 9999, -1}) {
        // Binds a valid variant first, so that each bad value has something to unbind. 9999 is
        // among them because mCurrentVariant holds that number when nothing has been bound.
        RenderDevice::SetVertexShader(a, 3);
        Take();
        RenderDevice::SetVertexShader(a, bad);
        EXPECT_EQ(Take(), Unbind()) << "variant " << bad;
        EXPECT_EQ(Live().vertexShader, nullptr);
        // The bad variant must also clear the record. If variant 3 were still taken as current,
        // this call would be skipped and the device left without a shader.
        RenderDevice::SetVertexShader(a, 3);  // the old pair reaches the device again
        EXPECT_EQ(Take(), Pair(0, 3)) << "variant " << bad;
    }
    // A null shader is a binding of its own: it unbinds once.
    RenderDevice::SetVertexShader(nullptr, 1);
    // Variant 3 was bound at the end of the loop, so the first null call unbinds it. This second
    // one matches the recorded null and variant 1.
    RenderDevice::SetVertexShader(nullptr, 1);
    EXPECT_EQ(Take(), Unbind());
}

TEST_F(VertexShaderVariantTest, ResetStateCacheUnbindsTexturesThenTheShader)
{
    K5Texture texture;
    ASSERT_TRUE(texture.CreateBlank(4, 4));
    // Stage 5 is bound before stage 2, yet the reset clears 2 first, because it visits the stages
    // in ascending order.
    RenderDevice::SetTexture(5, &texture);
    RenderDevice::SetTexture(2, &texture);
    RenderDevice::SetVertexShader(mShaders[0], 1);
    Take();
    RenderDevice::ResetStateCache();
    EXPECT_EQ(Take(), (Calls{{"SetTexture", {2, 0}}, {"SetTexture", {5, 0}}, {"SetVertexShader", {0}}}));
    // The record must be empty along with the device, or later unbinds would call for stages that
    // hold nothing.
    for (auto* bound : RenderSettings::Get().mBoundTextures)
        EXPECT_EQ(bound, nullptr);
    // Nothing is current: the variant bound before reaches the device again.
    RenderDevice::SetVertexShader(mShaders[0], 1);
    EXPECT_EQ(Take(), Pair(0, 1));
}

// Gives the exact bit pattern of a float, so a comparison involves no rounding. The copy through
// memcpy avoids reading a float through an integer pointer, which C++ leaves undefined.
uint32_t Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

TEST_F(RenderDeviceStateTest, ConstantsUploadOneRegisterPerCallAndMirrorThem)
{
    // Three registers of four floats each: register 10 takes 1 to 4, register 11 takes 5 to 8 and
    // register 12 takes 9 to 12. Both memcmp calls start at register 10 and run across all three
    // rows.
    const float data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    RenderDevice::SetVertexShaderConstants(10, data, 3);
    EXPECT_EQ(Take(), (Calls{{"SetVertexShaderConstantF", {10, 1}},
                             {"SetVertexShaderConstantF", {11, 1}},
                             {"SetVertexShaderConstantF", {12, 1}}}));
    EXPECT_EQ(std::memcmp(Live().vertexConstants[10], data, sizeof data), 0);
    EXPECT_EQ(std::memcmp(RenderDevice::GetVertexShaderConstantMirror()[10], data, sizeof data), 0);
    // A count of zero or below uploads nothing.
    RenderDevice::SetVertexShaderConstants(10, data, 0);
    RenderDevice::SetVertexShaderConstants(10, data, -2);
    EXPECT_TRUE(Take().empty());
}

// The mirror follows the uploads made through SetVertexShaderConstants. A named constant goes to
// the device through the shader's table instead, so the mirror stops matching and is marked stale.
// The next ordinary upload overwrites all of it with a marker pattern before storing its own
// registers.
TEST_F(RenderDeviceStateTest, NamedConstantsMakeTheMirrorStaleAndTheNextUploadRefillsIt)
{
    D3DShader* shader = new test::TestVertexShader(Symbol("Lit"));
    shader->GetVariant(2).mpConstantTable = os::d3dx::ID3DXConstantTable::Make();
    // Places the name at register 40 with a length of one register, which is where the upload
    // below is expected.
    shader->GetVariant(2).mpConstantTable->Declare({"silhouetteSize", os::d3dx::ID3DXConstantTable::Class::Vector, 40, 1});
    const float first[4] = {1, 2, 3, 4};
    // Leaves a known value in register 5, which later shows whether the mirror was kept or
    // refilled.
    RenderDevice::SetVertexShaderConstants(5, first, 1);
    Take();

    // A name the table does not declare changes nothing: no call, and the mirror stays valid.
    EXPECT_EQ(D3DShader::SetConstantFloat(shader, 2, "WorldViewProj", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DShader::SetConstantFloat(shader, 1, "silhouetteSize", 1.0f), D3DERR_INVALIDCALL);  // no table
    EXPECT_TRUE(Take().empty());
    const float second[4] = {5, 6, 7, 8};
    RenderDevice::SetVertexShaderConstants(6, second, 1);
    // The failed lookups did not mark the mirror stale: register 5 keeps its earlier value, and
    // register 0, never uploaded, is still zero.
    EXPECT_EQ(RenderDevice::GetVertexShaderConstantMirror()[5][0], 1.0f);
    EXPECT_EQ(RenderDevice::GetVertexShaderConstantMirror()[0][0], 0.0f);
    Take();

    // The extra float becomes the fourth component, so register 40 holds 1, 2, 3 and 0.5 on the
    // device.
    EXPECT_EQ(D3DShader::SetConstantVector(shader, 2, "silhouetteSize", Vector3(1, 2, 3), 0.5f), D3D_OK);
    EXPECT_EQ(Take(), (Calls{{"SetVertexShaderConstantF", {40, 1}}}));
    EXPECT_EQ(Live().vertexConstants[40][3], 0.5f);
    RenderDevice::SetVertexShaderConstants(6, second, 1);
    const auto& mirror = RenderDevice::GetVertexShaderConstantMirror();
    // Register 40 is included on purpose: the device has real values there, but the mirror shows
    // the pattern, so a refill does not read anything back from the device. Register 5 has lost
    // its earlier value too.
    for (int reg : {0, 5, 40, 255})
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(Bits(mirror[reg][k]), 0x3F7FF972u) << "register " << reg;
    // Register 6 was written after the fill, so it holds the uploaded values and not the pattern.
    EXPECT_EQ(std::memcmp(mirror[6], second, sizeof second), 0);
    // Refilled once: the next upload keeps what the mirror holds.
    RenderDevice::SetVertexShaderConstants(7, first, 1);
    EXPECT_EQ(std::memcmp(mirror[6], second, sizeof second), 0);
}

TEST_F(RenderDeviceStateTest, WithoutADeviceNothingIsCalledOrRecorded)
{
    // Kept so that it can be put back at the end. The checks in between are EXPECT and not ASSERT,
    // because a failing ASSERT would return early and leave the pointer null.
    IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    RenderSettings::Get().mpDevice = nullptr;
    K5Texture texture;
    // Serves only as a non-null mark and is never used as a texture. It gives UnbindTexture(3) an
    // entry that it would clear if it did not stop for the missing device.
    RenderSettings::Get().mBoundTextures[3] = reinterpret_cast<IDirect3DBaseTexture9*>(&texture);
    const float data[4] = {};
    RenderDevice::SetRenderState(D3DRS_ZFUNC, 1);
    RenderDevice::SetBlendMode(RenderDevice::kBlendAlpha);
    RenderDevice::SetCullMode(2);
    RenderDevice::SetDepthFunction(3);
    RenderDevice::SetTexture(0, &texture);
    RenderDevice::UnbindTexture(3);
    RenderDevice::SetStreamSource(0, nullptr);
    RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 3, 0, 1);
    RenderDevice::SetVertexShader(nullptr, 1);
    RenderDevice::SetVertexShaderConstants(0, data, 1);
    EXPECT_EQ(D3DShader::SetConstantFloat(new test::TestVertexShader(Symbol("S")), 0, "x", 1.0f), D3DERR_INVALIDCALL);
    EXPECT_TRUE(Take().empty());
    // Still the starting values: no blend mode, no counted draw and no current variant. Calls
    // without a device must not be recorded, or the same call made once a device exists could be
    // skipped as already in effect.
    EXPECT_EQ(RenderDevice::GetBlendMode(), -1);
    EXPECT_EQ(RenderDevice::GetFrameDrawCount(), 0);
    EXPECT_EQ(RenderSettings::Get().mCurrentVariant, 9999);
    EXPECT_NE(RenderSettings::Get().mBoundTextures[3], nullptr);
    // The mark must go before the device returns, since a later unbind would take it for a bound
    // texture.
    RenderSettings::Get().mBoundTextures[3] = nullptr;
    RenderSettings::Get().mpDevice = device;
}

TEST_F(RenderDeviceStateTest, PreferenceCallbacksStoreAndBlendModeNames)
{
    // These setters only store their value, as the empty journal below shows. The four colour
    // components all differ, so checking green alone would reveal a mix-up of channels.
    RenderDevice::SetBackgroundColor(Color(0.25f, 0.5f, 0.75f, 1.0f));
    RenderDevice::SetLightmapsOnly(true);
    RenderDevice::SetBaseTextureOnly(true);
    RenderDevice::SetLowQualityRender(true);
    const RenderSettings& rs = RenderSettings::Get();
    EXPECT_EQ(rs.mClearColor.g, 0.5f);
    EXPECT_TRUE(rs.mbLightmapsOnly && rs.mbBaseTextureOnly && rs.mbLowQualityRender);
    EXPECT_TRUE(Take().empty());

    const RenderDevice::BlendModeName* names = RenderDevice::GetBlendModeNames();
    EXPECT_STREQ(names[0].mpName, "kBlendNormal");
    EXPECT_STREQ(names[2].mpName, "kBlendAlphaAlphaTest");
    EXPECT_STREQ(names[9].mpName, "kBlendAlphaSubtract");
    // Each entry's value equals its position, so the table can be indexed directly by a mode
    // number.
    for (int i = 0; i < RenderDevice::kBlendModeCount; ++i)
        EXPECT_EQ(names[i].mValue, i);
}

} // namespace
