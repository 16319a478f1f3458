// The remaining agent script functions through real scripts, on a scene opened from a file:
// hiding with and without what hangs on an agent, the game-selectable key, the scene's camera and
// the scene itself, movers, lighting groups, the alpha-blend question and the skeleton rebind
// (the mesh render object answered by recording functions), and the registration of the agent
// and camera functions.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "anim/Skeleton.h"
#include "anim/SkeletonInstance.h"
#include "app/MetaInitialize.h"
#include "core/container/Map.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaContainerDescriptions.h"
#include "path/Mover.h"
#include "propset/PropertySet.h"
#include "render/objects/Camera.h"
#include "render/objects/D3DMesh.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObject_MeshQueries.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "scene/SceneSubsystem.h"
#include "scene/Selectable.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;
using LightingGroups = Map<String, String>;

// In Lit.prop this key holds a map of two groups, in Odd.prop a text, and Crate has it nowhere, so
// the lighting test meets each of these cases.
const Symbol kLightingGroups("Render Lighting Groups");
const Symbol kGameSelectable("Game Selectable");

// The recording mesh render object: one fake object stands on the node the test names, and every
// query and rebind is written down in order.
struct MeshRecord {
    // Built with a null scene. The recording entries ignore the object they are passed and answer
    // from the fields below.
    RenderObject_Mesh mObject{Ptr<Scene>()};
    Node* mpNode = nullptr;
    bool mbForceAlpha = false;
    bool mbConstantAlpha = false;
    // What the handle query answers. A recorded rebind does not change it, so it keeps the mesh
    // the test chose.
    Handle<D3DMesh> mMesh;
    // One alpha mode per triangle set; the size of the vector is also the triangle set count the
    // mesh reports.
    std::vector<int> mAlphaModes;
    // The order of the calls matters to the tests, because it shows which question was asked first
    // and where the asking stopped. Finding the object and counting the triangle sets leave no
    // entry.
    Strings mCalls;
};
// The query entries are lambdas without captures, so they reach the record of the running test
// through this pointer. They do not check it for null: it has to be set before a query runs and
// stay set until the entries are reset.
MeshRecord* sMesh = nullptr;

void InstallRecordingMesh()
{
    RenderObject_MeshQueries& q = RenderObject_MeshQueries::Get();
    // Matches one node by address. Any other node gets null, which is how Crate comes to stand for
    // an agent without a mesh object.
    q.mpFind = [](Node* node) { return node == sMesh->mpNode ? &sMesh->mObject : nullptr; };
    q.mpIsForceAlpha = [](RenderObject_Mesh*) {
        sMesh->mCalls.push_back("force");
        return sMesh->mbForceAlpha;
    };
    q.mpHasConstantAlphaBuffer = [](RenderObject_Mesh*) {
        sMesh->mCalls.push_back("constant");
        return sMesh->mbConstantAlpha;
    };
    q.mpGetMeshHandle = [](RenderObject_Mesh*) {
        sMesh->mCalls.push_back("handle");
        return sMesh->mMesh;
    };
    // Writes down the name of the handle it is given, or "<empty>", so a test can tell unbinding
    // from binding. The triangle set query also writes "set", but followed by an index.
    q.mpSetMesh = [](RenderObject_Mesh*, const Handle<D3DMesh>& h) {
        sMesh->mCalls.push_back("set " + std::string(h.IsEmpty() ? "<empty>" : h.GetObjectName().c_str()));
    };
    q.mpGetTriangleSetCount = [](const D3DMesh&) { return static_cast<int>(sMesh->mAlphaModes.size()); };
    q.mpGetTriangleSetAlphaMode = [](const D3DMesh&, int index) {
        sMesh->mCalls.push_back("set " + std::to_string(index));
        // An index outside the list throws here instead of reading past the end, so a loop that
        // runs too far fails the test.
        return sMesh->mAlphaModes.at(index);
    };
}

