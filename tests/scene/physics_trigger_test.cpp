// Moving agents walking through triggers, frame by frame in the engine loop's order (triggers,
// then the per-frame objects), with scripts called from either walk that stop, start and destroy
// motions, disable triggers or close every scene.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/Periodic.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Physics.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/Selectable.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "scene/Trigger.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "support/HarborProject.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

float sGameTime = 0.0f;

// Kill(name): the agent is destroyed at once, as the scene's destroy step does it.
int Kill(lua_State* L)
{
    const Ptr<Agent> agent = Agent::FindAgent(String(lua_tostring(L, 1)));
    if (agent && agent->mpScene) {
        agent->mpScene->QueueAgentDestroy(agent);
        agent->mpScene->DestroyQueuedAgents();
    }
    return 0;
}

// Door (a trigger at the origin), Gate (a trigger at x = 10), and Guy, Boat and Lamp (selectable)
// two and a half units left of Door; the trigger's box reaches 0.5 to each side, theirs too.
class PhysicsTriggerTest : public test::ScriptObjectTest {
protected:
    PhysicsTriggerTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        sGameTime = 10.0f;
        GetSceneServices().mpGetGameTime = [] { return sGameTime; };
        // The module files as their writers build them.
        PropertySet scene, selectable, trigger;
        SceneInstData::AddModuleKeys(scene);
        Selectable::AddModuleKeys(selectable);
        trigger.mParentList.push_back(Handle<PropertySet>(String("module_selectable.prop")));
        Trigger::AddModuleKeys(trigger);
        mFs.WriteFile(SceneInstData::kModulePropsName, test::WritePropertySetFile(scene));
        mFs.WriteFile("module_selectable.prop", test::WritePropertySetFile(selectable));
        mFs.WriteFile("module_trigger.prop", test::WritePropertySetFile(trigger));
        WriteClassSet("walker.prop", "module_selectable.prop");
        WriteClassSet("gate.prop", "module_trigger.prop");
        RegisterAgentModuleProps();
        test::SceneBuilder harbor("Harbor.scene");
        AddRecord(harbor, "Door", "gate.prop", Vector3(0, 0, 0));
        AddRecord(harbor, "Gate", "gate.prop", Vector3(10, 0, 0));
        for (const char* name : {"Guy", "Boat"})
            AddRecord(harbor, name, "walker.prop", Vector3(-2.5f, 0, 0));
        AddRecord(harbor, "Lamp", "walker.prop", Vector3(-20, 0, 0));
        mFs.WriteFile("Harbor.scene", harbor.Write());
        Scene::RequestOpen(String("Harbor.scene"), String());
        Frame(0.0f);
        lua_register(ScriptManager::GetState(), "Kill", &Kill);
        Command("function OnDone(name) print('done:' .. name) react(name) end function react() end "
                "PhysicsSetDoneMovingCallback('OnDone')");
        for (const char* name : {"GuyEnteredDoor", "BoatEnteredDoor", "LampEnteredDoor", "GuyExitedDoor",
                                 "BoatExitedDoor", "GuyEnteredGate", "BoatEnteredGate"})
            Command(std::string("function ") + name + "() print('" + name + "') on" + name + "() end function on" +
                    name + "() end");
    }
    ~PhysicsTriggerTest() override
    {
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
        GetSceneServices().mpGetGameTime = nullptr;
    }

    void WriteClassSet(const char* name, const char* parent)
    {
        PropertySet set;
        set.mParentList.push_back(Handle<PropertySet>(String(parent)));
        mFs.WriteFile(name, test::WritePropertySetFile(set));
    }
    static void AddRecord(test::SceneBuilder& scene, const char* name, const char* classSet, const Vector3& at)
    {
        Scene::AgentInfo* record = scene.AddRecord(name, {classSet});
        scene.SetKey<bool>(record, "Scene: Start Visibility", true);
        scene.SetKey<Vector3>(record, "Scene: Start Position", at);
    }

    // One frame as the engine loop runs it after the game time advanced by dt; answers the
    // script lines it printed.
    Strings Frame(float dt)
    {
        const size_t before = Lines("ScriptOutput").size();
        sGameTime += dt;
        PropertySet::ProcessPendingChanges();
        Scene::ProcessPendingScenes();
        Agent::SetupPendingAgents();
        Trigger::UpdateAll();
        Periodic::CallAll();
        Strings all = Lines("ScriptOutput");
        return Strings(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }
    static Vector3 Pos(const char* name) { return test::FindAgentNamed(name)->GetNode()->GetLocalPosition(); }
    // Guy and Boat set off through Door at one unit a second: the triggers see them inside in
    // the third frame of a second.
    static void WalkThroughDoor()
    {
        Command("PhysicsMoveAgentToByTime('Guy', {x = 2.5, y = 0, z = 0}, 5, true)");
        Command("PhysicsMoveAgentToByTime('Boat', {x = 2.5, y = 0, z = 0}, 5, true)");
    }
};

