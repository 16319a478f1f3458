// The effect registry over real effect binaries: what an effect learns of its payload (vertex
// streams, samplers, parameters), registration of the whole set with and without a command line,
// a registration that stops and starts again, variants loaded on demand across device resets,
// the default quality chosen through device creation, and nothing left after shutdown.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DJournal.h"
#include "platform/d3d/D3DMachine.h"
#include "platform/os/OsCallLog.h"
#include "platform/os/OsSystemInfo.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/VertexDeclarations.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5D3DXEffect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/K5EffectStateManager.h"
#include "meta/MetaIntrinsics.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "render/effects/K5EffectBinary.h"
#include "scene/SceneServices.h"
#include "support/ConsoleCapture.h"
#include "support/EffectBinaries.h"
#include "support/TempFileSystem.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;

class EffectRegistryTest : public test::EffectDeviceTest {
protected:
    // The device, with the effect system set up and every effect registered that can be.
    void CreateDevice() { ASSERT_TRUE(RenderDevice::CreateDevice(mWindow)); }

    // The techniques validated since the journal was last taken, in order.
    static std::vector<std::string> Validations()
    {
        std::vector<std::string> out;
        for (const std::string& call : os::TakeCallLog())
            if (call.rfind("K5Effect::ValidateTechnique", 0) == 0)
                out.push_back(call.substr(call.rfind(' ') + 1));
        return out;
    }
};

TEST_F(EffectRegistryTest, EffectsLearnTheirStreamsSamplersAndParameters)
{
    EffectData data = test::EffectTestData();
    // Five passes: the first four give stream masks, the fifth is ignored.
    data.techniques[0].passes = {test::EffectTestPass("p0", "FxTestVS11", "FxTestPS14"),
                                 test::EffectTestPass("p1", "FxTestVS11Skin", "FxTestPS20"),
                                 test::EffectTestPass("p2", "FxTestVS11Coords", "FxTestPS20"),
                                 test::EffectTestPass("p3", "FxTestVS30", "FxTestPS30"),
                                 test::EffectTestPass("p4", "FxTestVS11Skin", "")};
    data.parameters.push_back({"sGlowMap", EffectParameterType::Texture, 1, {}});
    data.parameters.push_back({"sLightMap", EffectParameterType::Texture, 1, {}});
    test::WriteEffectTestBinary(mFiles, "Passes", data);
    CreateDevice();
    ASSERT_TRUE(RegisterEffect(String("Passes"), String("Passes.fx"), nullptr, 0, 0));
    K5D3DXEffect* effect = test::RegisteredEffect("Passes");
    ASSERT_NE(effect, nullptr);

    EXPECT_EQ(effect->GetNumPasses("DefaultTechnique"), 5);
    EXPECT_EQ(effect->GetStreamMask(0), 0x7u);    // position 0, texture coordinates 1, normal 2
    EXPECT_EQ(effect->GetStreamMask(1), 0x98u);   // blend weights 3, indices 4, tangent 7; no colour
    EXPECT_EQ(effect->GetStreamMask(2), 0x220u);  // texture coordinates 1 -> 5, 2 -> 9; 3 ignored
    EXPECT_EQ(effect->GetStreamMask(3), 0x1u);
    EXPECT_EQ(effect->GetStreamMask(4), 0u);

    // Samplers are those of pass "p0"'s pixel program; the address modes go through the state
    // manager for samplers 0-7 only.
    EXPECT_EQ(effect->GetSamplerIndex(33), 3);
    EXPECT_EQ(effect->GetSamplerIndex(37), 9);
    EXPECT_EQ(effect->GetSamplerIndex(34), -1);
    EXPECT_EQ(effect->GetSamplerIndex(47), -1);
    EXPECT_TRUE(effect->SetSamplerWrap(33, true, false));
    const LiveState& live = RenderSettings::Get().mpDevice->GetLiveState();
    EXPECT_EQ(live.samplerStates[3][D3DSAMP_ADDRESSU], (DWORD)D3DTADDRESS_WRAP);
    EXPECT_EQ(live.samplerStates[3][D3DSAMP_ADDRESSV], (DWORD)D3DTADDRESS_CLAMP);
    EXPECT_TRUE(HasEffectStateManager());
    EXPECT_FALSE(effect->SetSamplerWrap(37, true, true));  // s9
    EXPECT_FALSE(effect->SetSamplerWrap(34, true, true));  // none
    EXPECT_FALSE(effect->SetSamplerWrap(23, true, true));  // not a texture

    // Parameters by id: those declared have handles and bits in the used mask.
    EXPECT_EQ(effect->GetUsedParameters(), (1ull << 23) | (1ull << 33) | (1ull << 59) | (1ull << 47) | (1ull << 37));
    EXPECT_TRUE(effect->SetFloat(59, 2.0f));
    EXPECT_FALSE(effect->SetFloat(0, 2.0f));  // not declared
    EXPECT_FALSE(effect->SetFloat(33, 2.0f));  // declared as a texture: the library refuses
    EXPECT_TRUE(effect->SetMatrix(23, D3DXMATRIX()));
    EXPECT_TRUE(effect->SetTexture(33, nullptr));
    EXPECT_TRUE(effect->SetRenderTargetTexture(6, nullptr));  // the glow map
    EXPECT_FALSE(effect->SetRenderTargetTexture(8, nullptr));
    EXPECT_FALSE(effect->SetRenderTargetTexture(0, nullptr));  // no scene map here
    EXPECT_TRUE(effect->IsFixedTechnique());                     // draws a render target

    // Pass 0 selects the declaration of its streams, which serves the later passes.
    ASSERT_EQ(effect->Begin("DefaultTechnique"), 5);
    effect->BeginPass(0);
    IDirect3DVertexDeclaration9* declaration = live.declaration;
    effect->EndPass();
    effect->BeginPass(1);
    EXPECT_EQ(live.declaration, declaration);
    effect->EndPass();
    effect->End();
    ASSERT_EQ(SetVertexDeclarationForMask(0x7), D3D_OK);
    EXPECT_EQ(live.declaration, declaration);
    EXPECT_EQ(effect->Begin("Missing"), 0);
    EXPECT_EQ(effect->GetNumPasses("Missing"), 0);
    EXPECT_EQ(effect->GetPassVertexShader("DefaultTechnique", 5), nullptr);
}

