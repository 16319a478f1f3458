// The effect set: its description against the names the registry registers, the techniques and
// parameters of every effect, the linear filtering of its samplers, binaries that are the same on
// every run, the whole set registered and validated on machines of each shader path, and what
// the programs compute.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsSystemInfo.h"
#include "platform/d3dx/D3DXEffectFile.h"
#include "platform/d3dx/D3DXShader.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectParameterNames.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectSet.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5D3DXEffect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/programs/MeshPrograms.h"
#include "render/effects/programs/ScreenPrograms.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/SceneServices.h"
#include "support/ConsoleCapture.h"
#include "support/EffectBinaries.h"
#include "support/TempFileSystem.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;

// Compared as a whole vector with the techniques read back from a payload, so the order counts as
// well as the names. The 1_0 path has a single technique, where the other two paths also have
// MEDIUM and SLOW forms.
const std::vector<std::string> kQualityTechniques = {
    "DefaultTechnique",          "DefaultTechnique_MEDIUM",      "DefaultTechnique_SLOW", "DefaultTechnique_2_0",
    "DefaultTechnique_2_0_MEDIUM", "DefaultTechnique_2_0_SLOW", "DefaultTechnique_1_0"};

// A prefix test: rfind from position 0 can match only at the start, so "ScenePreZ_Deformable" and
// all the "NormalMap3Lights_..." variants count too. Effects answering false here are expected to
// have "DefaultTechnique" alone.
bool OnQualityPath(const std::string& name)
{
    return name.rfind("NormalMap3Lights", 0) == 0 || name.rfind("ScenePreZ", 0) == 0;
}

// Works from the description outward: names against the registry's list, then every entry through
// the payload writer and reader, then a few entries checked by their exact macros, programs and
// parameters.
TEST(EffectSetTest, DescribesTheRegisteredEffectsWithTheirTechniquesAndParameters)
{
    // The names must be set up before they are read by id below; they form the set that every
    // effect's parameters are looked up in.
    InitEffectParameterNames();
    std::set<std::string> engineNames;
    for (int id = 0; id < kEffectParameterCount; ++id)
        engineNames.insert(GetEffectParameterName(id));
    for (bool commandLine : {false, true}) {
        std::vector<std::string> names;
        for (const EffectSetEntry& e : DescribeEffectSet(commandLine))
            names.push_back(e.name);
        // Both are vectors, so this holds the description to the registry's registration order,
        // with and without the command line.
        EXPECT_EQ(names, test::RegisteredEffectNames(commandLine));
    }
    for (const EffectSetEntry& e : DescribeEffectSet(false)) {
        SCOPED_TRACE(e.name);
        if (e.sourceFile != "NormalMap3Lights.fx") {
            EXPECT_EQ(e.featureBits, 0u);
        }

        // The checks below run on what the reader makes of the written bytes, not on the built
        // data, so a field lost in either direction shows up here.
        const std::vector<uint8_t> payload = WriteEffectPayload(BuildEffectSetData(e));
        EffectData data;
        std::string reason;
        ASSERT_TRUE(ReadEffectPayload(payload.data(), payload.size(), &data, &reason)) << reason;
        std::vector<std::string> techniques;
        for (const EffectTechniqueData& t : data.techniques) {
            techniques.push_back(t.name);
            // Fatal, because the next line indexes the first pass. That pass must be called "p0",
            // the name under which an effect's samplers are looked up.
            ASSERT_FALSE(t.passes.empty());
            EXPECT_EQ(t.passes[0].name, "p0");
            for (const EffectPassData& p : t.passes) {
                EXPECT_EQ(p.macros, e.macros);
                // A program is found by its name together with the pass's macros; null means that
                // the name cannot be instantiated with that combination.
                EXPECT_NE(InstantiateShaderProgram(p.vertexProgram.c_str(), p.macros), nullptr) << p.vertexProgram;
                EXPECT_NE(InstantiateShaderProgram(p.pixelProgram.c_str(), p.macros), nullptr) << p.pixelProgram;
            }
        }
        if (OnQualityPath(e.name))
            EXPECT_EQ(techniques, kQualityTechniques);
        else
            EXPECT_EQ(techniques, std::vector<std::string>{"DefaultTechnique"});
        // A parameter outside the engine's names would have no id, and effects are given their
        // values by id.
        for (const EffectParameterData& p : data.parameters)
            EXPECT_TRUE(engineNames.count(p.name)) << p.name;
    }

    // The macros of the variants are the variant's own; the deformable scene effects skin.
    EffectSetEntry e;
    // The parts of the name that are switched on become macros, in the order of the name; BMP0,
    // ENV0, SPC0 and AMB0 add none. Four macros result but only two feature bits, 9 being 8 + 1.
    ASSERT_TRUE(FindEffectSetEntry("NormalMap3Lights_SKN1_BMP0_ENV0_SPC0_LGT1_AMB0_VND_1LGT", &e));
    EXPECT_EQ(e.macros, (std::vector<std::string>{"SKINNING_ON", "LGT_TEXTURE", "VAR_NO_DIFFUSE_LIGHTMAP", "VAR_1_LIGHT"}));
    EXPECT_EQ(e.featureBits, 9u);
    ASSERT_TRUE(FindEffectSetEntry("ScenePreZ_Deformable", &e));
    EXPECT_EQ(e.sourceFile, "ScenePreZ.fx");
    EXPECT_EQ(e.macros, std::vector<std::string>{"SKINNING_ON"});
    EXPECT_FALSE(FindEffectSetEntry("NormalMap3Lights_0LGT", &e));

    // The blur steps draw along u from their source, then along v from the first pass.
    ASSERT_TRUE(FindEffectSetEntry("FX_GaussianBlurX3", &e));
    const EffectData blur = BuildEffectSetData(e);
    // Fatal, since both passes are indexed below. The X3 step has its own program for the u pass,
    // while the v pass uses a program without a step number. Its source is the X2 map, so the
    // steps build on one another.
    ASSERT_EQ(blur.techniques[0].passes.size(), 2u);
    EXPECT_EQ(blur.techniques[0].passes[0].pixelProgram, "FullScreenBlurUPS_X3");
    EXPECT_EQ(blur.techniques[0].passes[1].pixelProgram, "FullScreenBlurVPS");
    std::vector<std::string> parameters;
    for (const EffectParameterData& p : blur.parameters)
        parameters.push_back(p.name);
    EXPECT_EQ(parameters,
              (std::vector<std::string>{"sWorldViewProjectionMatrix", "sGaussX2Map", "sTempTextureMap", "sDeltaU", "sDeltaV"}));
}