// Writes the property sets and the scene as files, opens the scene from them and then puts the
// recording mesh on Guy. Each test therefore starts with freshly loaded agents and may change them
// freely.
class AgentMiscScriptTest : public test::ScriptObjectTest {
protected:
    AgentMiscScriptTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        PropertySet sceneModule;
        SceneInstData::AddModuleKeys(sceneModule);
        // The scene's records name their property sets by file name, so these files have to be
        // written before the scene is opened further down.
        mFs.WriteFile(SceneInstData::kModulePropsName, test::WritePropertySetFile(sceneModule));
        PropertySet selectableModule;
        Selectable::AddModuleKeys(selectableModule);
        mFs.WriteFile("module_selectable.prop", test::WritePropertySetFile(selectableModule));
        // No keys are needed here: naming this set as a parent is enough for Cam's node to carry a
        // Camera, which the camera test relies on.
        PropertySet empty;
        mFs.WriteFile("module_camera.prop", test::WritePropertySetFile(empty));
        RegisterAgentModuleProps();

        PropertySet lit;
        LightingGroups groups;
        // Two entries with different values, so that a function which changes just one of them, or
        // copies one to the other, is noticed.
        groups[String("body")] = String("default");
        groups[String("head")] = String("sun");
        lit.SetKeyValue(kLightingGroups, groups);
        mFs.WriteFile("Lit.prop", test::WritePropertySetFile(lit));
        // A class set whose lighting key holds a text: data of the wrong type.
        PropertySet odd;
        odd.SetKeyValue(kLightingGroups, String("sun"));
        mFs.WriteFile("Odd.prop", test::WritePropertySetFile(odd));

        test::SceneBuilder b("Harbor.scene");
        // The record with the scene's own name is the scene's agent; hiding it hides the scene
        // itself.
        b.AddRecord("Harbor.scene", {SceneInstData::kModulePropsName});
        // Guy inherits from two sets, one with the lighting map and one with the selectable key.
        // Tests tell a write into his own set from a write into these shared ones.
        b.AddRecord("Guy", {"Lit.prop", "module_selectable.prop"});
        b.AddRecord("Odd", {"Odd.prop"});
        b.AddRecord("Cam", {"module_camera.prop"});
        // These have no parent sets at all. Hat and Pin are hung below Guy in the hiding test,
        // while Crate stays the plain agent that lacks mesh, lighting key and mover.
        for (const char* name : {"Hat", "Pin", "Crate"})
            b.AddRecord(name);
        // Goes over the scene's own record too, so that hiding starts from visible agents
        // throughout.
        for (Scene::AgentInfo* info = b.Get().mAgentList.GetHead(); info; info = LinkedList<Scene::AgentInfo>::Next(info))
            b.SetKey(info, "Scene: Start Visibility", true);
        mFs.WriteFile("Harbor.scene", b.Write());
        // The request is carried out by the processing call after it; the agents can be looked up
        // once that has run.
        Scene::RequestOpen(String("Harbor.scene"), String());
        Scene::ProcessPendingScenes();

        // Needs the opened scene, since NodeOf follows the agent pointer without checking it.
        mMesh.mpNode = NodeOf("Guy");
        sMesh = &mMesh;
        InstallRecordingMesh();
    }
    ~AgentMiscScriptTest() override
    {
        // The entries go back first, because they read sMesh, which is cleared next. The mesh
        // handle is let go before the scene subsystem is reset, and key changes still waiting are
        // processed at the end.
        RenderObject_MeshQueries::Reset();
        sMesh = nullptr;
        mMesh.mMesh.Clear();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
    }

    // The lookup is given the name in lower case, so tests can write names as the scene does. An
    // unknown name gives null, which NodeOf and Runtime do not check for.
    static Agent* Find(const char* name) { return Agent::FindAgent(String(name).LowerCaseCopy()).Get(); }
    static Node* NodeOf(const char* name) { return Find(name)->GetNode(); }
    // The agent's own set, which inherits from the sets named in its scene record. What a script
    // function writes for one agent is expected here.
    static PropertySet* Runtime(const char* name) { return PropertySet::FromHandle(Find(name)->mhProps); }
    // The first result as text, so nil reads "nil" and a boolean "true" or "false". An expression
    // that answers nothing throws at the index.
    static std::string One(const std::string& expression) { return Command("return " + expression).at(0); }
    static std::string Hidden(const char* name) { return One(std::string("AgentIsHidden('") + name + "')"); }
    // Reads the key itself, not the script's answer, and fails the test if the key is missing, so
    // the false it starts with cannot pass for a real value.
    static bool RuntimeVisible(const char* name)
    {
        bool visible = false;
        EXPECT_TRUE(Runtime(name)->GetKeyValue<bool>(SceneKeyNames::kRuntimeVisible, visible, false)) << name;
        return visible;
    }
    void ClearLines() { mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize); }

    // A resource of the type put into the cache under the name, as if it had been loaded.
    template <class T>
    static void PutCached(const char* name)
    {
        // The object is made through its type description, as no file of that name exists to load.
        // A handle with the same name then finds it, while a name never put here stands for a
        // resource that does not load.
        MetaClassDescription* type = GetMetaClassDescription<T>();
        ObjCacheMgr::Get()->AddCachedObject(String(name), type->New(), type);
    }

    // The handlers reach this member through sMesh, so its calls and answers belong to a single
    // test.
    MeshRecord mMesh;
};

