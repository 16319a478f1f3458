// Agent records changed while the game runs: records made and rewritten, agents added with a
// taken name, renames that carry the attach keys of the agents hanging on the renamed one,
// reordering, capturing an agent's placement and visibility into its record (or the referenced
// scene's) and restoring agents from them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/container/Set.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneSubsystem.h"
#include "support/MathExpect.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using test::ExpectNear;
using Strings = std::vector<std::string>;

const Symbol kStartPosition("Scene: Start Position");
// The text is used exactly as spelled here: a Symbol built from any other spelling is a different
// key, and every rotation read in these tests would then miss.
const Symbol kStartRotation("Scene: Start Quaterion");
const Symbol kStartVisibility("Scene: Start Visibility");
const Symbol kTransient("Scene: Transient");
const Symbol kAttached("Scene: Attached");
const Symbol kAttachAgent("Scene: Attach Agent");
const Symbol kAttachNode("Scene: Attach Node");

const Vector3 kOrigin(0.0f, 0.0f, 0.0f);
const Quaternion kIdentity(0.0f, 0.0f, 0.0f, 1.0f);
// A turn about Y with w last, as in the identity above. It is already unit length (0.36 + 0.64 =
// 1), so it can be compared after a round trip without normalizing.
const Quaternion kTurned(0.0f, 0.6f, 0.0f, 0.8f);

// Gives each test a fresh scene held by value, plus handles for scenes loaded from files. The
// helpers reach into a record's two property sets: the scene set stored inside the record, and the
// runtime set, which is reached through a handle and is there only once the record has an agent.
class SceneRecordsTest : public test::ScriptObjectTest {
protected:
    SceneRecordsTest()
    {
        // mScene is already constructed when this body runs, but no agent has been added yet. The
        // constructor runs once per test, so both setup calls are repeated within one process.
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        // The scene's name becomes part of the name of each agent's runtime set, which one test
        // compares in full.
        mScene.SetName("Harbor.scene");
    }
    ~SceneRecordsTest() override
    {
        // This body runs before the members are destroyed, so the subsystem is reset while mScene
        // and the loaded scenes still exist. The handles are dropped next, and property changes
        // still waiting are processed last.
        SceneSubsystem::Reset();
        mHeld.clear();
        PropertySet::ProcessPendingChanges();
    }

    // An agent added to the test's scene, set up, at the given start position.
    Agent* Add(const char* name, const Vector3& position = kOrigin)
    {
        // Passes an empty class set and asks for a lasting record. The returned Ptr is a
        // temporary, so callers get a plain pointer and rely on the record's own mpAgent to keep
        // the agent.
        return mScene.AddAgent(name, Handle<PropertySet>(), position, kIdentity, false).Get();
    }
    // The name must belong to a record, as the lookup result is dereferenced unchecked. The result
    // is a reference to the set inside the record, so writes through it change the record itself.
    PropertySet& SceneProps(const char* name) { return mScene.FindAgentInfo(name)->mAgentSceneProps; }
    PropertySet& Runtime(const char* name)
    {
        // Needs a record that already has an agent; for a record without one the handle is empty
        // and there is nothing to dereference.
        return *PropertySet::FromHandle(mScene.FindAgentInfo(name)->mhAgentRuntimeProps);
    }

    // Reads only the set's own level unless told otherwise, so a passing read also proves the key
    // is local and not inherited. A missing key fails the test but does not stop it; the caller
    // goes on with a value-initialized T.
    template <class T>
    static T Get(PropertySet& set, const Symbol& key, bool searchParents = false)
    {
        T value{};
        EXPECT_TRUE(set.GetKeyValue<T>(key, value, searchParents));
        return value;
    }
    // Resolves the handles to addresses, in list order, so that comparisons check which sets are
    // the parents and not just what they contain.
    static std::vector<PropertySet*> Parents(PropertySet& set)
    {
        std::vector<PropertySet*> parents;
        for (const Handle<PropertySet>& h : set.mParentList)
            parents.push_back(PropertySet::FromHandle(h));
        return parents;
    }
    // Walks the scene's linked list, not its name map, because only the list carries the order
    // that reordering changes.
    static Strings Order(Scene& scene)
    {
        Strings names;
        for (Scene::AgentInfo* i = scene.mAgentList.GetHead(); i; i = LinkedList<Scene::AgentInfo>::Next(i))
            names.push_back(i->mAgentName.c_str());
        return names;
    }
    // Counts over the global agent list, ignoring case, so an agent created by mistake is seen
    // whichever scene or spelling it came from.
    static int AgentsNamed(const char* name)
    {
        int count = 0;
        for (Agent* a = Agent::GetAgentList().GetHead(); a; a = LinkedList<Agent, kAgentListAll>::Next(a))
            count += a->mName.EqualsNoCase(name) ? 1 : 0;
        return count;
    }

