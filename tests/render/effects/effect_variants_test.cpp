// Variants of the mesh effect and the quality path: variant names, macro lists and technique
// names from their tables; the fallback of the shader path on machines of each level; techniques
// given to every effect but those that keep their own; quality numbers; light variants. The
// effects here are fakes entered in the registry, so no binary is read.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectParameterNames.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "support/FakeEffect.h"

namespace {

using test::FakeEffect;

// Drives the variant, technique and quality functions with fake effects, then reads the outcome
// from the strings the fakes log in mCalls, from their current technique and from the quality
// state kept in RenderSettings. The effect registry and RenderSettings outlive a single test, so
// the fixture resets the settings before and after it and shuts the effect system down at the end.
// A fake has to be entered before the lookup that names it. This helper copies a macro list into
// strings, because the array behind the list is refilled by the next build.
std::vector<std::string> Defines(uint32_t flags, uint32_t lightMask, const String** first = nullptr)
{
    // Starting at -1 catches a build that returns null without writing the count: the check below
    // would then compare true with false.
    int count = -1;
    const String* defines = BuildEffectDefines(flags, lightMask, &count);
    // The raw pointer is handed out so that two calls can be compared by address as well as by
    // content.
    if (first)
        *first = defines;
    std::vector<std::string> out;
    // A null list skips the loop and gives an empty vector, which is how callers see a refused or
    // empty build.
    for (int i = 0; defines && i < count; ++i)
        out.push_back(defines[i].c_str());
    // Null and a count of 0 have to come together; a list with no entries, or a count without a
    // list, fails here.
    EXPECT_EQ(defines == nullptr, count == 0);
    return out;
}

class EffectVariantsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RenderSettings::ResetForTests();
        // Without this switch the quality and technique calls answer false, so the tests would see
        // refusals only.
        RenderSettings::Get().mbNewRenderingSystemSupported = true;
        // Path 3 is the highest one with technique names, so no path is skipped by default; tests
        // of weaker machines lower this value.
        RenderSettings::Get().mPixelShaderLevel = 3;
    }
    void TearDown() override
    {
        // Clears out the fakes, so that a later test can enter the same names with other
        // techniques and flags.
        ShutdownEffectSystem();
        RenderSettings::ResetForTests();
    }

    std::pair<int, int> Quality() const
    {
        // The -1 start values show up in the comparison if the call leaves either output
        // unwritten.
        int path = -1, level = -1;
        RenderDevice::GetCurQualityLevel(path, level);
        return {path, level};
    }
};

TEST_F(EffectVariantsTest, VariantNamesFollowTheTagOrder)
{
    // The flag bits are 1 SKN, 2 BMP, 4 SPC, 8 LGT, 16 ENV and 32 AMB. Any nonzero flags spell out
    // all six tags with 0 or 1, so 10 = 8 + 2 turns on LGT and BMP. The mask only appends: 1 adds
    // VND, 2 adds 2LGT, 4 adds 1LGT, 8 adds 0LGT, so mask 3 ends in _VND_2LGT.
    const struct {
        uint32_t flags, mask;
        const char* name;
    } cases[] = {
        {0, 0, "NormalMap3Lights"},
        {0, 15, "NormalMap3Lights"},  // the light mask goes with flags 0
        {63, 0, "NormalMap3Lights_SKN1_BMP1_ENV1_SPC1_LGT1_AMB1"},
        {10, 3, "NormalMap3Lights_SKN0_BMP1_ENV0_SPC0_LGT1_AMB0_VND_2LGT"},
        {16, 0, "NormalMap3Lights_SKN0_BMP0_ENV1_SPC0_LGT0_AMB0"},  // environment before specular
        {4, 0, "NormalMap3Lights_SKN0_BMP0_ENV0_SPC1_LGT0_AMB0"},
        {64, 0, "NormalMap3Lights_SKN0_BMP0_ENV0_SPC0_LGT0_AMB0"},  // an undefined bit
        {1, 15, "NormalMap3Lights_SKN1_BMP0_ENV0_SPC0_LGT0_AMB0_VND_2LGT_1LGT_0LGT"},
        {1, 1, "NormalMap3Lights_SKN1_BMP0_ENV0_SPC0_LGT0_AMB0_VND"},  // named, though never loaded
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetEffectVariantName(c.flags, c.mask), c.name) << c.flags << " " << c.mask;
    // The same name as flags 63 with mask 0; the quality tests enter the effect that gets
    // validated under it.
    EXPECT_EQ(GetFullFeatureVariantName(), "NormalMap3Lights_SKN1_BMP1_ENV1_SPC1_LGT1_AMB1");
}