// Writes every entry twice and compares the bytes, so anything that varies between two writes,
// such as an uninitialised field or an address, fails the test.
TEST(EffectSetTest, BinariesAreTheSameOnEveryRun)
{
    const std::vector<EffectSetEntry> set = DescribeEffectSet(false);
    ASSERT_EQ(set.size(), 299u);
    // Holds whole binaries. If two entries gave identical bytes the set would end up smaller than
    // the list, which would mean that a variant's macros or name had not reached its file.
    std::set<std::vector<uint8_t>> distinct;
    for (const EffectSetEntry& e : set) {
        std::vector<uint8_t> first, second;
        ASSERT_TRUE(WriteEffectSetBinary(e, &first));
        ASSERT_TRUE(WriteEffectSetBinary(e, &second));
        EXPECT_EQ(first, second) << e.name;
        distinct.insert(first);
    }
    EXPECT_EQ(distinct.size(), set.size());
}

// Goes from the samplers a pixel program declares back to the states of its pass: for each sampler
// the pass must set the minifying, magnifying and mip filters to linear. A sampler added to a
// program therefore needs its three states in every pass that uses it.
TEST(EffectSetTest, EverySamplerAPixelProgramReadsFiltersLinearly)
{
    size_t samplers = 0;
    for (const EffectSetEntry& e : DescribeEffectSet(false)) {
        const EffectData data = BuildEffectSetData(e);
        for (const EffectTechniqueData& t : data.techniques)
            for (const EffectPassData& p : t.passes) {
                // Instantiated with the pass's own macros, because the declared samplers can
                // differ from one variant to another.
                const ShaderProgram* pixel = InstantiateShaderProgram(p.pixelProgram.c_str(), p.macros);
                ASSERT_NE(pixel, nullptr) << e.name << " " << t.name;
                for (const ShaderSamplerDesc& s : pixel->desc.samplers) {
                    ++samplers;
                    for (uint32_t state : {(uint32_t)D3DSAMP_MINFILTER, (uint32_t)D3DSAMP_MAGFILTER, (uint32_t)D3DSAMP_MIPFILTER}) {
                        bool linear = false;
                        // The states form a flat list mixing kinds and sampler indices, so an
                        // entry counts only if kind, index, state and value all agree.
                        for (const EffectStateData& d : p.states)
                            linear |= d.kind == EffectStateKind::Sampler && d.index == s.index && d.state == state &&
                                      d.value == (uint32_t)D3DTEXF_LINEAR;
                        EXPECT_TRUE(linear) << e.name << " " << t.name << " " << s.name << " state " << state;
                    }
                }
            }
    }
    // Without this the test would pass with nothing checked if no program declared a sampler.
    EXPECT_GT(samplers, 0u);
}

