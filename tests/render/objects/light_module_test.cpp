// The light module: the module file its writer makes, the light the module chain's step gives an
// agent whose runtime set inherits the module set, the keys it follows, its groups in its scene
// and what its destruction leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "meta/ElementDescription.h"
#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "propset/RuntimeProperties.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/SceneSubsystem.h"
#include "support/MathExpect.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

// Exercises the light module end to end: the fixture puts the light's keys into an in-memory
// module set, MakeAgent hangs an agent's own set under it and runs SetupAgent, and the tests read
// the resulting LightInstance off the agent's node. Changes go through SetKey, which also
// processes the pending property changes, so the light and its scene groups can be checked on the
// next line. The agents and the scene are shared by the whole fixture, and the destructor takes
// them down in a fixed order.
class LightModuleTest : public test::ScriptObjectTest {
protected:
    LightModuleTest()
    {
        test::EnsureNodePool();
        // A set is made under each module's name, not only the light's, before registration. The
        // handle from ModuleSet() is dereferenced without a check just below, so both steps have
        // to come before AddModuleKeys.
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        LightInstance::AddModuleKeys(*PropertySet::FromHandle(ModuleSet()));
        mScene.SetName(String("Cellar"));
        mScene.Activate();
    }
    ~LightModuleTest() override
    {
        // The scene is a member and would outlive this body anyway, but it is deactivated on the
        // next line. Clearing here lets the agents and their lights go while their scene is still
        // active.
        mAgents.clear();
        mScene.Deactivate();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        // Runs last so that property changes queued during the teardown are not left for the next
        // test.
        PropertySet::ProcessPendingChanges();
    }

    static Handle<PropertySet>& ModuleSet() { return GetAgentModuleProps(kModuleWriterLight); }
    static PropertySet* Runtime(Agent* agent) { return PropertySet::FromHandle(agent->mhProps); }
    // Null when the node carries no light, which is how a test sees that SetupAgent made none.
    static LightInstance* LightOf(Agent* agent) { return agent->mpNode->GetObjData<LightInstance>(Symbol(), false); }
    // Writes to the agent's own runtime set, never to the module set, so other agents keep their
    // inherited values. T has to be the type the key is stored with. Processing the pending
    // changes here is what lets a test read the light's fields straight after the call.
    template <class T>
    static void SetKey(Agent* agent, const char* key, const T& value)
    {
        Runtime(agent)->SetKeyValue<T>(Symbol(key), value);
        PropertySet::ProcessPendingChanges();
    }
    static Set<String> Groups(std::initializer_list<const char*> names)
    {
        Set<String> groups;
        for (const char* name : names)
            groups.insert(String(name));
        return groups;
    }

    // The parent has to be in place before SetupAgent, because an agent whose set does not inherit
    // the module set gets no light. The runtime set is found by the agent's name, so two agents of
    // one name in a test would share a set. The returned pointer is owned by mAgents and dies with
    // its entry there.
    Agent* MakeAgent(const char* name, bool inherits = true)
    {
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name, &mScene));
        Agent* agent = mAgents.back()->Get();
        agent->mhProps = GetOrCreateRuntimePropertySet(String(name) + "_runtime.prop");
        if (inherits)
            Runtime(agent)->AddParent(ModuleSet(), false);
        LightInstance::SetupAgent(mAgents.back()->GetPtr(), ModuleSet());
        return agent;
    }

    Scene mScene;
    // Kept in order of creation; the destruction test relies on the first entry being the first
    // agent made.
    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