TEST_F(EffectRegistryTest, RegisteringANameAgainKeepsItsEffect)
{
    test::WriteEffectTestBinary(mFiles, "FX_Simple");
    CreateDevice();
    ASSERT_TRUE(RegisterEffect(String("FX_Simple"), String("a.fx"), nullptr, 0, 0));
    K5Effect* first = test::RegisteredEffect("FX_Simple");
    const int effects = K5Effect::GetCount();
    ASSERT_TRUE(RegisterEffect(String("FX_Simple"), String("a.fx"), nullptr, 0, 5));
    EXPECT_EQ(test::RegisteredEffect("FX_Simple"), first);
    EXPECT_EQ(K5Effect::GetCount(), effects);
    EXPECT_EQ(first->GetFeatureBits(), 5u);
}

TEST_F(EffectRegistryTest, CommandLineDecidesWhetherTheVariantsPreload)
{
    sCommandLine = false;
    test::WriteEffectTestSet(mFiles, false);
    CreateDevice();
    // The default quality of a four-processor machine with shader model 3.
    EXPECT_EQ(test::CurrentQuality(), std::make_pair(3, 0));
    for (bool commandLine : {false, true}) {
        SCOPED_TRACE(commandLine);
        if (commandLine) {
            sCommandLine = true;
            ShutdownEffectSystem();
            InitEffectSystem();
            ASSERT_TRUE(LoadAllEffects());
        }
        EXPECT_TRUE(K5Effect::IsLoaded());
        const std::vector<std::string> names = test::RegisteredEffectNames(commandLine);
        ASSERT_EQ(names.size(), commandLine ? 13u : 299u);
        EXPECT_EQ(GetEffectInstanceList().GetCount(), (int)names.size());
        EXPECT_EQ(K5Effect::GetCount(), (int)names.size());
        for (const std::string& name : names)
            EXPECT_NE(test::RegisteredEffect(name), nullptr) << name;
        // Instances in registration order.
        EXPECT_EQ(GetEffectInstanceList().GetHead()->GetSymbol(), Symbol("Simple"));
        EXPECT_EQ(GetEffectInstanceList().GetTail()->GetSymbol(), Symbol("ScenePreZ_Deformable"));
        // The mesh variants carry their feature bits; the others none.
        if (!commandLine) {
            EXPECT_EQ(test::RegisteredEffect("NormalMap3Lights_SKN1_BMP0_ENV0_SPC0_LGT1_AMB0_VND_1LGT")->GetFeatureBits(), 9u);
        }
        EXPECT_EQ(test::RegisteredEffect("SceneGlow_Deformable")->GetFeatureBits(), 0u);
    }
}

