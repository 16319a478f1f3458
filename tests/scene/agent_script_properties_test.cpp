// The property and hierarchy script functions of agents through real scripts, on a scene opened
// from a file: the three levels of an agent's property sets (class sets written by the engine's
// property-set writer), single keys and groups of keys; attaching, detaching and walking the tree,
// with bones stood in for by named nodes of an agent hung below its node.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/Vector3.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneSubsystem.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

const Symbol kSpeed("Speed");
const Symbol kColor("Color");

class AgentPropsScriptTest : public test::ScriptObjectTest {
protected:
    AgentPropsScriptTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        test::WriteSceneModuleFile(mFs);
        // Two class sets; the record names them in the reverse of their name order.
        PutSet("Beta.prop", {{"Cargo", "nets"}}, {{"Color", 3.0f}});
        PutSet("Alpha.prop", {}, {{"Speed", 1.5f}, {"Color", 2.0f}});
        PutSet("Loose.prop", {}, {{"Speed", 9.0f}, {"Extra", 7.0f}});

        test::SceneBuilder b("Harbor.scene");
        b.SetKey(b.AddRecord("Harbor.scene", {SceneInstData::kModulePropsName}), "Scene: Start Visibility", true);
        Scene::AgentInfo* guy = b.AddRecord("Guy", {"Beta.prop", "Alpha.prop"});
        b.SetKey(guy, "Color", 4.0f);  // the scene set overrides a class key
        b.SetKey(guy, "Mood", String("calm"));
        b.AddRecord("7", {"Alpha.prop"});  // named by a number
        for (const char* name : {"Boat", "Mast", "Dock", "Crate"})
            b.AddRecord(name);
        for (Scene::AgentInfo* info = b.Get().mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info))
            b.SetKey(info, "Scene: Start Visibility", true);
        mFs.WriteFile("Harbor.scene", b.Write());
        Scene::RequestOpen(String("Harbor.scene"), String());
        Scene::ProcessPendingScenes();
    }
    ~AgentPropsScriptTest() override
    {
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
    }

    struct FloatKey {
        const char* name;
        float value;
    };
    struct TextKey {
        const char* name;
        const char* value;
    };
    void PutSet(const char* name, std::initializer_list<TextKey> texts, std::initializer_list<FloatKey> floats) const
    {
        PropertySet set;
        for (const TextKey& key : texts)
            set.SetKeyValue(Symbol(key.name), String(key.value));
        for (const FloatKey& key : floats)
            set.SetKeyValue(Symbol(key.name), key.value);
        mFs.WriteFile(name, test::WritePropertySetFile(set));
    }

    static Agent* Find(const char* name) { return Agent::FindAgent(String(name).LowerCaseCopy()).Get(); }
    static Node* NodeOf(const char* name) { return Find(name)->GetNode(); }
    static PropertySet* Runtime(const char* name) { return PropertySet::FromHandle(Find(name)->mhProps); }
    static std::string One(const std::string& expression) { return Command("return " + expression).at(0); }
    Strings Errors() const { return Lines("ScriptError"); }
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // The engine object behind the script object held by a global.
    static void* GlobalObject(const char* global)
    {
        lua_State* L = ScriptManager::GetState();
        lua_getglobal(L, global);
        ScriptObject* object = ScriptManager::GetScriptObject(L, -1);
        lua_pop(L, 1);
        return object ? object->mpObject : nullptr;
    }

    // The agent the expression gives, through its table.
    static Agent* AgentOf(const std::string& expression)
    {
        Command("probe = " + expression);
        return static_cast<Agent*>(GlobalObject("probe"));
    }

    // A stand-in bone: a node of the agent, named, hung below its node.
    static Ptr<Node> Bone(const char* agent, const char* name)
    {
        Ptr<Node> bone = test::MakeNode(Symbol(name), Find(agent));
        bone->AttachTo(NodeOf(agent), false);
        return bone;
    }
};

void ExpectNear(const Vector3& got, const Vector3& want)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f);
    EXPECT_NEAR(got.y, want.y, 1e-4f);
    EXPECT_NEAR(got.z, want.z, 1e-4f);
}

// ---- Answers without an agent ----