// ---- The set on a device ----

class EffectSetDeviceTest : public test::EffectDeviceTest {
protected:
    // The binaries have to be in place before a test creates the device, because creation
    // registers the effects. With the command line off, the full set of 299 is registered rather
    // than the 13.
    void SetUp() override
    {
        test::EffectDeviceTest::SetUp();
        sCommandLine = false;
        WriteEngineEffectSet();
    }
};

// Runs every pass of the effects named below and reads the blend state back from the device
// between BeginPass and EndPass, where the drawing would happen.
TEST_F(EffectSetDeviceTest, PostEffectPassesDrawWithBlendingOffWhateverWasLeftOn)
{
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    for (const char* name : {"FX_Simple", "FX_Glow", "FX_DepthOfField", "FX_DimSelection", "FX_GaussianBlurX1"}) {
        K5EffectInstance* effect = FindEffectInstance(Symbol(name));
        ASSERT_NE(effect, nullptr) << name;
        const int passes = effect->GetNumPasses(String());
        ASSERT_GT(passes, 0) << name;
        effect->Begin(nullptr, String());
        for (int pass = 0; pass < passes; ++pass) {
            // As a text object leaves it.
            RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            // Blending is switched on again before every pass, so each pass has to turn it off
            // itself and cannot rely on the one before.
            effect->BeginPass(pass);
            // Starts as 1 so that a read that leaves it untouched cannot look like blending
            // switched off.
            DWORD blend = 1;
            device->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
            EXPECT_EQ(blend, 0u) << name << " pass " << pass;
            effect->EndPass();
        }
        effect->End();
    }
}

// Shader model 3 is the case in which every technique of every path must validate, including those
// written for older machines.
TEST_F(EffectSetDeviceTest, EveryEffectRegistersAndValidatesOnAShaderModelThreeMachine)
{
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_EQ(test::CurrentQuality(), std::make_pair(3, 0));
    EXPECT_EQ(K5Effect::GetCount(), 299);
    for (const EffectSetEntry& e : DescribeEffectSet(false)) {
        SCOPED_TRACE(e.name);
        K5D3DXEffect* effect = test::RegisteredEffect(e.name);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->GetFeatureBits(), e.featureBits);
        // An effect off the quality paths reports an empty technique name, although its binary
        // does contain "DefaultTechnique", as the loop below confirms.
        EXPECT_EQ(effect->GetTechnique(), OnQualityPath(e.name) ? "DefaultTechnique" : "");
        for (const std::string& t : OnQualityPath(e.name) ? kQualityTechniques : std::vector<std::string>{"DefaultTechnique"}) {
            EXPECT_TRUE(effect->ValidateTechnique(t.c_str())) << t;
            EXPECT_EQ(effect->GetNumPasses(t.c_str()), e.name.rfind("FX_GaussianBlurX", 0) == 0 ? 2 : 1) << t;
        }
    }
    // The full-feature variant reads every stream and finds its samplers in pass "p0".
    K5D3DXEffect* full = test::RegisteredEffect(GetFullFeatureVariantName().c_str());
    // Position, coordinates 0, normal, weights, indices, tangent and the light-map coordinates on
    // stream 9 (stream 5 carries the object's vertex alpha).
    EXPECT_EQ(full->GetStreamMask(0), 0x29Fu);
    // Parameter ids 33 to 38 fall on samplers 0 to 5 in order, for example id 37 on sampler 4.
    for (int id = 33; id <= 38; ++id)
        EXPECT_EQ(full->GetSamplerIndex(id), id - 33) << id;
    EXPECT_TRUE(full->SetSamplerWrap(33, true, false));
    EXPECT_EQ(test::RegisteredEffect("FX_DimSelection")->GetSamplerIndex(47), 0);
    EXPECT_TRUE(test::RegisteredEffect("FX_Glow")->IsFixedTechnique());
    EXPECT_FALSE(test::RegisteredEffect("ScenePreZ_Deformable")->IsFixedTechnique());
    EXPECT_EQ(test::RegisteredEffect("ScenePreZ_Deformable")->GetStreamMask(0), 0x19u);  // position, weights, indices
}

