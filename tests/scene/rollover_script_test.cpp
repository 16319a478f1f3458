// The rollover script functions through real scripts, on a scene opened from a file whose class
// sets (written by the engine's property-set writer) hold the rollover keys: switching text
// colours and meshes between the scene's look and the rollover look, the rollover text, the
// callback names and forgetting the hovered agent. Then the registration of the scene, rollover,
// physics, rules and game-logic functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/GameLogic.h"
#include "app/MetaInitialize.h"
#include "core/math/Color.h"
#include "input/InputMapper.h"
#include "propset/PropertySet.h"
#include "render/objects/D3DMesh.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/CursorRollover.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneSubsystem.h"
#include "scene/WeakRef.h"
#include "script/ScriptFunctionList.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

const Color kRed(1, 0, 0, 1);
const Color kWhite(1, 1, 1, 1);
const Color kBlue(0, 0, 1, 1);
const Color kGrey(0.5f, 0.5f, 0.5f, 1);
const Color kBlack(0, 0, 0, 1);

class RolloverScriptTest : public test::ScriptObjectTest {
protected:
    RolloverScriptTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        test::WriteSceneModuleFile(mFs);

        // The rollover look lives only in a class set; the normal background colour too.
        PropertySet rollover;
        rollover.SetKeyValue(Symbol("Rollover Text"), String("A coil of rope"));
        rollover.SetKeyValue(Symbol("Rollover Text Color"), kRed);
        rollover.SetKeyValue(Symbol("Rollover Text Background Color"), kBlack);
        rollover.SetKeyValue(Symbol("Text Background Color"), kGrey);
        rollover.SetKeyValue(Symbol("Rollover Mesh"), Handle<D3DMesh>(String("glow.d3dmesh")));
        mFs.WriteFile("rollover.prop", test::WritePropertySetFile(rollover));
        PropertySet plain;
        plain.SetKeyValue(Symbol("Rollover Mesh"), String("not a mesh"));
        mFs.WriteFile("plain.prop", test::WritePropertySetFile(plain));

        test::SceneBuilder harbor("Harbor.scene");
        Scene::AgentInfo* rope = harbor.AddRecord("Rope", {"rollover.prop"});
        harbor.SetKey(rope, "Text Color", kWhite);
        harbor.SetKey(rope, "D3D Mesh", Handle<D3DMesh>(String("rope.d3dmesh")));
        Scene::AgentInfo* box = harbor.AddRecord("Box", {"plain.prop"});
        harbor.SetKey(box, "Text Color", kBlue);
        harbor.SetKey(box, "D3D Mesh", Handle<D3DMesh>(String("box.d3dmesh")));
        mFs.WriteFile("Harbor.scene", harbor.Write());
        Scene::RequestOpen(String("Harbor.scene"), String());
        Scene::ProcessPendingScenes();
    }
    ~RolloverScriptTest() override
    {
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
    }

    static Agent* Find(const char* name) { return Agent::FindAgent(String(name).LowerCaseCopy()).Get(); }
    static PropertySet* Own(const char* name) { return PropertySet::FromHandle(Find(name)->mhProps); }
    // The value the agent's own set sees (parents searched).
    template <class T>
    static T Seen(const char* agent, const char* key)
    {
        T value{};
        EXPECT_TRUE(Own(agent)->GetKeyValue<T>(Symbol(key), value, true)) << agent << " " << key;
        return value;
    }
    static std::string One(const std::string& expression) { return Command("return " + expression).at(0); }
};

// ---- Switching the look ----

