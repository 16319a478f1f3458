// The shader choice of a mesh's triangle sets: the plain road's toon, deformable and static
// tables (first matching row), the effect road's variant from the material's feature bits, a
// choice made again only when the rendering state changes, and which sets each pass draws.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5EffectInstance.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/MeshTestMeshes.h"
#include "support/EffectBinaries.h"

namespace {

using TriSet = D3DMesh::TriangleSet;

// Gives each test a fresh tetrahedron mesh on the effect test device, plus a texture handle whose
// load has already failed. The tests set fields on triangle sets directly and then call the mesh's
// or the set's own methods, so nothing is drawn here.
class MeshShaderChoiceTest : public test::EffectDeviceTest {
protected:
    void SetUp() override
    {
        EffectDeviceTest::SetUp();
        mMesh = test::MakeTetra();
        mMesh->mName = "crate.d3dmesh";
        // A map whose entry failed to load counts as absent.
        mFailed = Handle<K5Texture>(String("missing.d3dtx"));
        // Asking for the object makes the handle try its load. Without this call the handle would
        // only carry a name, and the assertion below needs a load that was tried and failed.
        mFailed.GetHandleObjectPointer();
        ASSERT_TRUE(mFailed.IsLoadFailed());
    }
    void TearDown() override
    {
        // The handle and the mesh are let go before the base class's teardown runs, so neither
        // outlives what that takes down.
        mFailed = Handle<K5Texture>();
        mMesh.reset();
        // The choice of system is static state that two of the tests turn off. It is put back here
        // so that a failed assertion in a test cannot leave the plain road on for the next one.
        RenderDevice::SetNewRenderingSystem(true);
        EffectDeviceTest::TearDown();
    }

    // Static, so that the captureless lambdas of the case table can call it. The rows expect a map
    // made this way to count as present, unlike mFailed.
    static Handle<K5Texture> Map(const char* name) { return Handle<K5Texture>(String(name)); }
    // Keeps the texts that start with the prefix, in order. They pile up over the whole test, so a
    // caller sees earlier updates again and must compare totals.
    std::vector<std::string> UpdateLines() const
    {
        std::vector<std::string> out;
        for (const std::string& line : Texts())
            if (line.rfind("Updating shaders: ", 0) == 0)
                out.push_back(line);
        return out;
    }