// Lowers only the pixel shader version of the default machine and expects device creation to
// settle on the matching path, with quality given as path and level.
TEST_F(EffectSetDeviceTest, OlderMachinesRunTheirPathsTechniques)
{
    const struct {
        DWORD pixelShaders;
        std::pair<int, int> quality;
        const char* technique;
    } cases[] = {{D3DPS_VERSION(2, 0), {2, 0}, "DefaultTechnique_2_0"},
                 {D3DPS_VERSION(1, 4), {1, 0}, "DefaultTechnique_1_0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.technique);
        Machine m = DefaultMachine();
        m.adapters[0].caps.PixelShaderVersion = c.pixelShaders;
        // The machine has to be replaced before CreateDevice, which reads its capabilities and
        // validates techniques to choose the quality.
        SetMachine(m);
        ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
        EXPECT_EQ(test::CurrentQuality(), c.quality);
        EXPECT_EQ(test::RegisteredEffect(GetFullFeatureVariantName().c_str())->GetTechnique(), c.technique);
        EXPECT_EQ(test::RegisteredEffect("ScenePreZ")->GetTechnique(), c.technique);
        // The technique is still in the binary but this machine refuses it, which shows that the
        // lower path was chosen for a reason.
        EXPECT_FALSE(test::RegisteredEffect("ScenePreZ")->ValidateTechnique("DefaultTechnique"));
        // Everything is torn down before the next machine. With the device still alive, the next
        // CreateDevice would be a reset instead of a first creation, and the chosen quality could
        // carry over.
        RenderDevice::Shutdown();
        K5Effect::ShutdownSystem();
        RenderDevice::ResetCreateStateForTests();
    }
}

// ---- What the programs compute ----

struct Constants {
    // Register file handed to a program by pointer, so it must outlive the run, and values set
    // after it is attached are still seen. It starts at zero, so a constant that a test leaves out
    // reads as 0.
    float c[256][4] = {};
    void Set(const ShaderProgram* p, const char* name, D3DXVECTOR4 v)
    {
        // RegisterOf gives a negative number for a name the program does not declare. The
        // assertion then fails the test but returns from this function only; the caller carries
        // on.
        const int r = p->RegisterOf(name);
        ASSERT_GE(r, 0) << name;
        c[r][0] = v.x, c[r][1] = v.y, c[r][2] = v.z, c[r][3] = v.w;
    }
    // A scalar goes in x and the other three components are cleared.
    void Set(const ShaderProgram* p, const char* name, float f) { Set(p, name, {f, 0, 0, 0}); }
    // A matrix by rows, stored as its columns.
    void SetMatrix(const ShaderProgram* p, const char* name, const float m[4][4])
    {
        // Takes four consecutive registers from r, one per column, so a program can form each
        // output component as a dot product of the position with one register. The element
        // m[3][2], a translation along z, lands in the w of register r + 2.
        const int r = p->RegisterOf(name);
        ASSERT_GE(r, 0) << name;
        for (int col = 0; col < 4; ++col)
            for (int row = 0; row < 4; ++row)
                c[r + col][row] = m[row][col];
    }
};

// Answers per sampler a fixed colour, or for sampler 0 in "square" mode (u^2 + v^2) in x.
class FakeSamplers : public PixelSamplers {
public:
    D3DXVECTOR4 colours[8] = {};
    bool square = false;
    // Answers for a quad of four pixels at once. Square mode ignores the sampler number, and
    // otherwise a number above 7 gets the colour of sampler 0.
    void Sample(UINT s, const D3DXVECTOR4 coords[4], D3DXVECTOR4 out[4]) override
    {
        for (int i = 0; i < 4; ++i)
            out[i] = square ? D3DXVECTOR4{coords[i].x * coords[i].x + coords[i].y * coords[i].y, 0, 0, 1}
                            : colours[s < 8 ? s : 0];
    }
};

// Falloff is 1 up to min and 0 from max, with a ramp between: at distance 2 in 1..3 it is (3 - 2)
// / (3 - 1) = 0.5. Equal limits make a step, where the limit itself still counts as lit, and there
// must be no division by zero.
TEST(EffectProgramsTest, FalloffAndDepthOfFieldFactor)
{
    const struct {
        float d, min, max, expected;
    } falloff[] = {{0.5f, 1, 3, 1}, {1, 1, 3, 1}, {2, 1, 3, 0.5f}, {3, 1, 3, 0}, {9, 1, 3, 0}, {2, 2, 2, 1}, {2.5f, 2, 2, 0}};
    for (const auto& f : falloff)
        EXPECT_FLOAT_EQ(PointLightFalloff(f.d, f.min, f.max), f.expected) << f.d << " " << f.min << " " << f.max;
    // Outside the focus range the factor is the distance past the nearer limit over its ramp, held
    // at 1: depth 6 gives (6 - 5) / 2 = 0.5, depth 8 gives 1.5 and so 1, depth 1 gives (2 - 1) / 2
    // = 0.5.
    const struct {
        float depth, expected;
    } dof[] = {{3, 0}, {2, 0}, {5, 0}, {6, 0.5f}, {8, 1}, {20, 1}, {1, 0.5f}, {0, 1}, {-5, 1}};
    for (const auto& f : dof)  // in focus 2..5, ramps 2 (near) and 2 (far)
        EXPECT_FLOAT_EQ(DepthOfFieldFactor(f.depth, 2, 5, 2, 2), f.expected) << f.depth;
    EXPECT_FLOAT_EQ(DepthOfFieldFactor(5.5f, 2, 5, 0, 0), 1.0f);  // no ramp: a step
    // Comparisons with NaN are false, so the order in which the limits are tested decides the
    // answer; it has to come out as in focus.
    EXPECT_FLOAT_EQ(DepthOfFieldFactor(NAN, 2, 5, 2, 2), 0.0f);
}

// Measures the kernel through a texture whose value is the squared distance from the origin. A
// plain colour would show just the sum of the weights, while this one also shows how they are
// spread.
TEST(EffectProgramsTest, BlursWeighFiveTapsOneFourSixFourOne)
{
    RegisterEffectSetPrograms();
    for (const char* name : {"FullScreenBlurUPS_X1", "FullScreenBlurVPS"}) {
        SCOPED_TRACE(name);
        const ShaderProgram* p = FindShaderProgram(name);
        ASSERT_NE(p, nullptr);
        Constants k;
        // A step of 1 puts the taps at -2, -1, 0, 1 and 2, where the samples are 4, 1, 0, 1 and 4.
        // Weighted, that is (1x4 + 4x1 + 6x0 + 4x1 + 1x4) / 16 = 1.
        k.Set(p, std::string(name) == "FullScreenBlurVPS" ? "sDeltaV" : "sDeltaU", 1.0f);
        FakeSamplers samplers;
        samplers.square = true;
        PixelQuadRegisters r;
        r.c = k.c;
        r.samplers = &samplers;
        RunPixelProgram(*p, r);
        // Sum of w_k k^2 over k = -2..2 with 1-4-6-4-1 / 16 is exactly 1.
        EXPECT_FLOAT_EQ(r.pixels[0].oC0.x, 1.0f);
        // The alpha of every sample is 1, so this checks that the weights themselves add up to 1.
        EXPECT_FLOAT_EQ(r.pixels[0].oC0.w, 1.0f);
    }
}

// One set of registers serves three programs in turn; each block replaces the sampler colours it
// depends on before running.
TEST(EffectProgramsTest, ScreenEffectsMixAddAndDim)
{
    RegisterEffectSetPrograms();
    FakeSamplers samplers;
    PixelQuadRegisters r;
    Constants k;
    r.c = k.c;
    r.samplers = &samplers;
    // Depth of field: factor 0.75 in the picture's alpha, halfway from blur level 1 to 2.
    samplers.colours[0] = {0.0f, 0.0f, 0.0f, 0.75f};
    // The picture is black, so the result comes from the two blur levels alone: 0.4 + 0.5 x (0.8 -
    // 0.4) = 0.6. The factor itself passes through in alpha.
    samplers.colours[1] = {0.4f, 0.4f, 0.4f, 1};
    samplers.colours[2] = {0.8f, 0.8f, 0.8f, 1};
    RunPixelProgram(*FindShaderProgram("FullScreenDepthOfFieldPS"), r);
    EXPECT_FLOAT_EQ(r.pixels[3].oC0.x, 0.6f);
    EXPECT_FLOAT_EQ(r.pixels[3].oC0.w, 0.75f);
    // Glow adds blur level 4, clamped.
    samplers.colours[0] = {0.5f, 0.9f, 0.0f, 1};
    // Red gives 0.5 + 0.25 = 0.75, and green would be 1.15 but stops at 1.
    samplers.colours[1] = {0.25f, 0.25f, 0.25f, 0};
    RunPixelProgram(*FindShaderProgram("FullScreenGlowPS"), r);
    EXPECT_FLOAT_EQ(r.pixels[0].oC0.x, 0.75f);
    EXPECT_FLOAT_EQ(r.pixels[0].oC0.y, 1.0f);
    EXPECT_FLOAT_EQ(r.pixels[0].oC0.w, 1.0f);
    // Dim selection: unselected pixels (selection alpha 0) lose the amount.
    const ShaderProgram* dim = FindShaderProgram("FullScreenDimSelectionPS");
    // Set after the registers were attached, which works because the program reads k's own array.
    k.Set(dim, "sDimSelectionIntensity", 0.25f);
    for (float selected : {0.0f, 1.0f}) {
        samplers.colours[0] = {0, 0, 0, selected};
        samplers.colours[1] = {0.8f, 0.4f, 0.2f, 1};
        RunPixelProgram(*dim, r);
        // The amount is a proportion, not a subtraction: 0.8 x (1 - 0.25) = 0.6. Sampler 0 carries
        // the selection and sampler 1 the picture.
        EXPECT_FLOAT_EQ(r.pixels[0].oC0.x, selected ? 0.8f : 0.6f);
    }
}

// Checks the write mask in every technique, then carries one vertex by hand through the vertex
// program and its output into the pixel program.
TEST(EffectProgramsTest, PreZWritesTheDepthOfFieldFactorIntoAlphaOnly)
{
    EffectSetEntry e;
    ASSERT_TRUE(FindEffectSetEntry("ScenePreZ", &e));
    const EffectData data = BuildEffectSetData(e);
    for (const EffectTechniqueData& t : data.techniques) {
        // The mask must be the pass's single state; with it the colours already in the target stay
        // as they are.
        ASSERT_EQ(t.passes[0].states.size(), 1u) << t.name;
        EXPECT_EQ(t.passes[0].states[0].state, (uint32_t)D3DRS_COLORWRITEENABLE);
        EXPECT_EQ(t.passes[0].states[0].value, 8u);  // alpha only
    }
    const ShaderProgram* vs = InstantiateShaderProgram("ScenePreZVS", {});
    const ShaderProgram* ps = InstantiateShaderProgram("ScenePreZPS", {});
    ASSERT_TRUE(vs && ps);
    Constants kv;
    const float identity[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float pushed[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 5, 1}};
    // The two matrices differ on purpose. Depth must come from the world-view one: z = 1x1 + 1x5 =
    // 6, where the identity would give 1.
    kv.SetMatrix(vs, "sWorldViewProjectionMatrix", identity);
    kv.SetMatrix(vs, "sWorldViewMatrix", pushed);
    VertexRegisters v;
    v.c = kv.c;
    v.v[0] = {0, 0, 1, 1};
    RunVertexProgram(*vs, v);
    EXPECT_FLOAT_EQ(v.oT[0].x, 6.0f);
    Constants kp;
    kp.Set(ps, "sDepthOfFieldNear", 2.0f);
    kp.Set(ps, "sDepthOfFieldFar", 5.0f);
    kp.Set(ps, "sDepthOfFieldNearRamp", 2.0f);
    kp.Set(ps, "sDepthOfFieldFarRamp", 2.0f);
    PixelQuadRegisters r;
    r.c = kp.c;
    // Stands in for the rasteriser: all four pixels of the quad get the vertex's output unchanged.
    for (auto& px : r.pixels)
        px.t[0] = v.oT[0];
    RunPixelProgram(*ps, r);
    // Depth 6 lies 1 beyond the far limit of 5 with a ramp of 2, hence 0.5.
    EXPECT_FLOAT_EQ(r.pixels[0].oC0.w, 0.5f);
    EXPECT_FLOAT_EQ(r.pixels[0].oC0.x, 0.0f);
}

// Runs variants of the mesh pixel program on the same surface and light, so the expected reds
// differ only by the terms each variant includes. They are written as sums of those terms and may
// exceed 1, as the output is not clamped.
TEST(EffectProgramsTest, MeshLightingAddsAmbientLightsLightMapAndSpecular)
{
    RegisterEffectSetPrograms();
    // One light 2 units above a surface facing it, fall-off 0.5, colour x intensity 2: its
    // diffuse light is its colour; the light map (0.25) counts twice.
    const D3DXVECTOR4 colour = {1.0f, 0.5f, 0.25f, 1};
    const struct {
        const char* family;
        std::vector<std::string> macros;
        float specularOnly;
        float expectedRed;
    } cases[] = {
        {"NormalMap3LightsPS", {}, 0, 0.1f + 1.0f + 1.0f},                       // ambient + diffuse + highlight
        {"NormalMap3LightsPS_SLOW", {}, 0, 0.1f + 1.0f},                          // no highlight
        {"NormalMap3LightsPS_1_0", {"VAR_0_LIGHT"}, 0, 0.1f},                     // ambient only
        {"NormalMap3LightsPS_SLOW", {"LGT_TEXTURE"}, 0, 0.1f + 0.5f + 1.0f},      // light map x 2
        {"NormalMap3LightsPS_SLOW", {"LGT_TEXTURE"}, 1, 0.1f + 0.5f},             // light baked in the map
        {"NormalMap3LightsPS_SLOW", {"LGT_TEXTURE", "VAR_NO_DIFFUSE_LIGHTMAP"}, 1, 0.1f + 1.0f},
        {"NormalMap3LightsPS_2_0_SLOW", {"AMBIENT_TEXTURE", "VAR_1_LIGHT"}, 0, 0.1f * 0.5f + 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.family) + " " + std::to_string(c.macros.size()));
        const ShaderProgram* p = InstantiateShaderProgram(c.family, c.macros);
        ASSERT_NE(p, nullptr);
        Constants k;
        k.Set(p, "sAmbientLightColor", {0.1f, 0.1f, 0.1f, 1});
        // Set fails on a constant the program does not declare, and variants differ in what they
        // declare, VAR_0_LIGHT having no light at all. Hence the look-up before each optional
        // group.
        if (p->RegisterOf("sLight0Color") >= 0) {
            k.Set(p, "sLight0Color", colour);
            k.Set(p, "sLight0Position", {0, 0, 2, 1});
            // At distance 2 with limits 1 and 3 the falloff is 0.5, which intensity 2 brings back
            // to 1.
            k.Set(p, "sLight0Intensity", 2.0f);
            k.Set(p, "sLight0MinDistance", 1.0f);
            k.Set(p, "sLight0MaxDistance", 3.0f);
            if (p->RegisterOf("sLight0LightMapSpecularOnly") >= 0)
                k.Set(p, "sLight0LightMapSpecularOnly", c.specularOnly);
        }
        if (p->RegisterOf("sMaterialSpecularExp") >= 0) {
            k.Set(p, "sMaterialSpecularExp", 8.0f);
            k.Set(p, "sMaterialSpecularIntensity", 1.0f);
            k.Set(p, "sMaterialSpecularColor", {1, 1, 1, 1});
        }
        FakeSamplers samplers;
        // White leaves the lighting unscaled, and the alpha of 0.5 is what must come out as the
        // pixel's alpha below.
        samplers.colours[0] = {1, 1, 1, 0.5f};      // diffuse
        samplers.colours[4] = {0.25f, 0.25f, 0.25f, 1};  // light map
        samplers.colours[5] = {0.5f, 0.5f, 0.5f, 1};     // ambient map
        PixelQuadRegisters r;
        r.c = k.c;
        r.samplers = &samplers;
        for (auto& px : r.pixels) {
            // The surface point is the origin, 2 units below the light. The other two vectors
            // point straight along z towards it, so no angle weakens the diffuse light or the
            // highlight, and the exponent of 8 leaves the highlight at 1.
            px.t[2] = {0, 0, 0, 1};
            px.t[3] = {0, 0, 1, 0};
            px.t[5] = {0, 0, 1, 0};
        }
        RunPixelProgram(*p, r);
        EXPECT_NEAR(r.pixels[2].oC0.x, c.expectedRed, 1e-5);
        EXPECT_FLOAT_EQ(r.pixels[2].oC0.w, 0.5f);
    }
}

} // namespace