TEST_F(LightModuleTest, TheModuleFileHoldsTheElevenKeysWithTheirDefaults)
{
    // The folder is made on the host and added to the file system before the writer runs; the file
    // is then fetched by its bare name.
    std::filesystem::create_directories(mFs.HostPath("Properties/Modules"));
    mFs.AddFolder("Properties/Modules");
    LightInstance::CreateModuleProps();
    PropertySet* set = PropertySet::FromHandle(Handle<PropertySet>("module_light.prop"));
    ASSERT_NE(set, nullptr);
    Set<Symbol> keys;
    set->GetKeys(keys, false);
    // Together with the name checks in the loop this leaves no room for an extra key: eleven in
    // the set, eleven names found.
    EXPECT_EQ(keys.size(), 11u);
    const char* const order[] = {"Light Color",        "Light Intensity", "Light Bump Intensity", "Light Max Distance",
                                 "Light Min Distance", "Light Dimmer",    "Light Type",           "Light Bump Light",
                                 "Light Groups",       "Dynamic on LightMap", "Light Turned On"};
    // The loop runs to kModuleKeyCount while the list has eleven names, so a new key needs both
    // changed together. The index order matters as well as the names.
    for (int i = 0; i < LightInstance::kModuleKeyCount; ++i) {
        EXPECT_STREQ(LightInstance::GetModuleKeyName(i), order[i]);
        EXPECT_TRUE(keys.count(Symbol(order[i]))) << order[i];
    }
    EXPECT_EQ(*set->GetKeyValuePtr<Color>(Symbol("Light Color"), false), Color(1, 1, 1, 1));
    // Exact comparison works even for 0.01f, since the value is stored and read back as the same
    // float and never calculated.
    for (const auto& [key, value] : std::vector<std::pair<const char*, float>>{{"Light Intensity", 1.0f},
                                                                             {"Light Bump Intensity", 1.0f},
                                                                             {"Light Max Distance", 2.0f},
                                                                             {"Light Min Distance", 0.01f},
                                                                             {"Light Dimmer", 1.0f}})
        EXPECT_EQ(*set->GetKeyValuePtr<float>(Symbol(key), false), value) << key;
    EXPECT_EQ(set->GetKeyValuePtr<LightType>(Symbol("Light Type"), false)->mLightType, LightType::kPoint);
    EXPECT_TRUE(*set->GetKeyValuePtr<bool>(Symbol("Light Bump Light"), false));
    EXPECT_EQ(*set->GetKeyValuePtr<Set<String>>(Symbol("Light Groups"), false), Groups({"default"}));
    EXPECT_FALSE(*set->GetKeyValuePtr<bool>(Symbol("Dynamic on LightMap"), false));
    EXPECT_TRUE(*set->GetKeyValuePtr<bool>(Symbol("Light Turned On"), false));
    // The writer table must hold the very function called above, or the module file would be made
    // by something else.
    EXPECT_EQ(GetModulePropWriter(kModuleWriterLight), &LightInstance::CreateModuleProps);
}

TEST_F(LightModuleTest, AnInheritingAgentGetsATurnedOnPointLightInTheDefaultGroup)
{
    // The control case: the same setup without the parent leaves the node bare.
    EXPECT_EQ(LightOf(MakeAgent("Plain", false)), nullptr);
    Agent* agent = MakeAgent("Lamp");
    LightInstance* light = LightOf(agent);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetAgent(), agent);
    EXPECT_EQ(light->mColor, Color(1, 1, 1, 1));
    EXPECT_EQ(light->mIntensity, 1.0f);
    EXPECT_EQ(light->mBumpIntensity, 1.0f);
    EXPECT_EQ(light->mMaxDistance, 2.0f);
    EXPECT_EQ(light->mMinDistance, 0.01f);
    EXPECT_EQ(light->mDimmer, 1.0f);
    EXPECT_EQ(light->mLightType, LightType::kPoint);
    EXPECT_TRUE(light->mbBumpLight);
    EXPECT_TRUE(light->mbTurnedOn);
    EXPECT_FALSE(light->mbDynamicOnLightMap);
    EXPECT_FALSE(light->mbKeyLight);
    EXPECT_EQ(light->mGroupNames, Groups({"default"}));
    LightGroup* group = mScene.GetLightGroup(String("default"), false);
    ASSERT_NE(group, nullptr);
    EXPECT_TRUE(group->Contains(light));
    // Two agents exist by now, but only the inheriting one added a light to the scene.
    EXPECT_EQ(mScene.mLights.GetCount(), 1);

    // The keys are followed.
    SetKey<Color>(agent, "Light Color", Color(1, 0.5f, 0, 1));
    SetKey<float>(agent, "Light Intensity", 3.0f);
    SetKey<float>(agent, "Light Dimmer", 0.25f);
    // Left as constructed, a LightType is directional, which differs from the module's point
    // default and so shows that the change arrived.
    LightType directional;
    SetKey<LightType>(agent, "Light Type", directional);
    SetKey<bool>(agent, "Dynamic on LightMap", true);
    SetKey<bool>(agent, "Light Turned On", false);
    EXPECT_EQ(light->mColor, Color(1, 0.5f, 0, 1));
    EXPECT_EQ(light->mIntensity, 3.0f);
    EXPECT_EQ(light->mDimmer, 0.25f);
    EXPECT_EQ(light->mLightType, LightType::kDirectional);
    EXPECT_TRUE(light->mbDynamicOnLightMap);
    // Turned off, it stays a member.
    EXPECT_FALSE(light->mbTurnedOn);
    EXPECT_TRUE(group->Contains(light));
}