    // A scene file with the named records, each starting visible.
    void PutScene(const char* name, std::initializer_list<const char*> records,
                  std::initializer_list<const char*> references = {}) const
    {
        // Only writes the file. Nothing is loaded until a test asks for the scene by the same
        // name.
        test::SceneBuilder b(name);
        for (const char* record : records)
            b.SetKey(b.AddRecord(record), "Scene: Start Visibility", true);
        for (const char* reference : references)
            b.AddReference(reference);
        mFs.WriteFile(name, b.Write());
    }
    Scene* Load(const char* name)
    {
        // The handle stays in mHeld until the fixture goes away, so the returned pointer has a
        // holder for the whole test. It can be null if loading fails, which callers assert on.
        mHeld.emplace_back(String(name));
        return mHeld.back().GetPtr();
    }

    Scene mScene;
    std::vector<Handle<Scene>> mHeld;
};

// ---- Making records ----

TEST_F(SceneRecordsTest, CreateAgentInfoMakesARecordAndRewritesOnlyATransientOne)
{
    // Two different class sets, so that the parent list shows which call's argument was taken.
    PropertySet* guyClass = PropertySet::FromHandle(MakeSet("guy.prop"));
    PropertySet* otherClass = PropertySet::FromHandle(MakeSet("other.prop"));

    Scene::AgentInfo* info =
        mScene.CreateAgentInfo("Guy", guyClass->GetHandle(), Vector3(1.0f, 2.0f, 3.0f), kTurned, false);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mAgentName, String("Guy"));
    // Lookup by name ignores case, which is why the later calls with "guy" and "GUY" reach this
    // same record.
    EXPECT_EQ(mScene.FindAgentInfo("GUY"), info);
    EXPECT_EQ(mScene.mAgentList.GetTail(), info);
    PropertySet& props = info->mAgentSceneProps;
    ExpectNear(Get<Vector3>(props, kStartPosition), Vector3(1.0f, 2.0f, 3.0f));
    ExpectNear(Get<Quaternion>(props, kStartRotation), kTurned, 1e-6f);
    EXPECT_FALSE(Get<bool>(props, kTransient));
    // The remaining default keys are the record's own too.
    EXPECT_TRUE(Get<bool>(props, kStartVisibility));
    EXPECT_FALSE(Get<bool>(props, kAttached));
    EXPECT_EQ(Parents(props), std::vector<PropertySet*>{guyClass});

    // An existing record asked for again as lasting keeps everything it has.
    EXPECT_EQ(mScene.CreateAgentInfo("guy", otherClass->GetHandle(), Vector3(9.0f, 9.0f, 9.0f), kIdentity, false),
              info);
    // The call passed (9, 9, 9), the identity and other.prop; none of them may show up here.
    ExpectNear(Get<Vector3>(props, kStartPosition), Vector3(1.0f, 2.0f, 3.0f));
    ExpectNear(Get<Quaternion>(props, kStartRotation), kTurned, 1e-6f);
    EXPECT_EQ(Parents(props), std::vector<PropertySet*>{guyClass});

    // Asked for as transient: start keys and parents are rewritten, the record stays the same.
    EXPECT_EQ(mScene.CreateAgentInfo("GUY", otherClass->GetHandle(), Vector3(4.0f, 5.0f, 6.0f), kIdentity, true),
              info);
    // It is the transient argument of the call that allows the rewrite: the record was still
    // marked lasting when this call came in, and is marked transient by it.
    ExpectNear(Get<Vector3>(props, kStartPosition), Vector3(4.0f, 5.0f, 6.0f));
    ExpectNear(Get<Quaternion>(props, kStartRotation), kIdentity, 1e-6f);
    EXPECT_TRUE(Get<bool>(props, kTransient));
    EXPECT_EQ(Parents(props), std::vector<PropertySet*>{otherClass});
    // The first spelling stays, although the record was since asked for as "guy" and "GUY".
    EXPECT_EQ(info->mAgentName, String("Guy"));
    // The list and the map must agree: one record in each after three calls.
    EXPECT_EQ(mScene.mAgentList.GetCount(), 1);
    EXPECT_EQ(mScene.mAgentMap.size(), 1u);
}