TEST_F(RolloverScriptTest, EnableCopiesTheRolloverValueAndDisableRestoresTheScenesValue)
{
    // Text colour: the class set's rollover colour, then the scene's colour, not the one a script
    // set in between.
    Command("RolloverEnableTextColor('Rope', true)");
    EXPECT_EQ(Seen<Color>("Rope", "Text Color"), kRed);
    EXPECT_TRUE(Own("Rope")->ExistKey(Symbol("Text Color"), false)) << "written into the agent's own set";
    Own("Rope")->SetKeyValue(Symbol("Text Color"), kGrey);
    Command("RolloverEnableTextColor('Rope', false)");
    EXPECT_EQ(Seen<Color>("Rope", "Text Color"), kWhite);

    // Background: the normal value only a class set below the scene set defines.
    Command("RolloverEnableTextBackgroundColor('Rope', 1)");
    EXPECT_EQ(Seen<Color>("Rope", "Text Background Color"), kBlack);
    Command("RolloverEnableTextBackgroundColor('Rope')");  // a missing flag is false
    EXPECT_EQ(Seen<Color>("Rope", "Text Background Color"), kGrey);

    // Mesh handles.
    Command("RolloverEnableRolloverMesh('Rope', true)");
    EXPECT_EQ(Seen<Handle<D3DMesh>>("Rope", "D3D Mesh").GetObjectName(), String("glow.d3dmesh"));
    Command("RolloverEnableRolloverMesh('Rope', false)");
    EXPECT_EQ(Seen<Handle<D3DMesh>>("Rope", "D3D Mesh").GetObjectName(), String("rope.d3dmesh"));
}

TEST_F(RolloverScriptTest, AReadThatFindsNothingChangesNothing)
{
    // Box has no rollover colour anywhere, and its "Rollover Mesh" holds a text, not a mesh.
    Own("Box")->SetKeyValue(Symbol("Text Color"), kGrey);
    Command("RolloverEnableTextColor('Box', true)");
    EXPECT_EQ(Seen<Color>("Box", "Text Color"), kGrey);
    Command("RolloverEnableRolloverMesh('Box', true)");
    EXPECT_EQ(Seen<Handle<D3DMesh>>("Box", "D3D Mesh").GetObjectName(), String("box.d3dmesh"));
    EXPECT_FALSE(Own("Box")->ExistKey(Symbol("D3D Mesh"), false));
    // No normal background colour in Box's scene sets: disabling leaves the key absent.
    Command("RolloverEnableTextBackgroundColor('Box', false)");
    EXPECT_FALSE(Own("Box")->ExistKey(Symbol("Text Background Color"), true));

    // Without an agent nothing happens and nothing is pushed.
    EXPECT_EQ(Command("return select('#', RolloverEnableTextColor('Nobody', true))"), Strings{"0"});
    EXPECT_EQ(Command("return select('#', RolloverEnableRolloverMesh(nil, false))"), Strings{"0"});
}

// ---- Text, callbacks and the hovered agent ----

TEST_F(RolloverScriptTest, RolloverTextComesFromAParentSetOrIsNil)
{
    EXPECT_EQ(One("RolloverGetText('Rope')"), "A coil of rope");
    EXPECT_EQ(One("tostring(RolloverGetText('Box'))"), "nil");
    EXPECT_EQ(One("tostring(RolloverGetText('Nobody'))"), "nil");
}

TEST_F(RolloverScriptTest, CallbackNamesAndResetStatus)
{
    Command("RolloverSetRolledOnCallback('OnRope') RolloverSetRolledOffCallback('OffRope')");
    EXPECT_EQ(GetCursorRolloverState().mRolledOnCallback, String("OnRope"));
    EXPECT_EQ(GetCursorRolloverState().mRolledOffCallback, String("OffRope"));

    // The cursor and the input mapper rest on Rope; forgetting it calls nothing.
    Command("offs = 0 function OffRope() offs = offs + 1 end");
    GetCursorRolloverState().mHoveredAgent = WeakRef(Find("Rope"));
    InputMapper::SetHoverAgent(WeakRef(Find("Rope")));
    EXPECT_EQ(Command("return select('#', RolloverResetStatus())"), Strings{"0"});
    EXPECT_EQ(GetCursorRolloverState().mHoveredAgent.Resolve(), nullptr);
    EXPECT_EQ(GetCursorRolloverState().mHoveredAgent.GetObjectId(), 0u);
    EXPECT_EQ(InputMapper::GetHoverAgent().GetObjectId(), 0u);
    EXPECT_EQ(One("offs"), "0");
    EXPECT_EQ(GetCursorRolloverState().mRolledOffCallback, String("OffRope")) << "names stay";

    // A missing name is the empty name.
    Command("RolloverSetRolledOnCallback() RolloverSetRolledOffCallback({})");
    EXPECT_TRUE(GetCursorRolloverState().mRolledOnCallback.empty());
    EXPECT_TRUE(GetCursorRolloverState().mRolledOffCallback.empty());

    // The scene subsystem's reset forgets names and hovered agent.
    Command("RolloverSetRolledOnCallback('OnRope')");
    GetCursorRolloverState().mHoveredAgent = WeakRef(Find("Rope"));
    SceneSubsystem::Reset();
    EXPECT_TRUE(GetCursorRolloverState().mRolledOnCallback.empty());
    EXPECT_EQ(GetCursorRolloverState().mHoveredAgent.GetObjectId(), 0u);
}

