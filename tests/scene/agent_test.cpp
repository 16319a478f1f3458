// Agents: the map by lower-cased name, visibility kept in step with "Runtime: Visible", the set-up
// passes with their attach requests and script callbacks (which may create and destroy agents
// while the passes run), detaching and destroying, and finding agents by name from scripts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "anim/WalkAnimator.h"
#include "core/function/FunctionBase.h"
#include "propset/RuntimeProperties.h"
#include "scene/Agent.h"
#include "scene/AgentScript.h"
#include "scene/Scene.h"
#include "scene/SceneSubsystem.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "support/MathExpect.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using test::ExpectNear;

const Symbol kVisible("Runtime: Visible");
const Symbol kStartVisibility("Scene: Start Visibility");
const Symbol kTransient("Scene: Transient");
const Symbol kAttached("Scene: Attached");
const Symbol kAttachAgent("Scene: Attach Agent");
const Symbol kAttachNode("Scene: Attach Node");

class AgentTest : public test::ScriptObjectTest {
protected:
    AgentTest()
    {
        test::EnsureNodePool();
        mScene.SetName("Harbor");
        sTest = this;
        lua_State* L = ScriptManager::GetState();
        lua_register(L, "TestCreateAgent", &CreateFromScript);
        lua_register(L, "TestDestroyAgent", &DestroyFromScript);
        lua_register(L, "TestAgentName", &NameFromScript);
    }
    ~AgentTest() override
    {
        SceneSubsystem::Reset();
        sTest = nullptr;
    }

    // An agent as a scene makes it: a runtime set named after the agent and the scene, whose
    // parent is the record's scene properties; the class set, when named, is theirs.
    Agent* Make(const char* name, const char* classSet = nullptr)
    {
        Ptr<Agent> agent = Agent::Create(name, Ptr<Scene>(&mScene));
        const String sceneName = mScene.GetName();
        Handle<PropertySet> sceneProps = GetOrCreateRuntimePropertySet(String(name) + " in " + sceneName + ".prop");
        Handle<PropertySet> runtime =
            GetOrCreateRuntimePropertySet("\"" + String(name) + ":" + sceneName + "\" Runtime Properties");
        if (classSet)
            PropertySet::FromHandle(sceneProps)->AddParent(GetOrCreateRuntimePropertySet(classSet), false);
        PropertySet::FromHandle(runtime)->AddParent(sceneProps, false);
        agent->mhProps = runtime;
        return agent;
    }
    static PropertySet* Runtime(Agent* agent) { return PropertySet::FromHandle(agent->mhProps); }
    static PropertySet* SceneKeys(Agent* agent) { return PropertySet::FromHandle(agent->GetSceneProperties()); }
    static void Destroy(Agent* agent)
    {
        agent->DetachNodeHierarchy();
        Ptr<Agent> doomed(agent);
        Agent::Destroy(doomed);
    }
    static void RequestAttach(Agent* agent, const char* target, const char* node)
    {
        SceneKeys(agent)->SetKeyValue<bool>(kAttached, true);
        SceneKeys(agent)->SetKeyValue<String>(kAttachAgent, String(target));
        SceneKeys(agent)->SetKeyValue<Symbol>(kAttachNode, Symbol(node));
    }
    // The names of the agents set up since the mark, in order.
    std::vector<std::string> SetUpSince(size_t mark) const
    {
        std::vector<std::string> names;
        const std::string prefix = "Agent::SetupAgent: Setting up \"";
        for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
            if (line.level == 4 && line.text.rfind(prefix, 0) == 0)
                names.push_back(line.text.substr(prefix.size(), line.text.size() - prefix.size() - 1));
        return names;
    }
    // Registers a script function (a global of that name) as an agent set-up callback.
    static void AddSetupCallback(const char* global)
    {
        lua_State* L = ScriptManager::GetState();
        lua_getglobal(L, global);
        ScriptManager::AddAgentSetupCallback(Lua50::Ref(L));
    }
    static std::vector<std::string> ScriptList(const char* global)
    {
        std::vector<std::string> out;
        for (const std::string& s : Command("return table.concat(" + std::string(global) + ", ',')"))
            for (size_t start = 0; start <= s.size() && !s.empty();) {
                const size_t comma = s.find(',', start);
                out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
                if (comma == std::string::npos)
                    break;
                start = comma + 1;
            }
        return out;
    }