TEST_F(EffectRegistryTest, AMissingBinaryStopsRegistrationAndTheNextCallStartsOver)
{
    test::WriteEffectTestSet(mFiles, true);
    mFiles.WriteFile("FX_Glow.k5fxb", {});  // no binary: it cannot be read
    CreateDevice();
    EXPECT_FALSE(K5Effect::IsLoaded());
    EXPECT_NE(test::RegisteredEffect("FX_DimSelection"), nullptr);
    EXPECT_EQ(FindEffectInstance(Symbol("FX_Glow")), nullptr);
    EXPECT_EQ(test::RegisteredEffect("SceneGlow"), nullptr);  // after the failure nothing more

    test::WriteEffectTestBinary(mFiles, "FX_Glow");
    Handle<K5EffectBinary> glow(String("FX_Glow.k5fxb"));
    glow.GetHandleObjectInfo()->ResetLoadState();
    Handle<K5EffectBinary> simple(String("Simple.k5fxb"));
    K5Effect* simpleEffect = test::RegisteredEffect("Simple");
    sFrame = 11;
    EXPECT_TRUE(LoadAllEffects());
    EXPECT_EQ(simple.GetHandleObjectInfo()->mLastUsedFrame, 11);  // started from "Simple" again
    EXPECT_EQ(test::RegisteredEffect("Simple"), simpleEffect);
    EXPECT_NE(test::RegisteredEffect("FX_Glow"), nullptr);
    EXPECT_NE(test::RegisteredEffect("ScenePreZ_Deformable"), nullptr);
    EXPECT_TRUE(K5Effect::IsLoaded());
    sFrame = 12;
    EXPECT_TRUE(LoadAllEffects());  // done once: nothing is read again
    EXPECT_EQ(simple.GetHandleObjectInfo()->mLastUsedFrame, 11);
}

TEST_F(EffectRegistryTest, VariantsLoadOnDemandOnceAndAgainAfterAReset)
{
    test::WriteEffectTestSet(mFiles, true);
    const uint32_t flags = kEffectSkinning | kEffectLightMap;
    for (uint32_t mask : {0u, 1u, 2u, 4u, 3u, 5u})
        test::WriteEffectTestBinary(mFiles, GetEffectVariantName(flags, mask).c_str());
    CreateDevice();
    const Symbol name(GetEffectVariantName(flags, 0));
    const int before = K5Effect::GetCount();
    K5EffectInstance* instance = K5Effect::FindOrLoadVariant(name, flags, 0);
    ASSERT_NE(instance, nullptr);
    K5Effect* effect = instance->GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetFeatureBits(), flags);
    EXPECT_EQ(K5Effect::GetCount(), before + 1);
    EXPECT_EQ(K5Effect::FindOrLoadVariant(name, flags, 0), instance);  // found, not loaded again
    EXPECT_EQ(K5Effect::GetCount(), before + 1);
    // Unknown variants and refused masks answer null.
    EXPECT_EQ(K5Effect::FindOrLoadVariant(Symbol(GetEffectVariantName(2, 0)), 2, 0), nullptr);
    EXPECT_FALSE(LoadEffectVariant(kEffectSkinning, kLightMaskNoDiffuse));

    // Light variants come through the same look-up.
    ASSERT_TRUE(instance->ResolveLightVariants());
    K5EffectInstance* twoLights = instance->GetLightVariant(2);
    ASSERT_NE(twoLights, nullptr);
    EXPECT_EQ(twoLights->GetSymbol(), Symbol(GetEffectVariantName(flags, 2)));
    EXPECT_EQ(instance->GetLightVariant(3)->GetSymbol(), Symbol(GetEffectVariantName(flags, 3)));

    // A reset leaves the instance without its effect; asked before registration runs again, the
    // variant loads into the same instance, which keeps its light variants.
    K5Effect::ReleaseDeviceObjects();
    EXPECT_EQ(instance->GetEffect(), nullptr);
    EXPECT_EQ(K5Effect::GetCount(), 0);
    EXPECT_TRUE(instance->AreLightVariantsResolved());
    EXPECT_EQ(K5Effect::FindOrLoadVariant(name, flags, 0), instance);
    ASSERT_NE(instance->GetEffect(), nullptr);
    EXPECT_EQ(K5Effect::GetCount(), 1);
    EXPECT_EQ(instance->GetLightVariant(2), twoLights);
    EXPECT_EQ(twoLights->GetEffect(), nullptr);
}