// The three letters must stand together, anywhere in the name and in any case: "MONKEY" counts
// because it ends in them, while "Kelvin" lacks the y and "K_e_y" has them apart.
TEST_F(LightModuleTest, KeyLightsAreNamedWithKeyInAnyCase)
{
    const struct {
        const char* name;
        bool key;
    } cases[] = {{"KeyLight_01", true}, {"rimkey", true}, {"MONKEY", true}, {"Kelvin", false},
                 {"K_e_y", false},      {"Fill", false}};
    for (const auto& c : cases)
        EXPECT_EQ(LightOf(MakeAgent(c.name))->mbKeyLight, c.key) << c.name;
}

// Only the distance whose key changed gives way; the other stays put. From the defaults 2 and
// 0.01, a maximum of 0.001 is raised to 0.01. Later, with the maximum at 6, a minimum of 9 is
// lowered to 6 instead of pushing the maximum up to 9.
TEST_F(LightModuleTest, TheDistancesHoldEachOtherAsTheyStandWhenAKeyChanges)
{
    Agent* agent = MakeAgent("Torch");
    LightInstance* light = LightOf(agent);
    const struct {
        const char* key;
        float value;
        float max, min;
    } steps[] = {
        {"Light Max Distance", 0.001f, 0.01f, 0.01f},  // below the minimum: the minimum
        {"Light Max Distance", 6.0f, 6.0f, 0.01f},
        {"Light Min Distance", 9.0f, 6.0f, 6.0f},  // above the range: the range
        {"Light Min Distance", 1.5f, 6.0f, 1.5f},
        {"Light Max Distance", 1.5f, 1.5f, 1.5f},  // equal to the minimum: kept
    };
    // All steps act on one light, each starting from the distances the last one left, so
    // reordering the rows changes the expected values.
    for (const auto& s : steps) {
        SCOPED_TRACE(testing::Message() << s.key << " " << s.value);
        SetKey<float>(agent, s.key, s.value);
        EXPECT_EQ(light->mMaxDistance, s.max);
        EXPECT_EQ(light->mMinDistance, s.min);
    }
}

TEST_F(LightModuleTest, RenamingTheGroupsMovesTheLightAndMakesTheNewGroup)
{
    Agent* agent = MakeAgent("Candle");
    LightInstance* light = LightOf(agent);
    // Taken before the rename, so that the later lookup can show it is still the same group object
    // and not a new one of that name.
    LightGroup* defaults = mScene.GetLightGroup(String("default"), false);
    SetKey<Set<String>>(agent, "Light Groups", Groups({"warm"}));
    LightGroup* warm = mScene.GetLightGroup(String("warm"), false);
    ASSERT_NE(warm, nullptr);
    EXPECT_TRUE(warm->Contains(light));
    // The old group stays in the scene, without the light.
    EXPECT_EQ(mScene.GetLightGroup(String("default"), false), defaults);
    EXPECT_FALSE(defaults->Contains(light));

    // "warm" is in both the old and the new names. The size of 1 below shows that the light was
    // not entered in it a second time.
    SetKey<Set<String>>(agent, "Light Groups", Groups({"warm", "hall"}));
    EXPECT_TRUE(warm->Contains(light));
    EXPECT_EQ(warm->mLights.GetSize(), 1);
    EXPECT_TRUE(mScene.GetLightGroup(String("hall"), false)->Contains(light));
}