// ---- Without an agent ----

TEST_F(AgentMiscScriptTest, WithoutAnAgentOnlyEnableMoverSpeaks)
{
    struct Row {
        const char* call;
        // An empty list means the function returns nothing at all, which differs from returning
        // one nil.
        Strings results;
    };
    const Row rows[] = {
        {"AgentHide('Nobody', true, true)", {}},
        {"AgentIsHidden('Nobody')", {"nil"}},
        {"AgentSetSelectable('Nobody', false)", {}},
        {"AgentGetCamera('Nobody')", {"nil"}},
        {"AgentGetScene('Nobody')", {"nil"}},
        {"AgentSetLightingForAllTextures('Nobody', 'x')", {}},
        {"AgentHasAlphaBlendedTexture('Nobody')", {"false"}},
        {"AgentResetSkeletonHomogenousInfo('Nobody', 'man.skl')", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        EXPECT_EQ(Command(std::string("return ") + row.call), row.results);
    }
    // Checked before the mover call, which is kept out of the table because it does write a line.
    EXPECT_TRUE(Lines("ScriptError").empty());

    EXPECT_TRUE(Command("AgentEnableMover('Nobody', true)").empty());
    EXPECT_EQ(Lines("ScriptError"), Strings{"Unable to find agent"});
}

// ---- Hiding ----

TEST_F(AgentMiscScriptTest, HideReadsItsArgumentsByCountAndReachesDescendantsThroughOwnNodes)
{
    // Hat hangs on a node of Guy's own (a bone), Pin straight below Hat; a node without owner
    // below Guy is passed over.
    Ptr<Node> bone = test::MakeNode(Symbol("Head"), Find("Guy"));
    // The bone belongs to Guy but is not his agent's main node, so reaching Hat means passing
    // through it.
    bone->AttachTo(NodeOf("Guy"), false);
    Ptr<Node> loose = test::MakeNode(Symbol("Loose"));
    loose->AttachTo(NodeOf("Guy"), false);
    NodeOf("Hat")->AttachTo(bone.Get(), false);
    NodeOf("Pin")->AttachTo(NodeOf("Hat"), false);

    struct Row {
        const char* call;
        const char* guy;
        const char* below;  // Hat and Pin alike
    };
    // The rows run in order on the same agents, and each builds on the one before. The third row
    // hides everything; the fourth shows Guy again but leaves Hat and Pin hidden, because a false
    // third argument stops at Guy. The last row shows them again, as Lua counts 0 as true.
    const Row rows[] = {
        {"AgentHide('Guy', true)", "true", "false"},
        {"AgentHide('Guy')", "false", "false"},  // hidden reads false when missing
        {"AgentHide('Guy', true, true)", "true", "true"},
        {"AgentHide('Guy', false, false)", "false", "true"},
        {"AgentHide('Guy', false, nil)", "false", "true"},
        {"AgentHide('Guy', false, 0)", "false", "false"},  // 0 is true
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.call);
        Command(row.call);
        EXPECT_EQ(Hidden("Guy"), row.guy);
        EXPECT_EQ(Hidden("Hat"), row.below);
        EXPECT_EQ(Hidden("Pin"), row.below);
        // The key says visible where the script says hidden, so the two must be opposites.
        EXPECT_EQ(RuntimeVisible("Pin"), std::string(row.below) == "false");
    }
    // Crate does not hang on Guy, so none of the rows may reach it.
    EXPECT_EQ(Hidden("Crate"), "false");

    // The scene's own agent takes its scene with it.
    Scene* harbor = Find("Guy")->mpScene.Get();
    Command("AgentHide('Harbor.scene', true)");
    EXPECT_TRUE(harbor->mbHidden);
    Command("AgentHide('Harbor.scene', false)");
    EXPECT_FALSE(harbor->mbHidden);

    // The bone and the loose node are held by locals that end before the fixture resets the scene.
    // The agents are taken off first, from the lowest up, so that no scene node still hangs on
    // them.
    NodeOf("Pin")->Detach(true);
    NodeOf("Hat")->Detach(true);
    loose->Detach(true);
    bone->Detach(true);
}