TEST_F(EffectRegistryTest, AResetGivesEveryInstanceANewEffect)
{
    test::WriteEffectTestSet(mFiles, true);
    // A new effect may take the address of the one it replaces: the effects made anew are seen
    // in their shaders, all created again.
    auto shadersCreated = [] {
        const os::d3d::LiveCounts counts = os::d3d::GetLiveCounts();
        return counts.Created(os::d3d::ObjectKind::VertexShader) + counts.Created(os::d3d::ObjectKind::PixelShader);
    };
    const int atStart = shadersCreated();
    CreateDevice();
    const int firstMade = shadersCreated() - atStart;
    EXPECT_GT(firstMade, 0);
    std::vector<K5EffectInstance*> before;
    for (K5EffectInstance* instance : GetEffectInstanceList().Walk())
        before.push_back(instance);
    ASSERT_EQ(before.size(), 13u);
    CreateDevice();  // a reset
    EXPECT_EQ(shadersCreated() - atStart, 2 * firstMade);
    ASSERT_TRUE(K5Effect::IsLoaded());
    std::set<K5Effect*> live;
    for (K5Effect* e = K5Effect::GetList().GetHead(); e; e = LinkedList<K5Effect, 0>::Next(e))
        live.insert(e);
    EXPECT_EQ(live.size(), 13u);
    EXPECT_EQ(GetEffectInstanceList().GetCount(), 13);
    // The 13 instances hold the 13 effects made anew, one each.
    std::set<K5Effect*> held;
    for (K5EffectInstance* instance : before) {
        EXPECT_EQ(FindEffectInstance(instance->GetSymbol()), instance);
        ASSERT_NE(instance->GetEffect(), nullptr);
        EXPECT_TRUE(live.count(instance->GetEffect()));
        held.insert(instance->GetEffect());
    }
    EXPECT_EQ(held, live);
}

TEST_F(EffectRegistryTest, PathTwoMachineFallsBackToPathOne)
{
    // The full-feature variant's path-2 techniques need pixel shaders 3.0: a path-2 machine
    // validates only its path-1 technique.
    test::WriteEffectTestSet(mFiles, true);
    EffectData data = test::EffectTestData();
    for (EffectTechniqueData& t : data.techniques)
        if (t.name.rfind("DefaultTechnique_2_0", 0) == 0)
            t.passes[0].pixelProgram = "FxTestPS30";
    test::WriteEffectTestBinary(mFiles, GetFullFeatureVariantName().c_str(), data);
    Machine m = DefaultMachine();
    m.adapters[0].caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    SetMachine(m);
    os::SetCallLogEnabled(true);
    os::TakeCallLog();
    CreateDevice();
    EXPECT_EQ(RenderDevice::GetShaderPathCapability(), 2);
    EXPECT_EQ(test::CurrentQuality(), std::make_pair(1, 0));
    EXPECT_EQ(Validations(), (std::vector<std::string>{"DefaultTechnique_2_0", "DefaultTechnique_1_0"}));
    // Every effect but the fixed ones runs the path-1 technique.
    EXPECT_EQ(test::RegisteredEffect(GetFullFeatureVariantName().c_str())->GetTechnique(), "DefaultTechnique_1_0");
    EXPECT_EQ(test::RegisteredEffect("ScenePreZ")->GetTechnique(), "DefaultTechnique_1_0");
    EXPECT_EQ(test::RegisteredEffect("SceneGlow")->GetTechnique(), "");
    EXPECT_EQ(test::RegisteredEffect("FX_Simple")->GetTechnique(), "");

    // Asked for path 3, this machine tries only the same two techniques.
    os::TakeCallLog();
    EXPECT_TRUE(RenderDevice::SetCurQualityLevel(3, 0));
    EXPECT_EQ(Validations(), (std::vector<std::string>{"DefaultTechnique_2_0", "DefaultTechnique_1_0"}));
    EXPECT_EQ(test::CurrentQuality(), std::make_pair(1, 0));
    EXPECT_FALSE(RenderDevice::IsQualityLevelAvailable(2, 0));
    EXPECT_TRUE(RenderDevice::IsQualityLevelAvailable(1, 2));
}

TEST_F(EffectRegistryTest, NothingOutlivesShutdown)
{
    test::WriteEffectTestSet(mFiles, true);
    CreateDevice();
    ASSERT_TRUE(K5Effect::IsLoaded());
    GetEffectStateManager();
    ASSERT_GT(GetLiveCounts().Live(ObjectKind::VertexShader), 0);
    RenderDevice::Shutdown();
    EXPECT_EQ(K5Effect::GetCount(), 0);
    EXPECT_TRUE(GetEffectInstanceList().IsEmpty());
    EXPECT_TRUE(GetEffectInstanceMap().empty());
    EXPECT_FALSE(HasEffectStateManager());
    EXPECT_FALSE(K5Effect::HasLiveObjects());
    EXPECT_FALSE(K5Effect::IsSystemReady());
    const LiveCounts live = GetLiveCounts();
    for (int kind = 0; kind < (int)ObjectKind::kCount; ++kind)
        EXPECT_EQ(live.live[kind], 0) << KindName((ObjectKind)kind);
}

} // namespace