TEST_F(AgentPropsScriptTest, EveryFunctionAnswersAsItsOwnWithoutAnAgent)
{
    struct Row {
        const char* call;
        Strings results;
    };
    const Row rows[] = {
        {"AgentGetProperties('Nobody')", {"nil"}},
        {"AgentGetSceneProperties('Nobody')", {"nil"}},
        {"AgentGetClassProperties('Nobody')", {"nil"}},
        {"AgentGetProperty('Nobody', 'Speed')", {"nil"}},
        {"AgentHasProperty('Nobody', 'Speed')", {"false"}},
        {"AgentSetProperty('Nobody', 'Speed', 2)", {}},
        {"AgentSetSceneProperty('Nobody', 'Speed', 2)", {}},
        {"AgentRemovePropertyKeyValues('Nobody', 'Alpha')", {}},
        {"AgentImportPropertyKeyValues('Nobody', 'Alpha')", {}},
        {"AgentImportAgentPropertyKeyValues('Nobody', 'Guy')", {}},
        {"AgentImportAgentPropertyKeyValues('Guy', 'Nobody')", {}},
        {"AgentIsParentProperty('Nobody', 'Alpha')", {"false"}},
        {"AgentAttach('Nobody', 'Guy')", {}},
        {"AgentAttach('Guy', 'Nobody')", {}},
        {"AgentAttachToNode('Nobody', 'Guy', 'hand')", {}},
        {"AgentAttachToNode('Guy', nil, 'hand')", {}},
        {"AgentDetach('Nobody')", {}},
        {"AgentIsAncestor('Nobody', 'Guy')", {"nil"}},
        {"AgentIsAncestor('Guy', 'Nobody')", {"nil"}},
        {"AgentGetParent('Nobody')", {"nil"}},
        {"AgentHasChild('Nobody')", {"nil"}},
        {"AgentGetChild('Nobody')", {"nil"}},
        {"AgentGetChildren('Nobody')", {"nil"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ClearLines();
        EXPECT_EQ(Command("return " + std::string(row.call)), row.results);
        EXPECT_EQ(Errors(), Strings{});
    }
    EXPECT_EQ(NodeOf("Guy")->GetParent(), nullptr);
    EXPECT_FALSE(Runtime("Guy")->ExistKey(kSpeed, false));
}

// ---- Agent arguments ----

TEST_F(AgentPropsScriptTest, AgentArgumentsComeInEveryFormAndMisuseIsOneLineAndAFalse)
{
    Command("AgentAttach('Guy', 'Dock') g = AgentGetChild('Dock')");
    struct Row {
        const char* call;
        const char* result;
        int lines;  // on "ScriptError"
    };
    const Row rows[] = {
        {"AgentHasProperty('gUY', 'Speed')", "true", 0},
        {"AgentHasProperty(7, 'Speed')", "true", 0},  // a number names the agent by its text
        {"AgentHasProperty(g, 'Speed')", "true", 0},
        {"AgentHasProperty(nil, 'Speed')", "false", 0},
        {"AgentHasProperty(AgentGetProperties('Guy'), 'Speed')", "false", 1},  // a set is no agent
        {"AgentHasProperty({}, 'Speed')", "false", 1},
        {"AgentHasChild(g)", "false", 0},
        {"AgentIsAncestor(g, 'dock')", "true", 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ClearLines();
        EXPECT_EQ(One(row.call), row.result);
        EXPECT_EQ(Errors().size(), static_cast<size_t>(row.lines));
    }
    ClearLines();
    Command("AgentHasProperty(AgentGetProperties('Guy'), 'Speed')");
    const Strings wrongType = Errors();
    ASSERT_EQ(wrongType.size(), 1u);
    EXPECT_NE(wrongType[0].find("ScriptObject is not of requested type."), std::string::npos);

    // The empty text is a true flag: the world place stays.
    NodeOf("Dock")->SetLocalPosition(Vector3(0.0f, 5.0f, 0.0f));
    Command("AgentDetach('Guy', '')");
    ExpectNear(NodeOf("Guy")->GetLocalPosition(), Vector3(0.0f, 5.0f, 0.0f));
}

// ---- Property levels and keys ----

TEST_F(AgentPropsScriptTest, TheThreeLevelsAreTheRuntimeSetItsFirstParentAndThatSetsParentsByName)
{
    Command("r = AgentGetProperties('GUY') s = AgentGetSceneProperties('guy') "
            "c1, c2 = AgentGetClassProperties('Guy') n = select('#', AgentGetClassProperties('Guy'))");
    EXPECT_EQ(One("n"), "2");
    EXPECT_EQ(One("ResourceGetName(c1)"), "alpha.prop");
    EXPECT_EQ(One("ResourceGetName(c2)"), "beta.prop");
    EXPECT_EQ(GlobalObject("s"), Find("Guy")->GetSceneProperties().GetHandleObjectInfo());
    EXPECT_EQ(GlobalObject("r"), Find("Guy")->mhProps.GetHandleObjectInfo());
    // An agent whose scene set has no class parents has no class results.
    EXPECT_EQ(One("select('#', AgentGetClassProperties('Boat'))"), "0");

    struct Row {
        const char* call;
        const char* result;
    };
    const Row parents[] = {
        {"AgentIsParentProperty('Guy', r)", "true"},  // its own runtime set counts
        {"AgentIsParentProperty('Guy', s)", "true"},
        {"AgentIsParentProperty('Guy', 'Beta')", "true"},
        {"AgentIsParentProperty('Guy', 'Loose')", "false"},
        {"AgentIsParentProperty('Guy', 'Missing')", "false"},
        {"AgentIsParentProperty('Boat', 'Alpha')", "false"},
    };
    for (const Row& row : parents) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(One(row.call), row.result);
    }
}

TEST_F(AgentPropsScriptTest, AClassKeyIsSeenUntilTheRuntimeSetStoresItsOwnValue)
{
    struct Row {
        const char* call;
        const char* result;
    };
    const Row reads[] = {
        {"AgentHasProperty('Guy', 'Speed')", "true"},
        {"AgentHasProperty('Guy', 'SPEED')", "true"},  // keys fold case
        {"AgentGetProperty('Guy', 'Speed')", "1.5"},
        {"AgentGetProperty('Guy', 'Cargo')", "nets"},
        {"AgentGetProperty('Guy', 'Color')", "4"},  // the scene set's override
        {"AgentHasProperty('Guy', 'Nothing')", "false"},
        {"AgentGetProperty('Guy', 'Nothing')", "nil"},
        {"AgentHasProperty('Guy', {})", "false"},
    };
    for (const Row& row : reads) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(One(row.call), row.result);
    }

    Command("AgentSetProperty('Guy', 'Speed', 6)");
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Speed')"), "6");
    ASSERT_NE(Runtime("Guy")->GetKeyValuePtr<float>(kSpeed, false), nullptr);
    EXPECT_EQ(*Runtime("Guy")->GetKeyValuePtr<float>(kSpeed, false), 6.0f);
    PropertySet* scene = PropertySet::FromHandle(Find("Guy")->GetSceneProperties());
    EXPECT_FALSE(scene->ExistKey(kSpeed, false));

    // The scene-level write lands in the scene set; the runtime set inherits it.
    Command("AgentSetSceneProperty('Guy', 'Color', 5)");
    ASSERT_NE(scene->GetKeyValuePtr<float>(kColor, false), nullptr);
    EXPECT_EQ(*scene->GetKeyValuePtr<float>(kColor, false), 5.0f);
    EXPECT_FALSE(Runtime("Guy")->ExistKey(kColor, false));
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Color')"), "5");

    // A key no set has is reported by the property write and stored nowhere.
    ClearLines();
    Command("AgentSetProperty('Guy', 'Nothing', 1)");
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_FALSE(Runtime("Guy")->ExistKey(Symbol("Nothing"), true));
}

TEST_F(AgentPropsScriptTest, RemovingGivesBackTheInheritedValueButNeverFromTheRuntimeSetItself)
{
    Command("AgentSetProperty('Guy', 'Color', 8) AgentSetProperty('Guy', 'Speed', 6) "
            "s = AgentGetSceneProperties('Guy') r = AgentGetProperties('Guy')");

    ClearLines();
    Command("AgentRemovePropertyKeyValues('Guy', r)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(Errors(), Strings{"Source and destination properties are the same!"});
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Color')"), "8");

    // Only the keys of the from set (Alpha: Speed and Color) that the source has are removed.
    ClearLines();
    Command("AgentSetProperty('Guy', 'Cargo', 'ropes') AgentRemovePropertyKeyValues('Guy', s, 'Alpha')");
    PropertySet::ProcessPendingChanges();  // removed keys go with the frame's pending changes
    EXPECT_EQ(Errors(), Strings{});
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Color')"), "4");
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Speed')"), "1.5");
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Cargo')"), "ropes");

    // With two arguments the from set is the source: every key it sees.
    Command("AgentRemovePropertyKeyValues('Guy', s)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Cargo')"), "nets");

    // A from set given with a fourth argument is not read: the source answers for it.
    Command("AgentSetProperty('Guy', 'Speed', 6) AgentRemovePropertyKeyValues('Guy', s, 'Loose', 1)");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Speed')"), "1.5");
    // A source that names no set does nothing, without a line of its own.
    ClearLines();
    Command("AgentSetProperty('Guy', 'Speed', 6) AgentRemovePropertyKeyValues('Guy', 'Missing')");
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Speed')"), "6");
}

TEST_F(AgentPropsScriptTest, ImportingFromAnUnrelatedFromSetSaysSoAndCopiesWhatTheSourceHas)
{
    Command("s = AgentGetSceneProperties('Guy')");
    ClearLines();
    Command("AgentImportPropertyKeyValues('Guy', s, 'Loose')");
    EXPECT_EQ(Errors(), Strings{"From property set is not a parent of source property set."});
    // Loose names Speed and Extra: the source has Speed (from Alpha), not Extra.
    PropertySet* runtime = Runtime("Guy");
    ASSERT_NE(runtime->GetKeyValuePtr<float>(kSpeed, false), nullptr);
    EXPECT_EQ(*runtime->GetKeyValuePtr<float>(kSpeed, false), 1.5f);
    EXPECT_FALSE(runtime->ExistKey(Symbol("Extra"), true));
    EXPECT_FALSE(runtime->ExistKey(kColor, false));

    ClearLines();
    Command("AgentImportPropertyKeyValues('Guy', AgentGetProperties('Guy'))");
    EXPECT_EQ(Errors(), Strings{"Source and destination properties are the same!"});
}

TEST_F(AgentPropsScriptTest, ImportingFromAnotherAgentCopiesEveryValueItSeesInheritedOnesIncluded)
{
    Command("AgentSetProperty('Guy', 'Speed', 6) AgentImportAgentPropertyKeyValues('Boat', 'Guy')");
    PropertySet* boat = Runtime("Boat");
    ASSERT_NE(boat->GetKeyValuePtr<float>(kSpeed, false), nullptr);
    EXPECT_EQ(*boat->GetKeyValuePtr<float>(kSpeed, false), 6.0f);
    ASSERT_NE(boat->GetKeyValuePtr<float>(kColor, false), nullptr);
    EXPECT_EQ(*boat->GetKeyValuePtr<float>(kColor, false), 4.0f);
    ASSERT_NE(boat->GetKeyValuePtr<String>(Symbol("Cargo"), false), nullptr);
    EXPECT_EQ(*boat->GetKeyValuePtr<String>(Symbol("Cargo"), false), String("nets"));

    // With a from set only its keys go; an agent onto itself changes nothing and never fails.
    Command("AgentImportAgentPropertyKeyValues('Mast', 'Guy', 'Loose') AgentImportAgentPropertyKeyValues('Guy', 'Guy')");
    EXPECT_TRUE(Runtime("Mast")->ExistKey(kSpeed, false));
    EXPECT_FALSE(Runtime("Mast")->ExistKey(kColor, true));
    EXPECT_EQ(One("AgentGetProperty('Guy', 'Speed')"), "6");
}

// ---- Attaching and the tree ----

TEST_F(AgentPropsScriptTest, AttachKeepsTheWorldTransformUnlessToldNotTo)
{
    NodeOf("Boat")->SetLocalPosition(Vector3(10.0f, 0.0f, 0.0f));
    NodeOf("Guy")->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    Command("AgentAttach('Guy', 'Boat')");
    EXPECT_EQ(NodeOf("Guy")->GetParent(), NodeOf("Boat"));
    ExpectNear(NodeOf("Guy")->GetWorldPosition(), Vector3(1.0f, 2.0f, 3.0f));
    ExpectNear(NodeOf("Guy")->GetLocalPosition(), Vector3(-9.0f, 2.0f, 3.0f));

    // Any value given counts by its truth: 0 keeps the world place, false and nil do not.
    NodeOf("Mast")->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    Command("AgentAttach('Mast', 'Boat', 0)");
    ExpectNear(NodeOf("Mast")->GetWorldPosition(), Vector3(1.0f, 2.0f, 3.0f));
    NodeOf("Dock")->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    Command("AgentAttach('Dock', 'Boat', false)");
    ExpectNear(NodeOf("Dock")->GetLocalPosition(), Vector3(1.0f, 2.0f, 3.0f));
    ExpectNear(NodeOf("Dock")->GetWorldPosition(), Vector3(11.0f, 2.0f, 3.0f));

    // Detaching: with the flag the world place stays; without it the local one becomes the world's.
    Command("AgentDetach('Guy')");
    EXPECT_EQ(NodeOf("Guy")->GetParent(), nullptr);
    ExpectNear(NodeOf("Guy")->GetLocalPosition(), Vector3(1.0f, 2.0f, 3.0f));
    Command("AgentDetach('Dock', false) AgentDetach('Crate')");
    ExpectNear(NodeOf("Dock")->GetWorldPosition(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(NodeOf("Crate")->GetParent(), nullptr);
}

TEST_F(AgentPropsScriptTest, ChildrenRunFromTheLastAttachedAndAnAgentMovesBetweenParents)
{
    Command("AgentAttach('Boat', 'Dock') AgentAttach('Boat', 'Guy') AgentAttach('Mast', 'Guy')");
    EXPECT_EQ(NodeOf("Dock")->GetFirstChild(), nullptr);
    EXPECT_EQ(One("AgentHasChild('Dock')"), "false");
    EXPECT_EQ(One("AgentGetChildren('Dock')"), "nil");  // nil, not an empty table
    EXPECT_EQ(One("AgentGetChild('Dock')"), "nil");
    EXPECT_EQ(One("AgentHasChild('Guy')"), "true");
    EXPECT_EQ(AgentOf("AgentGetChild('Guy')"), Find("Mast"));
    Command("kids = AgentGetChildren('Guy')");
    EXPECT_EQ(One("#kids"), "2");
    EXPECT_EQ(AgentOf("kids[1]"), Find("Mast"));
    EXPECT_EQ(AgentOf("kids[2]"), Find("Boat"));
    EXPECT_EQ(AgentOf("AgentGetParent('Boat')"), Find("Guy"));
    EXPECT_EQ(One("AgentGetParent('Guy')"), "nil");

    // An own bone counts as a child and its owner, the agent itself, takes its place in the list;
    // a node without an owner takes its index and leaves its entry unset.
    Ptr<Node> loose = test::MakeNode(Symbol("loose"));
    loose->AttachTo(NodeOf("Guy"), false);
    Ptr<Node> bone = Bone("Guy", "hand");
    Command("kids = AgentGetChildren('Guy')");
    EXPECT_EQ(One("kids[2]"), "nil");
    EXPECT_EQ(AgentOf("kids[1]"), Find("Guy"));
    EXPECT_EQ(AgentOf("kids[3]"), Find("Mast"));
    EXPECT_EQ(AgentOf("kids[4]"), Find("Boat"));
    EXPECT_EQ(AgentOf("AgentGetChild('Guy')"), Find("Guy"));
    // A first child without an owner: no child to hand back, though there is one.
    bone->Detach(false);
    EXPECT_EQ(One("AgentGetChild('Guy')"), "nil");
    EXPECT_EQ(One("AgentGetChildren('Guy')"), "nil");
    EXPECT_EQ(One("AgentHasChild('Guy')"), "true");
    EXPECT_EQ(One("AgentHasChild('Crate')"), "false");
}

TEST_F(AgentPropsScriptTest, AttachToNodeFindsTheAgentsOwnNodeOnlyAndAncestorsClimbFromOwnerToOwner)
{
    Ptr<Node> hand = Bone("Guy", "hand");
    Ptr<Node> deck = Bone("Boat", "deck");
    // Boat hangs beside Guy below Dock: its "deck" is a neighbour's node, never Guy's.
    Command("AgentAttach('Boat', 'Dock') AgentAttach('Guy', 'Dock')");
    ASSERT_EQ(NodeOf("Guy")->GetNextSibling(), NodeOf("Boat"));
    ClearLines();
    Command("AgentAttach('Crate', 'Mast') AgentAttachToNode('Crate', 'Guy', 'deck')");
    EXPECT_EQ(Errors(), Strings{"Unable to attach to node \"deck\""});
    EXPECT_EQ(NodeOf("Crate")->GetParent(), NodeOf("Mast"));  // left where it was

    ClearLines();
    Command("AgentAttachToNode('Crate', 'Guy', 'HAND')");
    EXPECT_EQ(Errors(), Strings{});
    EXPECT_EQ(NodeOf("Crate")->GetParent(), hand.Get());
    EXPECT_EQ(AgentOf("AgentGetParent('Crate')"), Find("Guy"));

    // Crate below Guy's bone, Mast below Crate: the walk goes bone -> Guy.
    Command("AgentAttach('Mast', 'Crate')");
    struct Row {
        const char* call;
        const char* result;
    };
    const Row rows[] = {
        {"AgentIsAncestor('Mast', 'Crate')", "true"},
        {"AgentIsAncestor('Mast', 'Guy')", "true"},
        {"AgentIsAncestor('Mast', 'Dock')", "true"},
        {"AgentIsAncestor('Dock', 'Mast')", "false"},
        {"AgentIsAncestor('Guy', 'Guy')", "false"},
        {"AgentIsAncestor('Boat', 'Crate')", "false"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(One(row.call), row.result);
    }

    // An empty or missing name is no node's name.
    ClearLines();
    Command("AgentAttachToNode('Mast', 'Guy') AgentAttachToNode('Mast', 'Guy', {})");
    EXPECT_EQ(Errors(), (Strings{"Unable to attach to node \"\"", "Unable to attach to node \"\""}));
    EXPECT_EQ(NodeOf("Mast")->GetParent(), NodeOf("Crate"));
}

TEST_F(AgentPropsScriptTest, AParentThatWouldHangBelowItsChildIsRefused)
{
    Ptr<Node> hand = Bone("Mast", "hand");
    Command("AgentAttach('Boat', 'Guy') AgentAttach('Mast', 'Boat')");
    NodeOf("Guy")->SetLocalPosition(Vector3(5.0f, 0.0f, 0.0f));
    const Vector3 before = NodeOf("Guy")->GetWorldPosition();

    struct Row {
        const char* call;
        const char* line;
    };
    const Row rows[] = {
        {"AgentAttach('Guy', 'Guy')", "Unable to attach \"Guy\" to \"Guy\": it would hang below itself."},
        {"AgentAttach('Guy', 'Mast')", "Unable to attach \"Guy\" to \"Mast\": it would hang below itself."},
        {"AgentAttach('guy', 'boat', false)", "Unable to attach \"Guy\" to \"Boat\": it would hang below itself."},
        {"AgentAttachToNode('Guy', 'Mast', 'hand')", "Unable to attach \"Guy\" to \"Mast\": it would hang below itself."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        ClearLines();
        Command(row.call);
        EXPECT_EQ(Errors(), Strings{row.line});
        EXPECT_EQ(NodeOf("Guy")->GetParent(), nullptr);
        EXPECT_EQ(NodeOf("Boat")->GetParent(), NodeOf("Guy"));
        EXPECT_EQ(NodeOf("Mast")->GetParent(), NodeOf("Boat"));
        ExpectNear(NodeOf("Guy")->GetWorldPosition(), before);
    }
    // The tree stays a tree: the walks end.
    EXPECT_EQ(One("AgentIsAncestor('Mast', 'Guy')"), "true");
    EXPECT_EQ(One("AgentIsAncestor('Guy', 'Mast')"), "false");
}

} // namespace
