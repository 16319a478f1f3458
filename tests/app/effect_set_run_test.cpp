// The effect set in a started engine: with the binaries of qv_fxset's set in the game data, a
// start without a command line registers all 299 effects and a four-processor machine with
// shader model 3 runs quality (3, 0) from frame 3 on; a start with a command line registers the
// 13 effects without the mesh variants and loads a variant when it is first asked for.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/FrameClock.h"
#include "app/GameEngine.h"
#include "app/MetaInitialize.h"
#include "platform/os/OsSystemInfo.h"
#include "platform/os/OsTime.h"
#include "render/device/RenderDevice.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/EffectSet.h"
#include "render/effects/EffectVariants.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "support/EngineProject.h"

namespace {

void WriteEffectSet(const test::EngineProject& project)
{
    // The binaries' member types are described once the engine's types are.
    Meta::InitializeAllTypes();
    for (const EffectSetEntry& e : DescribeEffectSet(false)) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(WriteEffectSetBinary(e, &bytes)) << e.name;
        project.WriteGameFile(e.name + ".k5fxb", bytes);
    }
}

std::pair<int, int> CurrentQuality()
{
    int path = -1, level = -1;
    RenderDevice::GetCurQualityLevel(path, level);
    return {path, level};
}

K5Effect* RegisteredEffect(const std::string& name)
{
    K5EffectInstance* instance = FindEffectInstance(Symbol(name.c_str()));
    return instance ? instance->GetEffect() : nullptr;
}

class EffectSetRun : public ::testing::Test {
protected:
    EffectSetRun()
    {
        os::SetManualClock(true, 1000000000ull);
        os::SetProcessorCount(4);
    }
    ~EffectSetRun() override
    {
        os::SetProcessorCount(0);
        os::SetManualClock(false);
    }
};

TEST_F(EffectSetRun, WithoutACommandLineAllRegisterAndFrameThreeRunsFullQuality)
{
    test::EngineRun engine(WriteEffectSet);
    EXPECT_TRUE(AreEffectsRegistered());
    EXPECT_EQ(K5Effect::GetCount(), 299);
    while (FrameClock::Get().mFrameNumber < 3) {
        os::AdvanceManualClock(100000000ull);
        GameEngine::Loop();
    }
    // Frame 3 made the device again: every effect is registered anew and runs its technique.
    EXPECT_EQ(CurrentQuality(), std::make_pair(3, 0));
    EXPECT_EQ(K5Effect::GetCount(), 299);
    for (const EffectSetEntry& e : DescribeEffectSet(false))
        ASSERT_NE(RegisteredEffect(e.name), nullptr) << e.name;
    EXPECT_EQ(RegisteredEffect(GetFullFeatureVariantName().c_str())->GetTechnique(), "DefaultTechnique");
    EXPECT_EQ(RegisteredEffect("ScenePreZ_Deformable")->GetTechnique(), "DefaultTechnique");
    EXPECT_EQ(RegisteredEffect("FX_GaussianBlurX1")->GetNumPasses("DefaultTechnique"), 2);
}

TEST_F(EffectSetRun, WithACommandLineVariantsLoadOnFirstUse)
{
    test::EngineRun engine(WriteEffectSet, "-novariants");
    EXPECT_TRUE(AreEffectsRegistered());
    for (const EffectSetEntry& e : DescribeEffectSet(true))
        EXPECT_NE(RegisteredEffect(e.name), nullptr) << e.name;
    EXPECT_EQ(CurrentQuality(), std::make_pair(3, 0));
    // The quality choice loaded the full-feature variant; every other variant waits for its use.
    const int registered = K5Effect::GetCount();
    EXPECT_EQ(registered, 13 + 1);
    const String name = GetEffectVariantName(10, 3);  // bump, light map; no diffuse light map, two lights
    EXPECT_EQ(FindEffectInstance(Symbol(name)), nullptr);
    K5EffectInstance* variant = K5Effect::FindOrLoadVariant(Symbol(name), 10, 3);
    ASSERT_NE(variant, nullptr);
    ASSERT_NE(variant->GetEffect(), nullptr);
    EXPECT_EQ(variant->GetEffect()->GetFeatureBits(), 10u);
    EXPECT_EQ(K5Effect::GetCount(), registered + 1);
    EXPECT_EQ(K5Effect::FindOrLoadVariant(Symbol(name), 10, 3), variant);
    EXPECT_EQ(K5Effect::GetCount(), registered + 1);
}

} // namespace