// ---- Selection, camera and scene ----

TEST_F(AgentMiscScriptTest, SetSelectableWritesTheKeyIntoTheAgentsOwnSetAndTheSelectableFollows)
{
    Selectable* selectable = Selectable::FindForAgent(Find("Guy"));
    ASSERT_NE(selectable, nullptr);
    ASSERT_TRUE(selectable->mbGameSelectable);

    // Key callbacks run with the changes the main loop processes between its steps.
    Command("AgentSetSelectable('Guy', false)");
    // Without this call the key would be written but the Selectable would still hold its old flag.
    PropertySet::ProcessPendingChanges();
    // With both flags false the lookup stays in the agent's own set. A key that is merely
    // inherited gives null, as the lighting test shows with Odd.
    PropertySet::KeyInfo* local = Runtime("Guy")->GetKeyInfo(kGameSelectable, false, false);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(local->GetValuePtr<bool>(), nullptr);
    EXPECT_FALSE(*local->GetValuePtr<bool>());
    EXPECT_FALSE(selectable->mbGameSelectable);
    // The module set keeps its default.
    bool module = false;
    // This set is shared by whichever agents inherit from it, so a write that landed here would
    // change more than Guy.
    ASSERT_TRUE(PropertySet::FromHandle(Handle<PropertySet>(String("module_selectable.prop")))
                    ->GetKeyValue<bool>(kGameSelectable, module, false));
    EXPECT_TRUE(module);

    Command("AgentSetSelectable('Guy', true)");
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(selectable->mbGameSelectable);
}

TEST_F(AgentMiscScriptTest, CameraIsTheCarrierOfTheScenesLiveCameraAndSceneIsItsEntry)
{
    // No camera has been pushed on the scene yet, so there is none to answer with, although Cam
    // already carries one.
    EXPECT_EQ(One("AgentGetCamera('Guy')"), "nil");

    Scene* harbor = Find("Guy")->mpScene.Get();
    Camera* camera = NodeOf("Cam")->GetObjData<Camera>(Symbol(), false);
    ASSERT_NE(camera, nullptr);
    harbor->PushCamera(camera);
    EXPECT_EQ(One("AgentGetName(AgentGetCamera('Guy'))"), "Cam");
    // The answer depends on the scene of the agent asked about, so Guy and Cam give the same
    // camera.
    EXPECT_EQ(One("AgentGetName(AgentGetCamera('Cam'))"), "Cam");

    // The same table SceneFind gives for the scene.
    EXPECT_EQ(One("rawequal(AgentGetScene('Guy'), SceneFind('Harbor.scene'))"), "true");
    EXPECT_EQ(One("type(AgentGetScene('Guy'))"), "table");
}

// ---- Movers ----