TEST_F(SceneRecordsTest, ASetMarkedToStandForItsParentsGivesThoseParentsInTheirOrder)
{
    Handle<PropertySet> a = MakeSet("a.prop");
    Handle<PropertySet> b = MakeSet("b.prop");
    PropertySet* group = PropertySet::FromHandle(MakeSet("group.prop"));
    // b goes in before a, so a result sorted by name would not match the expected b, a.
    group->AddParent(b, false);
    group->AddParent(a, false);
    // With this bit set, the group itself must not appear among the record's parents; its own two
    // parents take its place.
    group->mPropertyFlags.Set(0x2);

    Scene::AgentInfo* info = mScene.AddAgentInfo("Guy", group->GetHandle());
    EXPECT_EQ(Parents(info->mAgentSceneProps),
              (std::vector<PropertySet*>{PropertySet::FromHandle(b), PropertySet::FromHandle(a)}));
    // No placement was given, so the record starts at the origin with no rotation, again as local
    // keys.
    ExpectNear(Get<Vector3>(info->mAgentSceneProps, kStartPosition), kOrigin);
    ExpectNear(Get<Quaternion>(info->mAgentSceneProps, kStartRotation), kIdentity, 1e-6f);

    // An unmarked set becomes the only parent; no set leaves none.
    group->mPropertyFlags.Clear(0x2);
    // Setting parents replaces the list: a and b from the first call are gone, and are now reached
    // only through the group.
    info->SetParentProperties(group->GetHandle());
    EXPECT_EQ(Parents(info->mAgentSceneProps), std::vector<PropertySet*>{group});
    info->SetParentProperties(Handle<PropertySet>());
    EXPECT_TRUE(info->mAgentSceneProps.mParentList.empty());
}