TEST_F(PhysicsTriggerTest, TheFixtureWalksThroughTheDoor)
{
    ASSERT_NE(test::FindAgentNamed("Door"), nullptr);
    ASSERT_EQ(Trigger::GetList().GetCount(), 2);
    WalkThroughDoor();
    EXPECT_EQ(Frame(1.0f), Strings{});
    EXPECT_EQ(Frame(1.0f), Strings{});
    EXPECT_EQ(Frame(1.0f), (Strings{"GuyEnteredDoor", "BoatEnteredDoor"}));
    EXPECT_EQ(Frame(1.0f), Strings{});
    // The exits, then the ends of the motions, the later-started one first.
    EXPECT_EQ(Frame(1.0f), (Strings{"GuyExitedDoor", "BoatExitedDoor", "done:Boat", "done:Guy"}));
}

TEST_F(PhysicsTriggerTest, TriggerFunctionsStopStartAndDestroyMovingAgents)
{
    // Guy's entry stops him with callbacks and sends Lamp to Door; Boat's entry destroys Boat
    // while it moves, which ends its motion without callbacks.
    Command("function onGuyEnteredDoor() PhysicsStopMovingAgent('Guy', true) "
            "PhysicsMoveAgentToByTime('Lamp', {x = 0, y = 0, z = 0}, 1, true) end "
            "function onBoatEnteredDoor() Kill('Boat') end");
    WalkThroughDoor();
    Frame(1.0f);
    Frame(1.0f);
    EXPECT_EQ(Frame(1.0f), (Strings{"GuyEnteredDoor", "done:Guy", "BoatEnteredDoor"}));
    EXPECT_EQ(test::FindAgentNamed("Boat"), nullptr);
    ASSERT_EQ(Physics::GetMovingAgents().size(), 1u);
    EXPECT_EQ(Physics::GetMovingAgents()[0].Resolve(), test::FindAgentNamed("Lamp"));

    // Guy stays inside where he stopped; Lamp arrives and the next pass sees it.
    EXPECT_EQ(Frame(1.0f), Strings{"done:Lamp"});
    EXPECT_FLOAT_EQ(Pos("Guy").x, -0.5f);
    EXPECT_EQ(Frame(1.0f), Strings{"LampEnteredDoor"});
    EXPECT_TRUE(Physics::GetMovingAgents().empty());
}

TEST_F(PhysicsTriggerTest, DoneMovingCallbacksDisableATriggerAndDestroyAMovingAgent)
{
    // Guy's end disables Door and destroys Lamp, still on its way.
    Command("function react(name) if name == 'Guy' then AgentSetProperty('Door', 'Trigger Enabled', false) "
            "Kill('Lamp') end end");
    Command("PhysicsMoveAgentToByTime('Guy', {x = -5, y = 0, z = 0}, 1, true)");
    Command("PhysicsMoveAgentToByTime('Lamp', {x = 20, y = 0, z = 0}, 100, true)");
    Command("PhysicsMoveAgentToByTime('Boat', {x = 2.5, y = 0, z = 0}, 5, true)");
    EXPECT_EQ(Frame(1.0f), Strings{"done:Guy"});
    EXPECT_EQ(test::FindAgentNamed("Lamp"), nullptr);
    ASSERT_EQ(Physics::GetMovingAgents().size(), 1u);

    // Boat walks into the disabled Door unreported; re-enabled, Door reports it against the
    // list it froze.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Frame(1.0f), Strings{});
    Command("AgentSetProperty('Door', 'Trigger Enabled', true)");
    EXPECT_EQ(Frame(1.0f), Strings{"BoatEnteredDoor"});
}

TEST_F(PhysicsTriggerTest, SceneRemoveAllInsideATriggerFunction)
{
    // Guy's entry closes every scene while both agents move: the rest of Door's pass (Boat) and
    // Gate's pass find nothing, no motion reports its end, and later frames run on empty lists.
    Command("function onGuyEnteredDoor() SceneRemoveAll() end");
    WalkThroughDoor();
    Frame(1.0f);
    Frame(1.0f);
    EXPECT_EQ(Frame(1.0f), Strings{"GuyEnteredDoor"});
    EXPECT_EQ(Agent::GetAgentList().GetHead(), nullptr);
    EXPECT_EQ(Trigger::GetList().GetCount(), 0);
    EXPECT_TRUE(Physics::GetMovingAgents().empty());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Frame(1.0f), Strings{});
}

} // namespace