TEST_F(EffectVariantsTest, MacroListsInOneReusedArray)
{
    const String* first = nullptr;
    const String* second = nullptr;
    // Six feature macros come first, in tag order, then four light macros: ten entries. Unlike the
    // names, the list mentions only the bits that are set.
    EXPECT_EQ(Defines(63, 15, &first),
              (std::vector<std::string>{"SKINNING_ON", "BUMP_TEXTURE", "ENV_TEXTURE", "SPECULAR_COLOR_TEXTURE",
                                        "LGT_TEXTURE", "AMBIENT_TEXTURE", "VAR_NO_DIFFUSE_LIGHTMAP", "VAR_2_LIGHT",
                                        "VAR_1_LIGHT", "VAR_0_LIGHT"}));
    // 20 = 16 + 4 sets environment and specular, and the environment macro still comes first
    // although its bit is the higher one. Mask 4 adds VAR_1_LIGHT alone.
    EXPECT_EQ(Defines(20, 4, &second), (std::vector<std::string>{"ENV_TEXTURE", "SPECULAR_COLOR_TEXTURE", "VAR_1_LIGHT"}));
    EXPECT_EQ(first, second);  // the same 32 slots, refilled
    // Flags 0 build nothing whatever the mask; a bit without a macro refuses the whole list.
    for (auto [flags, mask] : {std::pair<uint32_t, uint32_t>{0, 0}, {0, 15}, {64, 0}, {1, 16}, {0xFFFFFFFF, 0}})
        EXPECT_TRUE(Defines(flags, mask).empty()) << flags << " " << mask;
    // A one-entry list after the ten-entry one and the refusals: the count follows the new list
    // and nothing from an earlier build shows through.
    EXPECT_EQ(Defines(1, 0), (std::vector<std::string>{"SKINNING_ON"}));
}