    // TestCreateAgent(name): an agent made as Make makes it. TestDestroyAgent(name): the named
    // agent detached and destroyed. TestAgentName(agent): its name.
    static int CreateFromScript(lua_State* L)
    {
        sTest->Make(lua_tostring(L, 1));
        return 0;
    }
    static int DestroyFromScript(lua_State* L)
    {
        if (Ptr<Agent> agent = Agent::FindAgent(lua_tostring(L, 1)))
            Destroy(agent);
        return 0;
    }
    static int NameFromScript(lua_State* L)
    {
        Ptr<Agent> agent = ScriptGetAgent(L, 1);
        lua_pushstring(L, agent ? agent->mName.c_str() : "?");
        return 1;
    }

    Scene mScene;
    static inline AgentTest* sTest = nullptr;
};

TEST_F(AgentTest, NamesDifferingInCaseShareOneMapEntry)
{
    Agent* first = Make("Lantern");
    Agent* second = Make("LANTERN");
    EXPECT_EQ(Agent::FindAgent("lantern").Get(), second);
    EXPECT_EQ(Agent::FindAgent("Lantern").Get(), second);
    EXPECT_EQ(Agent::GetAgentList().GetCount(), 2);

    // The earlier agent going (or being renamed) leaves the later one's entry alone.
    first->SetName("Torch");
    EXPECT_EQ(Agent::FindAgent("lantern").Get(), second);
    EXPECT_EQ(Agent::FindAgent("TORCH").Get(), first);
    Destroy(first);
    EXPECT_EQ(Agent::FindAgent("lantern").Get(), second);
    EXPECT_EQ(Agent::FindAgent("torch").Get(), nullptr);
    Destroy(second);
    EXPECT_EQ(Agent::FindAgent("lantern").Get(), nullptr);
    EXPECT_EQ(Agent::GetAgentList().GetCount(), 0);
    EXPECT_EQ(Agent::GetPendingList().GetCount(), 0);
}

// Thousands of agents made, renamed and destroyed in a mixed order: finding by name answers as a
// map by lower-cased name where the last agent given a name holds it until that agent goes.
TEST_F(AgentTest, FindingByNameFollowsManyAgentsComingAndGoing)
{
    std::map<std::string, Agent*> expected;
    std::vector<Agent*> live;
    const auto lower = [](const std::string& name) { return std::string(String(name.c_str()).LowerCaseCopy().c_str()); };
    const auto name = [](int i) {
        // Lengths from 1 to past 16 bytes, and names repeated in other cases.
        const int k = i % 250;
        const std::string base = std::string(size_t(k % 19 + 1), char('a' + k % 26)) + std::to_string(k);
        return i % 3 ? base : std::string(String(base.c_str()).LowerCaseCopy().c_str()).replace(0, 1, 1, char('A' + i % 26));
    };
    const auto drop = [&](Agent* agent) {
        auto it = expected.find(lower(agent->mName.c_str()));
        if (it != expected.end() && it->second == agent)
            expected.erase(it);
    };
    for (int i = 0; i < 3000; ++i) {
        Ptr<Agent> agent = Agent::Create(name(i).c_str(), Ptr<Scene>(&mScene));
        ASSERT_TRUE(agent);
        live.push_back(agent.Get());
        expected[lower(name(i))] = agent.Get();
        if (i % 5 == 4) {
            Agent* renamed = live[size_t(i) / 2];
            drop(renamed);
            const std::string newName = "Renamed" + std::to_string(i);
            renamed->SetName(newName.c_str());
            expected[lower(newName)] = renamed;
        }
        if (i % 3 == 2) {
            Agent* doomed = live[size_t(i) / 3];
            if (doomed) {
                drop(doomed);
                live[size_t(i) / 3] = nullptr;
                EXPECT_TRUE(Agent::IsLive(doomed));
                Destroy(doomed);
                EXPECT_FALSE(Agent::IsLive(doomed));
            }
        }
    }
    for (int i = 0; i < 3000; ++i) {
        for (const std::string& asked : {name(i), lower(name(i)), "Renamed" + std::to_string(i)}) {
            auto it = expected.find(lower(asked));
            ASSERT_EQ(Agent::FindAgent(asked.c_str()).Get(), it == expected.end() ? nullptr : it->second) << asked;
        }
    }
    for (Agent* agent : live) {
        if (agent) {
            EXPECT_TRUE(Agent::IsLive(agent));
        }
    }
}