    std::unique_ptr<D3DMesh> mMesh;
    Handle<K5Texture> mFailed;
};

TEST_F(MeshShaderChoiceTest, ThePlainRoadTakesTheFirstMatchingRow)
{
    RenderDevice::SetNewRenderingSystem(false);
    struct Case {
        const char* what;
        bool deformable, lowQuality;
        // A plain function pointer cannot capture the fixture, so the failed handle is passed in
        // as an argument.
        void (*material)(TriSet& set, const Handle<K5Texture>& failed);
        const char* vertex;
        const char* pixel;
    };
    // Several rows match more than one rule, and that fixes the order. Outline size 0 with env
    // lighting gives CartoonDeformNoOutline on a deformable mesh but CartoonEnv on a static one. A
    // ramp texture alone makes a set toon. Low quality goes before the env map, so a deformable
    // set with reflectivity 1 still gets SimpleDeform. The reflectivity limit is exclusive: 0.0101
    // takes Env, while 0.01 falls through to Bump.
    const Case cases[] = {
        {"toon deformable, no outline", true, false,
         [](TriSet& s, const Handle<K5Texture>&) { s.mbToonRendering = true, s.mToonOutlineSize = 0, s.mToonEnvLighting = true; },
         "CartoonDeformNoOutline", "CartoonNoOutline"},
        {"toon deformable, env lighting", true, false,
         [](TriSet& s, const Handle<K5Texture>&) { s.mhToonLightQuantized = Map("ramp.d3dtx"), s.mToonEnvLighting = true; },
         "CartoonDeformEnv", "Cartoon"},
        {"toon deformable", true, false, [](TriSet& s, const Handle<K5Texture>&) { s.mbToonRendering = true; },
         "CartoonDeform", "Cartoon"},
        {"toon static, env lighting", false, false,
         [](TriSet& s, const Handle<K5Texture>&) { s.mbToonRendering = true, s.mToonOutlineSize = 0, s.mToonEnvLighting = true; },
         "CartoonEnv", "Cartoon"},
        {"toon static, outline", false, false, [](TriSet& s, const Handle<K5Texture>&) { s.mbToonRendering = true; },
         "Cartoon", "Cartoon"},
        {"toon static, no outline", false, false,
         [](TriSet& s, const Handle<K5Texture>&) { s.mbToonRendering = true, s.mToonOutlineSize = 0; }, "CartoonNoOutline",
         "CartoonNoOutline"},
        {"deformable low quality, light map", true, true,
         [](TriSet& s, const Handle<K5Texture>&) { s.mhLightMap = Map("light.d3dtx"), s.mhEnvMap = Map("env.d3dtx"), s.mfReflectivity = 1; },
         "SimpleDeform", "Simple"},
        {"deformable env", true, false,
         [](TriSet& s, const Handle<K5Texture>&) { s.mhEnvMap = Map("env.d3dtx"), s.mfReflectivity = 0.0101f, s.mhBumpMap = Map("bump.d3dtx"); },
         "EnvDeform", "Env"},
        {"deformable env at 0.01", true, false,
         [](TriSet& s, const Handle<K5Texture>&) { s.mhEnvMap = Map("env.d3dtx"), s.mfReflectivity = 0.01f, s.mhBumpMap = Map("bump.d3dtx"); },
         "BumpDeform", "Bump"},
        {"deformable plain", true, false, [](TriSet& s, const Handle<K5Texture>& f) { s.mhBumpMap = f; }, "SimpleDeform", "Simple"},
        {"static low quality, light map", false, true,
         [](TriSet& s, const Handle<K5Texture>&) { s.mhLightMap = Map("light.d3dtx"), s.mhBumpMap = Map("bump.d3dtx"); }, "Lightmap",
         "Lightmap"},
        {"static low quality", false, true, [](TriSet& s, const Handle<K5Texture>&) { s.mhBumpMap = Map("bump.d3dtx"); }, "Simple",
         "Simple"},
        {"static env, light map", false, false,
         [](TriSet& s, const Handle<K5Texture>&) { s.mhEnvMap = Map("env.d3dtx"), s.mfReflectivity = 0.5f, s.mhLightMap = Map("light.d3dtx"); },
         "EnvLightmap", "EnvLightmap"},
        {"static bump, specular", false, false, [](TriSet& s, const Handle<K5Texture>&) { s.mhBumpMap = Map("bump.d3dtx"); }, "Bump",
         "Bump"},
        {"static bump, diffuse only, light map", false, false,
         [](TriSet& s, const Handle<K5Texture>&) { s.mhBumpMap = Map("bump.d3dtx"), s.mbBumpEffectsSpecular = false, s.mhLightMap = Map("l.d3dtx"); },
         "BumpDiffuseLightmap", "BumpDiffuseLightmap"},
        {"static failed bump", false, false, [](TriSet& s, const Handle<K5Texture>& f) { s.mhBumpMap = f; }, "Simple", "Simple"},
        {"static failed bump, light map", false, false,
         [](TriSet& s, const Handle<K5Texture>& f) { s.mhBumpMap = f, s.mhLightMap = Map("light.d3dtx"); }, "Lightmap", "Lightmap"},
    };
    for (const Case& c : cases) {
        // The set is new for each row, so no map or flag carries over. The mesh is shared, which
        // is why both of its flags are written every time.
        TriSet set;
        // Starts true so that the check after the choice shows ChooseShaders clearing it, not
        // merely leaving a default alone.
        set.mbUseEffect = true;
        c.material(set, mFailed);
        mMesh->mbDeformable = c.deformable;
        mMesh->mbLowQualityRender = c.lowQuality;
        mMesh->ChooseShaders(set);
        EXPECT_FALSE(set.mbUseEffect) << c.what;
        EXPECT_EQ(set.mVertexShaderName, Symbol(c.vertex)) << c.what;
        EXPECT_EQ(set.mPixelShaderName, Symbol(c.pixel)) << c.what;
    }
}

TEST_F(MeshShaderChoiceTest, TheEffectRoadAsksForTheMaterialsVariant)
{
    test::WriteEffectTestSet(mFiles, true);
    // The mesh being deformable supplies the skinning bit and the set's three maps the others. The
    // check below uses the literal 27, so renumbering these flags breaks this test.
    const uint32_t bits = kEffectSkinning | kEffectBumpMap | kEffectLightMap | kEffectEnvMap;  // 27
    test::WriteEffectTestBinary(mFiles, GetEffectVariantName(bits, 0).c_str());
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    ASSERT_TRUE(RenderSettings::Get().mbNewRenderingSystemSupported);
    RenderDevice::SetNewRenderingSystem(true);
    mMesh->mbDeformable = true;

    TriSet set;
    set.mhBumpMap = Map("bump.d3dtx");
    set.mhLightMap = Map("light.d3dtx");
    set.mhEnvMap = Map("env.d3dtx");
    // Above the 0.01 limit; at or below it the env map would not count.
    set.mfReflectivity = 0.5f;
    // A marker no table holds, to show whether the plain road wrote the names.
    set.mVertexShaderName = Symbol("Kept");
    mMesh->ChooseShaders(set);
    ASSERT_TRUE(set.mbUseEffect);
    ASSERT_NE(set.mpEffectInstance, nullptr);
    EXPECT_EQ(set.mEffectVariantName, Symbol(GetEffectVariantName(27, 0)));
    EXPECT_EQ(set.mpEffectInstance->GetSymbol(), set.mEffectVariantName);
    EXPECT_EQ(set.mVertexShaderName, Symbol("Kept"));  // the names stay on the effect road
    EXPECT_FALSE(set.mpEffectInstance->AreLightVariantsResolved());

    // A variant that cannot be found leaves the road plain and the names as they were.
    K5EffectInstance* before = set.mpEffectInstance;
    // Without the bump map the bits no longer make 27, so the variant asked for is not the one
    // written above.
    set.mhBumpMap = Handle<K5Texture>();
    mMesh->ChooseShaders(set);
    EXPECT_FALSE(set.mbUseEffect);
    // The old instance stays in place after a failed choice, so a non-null pointer does not mean
    // the set is on the effect road; mbUseEffect decides that.
    EXPECT_EQ(set.mpEffectInstance, before);
    EXPECT_EQ(set.mVertexShaderName, Symbol("Kept"));

    // Toon sets always take the plain road.
    set.mbToonRendering = true;
    // The mesh is still deformable, hence CartoonDeform. This choice succeeds on the plain road
    // and at last replaces the marker name.
    mMesh->ChooseShaders(set);
    EXPECT_FALSE(set.mbUseEffect);
    EXPECT_EQ(set.mVertexShaderName, Symbol("CartoonDeform"));

    // Glow and depth passes draw with the scene effects, the deformable forms for skinned meshes.
    for (int kind : {2, 6})
        for (bool deformable : {false, true}) {
            const std::string name = std::string(kind == 2 ? "SceneGlow" : "ScenePreZ") + (deformable ? "_Deformable" : "");
            K5EffectInstance* effect = set.GetEffectForPass(kind, deformable);
            ASSERT_NE(effect, nullptr) << name;
            EXPECT_EQ(effect->GetSymbol(), Symbol(name.c_str()));
            EXPECT_EQ(set.GetLightVariant(kind, deformable, 2), effect);
        }
    // Kind 0 hands back the set's own instance, here the one left from the first choice, even
    // though mbUseEffect is now false.
    EXPECT_EQ(set.GetEffectForPass(0, true), before);
}

TEST_F(MeshShaderChoiceTest, ShadersAreChosenAgainOnlyWhenTheRenderingStateChanges)
{
    RenderDevice::SetNewRenderingSystem(false);
    // Disagrees with the system set just above, so the first UpdateShaders finds the mesh out of
    // date. It chooses, logs one line and brings the flag into step; the second call finds nothing
    // changed and logs nothing.
    mMesh->mbShadersForNewRenderingSystem = true;
    mMesh->mbLowQualityRender = false;
    mMesh->mTriangleSets[0].mVertexShaderName = Symbol("Old");
    mMesh->UpdateShaders();
    mMesh->UpdateShaders();
    EXPECT_EQ(UpdateLines(), (std::vector<std::string>{"Updating shaders: crate.d3dmesh"}));
    EXPECT_FALSE(mMesh->mbShadersForNewRenderingSystem);
    EXPECT_EQ(mMesh->mTriangleSets[0].mVertexShaderName, Symbol("Simple"));

    // The system stays the same here, so the quality setting alone must trigger the new choice.
    // The count of 2 is the earlier line plus this one.
    RenderSettings::Get().mbForcedLowQuality = true;
    mMesh->UpdateShaders();
    EXPECT_TRUE(mMesh->mbLowQualityRender);
    EXPECT_EQ(UpdateLines().size(), 2u);
    // The settings are global and TearDown does not reset this one, so it is put back here.
    RenderSettings::Get().mbForcedLowQuality = false;
}

TEST_F(MeshShaderChoiceTest, PassesDrawOpaqueTransparentAndGlowingSets)
{
    struct Case {
        int alphaMode;
        bool forced;
        float glow;
        const char* kinds;  // one letter per kind 0-6: y drawn, n not
    };
    // Kind 0 takes opaque sets and kind 1 transparent ones. Kinds 3 and 6 follow opacity alone,
    // glow adds kinds 2 and 4 to either sort, and kind 5 needs a set both opaque and glowing.
    // Forcing makes a normal set behave as transparent: the last row equals the additive one.
    const Case cases[] = {
        {RenderDevice::kBlendNormal, false, 0.0f, "ynnynny"},
        {RenderDevice::kBlendNormal, false, 0.5f, "ynyyyyy"},
        {RenderDevice::kBlendAlphaTest, false, 0.0f, "nynnnnn"},  // alpha testing counts as transparent
        {RenderDevice::kBlendAdd, false, 0.5f, "nyynynn"},
        {RenderDevice::kBlendNormal, true, 0.5f, "nyynynn"},
    };
    for (const Case& c : cases) {
        TriSet set;
        set.mAlphaMode = c.alphaMode;
        set.mGlowIntensity = c.glow;
        for (int kind = 0; kind <= 6; ++kind)
            EXPECT_EQ(set.IsDrawnInPass(kind, c.forced), c.kinds[kind] == 'y')
                << "mode " << c.alphaMode << " forced " << c.forced << " glow " << c.glow << " kind " << kind;
    }
}

} // namespace