TEST_F(AgentMiscScriptTest, EnableMoverMakesOrKeepsTheMoverAndOnlySetsItsFlag)
{
    // Looks for a mover without making one; a null answer means the agent has none.
    auto mover = [](const char* name) { return NodeOf(name)->GetObjData<Mover>(Symbol(), false); };
    ASSERT_EQ(mover("Guy"), nullptr);

    Command("AgentEnableMover('Guy', true)");
    Mover* made = mover("Guy");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->IsEnabled());
    EXPECT_EQ(made->GetAgent().Get(), Find("Guy"));

    Command("AgentEnableMover('Guy', false)");
    // The same address shows that the second call found the first mover and did not replace it.
    EXPECT_EQ(mover("Guy"), made);
    EXPECT_FALSE(made->IsEnabled());

    // Disabling an agent without mover still gives it one, disabled.
    Command("AgentEnableMover('Crate', false)");
    ASSERT_NE(mover("Crate"), nullptr);
    EXPECT_FALSE(mover("Crate")->IsEnabled());
    EXPECT_EQ(mover("Crate")->GetAgent().Get(), Find("Crate"));
    EXPECT_TRUE(Lines("ScriptError").empty());
}

// ---- Lighting groups ----

TEST_F(AgentMiscScriptTest, LightingGroupsGetTheNameForEveryEntryOnlyWhereTheKeyExists)
{
    Command("AgentSetLightingForAllTextures('Guy', 'x')");
    // Before the call the map was inherited from Lit.prop. Finding it in Guy's own set shows that
    // the changed map was written there, with both groups kept and their values replaced.
    PropertySet::KeyInfo* local = Runtime("Guy")->GetKeyInfo(kLightingGroups, false, false);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(local->GetValuePtr<LightingGroups>(), nullptr);
    LightingGroups expected;
    expected[String("body")] = String("x");
    expected[String("head")] = String("x");
    EXPECT_EQ(*local->GetValuePtr<LightingGroups>(), expected);
    // The class set keeps its own map.
    LightingGroups inClass;
    ASSERT_TRUE(PropertySet::FromHandle(Handle<PropertySet>(String("Lit.prop")))
                    ->GetKeyValue<LightingGroups>(kLightingGroups, inClass, false));
    EXPECT_EQ(inClass[String("head")], String("sun"));

    // A missing name is the empty one.
    Command("AgentSetLightingForAllTextures('Guy')");
    // The key info found earlier is still the right one, since the second call writes to the same
    // key in the same set.
    EXPECT_EQ((*local->GetValuePtr<LightingGroups>())[String("body")], String());

    // Without the key, or with a value that is no map, nothing is written.
    Command("AgentSetLightingForAllTextures('Crate', 'x') AgentSetLightingForAllTextures('Odd', 'x')");
    EXPECT_FALSE(Runtime("Crate")->ExistKey(kLightingGroups, true));
    // Odd still inherits the text from its class set, but gets no key of its own.
    EXPECT_EQ(Runtime("Odd")->GetKeyInfo(kLightingGroups, false, false), nullptr);
}

// ---- The mesh render object ----