TEST_F(AgentTest, FindNodeStaysInTheAgentsOwnSubtree)
{
    Ptr<Node> dock = test::MakeNode(Symbol("dock"));
    Agent* boat = Make("Boat");
    Agent* buoy = Make("Buoy");
    Ptr<Node> mast = test::MakeNode(Symbol("mast"), boat);
    ASSERT_TRUE(buoy->GetNode()->AttachTo(dock, false));
    ASSERT_TRUE(boat->GetNode()->AttachTo(dock, false));
    ASSERT_TRUE(mast->AttachTo(boat->GetNode(), false));

    // The node search itself runs on into the later sibling; the agent's lookup does not.
    ASSERT_EQ(boat->GetNode()->FindByName(Symbol("Buoy")), buoy->GetNode());
    EXPECT_EQ(boat->FindNode(Symbol("Buoy")).Get(), nullptr);
    EXPECT_EQ(boat->FindNode(Symbol("Boat")).Get(), boat->GetNode());
    EXPECT_EQ(boat->FindNode(Symbol("mast")).Get(), mast.Get());
    EXPECT_EQ(Agent::FindNode(Ptr<Agent>(), Symbol("mast")).Get(), nullptr);
    mast->Detach(false);
}

TEST_F(AgentTest, InitVisibilityTakesTheRuntimeKeyThenTheStartKeyThenVisible)
{
    struct Case {
        const char* name;
        int runtimeVisible;   // -1: absent, else the value stored in the runtime set
        int startVisibility;  // -1: absent, else the value of the scene keys' class set
        bool expected;
    };
    const Case cases[] = {
        {"Kept", 0, 1, false},
        {"KeptTrue", 1, 0, true},
        {"StartHidden", -1, 0, false},
        {"StartShown", -1, 1, true},
        {"NoKeys", -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string classSet = std::string(c.name) + "_class.prop";
        Agent* agent = Make(c.name, classSet.c_str());
        if (c.startVisibility >= 0)
            PropertySet::FromHandle(GetOrCreateRuntimePropertySet(classSet.c_str()))
                ->SetKeyValue<bool>(kStartVisibility, c.startVisibility == 1);
        if (c.runtimeVisible >= 0)
            Runtime(agent)->SetKeyValue<bool>(kVisible, c.runtimeVisible == 1);
        agent->InitVisibility();
        bool visible = !c.expected;
        EXPECT_TRUE(Runtime(agent)->GetKeyValue<bool>(kVisible, visible, false));
        EXPECT_EQ(visible, c.expected);
    }
    // A value the runtime set sees through a parent counts too: nothing is written.
    Agent* inherited = Make("Inherited");
    SceneKeys(inherited)->SetKeyValue<bool>(kVisible, false);
    inherited->InitVisibility();
    EXPECT_FALSE(Runtime(inherited)->ExistKey(kVisible, false));

    // Set-up applies the value to the agent.
    Agent::SetupPendingAgents();
    EXPECT_TRUE(Agent::FindAgent("Kept")->mbHidden);
    EXPECT_TRUE(Agent::FindAgent("StartHidden")->mbHidden);
    EXPECT_FALSE(Agent::FindAgent("NoKeys")->mbHidden);
}

TEST_F(AgentTest, TheRuntimeKeyAndSetVisibleStayInStep)
{
    Agent* gull = Make("Gull");
    Agent::SetupPendingAgents();
    ASSERT_FALSE(gull->mbHidden);
    ASSERT_NE(gull->GetNode()->GetObjData<WalkAnimator>(Symbol(), true), nullptr);

    // Through the property set: the key callback hides and shows the agent.
    Runtime(gull)->SetKeyValue<bool>(kVisible, false);
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(gull->mbHidden);
    Runtime(gull)->SetKeyValue<bool>(kVisible, true);
    PropertySet::ProcessPendingChanges();
    EXPECT_FALSE(gull->mbHidden);

    // Through the agent: the key follows.
    bool visible = true;
    gull->SetHidden(true);
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(Runtime(gull)->GetKeyValue<bool>(kVisible, visible, false));
    EXPECT_FALSE(visible);
    EXPECT_TRUE(gull->mbHidden);
    gull->SetVisible(true);
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(Runtime(gull)->GetKeyValue<bool>(kVisible, visible, false));
    EXPECT_TRUE(visible);
    EXPECT_FALSE(mScene.mbHidden);
}

TEST_F(AgentTest, HidingTheScenesOwnAgentHidesTheScene)
{
    Agent* own = Make("Harbor");
    Agent* other = Make("Pier");
    test::AddAgentInfo(mScene, "Harbor")->mpAgent = own;
    test::AddAgentInfo(mScene, "Pier")->mpAgent = other;
    Agent::SetupPendingAgents();

    other->SetHidden(true);
    EXPECT_FALSE(mScene.mbHidden);
    Runtime(own)->SetKeyValue<bool>(kVisible, false);
    PropertySet::ProcessPendingChanges();
    EXPECT_TRUE(own->mbHidden);
    EXPECT_TRUE(mScene.mbHidden);
    own->SetVisible(true);
    EXPECT_FALSE(mScene.mbHidden);
}

TEST_F(AgentTest, TheThirdPassAttachesAsTheSceneKeysAsk)
{
    Agent* boat = Make("Boat");
    boat->GetNode()->SetLocalPosition(Vector3(5.0f, 0.0f, 0.0f));
    Ptr<Node> mast = test::MakeNode(Symbol("mast"), boat);
    ASSERT_TRUE(mast->AttachTo(boat->GetNode(), false));
    mast->SetLocalPosition(Vector3(0.0f, 3.0f, 0.0f));

    Agent* flag = Make("Flag");  // to the boat's mast
    RequestAttach(flag, "BOAT", "mast");
    flag->GetNode()->SetLocalPosition(Vector3(0.0f, 1.0f, 0.0f));
    Agent* cargo = Make("Cargo");  // to the boat itself
    RequestAttach(cargo, "Boat", "Boat");
    Agent* ghost = Make("Ghost");  // transient: never attached
    RequestAttach(ghost, "Boat", "Boat");
    SceneKeys(ghost)->SetKeyValue<bool>(kTransient, true);
    Agent* gull = Make("Gull");  // to its own node: the request is cleared
    RequestAttach(gull, "Gull", "Gull");
    Agent* stray = Make("Stray");  // a target that does not exist
    RequestAttach(stray, "Nobody", "Nobody");
    Agent* loose = Make("Loose");  // Attached false
    RequestAttach(loose, "Boat", "Boat");
    SceneKeys(loose)->SetKeyValue<bool>(kAttached, false);
    Agent* crate = Make("Crate");  // to an agent hanging below it: refused
    Agent* rope = Make("Rope");
    ASSERT_TRUE(rope->GetNode()->AttachTo(crate->GetNode(), false));
    RequestAttach(crate, "Rope", "Rope");

    const size_t mark = mCapture.Mark();
    Agent::SetupPendingAgents();

    EXPECT_EQ(flag->GetNode()->GetParent(), mast.Get());
    // The local pair from the start keys is now relative to the mast.
    ExpectNear(flag->GetWorldPosition(), Vector3(5.0f, 4.0f, 0.0f), 1e-6f);
    EXPECT_EQ(cargo->GetNode()->GetParent(), boat->GetNode());
    EXPECT_EQ(ghost->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(gull->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(stray->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(loose->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(crate->GetNode()->GetParent(), nullptr);
    EXPECT_EQ(rope->GetNode()->GetParent(), crate->GetNode());

    String agentName("unchanged");
    Symbol nodeName("unchanged");
    EXPECT_TRUE(SceneKeys(gull)->GetKeyValue<String>(kAttachAgent, agentName, false));
    EXPECT_TRUE(SceneKeys(gull)->GetKeyValue<Symbol>(kAttachNode, nodeName, false));
    EXPECT_EQ(agentName, String());
    EXPECT_EQ(nodeName, Symbol());

    // Only the set-up lines: a missing target is not reported.
    EXPECT_EQ(SetUpSince(mark).size(), mCapture.LinesSince(mark).size());
    EXPECT_EQ(SetUpSince(mark), (std::vector<std::string>{"Boat", "Flag", "Cargo", "Ghost", "Gull", "Stray", "Loose",
                                                          "Crate", "Rope"}));
    EXPECT_EQ(Agent::GetPendingList().GetCount(), 0);
    mast->Detach(false);
}

TEST_F(AgentTest, SetChildrenHiddenGoesThroughTheAgentsOwnNodes)
{
    Agent* guy = Make("Guy");
    Agent* hat = Make("Hat");
    Agent* feather = Make("Feather");
    Agent* ghost = Make("Ghost");
    Ptr<Node> hand = test::MakeNode(Symbol("hand"), guy);
    Ptr<Node> loose = test::MakeNode(Symbol("loose"));  // a node of no agent: not walked
    Agent::SetupPendingAgents();
    ASSERT_TRUE(hand->AttachTo(guy->GetNode(), false));
    ASSERT_TRUE(loose->AttachTo(guy->GetNode(), false));
    ASSERT_TRUE(hat->GetNode()->AttachTo(hand, false));
    ASSERT_TRUE(feather->GetNode()->AttachTo(hat->GetNode(), false));
    ASSERT_TRUE(ghost->GetNode()->AttachTo(loose, false));

    guy->SetChildrenHidden(true);
    EXPECT_FALSE(guy->mbHidden);
    EXPECT_TRUE(hat->mbHidden);
    EXPECT_TRUE(feather->mbHidden);
    EXPECT_FALSE(ghost->mbHidden);
    guy->SetChildrenHidden(false);
    EXPECT_FALSE(hat->mbHidden);
    EXPECT_FALSE(feather->mbHidden);

    for (Node* n : {feather->GetNode(), hat->GetNode(), ghost->GetNode(), hand.Get(), loose.Get()})
        n->Detach(false);
}

TEST_F(AgentTest, DestroyMovesOtherAgentsUpAndLeavesOwnNodesInPlace)
{
    Agent* ship = Make("Ship");
    Agent* guy = Make("Guy");
    Agent* hat = Make("Hat");
    Ptr<Node> hand = test::MakeNode(Symbol("hand"), guy);
    ship->GetNode()->SetLocalPosition(Vector3(10.0f, 0.0f, 0.0f));
    ship->GetNode()->SetLocalQuaternion(Quaternion(0.0f, 0.7071068f, 0.0f, 0.7071068f));
    ASSERT_TRUE(guy->GetNode()->AttachTo(ship->GetNode(), false));
    guy->GetNode()->SetLocalPosition(Vector3(0.0f, 0.0f, 2.0f));
    ASSERT_TRUE(hand->AttachTo(guy->GetNode(), false));
    hand->SetLocalPosition(Vector3(1.0f, 0.0f, 0.0f));
    ASSERT_TRUE(hat->GetNode()->AttachTo(guy->GetNode(), false));
    hat->GetNode()->SetLocalPosition(Vector3(0.0f, 2.0f, 0.0f));
    const Transform hatWorld = hat->GetWorldTransform();
    const Transform handWorld = hand->GetGlobalTransform();

    Destroy(guy);

    EXPECT_EQ(Agent::FindAgent("guy").Get(), nullptr);
    EXPECT_EQ(hat->GetNode()->GetParent(), ship->GetNode());
    ExpectNear(hat->GetWorldPosition(), hatWorld.mTrans, 1e-5f);
    ExpectNear(hat->GetWorldTransform().mRot, hatWorld.mRot, 1e-6f);
    // The bone is a root where it stood.
    EXPECT_EQ(hand->GetParent(), nullptr);
    ExpectNear(hand->GetWorldPosition(), handWorld.mTrans, 1e-5f);
    ExpectNear(hand->GetWorldQuaternion(), handWorld.mRot, 1e-6f);
    EXPECT_EQ(ship->GetNode()->GetFirstChild(), hat->GetNode());
    EXPECT_EQ(hat->GetNode()->GetNextSibling(), nullptr);
    hat->GetNode()->Detach(false);
}

// A chain of agents hung one below the other under a turned root, each link turned too; every
// second link is destroyed from the top down, and each time its child is hung on its parent at
// the same world place. The leaf stays where it was however deep the chain.
TEST_F(AgentTest, DestroyingEverySecondLinkOfADeepChainLeavesTheLeafInPlace)
{
    for (int depth : {16, 32, 40, 64}) {
        SCOPED_TRACE(depth);
        Agent* root = Make("Root");
        Quaternion turned;
        turned.SetEuler(0.3f, 1.1f, -0.7f);
        root->GetNode()->SetLocalQuaternion(turned);
        root->GetNode()->SetLocalPosition(Vector3(3.0f, 1.0f, -2.0f));
        std::vector<Agent*> chain{root};
        for (int i = 1; i <= depth; ++i) {
            Agent* link = Make(("Link" + std::to_string(i)).c_str());
            Quaternion turn;
            turn.SetEuler(0.05f * float(i % 7), 0.4f, -0.2f);
            link->GetNode()->SetLocalQuaternion(turn);
            link->GetNode()->SetLocalPosition(Vector3(0.0f, 0.5f, 1.0f));
            ASSERT_TRUE(link->GetNode()->AttachTo(chain.back()->GetNode(), false));
            chain.push_back(link);
        }
        Agent* leaf = chain.back();
        const Transform before = leaf->GetWorldTransform();

        for (int i = 1; i < depth; i += 2)
            Destroy(chain[i]);

        const Transform after = leaf->GetWorldTransform();
        ExpectNear(after.mTrans, before.mTrans, 1e-4f);
        ExpectNear(after.mRot, before.mRot, 1e-4f);
        EXPECT_NEAR(after.mRot.Length(), 1.0f, 1e-5f);
        for (int i = depth; i >= 0; i -= 2)
            Destroy(chain[i]);
    }
}

// Records its calls, by name, into one shared list.
class RecordingCallback : public FunctionBase {
public:
    RecordingCallback(std::vector<std::string>* log, const char* name, bool destroyAgain = false)
        : mpLog(log), mName(name), mbDestroyAgain(destroyAgain)
    {
    }
    uintptr_t GetFunctionId() const override { return reinterpret_cast<uintptr_t>(this); }
    void Call(void* value, MetaClassDescription* type) override
    {
        Agent* agent = static_cast<Agent*>(value);
        const bool isAgent = type == GetMetaClassDescription<Agent>();
        mpLog->push_back(mName + (isAgent ? " " + std::string(agent->mName.c_str()) : " ?"));
        if (mbDestroyAgain) {
            Ptr<Agent> again(agent);
            Agent::Destroy(again);
        }
    }

private:
    std::vector<std::string>* mpLog;
    std::string mName;
    bool mbDestroyAgain;
};

TEST_F(AgentTest, DestroyCallbacksRunInOrderWithTheAgent)
{
    std::vector<std::string> log;
    Agent* barrel = Make("Barrel");
    barrel->mDestroyCallbacks.AddTail(new RecordingCallback(&log, "first"));
    // Destroying the agent again from its own callback changes nothing.
    barrel->mDestroyCallbacks.AddTail(new RecordingCallback(&log, "second", true));
    barrel->mDestroyCallbacks.AddTail(new RecordingCallback(&log, "third"));
    Agent::SetupPendingAgents();
    ASSERT_TRUE(Runtime(barrel)->HasKeyCallback(kVisible));

    Destroy(barrel);
    EXPECT_EQ(log, (std::vector<std::string>{"first Barrel", "second Barrel", "third Barrel"}));
    EXPECT_EQ(Agent::GetAgentList().GetCount(), 0);
    // The key callback bound to the agent is gone with it.
    PropertySet* runtime =
        PropertySet::FromHandle(GetOrCreateRuntimePropertySet("\"Barrel:Harbor\" Runtime Properties"));
    runtime->SetKeyValue<bool>(kVisible, false);
    PropertySet::ProcessPendingChanges();
}

TEST_F(AgentTest, SetupRunsTheScriptCallbacksInOrderWithTheAgentsTable)
{
    Command("seen = {} "
            "function First(a) seen[#seen + 1] = 'first ' .. TestAgentName(a) end "
            "function Broken(a) error('broken') end "
            "function Last(a) seen[#seen + 1] = 'last ' .. TestAgentName(a) .. ' ' .. tostring(a.mProps['Runtime: Visible']) end");
    AddSetupCallback("First");
    ScriptManager::AddAgentSetupCallback(-1);
    AddSetupCallback("Broken");
    AddSetupCallback("Last");
    Agent* buoy = Make("Buoy");
    Agent* bell = Make("Bell");
    SceneKeys(bell)->SetKeyValue<bool>(kStartVisibility, false);
    lua_State* L = ScriptManager::GetState();
    const int top = lua_gettop(L);

    const size_t mark = mCapture.Mark();
    Agent::SetupPendingAgents();

    EXPECT_EQ(lua_gettop(L), top);
    EXPECT_EQ(ScriptList("seen"), (std::vector<std::string>{"first Buoy", "last Buoy true", "first Bell",
                                                            "last Bell false"}));
    EXPECT_EQ(SetUpSince(mark), (std::vector<std::string>{"Buoy", "Bell"}));
    EXPECT_TRUE(bell->mbHidden);
    EXPECT_FALSE(buoy->mbHidden);
    // Set up once: the next call finds the pending list empty.
    Agent::SetupPendingAgents();
    EXPECT_EQ(ScriptList("seen").size(), 4u);
}

TEST_F(AgentTest, AnAgentMadeByASetupCallbackIsSetUpInTheSameCall)
{
    Command("seen = {} "
            "function MakeMate(a) "
            "  local name = TestAgentName(a) seen[#seen + 1] = name "
            "  if name == 'Captain' then TestCreateAgent('Mate') end "
            "end");
    AddSetupCallback("MakeMate");
    Agent* captain = Make("Captain");
    Make("Bosun");
    // The scene keys the new agent will have ask for the captain: pass 3 reaches it too.
    PropertySet* mateKeys = PropertySet::FromHandle(GetOrCreateRuntimePropertySet("Mate in Harbor.prop"));
    mateKeys->SetKeyValue<bool>(kAttached, true);
    mateKeys->SetKeyValue<String>(kAttachAgent, String("Captain"));
    mateKeys->SetKeyValue<Symbol>(kAttachNode, Symbol("Captain"));

    const size_t mark = mCapture.Mark();
    Agent::SetupPendingAgents();

    Ptr<Agent> mate = Agent::FindAgent("Mate");
    ASSERT_NE(mate.Get(), nullptr);
    EXPECT_EQ(SetUpSince(mark), (std::vector<std::string>{"Captain", "Bosun", "Mate"}));
    EXPECT_EQ(ScriptList("seen"), (std::vector<std::string>{"Captain", "Bosun", "Mate"}));
    // Set up through SetupAgent alone (pass 1 had ended): its visibility key is there all the same.
    EXPECT_TRUE(Runtime(mate)->ExistKey(kVisible, false));
    EXPECT_TRUE(Runtime(mate)->HasKeyCallback(kVisible));
    EXPECT_EQ(mate->GetNode()->GetParent(), captain->GetNode());
    EXPECT_EQ(Agent::GetPendingList().GetCount(), 0);
}

TEST_F(AgentTest, ASetupCallbackMayDestroyAgentsWhileThePassesRun)
{
    // Anchor's callbacks destroy Anchor itself and the agents after it; the second callback
    // never sees Anchor.
    Command("seen = {} "
            "function Sink(a) "
            "  local name = TestAgentName(a) seen[#seen + 1] = name "
            "  if name == 'Anchor' then TestDestroyAgent('Chain') TestDestroyAgent('Anchor') TestDestroyAgent('Keel') end "
            "end "
            "function After(a) seen[#seen + 1] = 'after ' .. TestAgentName(a) end");
    AddSetupCallback("Sink");
    AddSetupCallback("After");
    Agent* hull = Make("Hull");
    Make("Anchor");
    Agent* chain = Make("Chain");
    RequestAttach(chain, "Hull", "Hull");
    Make("Keel");
    Agent* sail = Make("Sail");
    RequestAttach(sail, "Hull", "Hull");

    const size_t mark = mCapture.Mark();
    Agent::SetupPendingAgents();

    EXPECT_EQ(ScriptList("seen"), (std::vector<std::string>{"Hull", "after Hull", "Anchor", "Sail", "after Sail"}));
    EXPECT_EQ(SetUpSince(mark), (std::vector<std::string>{"Hull", "Anchor", "Sail"}));
    EXPECT_EQ(Agent::FindAgent("anchor").Get(), nullptr);
    EXPECT_EQ(Agent::FindAgent("chain").Get(), nullptr);
    EXPECT_EQ(Agent::GetAgentList().GetCount(), 2);
    EXPECT_EQ(Agent::GetPendingList().GetCount(), 0);
    EXPECT_EQ(sail->GetNode()->GetParent(), hull->GetNode());
    EXPECT_FALSE(Agent::IsSetupInProgress());
}

// A set-up call from inside a set-up callback returns at once.
TEST_F(AgentTest, SetupIsNotReentered)
{
    Command("depth = 0 "
            "function Again(a) "
            "  depth = depth + 1 "
            "  if depth < 3 then TestCreateAgent('Late' .. depth) end "
            "  TestSetupPending() "
            "end");
    lua_register(ScriptManager::GetState(), "TestSetupPending", [](lua_State*) {
        EXPECT_TRUE(Agent::IsSetupInProgress());
        Agent::SetupPendingAgents();
        return 0;
    });
    AddSetupCallback("Again");
    Make("Start");
    Agent::SetupPendingAgents();
    // Every agent made inside is still set up by the one call, and each only once.
    EXPECT_EQ(Command("return depth"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(Agent::GetPendingList().GetCount(), 0);
}

TEST_F(AgentTest, ScriptsFindAgentsByNameInAnyCase)
{
    Agent* guy = Make("Guy");
    WalkAnimator* walker = guy->GetNode()->GetObjData<WalkAnimator>(Symbol(), true);
    Command("AgentSetWalkAnimatorPrevPos('GUY', {x = 1, y = 2, z = 3})");
    ExpectNear(walker->mPrevPos, Vector3(1.0f, 2.0f, 3.0f), 0.0f);
    EXPECT_EQ(Command("return TestAgentName('gUy')"), (std::vector<std::string>{"Guy"}));
    EXPECT_EQ(Command("return TestAgentName('Nobody')"), (std::vector<std::string>{"?"}));
}

TEST_F(AgentTest, SceneAndClassPropertiesAreTheParentsOfTheRuntimeSet)
{
    Agent* guy = Make("Guy", "guy_class.prop");
    EXPECT_EQ(guy->GetSceneProperties().GetHandleObjectInfo(),
              GetOrCreateRuntimePropertySet("Guy in Harbor.prop").GetHandleObjectInfo());
    Set<Handle<PropertySet>> classes = guy->GetClassProperties();
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes.begin()->GetHandleObjectInfo(),
              GetOrCreateRuntimePropertySet("guy_class.prop").GetHandleObjectInfo());

    // A runtime set without a parent, or none at all: empty answers.
    Ptr<Agent> bare = Agent::Create("Bare", nullptr);
    EXPECT_TRUE(bare->GetSceneProperties().IsEmpty());
    EXPECT_TRUE(bare->GetClassProperties().empty());
    bare->mhProps = GetOrCreateRuntimePropertySet("bare.prop");
    EXPECT_TRUE(bare->GetSceneProperties().IsEmpty());
    EXPECT_EQ(bare->GetSceneCamera(), nullptr);
    Agent::Destroy(bare);
}

// The object-id table holds 4096 agents: the next one is refused with one line, and nothing is
// taken from the node pool.
TEST_F(AgentTest, AFullIdTableRefusesTheAgentAndLeavesNothingBehind)
{
    std::vector<Ptr<Agent>> agents;
    for (int i = 0; i < 4096; ++i)
        agents.push_back(Agent::Create(("Crowd" + std::to_string(i)).c_str(), nullptr));
    ASSERT_NE(agents.back().Get(), nullptr);
    const int freeNodes = Node::GetFreeCount();

    const size_t mark = mCapture.Mark();
    Ptr<Agent> extra = Agent::Create("Extra", nullptr);
    EXPECT_EQ(extra.Get(), nullptr);
    const auto lines = mCapture.LinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Agent::Create: no object id left for \"Extra\"");
    EXPECT_EQ(Node::GetFreeCount(), freeNodes);
    EXPECT_EQ(Agent::GetAgentList().GetCount(), 4096);
    EXPECT_EQ(Agent::FindAgent("extra").Get(), nullptr);
    for (Ptr<Agent>& agent : agents)
        Agent::Destroy(agent);
}

} // namespace