// ---- Registration ----

TEST_F(RolloverScriptTest, SceneRolloverPhysicsRulesAndGameLogicAreasAreGlobalsRegisteredOnce)
{
    struct Area {
        ScriptArea area;
        Strings names;
    };
    const Area areas[] = {
        {ScriptArea::Scenes,
         {"SceneCreate", "SceneOpen", "SceneAdd", "SceneRemove", "SceneRemoveAll", "ScenePrepareToRender",
          "SceneCaptureAgentInfo", "SceneAddReference", "SceneAddAgent", "SceneSetAgentStartPosition",
          "SceneSetAgentStartQuaternion", "SceneSetWalkBoxes", "SceneHide", "SceneIsHidden", "SceneGetCamera",
          "SceneGetReferencedScene", "SceneGetSceneAgent", "SceneFind", "SceneIsActive", "SceneGetAgentSceneProps",
          "SceneGetBottomScene", "SceneGetActiveSceneNames", "SceneSetRenderPriority", "SceneRestoreAllAgents",
          "SceneGetAgentNames", "SceneGetAgents", "SceneAddOnCameraChangeCallback"}},
        {ScriptArea::Rollovers,
         {"RolloverResetStatus", "RolloverSetRolledOnCallback", "RolloverSetRolledOffCallback", "RolloverGetText",
          "RolloverEnableTextColor", "RolloverEnableTextBackgroundColor", "RolloverEnableRolloverMesh"}},
        {ScriptArea::PhysicalMovement,
         {"PhysicsSetDoneMovingCallback", "PhysicsMoveAgentToByTime", "PhysicsMoveAgentToBySpeed",
          "PhysicsMoveAgentThroughByTime", "PhysicsMoveAgentThroughBySpeed", "PhysicsMoveAgent",
          "PhysicsStopMovingAgent", "PhysicsStopAllMovingAgents", "PhysicsGetMovingAgentPos"}},
        {ScriptArea::Rules, {"RulesSetActive", "RulesExecute", "RuleExecute", "RuleTestCondition", "RulePerformActions"}},
        {ScriptArea::GameLogic,
         {"GameLogicSet", "GameLogicSetAgent", "GameLogicGet", "GameLogicClear", "GameLogicSetChangedCallback"}},
    };
    // Every name of the five lists and of the agent and camera lists, to find one in two lists.
    std::multiset<std::string> all;
    for (ScriptArea other : {ScriptArea::Agents, ScriptArea::Cameras})
        for (const std::string& name : test::RegisteredNames(other))
            all.insert(name);
    EXPECT_EQ(all.size(), 76u + 14u);
    for (const Area& a : areas) {
        Strings names = test::RegisteredNames(a.area);
        Strings expected = a.names;
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
        for (const std::string& name : names) {
            all.insert(name);
            EXPECT_EQ(One("type(" + name + ")"), "function") << name;
        }
    }
    for (const std::string& name : all)
        EXPECT_EQ(all.count(name), 1u) << name << " in two lists";
}

TEST_F(RolloverScriptTest, GameLogicChangedCallbackHasNoEffect)
{
    GetGameLogicProps() = MakeSet("logic.prop");
    Command("changed = 0 function OnChanged() changed = changed + 1 end");
    EXPECT_EQ(Command("return select('#', GameLogicSetChangedCallback('OnChanged'))"), Strings{"0"});
    Command("PropertyCreate(GameLogicGet(), 'Stage', 'int', 2)");
    EXPECT_EQ(One("PropertyGet(GameLogicGet(), 'Stage')"), "2");
    Command("GameLogicClear() GameLogicSetAgent('Rope')");
    ScriptObjectTest::Frame(0.1f);
    EXPECT_EQ(One("changed"), "0");
    EXPECT_TRUE(Lines("ScriptError").empty());
    GetGameLogicProps() = Handle<PropertySet>();
}

} // namespace