TEST_F(AgentMiscScriptTest, AlphaBlendedIsAnyOfTheThreeAlphaPassConditions)
{
    // Just this mesh is cached; "gone.d3dmesh" in the last row has nothing behind it.
    PutCached<D3DMesh>("guy.d3dmesh");
    struct Row {
        const char* what;
        bool force;
        bool constant;
        const char* mesh;
        std::vector<int> modes;
        const char* answer;
        Strings calls;
    };
    // The expected calls show that the questions stop at the first yes. With modes 0, 1, 0 the
    // second set answers, so "set 2" never appears; with 2, 0 both are asked, because only mode 1
    // counts as blended. In the last row the mode would say yes, but no set is asked since the
    // mesh is not there.
    const Row rows[] = {
        {"forced, with no blended set", true, false, "guy.d3dmesh", {0, 0}, "true", {"force"}},
        {"a constant alpha applied", false, true, "guy.d3dmesh", {0}, "true", {"force", "constant"}},
        {"the second set blended", false, false, "guy.d3dmesh", {0, 1, 0}, "true",
         {"force", "constant", "handle", "set 0", "set 1"}},
        {"no set blended (2 is another mode)", false, false, "guy.d3dmesh", {2, 0}, "false",
         {"force", "constant", "handle", "set 0", "set 1"}},
        {"a mesh that does not load", false, false, "gone.d3dmesh", {1}, "false", {"force", "constant", "handle"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        mMesh.mbForceAlpha = row.force;
        mMesh.mbConstantAlpha = row.constant;
        mMesh.mMesh = Handle<D3DMesh>(String(row.mesh));
        mMesh.mAlphaModes = row.modes;
        mMesh.mCalls.clear();
        EXPECT_EQ(One("AgentHasAlphaBlendedTexture('Guy')"), row.answer);
        EXPECT_EQ(mMesh.mCalls, row.calls);
    }

    // No mesh object on the node: false, nothing asked.
    mMesh.mbForceAlpha = true;
    mMesh.mCalls.clear();
    EXPECT_EQ(One("AgentHasAlphaBlendedTexture('Crate')"), "false");
    EXPECT_TRUE(mMesh.mCalls.empty());

    // The engine's own entries answer that no node carries a mesh object yet.
    RenderObject_MeshQueries::Reset();
    // The force flag is still true from above, so this false comes from the lookup finding no
    // object and not from the alpha questions.
    EXPECT_EQ(One("AgentHasAlphaBlendedTexture('Guy')"), "false");
}

TEST_F(AgentMiscScriptTest, SkeletonResetBindsTheSkeletonThenRebindsTheMeshEmptyThenOwn)
{
    PutCached<Skeleton>("man.skl");
    // Guy has no skeleton instance from the scene file, so the test makes one and hangs it on his
    // node under the empty name.
    SkeletonInstance* instance = NodeOf("Guy")->AddObjData<SkeletonInstance>(
        static_cast<SkeletonInstance*>(GetMetaClassDescription<SkeletonInstance>()->New()), Symbol());
    ASSERT_NE(instance, nullptr);
    mMesh.mMesh = Handle<D3DMesh>(String("guy.d3dmesh"));

    // A skeleton that does not load changes nothing.
    Command("AgentResetSkeletonHomogenousInfo('Guy', 'gone.skl')");
    EXPECT_TRUE(instance->GetSkeleton().IsEmpty());
    // Not even the mesh handle was read, so the skeleton is checked before the mesh is touched.
    EXPECT_TRUE(mMesh.mCalls.empty());

    Command("AgentResetSkeletonHomogenousInfo('Guy', 'man.skl')");
    EXPECT_EQ(instance->GetSkeleton().GetObjectName(), String("man.skl"));
    // The current handle is read before the empty one is set; in the other order the mesh to bind
    // again would already be lost.
    EXPECT_EQ(mMesh.mCalls, (Strings{"handle", "set <empty>", "set guy.d3dmesh"}));

    // Without a skeleton instance or mesh object, nothing to bind.
    mMesh.mCalls.clear();
    EXPECT_TRUE(Command("AgentResetSkeletonHomogenousInfo('Crate', 'man.skl')").empty());
    EXPECT_TRUE(mMesh.mCalls.empty());
}

// ---- Registration ----

TEST_F(AgentMiscScriptTest, AgentAndCameraAreasAreGlobalsRegisteredOnce)
{
    struct Area {
        ScriptArea area;
        size_t count;
    };
    // The exact counts have to be changed together with the registration whenever a function joins
    // or leaves one of these areas.
    const Area areas[] = {{ScriptArea::Agents, 76}, {ScriptArea::Cameras, 14}};
    for (const Area& a : areas) {
        const Strings names = test::RegisteredNames(a.area);
        EXPECT_EQ(names.size(), a.count);
        // A set drops repeated names, so a smaller set means that some name was registered twice.
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a name twice";
        for (const std::string& name : names)
            EXPECT_EQ(One("type(" + name + ")"), "function") << name;
    }
    const Strings agents = test::RegisteredNames(ScriptArea::Agents);
    // This name must not be registered in the agents area; the names below must each be there
    // exactly once.
    EXPECT_EQ(std::count(agents.begin(), agents.end(), "AgentToActor"), 0);
    for (const char* name : {"AgentHide", "AgentIsHidden", "AgentSetSelectable", "AgentGetCamera", "AgentGetScene",
                             "AgentEnableMover", "AgentSetLightingForAllTextures", "AgentHasAlphaBlendedTexture",
                             "AgentResetSkeletonHomogenousInfo"})
        EXPECT_EQ(std::count(agents.begin(), agents.end(), name), 1) << name;
}

} // namespace