TEST_F(EffectVariantsTest, TechniqueNamesAndQualityNumbers)
{
    // Path 1 has a single technique and ignores the level, even 7, while paths 2 and 3 take levels
    // 0 to 2 only. A pair outside the table gives an empty name.
    const struct {
        int path, level;
        const char* name;
    } cases[] = {
        {1, 0, "DefaultTechnique_1_0"},    {1, 2, "DefaultTechnique_1_0"},       {1, 7, "DefaultTechnique_1_0"},
        {2, 0, "DefaultTechnique_2_0"},    {2, 1, "DefaultTechnique_2_0_MEDIUM"}, {2, 2, "DefaultTechnique_2_0_SLOW"},
        {3, 0, "DefaultTechnique"},        {3, 1, "DefaultTechnique_MEDIUM"},    {3, 2, "DefaultTechnique_SLOW"},
        {2, 3, ""},                        {3, -1, ""},                          {0, 0, ""},
        {4, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetTechniqueName(c.path, c.level), c.name) << c.path << " " << c.level;

    // Goes from number to pair and back for each of the nine numbers, so the two functions have to
    // agree with each other and no two numbers may share a pair.
    for (int number = 1; number <= 9; ++number) {
        int path = 0, level = 0;
        ASSERT_TRUE(GetQualityFromNumber(number, &path, &level));
        EXPECT_EQ(GetQualityNumber(path, level), number);
    }
    // These three points fit 3 * (path - 1) + 3 - level: path 1 level 2 gives 0 + 1 = 1, path 2
    // level 1 gives 3 + 2 = 5, path 3 level 0 gives 6 + 3 = 9. Level 0 therefore has the highest
    // number of its path.
    EXPECT_EQ(GetQualityNumber(1, 2), 1);
    EXPECT_EQ(GetQualityNumber(2, 1), 5);
    EXPECT_EQ(GetQualityNumber(3, 0), 9);
    // 0 means that no quality number belongs to the pair.
    EXPECT_EQ(GetQualityNumber(0, 0), 0);
    EXPECT_EQ(GetQualityNumber(3, 3), 0);
    // 5 is neither a path nor a level in use, so it shows whether a refused number writes to the
    // outputs.
    int path = 5, level = 5;
    EXPECT_FALSE(GetQualityFromNumber(0, &path, &level));
    EXPECT_FALSE(GetQualityFromNumber(10, &path, &level));
    EXPECT_EQ(path, 5);
}

TEST_F(EffectVariantsTest, PathFallsBackThreeTwoOneKeepingTheLevel)
{
    // The validated list is compared with the whole call log, so an extra, missing or reordered
    // attempt fails the case. The quality pair is the state left after the call, which is (0, 0)
    // when nothing was accepted.
    struct Case {
        int maxPath;
        std::vector<std::string> valid;
        int askPath, askLevel;
        bool result;
        std::vector<std::string> validated;
        std::pair<int, int> quality;
    };
    // In the third case path 3 level 2 fails on DefaultTechnique_SLOW, and the next attempt is
    // DefaultTechnique_2_0_SLOW: the path drops to 2 and the level stays 2. The last two cases
    // expect an empty log, so a machine at level 0 or an unknown path 4 is turned down before the
    // effect is asked.
    const std::vector<Case> cases = {
        // A path-2 machine asked for path 3 tries only the path-2 and path-1 techniques.
        {2, {"DefaultTechnique_1_0"}, 3, 0, true, {"Validate DefaultTechnique_2_0", "Validate DefaultTechnique_1_0"}, {1, 0}},
        {3, {"DefaultTechnique_MEDIUM"}, 3, 1, true, {"Validate DefaultTechnique_MEDIUM"}, {3, 1}},
        {3, {"DefaultTechnique_2_0_SLOW"}, 3, 2, true,
         {"Validate DefaultTechnique_SLOW", "Validate DefaultTechnique_2_0_SLOW"}, {2, 2}},
        {1, {"DefaultTechnique", "DefaultTechnique_1_0"}, 3, 0, true, {"Validate DefaultTechnique_1_0"}, {1, 0}},
        // Nothing validates: false and the state unchanged.
        {3, {}, 3, 0, false,
         {"Validate DefaultTechnique", "Validate DefaultTechnique_2_0", "Validate DefaultTechnique_1_0"}, {0, 0}},
        {0, {"DefaultTechnique_1_0"}, 1, 0, false, {}, {0, 0}},
        {3, {"DefaultTechnique_1_0"}, 4, 0, false, {}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.maxPath << " " << c.askPath << " " << c.askLevel);
        RenderSettings::Get().mPixelShaderLevel = c.maxPath;
        // The cases share one fixture, so the state is put back by hand; otherwise a refused case
        // would report the quality an earlier case had set.
        RenderSettings::Get().mCurShaderPath = 0;
        RenderSettings::Get().mCurQualityLevel = 0;
        std::set<std::string> valid(c.valid.begin(), c.valid.end());
        // Only the full feature variant is entered, and its techniques alone decide whether a path
        // is usable.
        FakeEffect* full = FakeEffect::Enter(GetFullFeatureVariantName(), valid, kEffectAllFeatures);
        EXPECT_EQ(RenderDevice::SetCurQualityLevel(c.askPath, c.askLevel), c.result);
        EXPECT_EQ(full->mCalls, c.validated);
        EXPECT_EQ(Quality(), c.quality);
        // The next case enters the same variant name with another set of valid techniques, so this
        // one has to go first.
        ShutdownEffectSystem();
    }
}

TEST_F(EffectVariantsTest, NothingRunsWithoutTheNewRenderingSystem)
{
    FakeEffect* full = FakeEffect::Enter(GetFullFeatureVariantName(), {"DefaultTechnique"}, kEffectAllFeatures);
    K5EffectInstance* instance = FindEffectInstance(full->GetSymbol());
    // Availability follows the fake's valid set, which holds the level 0 name of path 3 but not
    // the MEDIUM one.
    EXPECT_TRUE(RenderDevice::IsQualityLevelAvailable(3, 0));
    EXPECT_FALSE(RenderDevice::IsQualityLevelAvailable(3, 1));
    // Succeeds although DefaultTechnique_2_0_MEDIUM is not among the fake's valid techniques: this
    // call assigns the name without validating it.
    EXPECT_TRUE(SetEffectTechnique(instance, 2, 1));
    EXPECT_EQ(full->GetTechnique(), "DefaultTechnique_2_0_MEDIUM");
    // Switched off only after a technique is in place, so that the refused calls below have
    // something to leave untouched.
    RenderSettings::Get().mbNewRenderingSystemSupported = false;
    EXPECT_FALSE(RenderDevice::IsQualityLevelAvailable(3, 0));
    EXPECT_FALSE(RenderDevice::SetCurQualityLevel(3, 0));
    EXPECT_FALSE(SetEffectTechnique(instance, 3, 0));
    EXPECT_EQ(full->GetTechnique(), "DefaultTechnique_2_0_MEDIUM");
    // Neither asking for availability nor assigning a technique to one instance records a current
    // quality.
    EXPECT_EQ(Quality(), std::make_pair(0, 0));
}

TEST_F(EffectVariantsTest, FixedTechniqueEffectsKeepTheirs)
{
    // The only valid name is the one for path 2 level 2, which is the pair requested below.
    const std::set<std::string> all = {"DefaultTechnique_2_0_SLOW"};
    FakeEffect* full = FakeEffect::Enter(GetFullFeatureVariantName(), all, kEffectAllFeatures);
    FakeEffect* mesh = FakeEffect::Enter("NormalMap3Lights", all);
    FakeEffect* simple = FakeEffect::Enter("Simple", all);
    FakeEffect* fxSimple = FakeEffect::Enter("FX_Simple", all);
    FakeEffect* glow = FakeEffect::Enter("SceneGlow_Deformable", all);
    // The last argument has one bit per parameter id. Bit 41 lies among the ids 40 to 47 that
    // render targets bind, which makes the effect fixed; bit 60 on the next fake does not.
    FakeEffect* blur = FakeEffect::Enter("FX_GaussianBlurX1", all, 0, 1ull << 41);  // reads a render target
    FakeEffect* dim = FakeEffect::Enter("FX_DimSelection", all, 0, 1ull << 60);      // no target texture
    FakeEffect* preZ = FakeEffect::Enter("ScenePreZ", all);
    // A name from outside the technique table, so that an overwrite by the quality change would be
    // seen.
    simple->SetTechnique("Mine");
    ASSERT_TRUE(RenderDevice::SetCurQualityLevel(2, 2));
    EXPECT_EQ(Quality(), std::make_pair(2, 2));
    for (FakeEffect* e : {full, mesh, dim, preZ})
        EXPECT_EQ(e->GetTechnique(), "DefaultTechnique_2_0_SLOW") << e->GetName();
    EXPECT_EQ(simple->GetTechnique(), "Mine");
    // These were never given a technique, so an empty name proves the quality change passed them
    // over.
    for (FakeEffect* e : {fxSimple, glow, blur})
        EXPECT_EQ(e->GetTechnique(), "") << e->GetName();
    for (FakeEffect* e : {simple, fxSimple, glow, blur})
        EXPECT_TRUE(e->IsFixedTechnique()) << e->GetName();
    // "SceneGlow" and "Simple" are found with their case only.
    EXPECT_FALSE(FakeEffect::Enter("sceneglow", all)->IsFixedTechnique());
}

TEST_F(EffectVariantsTest, InstancesResolveTheTechniqueTheyRun)
{
    FakeEffect* effect = FakeEffect::Enter("FX_Glow", {"DefaultTechnique", "Other"});
    K5EffectInstance* instance = FindEffectInstance(Symbol("FX_Glow"));
    ASSERT_NE(instance, nullptr);
    // Counting passes leaves no entry in the log, which is why the log checked below holds only
    // the Begin calls.
    EXPECT_EQ(instance->GetNumPasses(""), 2);        // the default technique
    EXPECT_EQ(instance->GetNumPasses("Missing"), 0);  // the given one
    EXPECT_EQ(instance->Begin(nullptr, "Other"), 2);
    effect->SetTechnique("Missing");                   // the effect's own wins
    EXPECT_EQ(instance->Begin(nullptr, "Other"), 0);
    // The technique is settled before the effect is called, so the second entry names Missing
    // although Other was passed in, and it is logged even though it yields no passes.
    EXPECT_EQ(effect->mCalls, (std::vector<std::string>{"Begin Other", "Begin Missing"}));

    // Object-only applies clear the texture parameters first.
    effect->mCalls.clear();
    // The result is false here, yet the texture parameters have been cleared by then: ids 33 to
    // 47, which makes 47 - 33 + 1 = 15 calls.
    EXPECT_FALSE(instance->ApplyParameters(nullptr, true));
    ASSERT_EQ(effect->mCalls.size(), 15u);
    EXPECT_EQ(effect->mCalls.front(), "SetTexture 33");
    EXPECT_EQ(effect->mCalls.back(), "SetTexture 47");
    EXPECT_FALSE(instance->UsesInterface(0));

    // Render targets 0-5, 6 and 10 bind their texture ids; anything else is refused.
    effect->mCalls.clear();
    // Targets 0 to 5 map to id 40 + target, so 5 gives 45. Targets 6 and 10 map to 47 and 46, not
    // in ascending order. The five refused targets must leave no log entry.
    for (int target : {0, 5, 6, 10, 7, 8, 9, -1, 11})
        effect->SetRenderTargetTexture(target, nullptr);
    EXPECT_EQ(effect->mCalls,
              (std::vector<std::string>{"SetTexture 40", "SetTexture 45", "SetTexture 47", "SetTexture 46"}));
    EXPECT_FALSE(effect->SetRenderTargetTexture(8, nullptr));

    // Without an effect every call answers nothing.
    ReleaseEffectsForDeviceReset();
    EXPECT_EQ(instance->GetEffect(), nullptr);
    EXPECT_EQ(instance->Begin(nullptr, ""), 0);
    EXPECT_EQ(instance->GetNumPasses(""), 0);
    EXPECT_FALSE(instance->ApplyParameters(nullptr, true));
    // These four return nothing, so the check is simply that they get through without an effect.
    instance->BeginPass(0);
    instance->EndPass();
    instance->CommitChanges();
    instance->End();
}

TEST_F(EffectVariantsTest, LightVariantsOfAnInstance)
{
    const std::set<std::string> techniques = {"DefaultTechnique"};
    const uint32_t lit = kEffectBumpMap | kEffectLightMap;
    const uint32_t unlit = kEffectBumpMap;
    FakeEffect::Enter(GetEffectVariantName(lit, 0), techniques, lit);
    // No variant is entered for mask 7, so the lookup of 7 below has to settle for another one.
    for (uint32_t mask : {1u, 3u, 5u, 2u, 4u})
        FakeEffect::Enter(GetEffectVariantName(lit, mask), techniques, lit);
    FakeEffect::Enter(GetEffectVariantName(unlit, 0), techniques, unlit);
    FakeEffect::Enter(GetEffectVariantName(unlit, 2), techniques, unlit);  // no one-light variant
    FakeEffect::Enter("Simple", techniques);

    auto find = [](uint32_t flags, uint32_t mask) { return FindEffectInstance(Symbol(GetEffectVariantName(flags, mask))); };
    K5EffectInstance* base = find(lit, 0);
    // Null although the variant is already in the registry: lookups read only what a resolve has
    // stored.
    EXPECT_EQ(base->GetLightVariant(2), nullptr);  // not resolved yet
    ASSERT_TRUE(base->ResolveLightVariants());
    EXPECT_FALSE(base->ResolveLightVariants());  // once
    // Mask 7 = 4 + 2 + 1 lands on the variant of mask 3, so the two-light bit wins over the
    // one-light bit. Masks 0 and 8 have no variant to give.
    const struct {
        uint32_t mask;
        K5EffectInstance* expected;
    } lightMapCases[] = {
        {1, find(lit, 1)}, {3, find(lit, 3)}, {5, find(lit, 5)}, {7, find(lit, 3)},
        {2, find(lit, 2)}, {4, find(lit, 4)}, {0, nullptr},      {8, nullptr},
    };
    for (const auto& c : lightMapCases)
        EXPECT_EQ(base->GetLightVariant(c.mask), c.expected) << c.mask;

    K5EffectInstance* plain = find(unlit, 0);
    ASSERT_TRUE(plain->ResolveLightVariants());
    EXPECT_EQ(plain->GetLightVariant(1), plain);  // no light map: the instance itself
    // Mask 3 gives the instance itself even though a variant for mask 2 is entered: bit 1 decides
    // first when there is no light map.
    EXPECT_EQ(plain->GetLightVariant(3), plain);
    EXPECT_EQ(plain->GetLightVariant(2), find(unlit, 2));
    EXPECT_EQ(plain->GetLightVariant(4), nullptr);  // missing variant

    // Not a mesh variant: nothing to resolve.
    K5EffectInstance* simple = FindEffectInstance(Symbol("Simple"));
    EXPECT_FALSE(simple->ResolveLightVariants());
    EXPECT_EQ(simple->GetLightVariant(2), nullptr);

    // Cleared, the next resolve looks again.
    plain->ClearLightVariants();
    EXPECT_EQ(plain->GetLightVariant(2), nullptr);
    // Entered only now, after mask 4 came back null; without the clear above, the second resolve
    // would be refused and the new variant missed.
    FakeEffect::Enter(GetEffectVariantName(unlit, 4), techniques, unlit);
    ASSERT_TRUE(plain->ResolveLightVariants());
    EXPECT_EQ(plain->GetLightVariant(4), find(unlit, 4));
}

TEST_F(EffectVariantsTest, ParameterNamesTable)
{
    InitEffectParameterNames();
    const struct {
        int id;
        const char* name;
    } cases[] = {{0, "sLight0Color"},         {22, "sAmbientLightColor"}, {29, "sWorldViewProjectionMatrix"},
                 {33, "sDiffuseMap"},         {39, "sBumpLightmapLookup"}, {40, "sRendeTargetMap"},
                 {46, "sTempTextureMap"},     {47, "sGlowMap"},           {61, "sSkinningMatrices"},
                 {63, "sDebugDiffuseLightIntensity"}};
    for (const auto& c : cases)
        EXPECT_STREQ(GetEffectParameterName(c.id), c.name);
    // -1 and 64 lie just outside the two ends of the table and give null instead of a name.
    EXPECT_EQ(GetEffectParameterName(-1), nullptr);
    EXPECT_EQ(GetEffectParameterName(64), nullptr);
    std::set<std::string> names;
    // The set merges equal names, so a size of 64 means that no two ids share one.
    for (int id = 0; id < kEffectParameterCount; ++id)
        names.insert(GetEffectParameterName(id));
    EXPECT_EQ(names.size(), 64u);
}

} // namespace