TEST_F(LightModuleTest, ADirectionalLightSitsFarBehindItsAgentForTheShaders)
{
    Agent* agent = MakeAgent("Sun");
    LightInstance* light = LightOf(agent);
    agent->mpNode->SetLocalPosition(Vector3(1, 2, 3));
    // A quarter turn about +y: the agent looks along world +x.
    agent->mpNode->SetLocalQuaternion(Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), 0.7853982f));
    const struct {
        int type;
        Vector3 position;
    } cases[] = {{LightType::kPoint, Vector3(1, 2, 3)},
                 {LightType::kAmbient, Vector3(1, 2, 3)},
                 {LightType::kDirectional, Vector3(-999, 2, 3)},
                 {7, Vector3()}};
    for (const auto& c : cases) {
        // Set on the light directly, with no key involved, so the position has to be worked out
        // from the type at each call. The unknown type 7 gives the zero vector.
        light->mLightType = c.type;
        // The tolerance is wider than the direction's below because the offset of 1000 multiplies
        // any rounding in the rotated axis.
        test::ExpectNear(light->GetShaderPosition(), c.position, 1e-3f);
    }
    test::ExpectNear(light->GetDirection(), Vector3(1, 0, 0), 1e-6f);
}

TEST_F(LightModuleTest, ADestroyedLightLeavesItsSceneEveryGroupAndTheirCaches)
{
    Agent* a = MakeAgent("A");
    MakeAgent("B");
    // The default group now holds both lights and the spare group only the one about to go, so one
    // group keeps a member and the other ends up empty.
    SetKey<Set<String>>(a, "Light Groups", Groups({"default", "spare"}));
    LightGroup* defaults = mScene.GetLightGroup(String("default"), false);
    LightGroup* spare = mScene.GetLightGroup(String("spare"), false);
    LightInstance* light = LightOf(a);
    // Both groups take a step first, so that the changes reported at the end come from the removal
    // and not from the lights joining.
    defaults->PeriodicCall();
    spare->PeriodicCall();
    const uint32_t serial = defaults->GetMembershipSerial();

    // From here on the light pointer is only an address to search the groups for; it must not be
    // dereferenced.
    mAgents.erase(mAgents.begin());  // A
    EXPECT_EQ(mScene.mLights.GetCount(), 1);
    EXPECT_FALSE(defaults->Contains(light));
    EXPECT_FALSE(spare->Contains(light));
    EXPECT_EQ(defaults->mLights.GetSize(), 1);
    EXPECT_EQ(spare->mLights.GetSize(), 0);
    // One departure raises the serial by exactly one.
    EXPECT_EQ(defaults->GetMembershipSerial(), serial + 1);
    // The next frame's step rebuilds the caches from the members that are left.
    defaults->PeriodicCall();
    spare->PeriodicCall();
    EXPECT_TRUE(defaults->HasChanged());
    EXPECT_TRUE(spare->HasChanged());
}

TEST(LightInstanceDescription, EightMembersInOrderAndNoNew)
{
    MetaClassDescription* d = GetMetaClassDescription<LightInstance>();
    // The order counts, since the walk below compares by position. These are the described names,
    // which can differ from the field's: the light's mGroupNames appears here as mGroups.
    const std::vector<std::pair<std::string, MetaClassDescription*>> expected = {
        {"mpAgent", GetElementClassDescription<Ptr<Agent>>()},
        {"mColor", GetMetaClassDescription<Color>()},
        {"mIntensity", GetMetaClassDescription<float>()},
        {"mMaxDistance", GetMetaClassDescription<float>()},
        {"mDimmer", GetMetaClassDescription<float>()},
        {"mLightType", GetMetaClassDescription<LightType>()},
        {"mGroups", GetMetaClassDescription<Set<String>>()},
        {"mbDynamicOnLightMap", GetMetaClassDescription<bool>()},
    };
    size_t i = 0;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember, ++i) {
        // Stops the test before an extra member would index past the list; a missing member is
        // caught by the count after the loop.
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(m->mpName, expected[i].first);
        EXPECT_EQ(m->mpMemberType.mpGetter(), expected[i].second) << m->mpName;
    }
    EXPECT_EQ(i, expected.size());
    // The description offers no way to create a light, so asking for one yields null.
    EXPECT_EQ(d->New(), nullptr);
}

} // namespace
