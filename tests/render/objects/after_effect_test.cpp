// The after-effect module: set-up on agents that inherit its module set, the "Selectable" key
// followed through the agent's runtime set, its removal with the agent, and its module file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaMembers.h"
#include "propset/RuntimeProperties.h"
#include "render/objects/AfterEffect.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/SceneSubsystem.h"
#include "support/PickingScene.h"
#include "support/ScriptFixture.h"

namespace {

// The after-effect module's place in the module order.
constexpr int kAfterEffectModule = 18;

// Each test gets a fresh set of agent modules whose after-effect set holds "Selectable" as false.
// Make then builds agents on top of it, and Of and Runtime read back the AfterEffect and the
// property set of such an agent. The fixture owns the agents, so a test can remove one early and
// the destructor removes the rest.
class AfterEffectTest : public test::ScriptObjectTest {
protected:
    AfterEffectTest()
    {
        test::EnsureNodePool();
        // Every module name has its runtime set before RegisterAgentModuleProps runs, and the
        // after-effect set gets its key only after that, through the registered handle.
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        PropertySet::FromHandle(ModuleSet())->SetKeyValue<bool>(Symbol("Selectable"), false);
    }
    ~AfterEffectTest() override
    {
        // Agents go first, while the module sets that their runtime sets inherit from are still
        // registered.
        mAgents.clear();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
    }

    static Handle<PropertySet>& ModuleSet() { return GetAgentModuleProps(kAfterEffectModule); }
    static PropertySet* Runtime(Agent* agent) { return PropertySet::FromHandle(agent->mhProps); }
    static AfterEffect* Of(Agent* agent) { return agent->mpNode->GetObjData<AfterEffect>(Symbol(), false); }
    static void SetSelectable(Agent* agent, bool value)
    {
        Runtime(agent)->SetKeyValue<bool>(Symbol("Selectable"), value);
        // The change is delivered here, so a test can read mSelectable straight after the call.
        PropertySet::ProcessPendingChanges();
    }

    // An agent whose runtime set inherits the module set when asked (with its own "Selectable"
    // when given), taken through the module's step of the chain.
    Agent* Make(test::PickingScene& scene, const char* name, bool inherits, const bool* selectable = nullptr)
    {
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name, &scene.Get()));
        Agent* agent = mAgents.back()->Get();
        agent->mhProps = GetOrCreateRuntimePropertySet(String(name) + "_runtime.prop");
        if (inherits)
            Runtime(agent)->AddParent(ModuleSet(), false);
        // A null pointer leaves the key to the module set, which says false; otherwise the agent's
        // own value overrides it.
        if (selectable)
            Runtime(agent)->SetKeyValue<bool>(Symbol("Selectable"), *selectable);
        // Set-up comes last because it looks at the inheritance and the key value as they stand at
        // this moment.
        AfterEffect::SetupAgent(mAgents.back()->GetPtr(), ModuleSet());
        return agent;
    }

    // Held by pointer, so growth of the vector does not move a ScopedAgent. An Agent pointer from
    // Make is good until its entry is removed.
    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

TEST_F(AfterEffectTest, OnlyInheritingAgentsGetOneAndItFollowsTheKey)
{
    test::PickingScene scene;
    EXPECT_EQ(Of(Make(scene, "Plain", false)), nullptr);
    EXPECT_EQ(AfterEffect::GetList().GetCount(), 0);

    Agent* inheriting = Make(scene, "Crate", true);
    AfterEffect* crate = Of(inheriting);
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->mpAgent.Get(), inheriting);
    // Crate has no key of its own, so this false is the module set's.
    EXPECT_FALSE(crate->mSelectable);

    const bool on = true;
    AfterEffect* lamp = Of(Make(scene, "Lamp", true, &on));
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->mSelectable);
    // The list keeps creation order, with new entries joining at the tail.
    EXPECT_EQ(AfterEffect::GetList().GetHead(), crate);
    EXPECT_EQ(AfterEffect::GetList().GetTail(), lamp);

    SetSelectable(inheriting, true);
    EXPECT_TRUE(crate->mSelectable);
    // A script may override it until the key changes again; a value of another type is ignored.
    crate->SetSelectable(false);
    Runtime(inheriting)->SetKeyValue<String>(Symbol("Selectable"), String("yes"));
    PropertySet::ProcessPendingChanges();
    EXPECT_FALSE(crate->mSelectable);
    // A bool written after the ignored String still arrives, so the wrong type did not cut the
    // AfterEffect off from the key.
    SetSelectable(inheriting, true);
    EXPECT_TRUE(crate->mSelectable);
}

TEST_F(AfterEffectTest, NoCallbackReachesItOnceItsAgentIsGone)
{
    test::PickingScene scene;
    Agent* agent = Make(scene, "Crate", true);
    ASSERT_NE(Of(agent), nullptr);
    // Taken while the agent exists, since Runtime goes through the agent's mhProps.
    PropertySet* props = Runtime(agent);
    mAgents.pop_back();
    EXPECT_EQ(AfterEffect::GetList().GetCount(), 0);
    // No expectation follows: a callback still bound to the key would run here on a destroyed
    // AfterEffect.
    props->SetKeyValue<bool>(Symbol("Selectable"), true);
    PropertySet::ProcessPendingChanges();
}

TEST_F(AfterEffectTest, TheModuleFileAndTheTypeDescription)
{
    // The folder has to exist on the host and in the test file system before the writer makes its
    // file.
    std::filesystem::create_directories(mFs.HostPath("Properties/Modules"));
    mFs.AddFolder("Properties/Modules");
    EXPECT_EQ(GetModulePropWriter(kModuleWriterAfterEffect), &AfterEffect::CreateModuleProps);
    AfterEffect::CreateModuleProps();
    Handle<PropertySet> handle("module_after_effect.prop");
    PropertySet* set = PropertySet::FromHandle(handle);
    ASSERT_NE(set, nullptr);
    Set<Symbol> keys;
    set->GetKeys(keys, false);
    EXPECT_EQ(keys.size(), 1u);
    const bool* selectable = set->GetKeyValuePtr<bool>(Symbol("Selectable"), false);
    ASSERT_NE(selectable, nullptr);
    EXPECT_FALSE(*selectable);

    MetaClassDescription* d = GetMetaClassDescription<AfterEffect>();
    // The description is walked as a linked list: one bool member, then null. A further described
    // member would fail the last check.
    MetaMemberDescription* m = d->mpFirstMember;
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->mpName, "mSelectable");
    EXPECT_EQ(m->mpMemberType.mpGetter(), GetMetaClassDescription<bool>());
    EXPECT_EQ(m->mpNextMember, nullptr);
}

} // namespace