TEST_F(SceneRecordsTest, AddingAnAgentWhoseRecordHasOneAnswersTheExistingAgent)
{
    // Starts false so that the true below must have been written by the call; the second call must
    // in turn write false over that true.
    bool created = false;
    Ptr<Agent> guy =
        mScene.AddAgent("Guy", MakeSet("guy.prop"), Vector3(1.0f, 2.0f, 3.0f), kIdentity, false, &created);
    ASSERT_TRUE(guy);
    EXPECT_TRUE(created);
    EXPECT_EQ(mScene.FindAgentInfo("Guy")->mpAgent, guy);
    // Set up at once, at its start position, with the scene's runtime set.
    EXPECT_EQ(Agent::GetPendingList().GetCount(), 0);
    ExpectNear(guy->GetNode()->GetLocalPosition(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_TRUE(guy->mhProps.GetObjectName().EqualsNoCase("\"Guy:Harbor.scene\" Runtime Properties"));

    // Marks the console position so that only lines printed by the second call are compared.
    const size_t mark = mCapture.Mark();
    Ptr<Agent> again = mScene.AddAgent("GUY", MakeSet("other.prop"), Vector3(7.0f, 7.0f, 7.0f), kIdentity, false,
                                       &created);
    EXPECT_EQ(again, guy);
    EXPECT_FALSE(created);
    Strings lines;
    for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
        lines.push_back(line.text);
    // The message repeats the name as the caller spelled it, not as the record holds it.
    EXPECT_EQ(lines, Strings{"An agent named \"GUY\" already exists!"});
    EXPECT_EQ(AgentsNamed("Guy"), 1);
    EXPECT_EQ(mScene.mAgentList.GetCount(), 1);
    // The second call's position (7, 7, 7) is not applied to the existing agent.
    ExpectNear(guy->GetNode()->GetLocalPosition(), Vector3(1.0f, 2.0f, 3.0f));
    // The out flag is optional.
    EXPECT_EQ(mScene.AddAgent("Guy", Handle<PropertySet>(), kOrigin, kIdentity, false), guy);
}

// ---- Renaming and reordering ----

TEST_F(SceneRecordsTest, RenamingCarriesTheAttachKeysOfAgentsHangingOnItAndSkipsItsOwnNodes)
{
    Agent* guy = Add("Guy");
    Agent* hat = Add("Hat");
    Agent* sword = Add("Sword");
    // Only the node tree is set up here; the test writes no attach keys itself. The rename
    // therefore has to find the hanging agents through the nodes and write their records from
    // that.
    ASSERT_TRUE(hat->GetNode()->AttachTo(guy->GetNode(), false));
    ASSERT_TRUE(sword->GetNode()->AttachTo(guy->GetNode(), false));
    // Owned by Guy but a separate node under his own, so a walk over the children meets it
    // alongside the nodes of Hat and Sword.
    Ptr<Node> bone = test::MakeNode(Symbol("Bone"), guy);
    ASSERT_TRUE(bone->AttachTo(guy->GetNode(), false));
    Scene::AgentInfo* record = mScene.FindAgentInfo("Guy");

    mScene.RenameAgent(Ptr<Agent>(guy), "Hero");

    EXPECT_EQ(guy->mName, String("Hero"));
    EXPECT_EQ(Agent::FindAgent("hero").Get(), guy);
    // The map has to be rekeyed with the rename: the old name finds nothing, the new one finds the
    // same record, and the count stays at three.
    EXPECT_EQ(mScene.FindAgentInfo("Guy"), nullptr);
    EXPECT_EQ(mScene.FindAgentInfo("HERO"), record);
    EXPECT_EQ(record->mAgentName, String("Hero"));
    EXPECT_EQ(mScene.mAgentMap.size(), 3u);
    EXPECT_EQ(mScene.mAgentList.GetCount(), 3);
    for (const char* name : {"Hat", "Sword"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Get<String>(SceneProps(name), kAttachAgent), String("Hero"));
        // An agent's own node is addressed by the agent's name, so the node key has to change
        // together with the agent key.
        EXPECT_EQ(Get<Symbol>(SceneProps(name), kAttachNode), Symbol("Hero"));
    }
    // The bone is the agent's own: its record is not pointed at itself.
    EXPECT_EQ(Get<String>(record->mAgentSceneProps, kAttachAgent), String());
    EXPECT_EQ(Get<Symbol>(record->mAgentSceneProps, kAttachNode), Symbol());
    // Takes the bone off Guy's node before the local Ptr goes out of scope, ahead of the fixture's
    // teardown.
    bone->Detach(false);
}

TEST_F(SceneRecordsTest, MoveAgentInfoBeforeNeedsBothRecordsAndTheExactBeforeName)
{
    struct Case {
        const char* name;
        const char* before;
        Strings order;
    };
    // Each case starts from A, B, C, D. For "D" before "B", D is taken out and put in front of B,
    // giving A, D, B, C. The before name must match exactly, so "b" changes nothing, and neither
    // does an unknown name on either side or a record placed before itself.
    const Case cases[] = {
        {"D", "B", {"A", "D", "B", "C"}},
        {"C", "A", {"C", "A", "B", "D"}},
        {"a", "D", {"B", "C", "A", "D"}},  // the record itself is found in any case
        {"B", "B", {"A", "B", "C", "D"}},
        {"D", "b", {"A", "B", "C", "D"}},
        {"X", "B", {"A", "B", "C", "D"}},
        {"B", "X", {"A", "B", "C", "D"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " before " + c.before);
        // A new scene for each case, since a move would otherwise change the starting order of the
        // next one.
        Scene scene;
        for (const char* name : {"A", "B", "C", "D"})
            scene.AddAgentInfo(name, Handle<PropertySet>());
        scene.MoveAgentInfoBefore(c.name, c.before);
        EXPECT_EQ(Order(scene), c.order);
        EXPECT_EQ(scene.mAgentList.GetCount(), 4);
        // Moving touches the order only: the record now last must still be found by name.
        EXPECT_EQ(scene.FindAgentInfo(c.order.back().c_str())->mAgentName, String(c.order.back().c_str()));
    }
}

// ---- Capture ----

TEST_F(SceneRecordsTest, CaptureWritesPlacementAndVisibilityAsLocalKeysOfTheRecord)
{
    // The record inherits every placement key from its class set.
    PropertySet* guyClass = PropertySet::FromHandle(MakeSet("guy.prop"));
    guyClass->SetKeyValue<bool>(kAttached, true);
    guyClass->SetKeyValue<String>(kAttachAgent, String("Boat"));
    guyClass->SetKeyValue<Symbol>(kAttachNode, Symbol("Deck"));
    guyClass->SetKeyValue<bool>(kStartVisibility, true);
    Scene::AgentInfo* info = test::AddAgentInfo(mScene, "Guy");
    // The parents must be in place before the agent is created, so that its setup sees the
    // inherited keys.
    info->SetParentProperties(guyClass->GetHandle());
    mScene.CreateAgent(info);
    // CreateAgent leaves the agent pending, and its node is used right after this. AddAgent, used
    // elsewhere, does this step itself.
    Agent::SetupPendingAgents();
    Ptr<Agent> guy = info->mpAgent;
    ASSERT_TRUE(guy);
    ASSERT_EQ(guy->GetNode()->GetParent(), nullptr);  // no boat to hang on
    guy->GetNode()->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
    guy->GetNode()->SetLocalQuaternion(kTurned);
    PropertySet& props = info->mAgentSceneProps;

    // Not attached: "Attached" false, the attach keys kept as they were, now at this level.
    mScene.CaptureAgentInfo(guy, Scene::kRecordPlacement);
    ExpectNear(Get<Vector3>(props, kStartPosition), Vector3(1.0f, 2.0f, 3.0f));
    ExpectNear(Get<Quaternion>(props, kStartRotation), kTurned, 1e-6f);
    // The class set says true, so this false can only come from a key written on the record
    // itself.
    EXPECT_FALSE(Get<bool>(props, kAttached));
    EXPECT_EQ(Get<String>(props, kAttachAgent), String("Boat"));
    EXPECT_EQ(Get<Symbol>(props, kAttachNode), Symbol("Deck"));
    // Only the placement bit was passed, so no visibility key may be written; the record goes on
    // inheriting the class set's true.
    EXPECT_FALSE(props.ExistKey(kStartVisibility, false));
    EXPECT_TRUE(Get<bool>(*guyClass, kAttached));

    // Visibility alone.
    guy->SetHidden(true);
    // Moves the agent away from the captured spot, so a capture that also wrote placement would
    // replace (1, 2, 3) with (8, 8, 8).
    guy->GetNode()->SetLocalPosition(Vector3(8.0f, 8.0f, 8.0f));
    mScene.CaptureAgentInfo(guy, Scene::kRecordVisibility);
    EXPECT_FALSE(Get<bool>(props, kStartVisibility));
    ExpectNear(Get<Vector3>(props, kStartPosition), Vector3(1.0f, 2.0f, 3.0f));

    // Attached to a node of another agent: that agent and that node.
    Agent* ship = Add("Ship", Vector3(10.0f, 0.0f, 0.0f));
    // A node that is not Ship's own, so that the agent key and the node key get different names:
    // "Ship" from the node's owner, "Mast" from the node.
    Ptr<Node> mast = test::MakeNode(Symbol("Mast"), ship);
    ASSERT_TRUE(mast->AttachTo(ship->GetNode(), false));
    ASSERT_TRUE(guy->GetNode()->AttachTo(mast.Get(), false));
    guy->GetNode()->SetLocalPosition(Vector3(0.0f, 1.0f, 0.0f));
    mScene.CaptureAgentInfo(guy, Scene::kRecordPlacement);
    // The position is stored relative to the parent node; Ship's x of 10 does not enter into it.
    ExpectNear(Get<Vector3>(props, kStartPosition), Vector3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(Get<bool>(props, kAttached));
    EXPECT_EQ(Get<String>(props, kAttachAgent), String("Ship"));
    EXPECT_EQ(Get<Symbol>(props, kAttachNode), Symbol("Mast"));
    guy->GetNode()->Detach(false);
    mast->Detach(false);
}

// ---- Restore ----

TEST_F(SceneRecordsTest, RestorePlacesAndAttachesFromTheRuntimeSetAndRefusesAParentBelow)
{
    Agent* guy = Add("Guy", Vector3(5.0f, 0.0f, 0.0f));
    Agent* hat = Add("Hat");
    PropertySet& hatKeys = Runtime("Hat");
    hatKeys.SetKeyValue<Vector3>(kStartPosition, Vector3(0.0f, 1.0f, 0.0f));
    hatKeys.SetKeyValue<Quaternion>(kStartRotation, kTurned);
    hatKeys.SetKeyValue<bool>(kAttached, true);
    // Lower case on purpose: the agent is found by name in any case.
    hatKeys.SetKeyValue<String>(kAttachAgent, String("guy"));
    hatKeys.SetKeyValue<Symbol>(kAttachNode, Symbol("Guy"));
    ExpectNear(hat->GetWorldPosition(), kOrigin);  // the world pair is cached now

    mScene.RestoreAgent(Ptr<Agent>(hat), Scene::kRecordPlacement);
    EXPECT_EQ(hat->GetNode()->GetParent(), guy->GetNode());
    ExpectNear(hat->GetNode()->GetLocalQuaternion(), kTurned, 1e-6f);
    // The parent's (5, 0, 0) plus the local (0, 1, 0). If the restore left the cached world pair
    // in place, this would still give the origin.
    ExpectNear(hat->GetWorldPosition(), Vector3(5.0f, 1.0f, 0.0f));

    // A missing agent or node, or "Attached" false, leaves the hat where it hangs.
    struct Case {
        const char* what;
        const char* agent;
        const char* node;
        bool attached;
    };
    const Case cases[] = {
        {"missing agent", "Nobody", "Guy", true},
        {"missing node", "Guy", "Nowhere", true},
        {"not attached", "", "", false},
    };
    // A new height per case (2, 3, 4) shows that the position is applied each time, even when the
    // attach part finds nothing to do.
    float y = 2.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hatKeys.SetKeyValue<Vector3>(kStartPosition, Vector3(0.0f, y, 0.0f));
        hatKeys.SetKeyValue<bool>(kAttached, c.attached);
        hatKeys.SetKeyValue<String>(kAttachAgent, String(c.agent));
        hatKeys.SetKeyValue<Symbol>(kAttachNode, Symbol(c.node));
        mScene.RestoreAgent(Ptr<Agent>(hat), Scene::kRecordPlacement);
        EXPECT_EQ(hat->GetNode()->GetParent(), guy->GetNode());
        ExpectNear(hat->GetNode()->GetLocalPosition(), Vector3(0.0f, y, 0.0f));
        y += 1.0f;
    }

    // The guy asked to hang on the hat, which hangs on him: refused without a word.
    PropertySet& guyKeys = Runtime("Guy");
    guyKeys.SetKeyValue<bool>(kAttached, true);
    guyKeys.SetKeyValue<String>(kAttachAgent, String("Hat"));
    guyKeys.SetKeyValue<Symbol>(kAttachNode, Symbol("Hat"));
    const size_t mark = mCapture.Mark();
    mScene.RestoreAgent(Ptr<Agent>(guy), Scene::kRecordPlacement);
    // Hat's node is below Guy's, so attaching Guy to it would close a loop in the node tree. Guy
    // stays a root and Hat stays on him.
    EXPECT_EQ(guy->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(hat->GetNode()->GetParent(), guy->GetNode());
    ExpectNear(guy->GetNode()->GetLocalPosition(), Vector3(5.0f, 0.0f, 0.0f));
    EXPECT_TRUE(mCapture.LinesSince(mark).empty());
}

TEST_F(SceneRecordsTest, RestoreWithTheVisibilityBitShowsOrHidesAndLeavesThePlacement)
{
    Agent* guy = Add("Guy", Vector3(1.0f, 1.0f, 1.0f));
    guy->GetNode()->SetLocalPosition(Vector3(3.0f, 3.0f, 3.0f));
    // Hiding comes first because the agent starts visible; this way each pass has to change the
    // state.
    for (bool visible : {false, true}) {
        SCOPED_TRACE(visible);
        Runtime("Guy").SetKeyValue<bool>(kStartVisibility, visible);
        mScene.RestoreAgent(Ptr<Agent>(guy), Scene::kRecordVisibility);
        EXPECT_EQ(guy->mbHidden, !visible);
        ExpectNear(guy->GetNode()->GetLocalPosition(), Vector3(3.0f, 3.0f, 3.0f));
    }
    // Placement alone leaves the visibility.
    guy->SetHidden(true);
    // The runtime set still says visible from the last pass, so an agent that stays hidden shows
    // that visibility was not read.
    mScene.RestoreAgent(Ptr<Agent>(guy), Scene::kRecordPlacement);
    EXPECT_TRUE(guy->mbHidden);
    ExpectNear(guy->GetNode()->GetLocalPosition(), Vector3(1.0f, 1.0f, 1.0f));
}

TEST_F(SceneRecordsTest, RestoreAllAgentsRestoresEveryRecordThatHasAnAgent)
{
    Agent* guy = Add("Guy", Vector3(1.0f, 0.0f, 0.0f));
    Agent* hat = Add("Hat", Vector3(2.0f, 0.0f, 0.0f));
    // The restore has to skip this record and must not create an agent for it, which the count at
    // the end checks.
    mScene.AddAgentInfo("Ghost", Handle<PropertySet>());  // no agent
    Runtime("Hat").SetKeyValue<bool>(kStartVisibility, false);
    guy->GetNode()->SetLocalPosition(Vector3(9.0f, 9.0f, 9.0f));
    hat->GetNode()->SetLocalPosition(Vector3(9.0f, 9.0f, 9.0f));

    mScene.RestoreAllAgents(Scene::kRecordAllParts);

    ExpectNear(guy->GetNode()->GetLocalPosition(), Vector3(1.0f, 0.0f, 0.0f));
    ExpectNear(hat->GetNode()->GetLocalPosition(), Vector3(2.0f, 0.0f, 0.0f));
    EXPECT_FALSE(guy->mbHidden);
    EXPECT_TRUE(hat->mbHidden);
    EXPECT_EQ(AgentsNamed("Ghost"), 0);
}

// ---- The referenced level ----

TEST_F(SceneRecordsTest, TheReferencedLevelCapturesIntoTheReferencedRecordAndRestoresFromIt)
{
    PutScene("B.scene", {"X"});
    // A holds X too, with a class set of its own beside the parent the reference adds.
    PropertySet xClass;
    // Gives A's X a class set from a file, so its record has two parents and the capture has to
    // pick the right one.
    mFs.WriteFile("x.prop", test::WritePropertySetFile(xClass));
    test::SceneBuilder builder("A.scene");
    builder.AddRecord("A.scene");
    builder.AddRecord("X", {"x.prop"});
    builder.AddReference("B.scene");
    mFs.WriteFile("A.scene", builder.Write());
    Scene* a = Load("A.scene");
    Scene* b = Load("B.scene");
    ASSERT_TRUE(a && b);
    // Activating A creates the agents of its records, so X can be looked up only after this.
    a->Activate();
    Ptr<Agent> x = Agent::FindAgent("X");
    ASSERT_TRUE(x);
    Scene::AgentInfo* ax = a->FindAgentInfo("X");
    Scene::AgentInfo* bx = b->FindAgentInfo("X");
    ASSERT_TRUE(ax && bx);
    ASSERT_EQ(ax->mAgentSceneProps.mParentList.size(), 2u);
    // The class set comes first in the list and B's record after it. A capture that simply took
    // the first parent would write here, which is checked below.
    PropertySet* classSet = PropertySet::FromHandle(ax->mAgentSceneProps.mParentList.front());
    ASSERT_NE(classSet, nullptr);

    // Any of the top four bits: into B's record, which A's record inherits from.
    x->GetNode()->SetLocalPosition(Vector3(3.0f, 4.0f, 5.0f));
    // The level bits are joined as unsigned and then cast to the int parameter. For 0x80000000 in
    // the restore below the result is outside the positive int range, so the flags have to be
    // tested as bits, not by sign.
    a->CaptureAgentInfo(x, static_cast<int>(0x40000000u | Scene::kRecordPlacement));
    ExpectNear(Get<Vector3>(bx->mAgentSceneProps, kStartPosition), Vector3(3.0f, 4.0f, 5.0f));
    EXPECT_FALSE(ax->mAgentSceneProps.ExistKey(kStartPosition, false));
    EXPECT_FALSE(classSet->ExistKey(kStartPosition, false));

    // Restore reads B's record at the referenced level, the runtime set otherwise.
    PropertySet* runtime = PropertySet::FromHandle(ax->mhAgentRuntimeProps);
    // The runtime set gets 9s and B's record 7s, so the restored position tells which of the two
    // was read.
    runtime->SetKeyValue<Vector3>(kStartPosition, Vector3(9.0f, 9.0f, 9.0f));
    bx->mAgentSceneProps.SetKeyValue<Vector3>(kStartPosition, Vector3(7.0f, 7.0f, 7.0f));
    a->RestoreAgent(x, static_cast<int>(0x80000000u | Scene::kRecordPlacement));
    ExpectNear(x->GetNode()->GetLocalPosition(), Vector3(7.0f, 7.0f, 7.0f));
    a->RestoreAgent(x, Scene::kRecordPlacement);
    ExpectNear(x->GetNode()->GetLocalPosition(), Vector3(9.0f, 9.0f, 9.0f));

    // B without a record of that name: nothing, not even the runtime set.
    b->mAgentMap.erase(String("x"));
    // A position unlike both stored ones, so a fallback to either set would show.
    x->GetNode()->SetLocalPosition(Vector3(1.0f, 1.0f, 1.0f));
    a->RestoreAgent(x, Scene::kRecordReferencedLevel | Scene::kRecordPlacement);
    ExpectNear(x->GetNode()->GetLocalPosition(), Vector3(1.0f, 1.0f, 1.0f));
    // Puts the entry back so that B's map and list agree again before the scenes are removed.
    b->mAgentMap[String("x")] = bx;
    // Lets go of the agent first, so that this local Ptr does not hold it while the scenes are
    // taken down.
    x = nullptr;
    Scene::RemoveAllScenes();
}

TEST_F(SceneRecordsTest, AtTheReferencedLevelARecordWithoutAReferenceUsesItsOwnSets)
{
    Agent* guy = Add("Guy", Vector3(1.0f, 0.0f, 0.0f));
    guy->GetNode()->SetLocalPosition(Vector3(6.0f, 0.0f, 0.0f));
    // Without a parent there is no level above to capture into.
    mScene.CaptureAgentInfo(Ptr<Agent>(guy), Scene::kRecordReferencedLevel | Scene::kRecordPlacement);
    // The agent stands at 6 on x but the key keeps its 1: the capture is dropped and does not fall
    // back to the record itself.
    ExpectNear(Get<Vector3>(SceneProps("Guy"), kStartPosition), Vector3(1.0f, 0.0f, 0.0f));
    // Unlike the capture, the restore does fall back here and brings the agent from 6 back to 1.
    // This differs from a record whose referenced scene lacks the name, where the restore does
    // nothing.
    mScene.RestoreAgent(Ptr<Agent>(guy), Scene::kRecordReferencedLevel | Scene::kRecordPlacement);
    ExpectNear(guy->GetNode()->GetLocalPosition(), Vector3(1.0f, 0.0f, 0.0f));
}

// ---- Reading records ----

TEST_F(SceneRecordsTest, NamesAndSetsOfRecordsByName)
{
    for (const char* name : {"Mo", "Anna", "Guy"})
        mScene.AddAgentInfo(name, Handle<PropertySet>());
    // Guy already has a record but no agent, so this fills in the agent and adds no second record
    // or name.
    Add("Guy");
    Set<String> names;
    mScene.GetAgentNames(names);
    // Copied in the set's own iteration order without sorting: "Mo", "Anna", "Guy" went in and
    // must come out in ascending order.
    Strings sorted;
    for (const String& name : names)
        sorted.push_back(name.c_str());
    EXPECT_EQ(sorted, (Strings{"Anna", "Guy", "Mo"}));

    // Compares addresses: the handle must lead to the set inside the record, not to a copy.
    EXPECT_EQ(PropertySet::FromHandle(mScene.GetAgentSceneProps("anna")), &SceneProps("Anna"));
    EXPECT_TRUE(mScene.GetAgentSceneProps("Nobody").IsEmpty());
    Handle<PropertySet> runtime = mScene.GetAgentRuntimeProps("GUY");
    EXPECT_FALSE(runtime.IsEmpty());
    // Both handles must share one object info, which means the same runtime set and not merely
    // equal contents.
    EXPECT_EQ(runtime.GetHandleObjectInfo(), mScene.FindAgentInfo("Guy")->mhAgentRuntimeProps.GetHandleObjectInfo());
    EXPECT_TRUE(mScene.GetAgentRuntimeProps("Anna").IsEmpty());  // no agent yet
    EXPECT_TRUE(mScene.GetAgentRuntimeProps("Nobody").IsEmpty());
}

} // namespace
