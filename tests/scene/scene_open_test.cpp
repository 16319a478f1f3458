// Opening, adding and removing scenes by name through the per-frame step, with scenes written by
// the engine and read through the object cache: the order in which scripts hear of it, the
// runtime sets the agents get and keep, agents taken from referenced scenes, and agents that
// scripts destroy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/Vector3.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneSubsystem.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "support/MathExpect.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

const Symbol kStartPosition("Scene: Start Position");
const Symbol kStartVisibility("Scene: Start Visibility");
const Symbol kVisible("Runtime: Visible");

class SceneOpenTest : public test::ScriptObjectTest {
protected:
    SceneOpenTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        Command("log = {} "
                "function Note(text) log[#log + 1] = text end "
                "function Setup(a) Note('setup ' .. ResourceGetName(a.mProps)) end "
                "function EngineOnSceneOpenFinished(s) Note('open ' .. ResourceGetName(s)) end "
                "function EngineOnSceneAddFinished(s) Note('add ' .. ResourceGetName(s)) end");
        lua_State* L = ScriptManager::GetState();
        lua_getglobal(L, "Setup");
        ScriptManager::AddAgentSetupCallback(Lua50::Ref(L));
    }
    ~SceneOpenTest() override
    {
        SceneSubsystem::Reset();
        mHeld.clear();
        PropertySet::ProcessPendingChanges();
    }

    // A scene file with the named records; each record starts visible.
    void PutScene(const char* name, std::initializer_list<const char*> records,
                  std::initializer_list<const char*> references = {}) const
    {
        test::SceneBuilder b(name);
        for (const char* record : records)
            b.SetKey(b.AddRecord(record), "Scene: Start Visibility", true);
        for (const char* reference : references)
            b.AddReference(reference);
        mFs.WriteFile(name, b.Write());
    }

    Scene* Load(const char* name)
    {
        mHeld.emplace_back(String(name));
        return mHeld.back().GetPtr();
    }

    // The entry of a scene the test holds (a scene held by nobody may lose its entry).
    static HandleObjectInfo* EntryOf(const char* name) { return Handle<Scene>(String(name)).GetHandleObjectInfo(); }
    static Strings Log() { return Split(Command("return table.concat(log, '|')")); }
    static void ClearLog() { Command("log = {}"); }
    static String Note(const char* text) { return String((std::string("Note('") + text + "')").c_str()); }

    static Strings Split(const Strings& joined)
    {
        Strings out;
        if (joined.empty() || joined[0].empty())
            return out;
        const std::string& s = joined[0];
        for (size_t start = 0;;) {
            const size_t bar = s.find('|', start);
            out.push_back(s.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
            if (bar == std::string::npos)
                return out;
            start = bar + 1;
        }
    }

    static int AgentsNamed(const char* name)
    {
        int count = 0;
        for (Agent* a = Agent::GetAgentList().GetHead(); a; a = LinkedList<Agent, kAgentListAll>::Next(a))
            count += a->mName.EqualsNoCase(name) ? 1 : 0;
        return count;
    }

    bool Logged(const std::string& text) const
    {
        auto texts = mCapture.Texts();
        return std::any_of(texts.begin(), texts.end(),
                           [&](const std::string& t) { return t.find(text) != std::string::npos; });
    }

    std::vector<Handle<Scene>> mHeld;
};

std::string RuntimeName(const char* agent, const char* scene)
{
    return std::string("\"") + agent + ":" + scene + "\" Runtime Properties";
}

// The cache keeps names in lower case.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// ---- The frame sequence ----

TEST_F(SceneOpenTest, AnOpenAndAnAddInOneFrameRunInOrderEachWithItsCommandAndCallback)
{
    PutScene("Harbor.scene", {"Guy"});
    PutScene("Overlay.scene", {"Boat"});
    Scene::RequestOpen("Nowhere.scene", "");
    Scene::RequestOpen("Harbor.scene", Note("cmd Harbor"));  // replaces the first
    Scene::RequestAdd("Overlay.scene", Note("cmd Overlay"));

    Scene::ProcessPendingScenes();

    EXPECT_EQ(Log(), (Strings{"setup " + Lower(RuntimeName("Guy", "Harbor.scene")), "cmd Harbor", "open harbor.scene",
                              "setup " + Lower(RuntimeName("Boat", "Overlay.scene")), "cmd Overlay",
                              "add overlay.scene"}));
    EXPECT_TRUE(Scene::IsActiveScene("Harbor.scene"));
    EXPECT_TRUE(Scene::IsActiveScene("Overlay.scene"));
    // Carried out once: the next frame has nothing to do.
    Scene::ProcessPendingScenes();
    EXPECT_EQ(Log().size(), 6u);

    // An open replaces every active scene.
    Scene::RequestOpen("Overlay.scene", "");
    Scene::ProcessPendingScenes();
    EXPECT_FALSE(Scene::IsActiveScene("Harbor.scene"));
    EXPECT_EQ(Scene::GetSceneList().GetCount(), 1);
}

TEST_F(SceneOpenTest, AddsAreQueuedOncePerExactNameAndAnActiveSceneStillGetsCommandAndCallback)
{
    PutScene("Harbor.scene", {"Guy"});
    Scene::RequestAdd("Harbor.scene", Note("first"));
    Scene::RequestAdd("Harbor.scene", Note("dropped"));
    Scene::RequestAdd("harbor.scene", Note("second"));

    Scene::ProcessPendingScenes();

    // One activation; the second name is another request whose activation is skipped.
    EXPECT_EQ(Log(), (Strings{"setup " + Lower(RuntimeName("Guy", "Harbor.scene")), "first", "add harbor.scene", "second",
                              "add harbor.scene"}));
    EXPECT_EQ(AgentsNamed("Guy"), 1);
    EXPECT_FALSE(Logged("already active"));
}

TEST_F(SceneOpenTest, ASceneThatCannotLoadIsDroppedWithoutCommandOrCallback)
{
    PutScene("Harbor.scene", {"Guy"});
    Scene::RequestAdd("Harbor.scene", "");
    Scene::ProcessPendingScenes();
    ClearLog();

    Scene::RequestOpen("Missing.scene", Note("cmd open"));
    Scene::RequestAdd("Missing.scene", Note("cmd add"));
    Scene::ProcessPendingScenes();

    EXPECT_EQ(Log(), Strings{});
    // The open had already removed the scenes before the load failed.
    EXPECT_EQ(Scene::GetSceneList().GetCount(), 0);
    EXPECT_EQ(AgentsNamed("Guy"), 0);
}

TEST_F(SceneOpenTest, WithoutAScriptStateOpensAndAddsWaitWhileRemovalsRun)
{
    PutScene("Harbor.scene", {"Guy"});
    PutScene("Overlay.scene", {"Boat"});
    Scene::RequestAdd("Overlay.scene", "");
    Scene::ProcessPendingScenes();
    ASSERT_TRUE(Scene::IsActiveScene("Overlay.scene"));

    ScriptManager::Shutdown();
    Scene::RequestOpen("Harbor.scene", "");
    Scene::RequestRemove("OVERLAY.scene");
    Scene::ProcessPendingScenes();
    EXPECT_FALSE(Scene::IsActiveScene("Overlay.scene"));
    EXPECT_FALSE(Scene::IsActiveScene("Harbor.scene"));

    ScriptManager::Initialize();
    Scene::ProcessPendingScenes();
    EXPECT_TRUE(Scene::IsActiveScene("Harbor.scene"));
}

TEST_F(SceneOpenTest, ActivatingAnActiveSceneOnlySaysSo)
{
    PutScene("Harbor.scene", {"Guy"});
    Scene* harbor = Load("Harbor.scene");
    ASSERT_NE(harbor, nullptr);
    HandleObjectInfo* entry = EntryOf("Harbor.scene");
    const int locks = entry->mLockCount;
    harbor->Activate();
    EXPECT_EQ(entry->mLockCount, locks + 1);

    harbor->Activate();

    EXPECT_TRUE(Logged("Scene \"Harbor.scene\" is already active, can't initialize twice!"));
    EXPECT_EQ(entry->mLockCount, locks + 1);
    EXPECT_EQ(AgentsNamed("Guy"), 1);
    EXPECT_EQ(Scene::GetSceneList().GetCount(), 1);
    Scene::RemoveAllScenes();
    EXPECT_EQ(entry->mLockCount, locks);
}

// ---- Runtime sets ----

TEST_F(SceneOpenTest, AKeptRuntimeSetSurvivesDeactivationAndPlacesTheAgentOnReactivation)
{
    test::SceneBuilder b("Harbor.scene");
    Scene::AgentInfo* guy = b.AddRecord("Guy");
    b.SetKey(guy, "Scene: Start Position", Vector3(1.0f, 2.0f, 3.0f));
    b.SetKey(b.AddRecord("Harbor.scene"), "Scene: Start Visibility", true);  // the scene agent
    mFs.WriteFile("Harbor.scene", b.Write());
    Scene* harbor = Load("Harbor.scene");
    ASSERT_NE(harbor, nullptr);

    harbor->Activate();
    Ptr<Agent> agent = Agent::FindAgent("Guy");
    ASSERT_TRUE(agent);
    EXPECT_EQ(std::string(harbor->GetRuntimePropertiesName("Guy").c_str()), RuntimeName("Guy", "Harbor.scene"));
    // The activation's look-ahead writes the same name into its own bytes, or nothing when they
    // are too few.
    char written[64];
    const size_t length = harbor->WriteRuntimePropertiesName("Guy", written, sizeof(written));
    EXPECT_EQ(std::string(written, length), RuntimeName("Guy", "Harbor.scene"));
    EXPECT_EQ(harbor->WriteRuntimePropertiesName("Guy", written, length - 1), 0u);
    EXPECT_TRUE(agent->mhProps.GetObjectName().EqualsNoCase(RuntimeName("Guy", "Harbor.scene").c_str()));
    // The scene agent is made first.
    EXPECT_EQ(Agent::GetAgentList().GetHead()->mName, String("Harbor.scene"));
    test::ExpectNear(agent->GetNode()->GetLocalPosition(), Vector3(1.0f, 2.0f, 3.0f));
    PropertySet* runtime = PropertySet::FromHandle(agent->mhProps);
    runtime->SetKeyValue<Vector3>(kStartPosition, Vector3(7.0f, 8.0f, 9.0f));
    agent = nullptr;

    harbor->Deactivate();
    EXPECT_EQ(AgentsNamed("Guy"), 0);
    Scene::AgentInfo* record = harbor->FindAgentInfo("Guy");
    ASSERT_FALSE(record->mhAgentRuntimeProps.IsEmpty());

    harbor->Activate();
    agent = Agent::FindAgent("Guy");
    ASSERT_TRUE(agent);
    EXPECT_EQ(PropertySet::FromHandle(agent->mhProps), runtime);
    test::ExpectNear(agent->GetNode()->GetLocalPosition(), Vector3(7.0f, 8.0f, 9.0f));
    // Its parent is the record's scene set again, once.
    EXPECT_EQ(runtime->mParentList.size(), 1u);
}

TEST_F(SceneOpenTest, DeactivationReleasesOnlyRuntimeSetsThatHoldNothingWorthKeeping)
{
    struct Case {
        const char* what;
        bool transient;
        bool excluded;
        std::vector<std::pair<const char*, int>> intKeys;
        int visible;  // -1: as set-up left it (the start visibility); -2: no keys at all
        bool samePosition;
        bool kept;
    };
    const Case cases[] = {
        {"no keys", false, false, {}, -2, false, false},
        {"as set-up left it", false, false, {}, -1, false, false},
        {"visibility as it starts", false, false, {}, 1, false, false},
        {"visibility changed", false, false, {}, 0, false, true},
        {"one other key", false, false, {{"Score", 5}}, -2, false, true},
        {"visibility held as a number", false, false, {{"Runtime: Visible", 1}}, -2, false, true},
        {"a key equal to the inherited one goes first", false, false, {}, 1, true, false},
        {"two keys", false, false, {{"Score", 5}}, 1, false, true},
        {"excluded scene", false, true, {{"Score", 5}}, -1, false, false},
        {"transient record", true, false, {{"Score", 5}}, -1, false, false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A scene of its own per case, so each starts with fresh runtime sets.
        const std::string file = "Case" + std::to_string(index++) + ".scene";
        test::SceneBuilder b(file.c_str());
        Scene::AgentInfo* record = b.AddRecord("Guy");
        b.SetKey(record, "Scene: Start Visibility", true);
        b.SetKey(record, "Scene: Start Position", Vector3(1.0f, 2.0f, 3.0f));
        mFs.WriteFile(file, b.Write());
        Scene* harbor = Load(file.c_str());
        ASSERT_NE(harbor, nullptr);
        if (c.excluded)
            harbor->GetFlags() |= Scene::kExcludeFromSaveGames;
        harbor->Activate();
        Scene::AgentInfo* info = harbor->FindAgentInfo("Guy");
        if (c.transient) {
            // A transient record comes from a script after the scene is open, never from a file.
            info = test::AddAgentInfo(*harbor, "Walker");
            info->mAgentSceneProps.SetKeyValue<bool>(Symbol("Scene: Transient"), true);
            info->mAgentSceneProps.SetKeyValue<bool>(kStartVisibility, true);
            harbor->CreateAgent(info);
        }
        ASSERT_TRUE(info->mpAgent);
        PropertySet* runtime = PropertySet::FromHandle(info->mhAgentRuntimeProps);
        const bool dontSave = runtime->mPropertyFlags.IsSet(PropertySet::eDontSaveInSaveGames);
        EXPECT_EQ(dontSave, c.transient || c.excluded);
        if (c.visible == -2)
            runtime->ClearKeys(false);
        for (const auto& [key, value] : c.intKeys)
            runtime->SetKeyValue<int>(Symbol(key), value);
        if (c.visible >= 0)
            runtime->SetKeyValue<bool>(kVisible, c.visible == 1);
        if (c.samePosition)
            runtime->SetKeyValue<Vector3>(kStartPosition, Vector3(1.0f, 2.0f, 3.0f));

        harbor->Deactivate();

        EXPECT_EQ(runtime->mParentList.size(), 0u);
        if (c.transient) {
            EXPECT_EQ(harbor->FindAgentInfo("Walker"), nullptr);  // the record went with its agent
            EXPECT_EQ(runtime->mKeyMap.size(), 0u);
        } else {
            EXPECT_EQ(!info->mhAgentRuntimeProps.IsEmpty(), c.kept);
            if (c.samePosition) {
                EXPECT_FALSE(runtime->ExistKey(kStartPosition, false));
            }
        }
    }
}

// ---- References ----

TEST_F(SceneOpenTest, AnAgentOfAReferencedSceneIsMadeOnceAndTheChainIsLinked)
{
    PutScene("C.scene", {"X"});
    PutScene("B.scene", {"X", "Y"}, {"C.scene"});
    PutScene("A.scene", {"A.scene"}, {"B.scene"});
    Scene* a = Load("A.scene");
    Scene* b = Load("B.scene");
    Scene* c = Load("C.scene");
    ASSERT_TRUE(a && b && c);
    HandleObjectInfo* entries[] = {EntryOf("A.scene"), EntryOf("B.scene"), EntryOf("C.scene")};

    Scene::RequestOpen("A.scene", "");
    Scene::ProcessPendingScenes();

    EXPECT_EQ(AgentsNamed("X"), 1);
    EXPECT_EQ(AgentsNamed("Y"), 1);
    Ptr<Agent> x = Agent::FindAgent("X");
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->mbReferenced);
    EXPECT_EQ(x->mpScene.Get(), a);
    Scene::AgentInfo* ax = a->FindAgentInfo("X");
    ASSERT_NE(ax, nullptr);
    EXPECT_EQ(ax->mhReferencedScene.GetHandleObjectInfo(), entries[1]);
    EXPECT_EQ(b->FindAgentInfo("X")->mhReferencedScene.GetHandleObjectInfo(), entries[2]);
    // The agent inherits down the chain: A's record, B's, then C's.
    EXPECT_TRUE(ax->mAgentSceneProps.IsMyParent(b->FindAgentInfo("X")->mAgentSceneProps.GetHandle(), false));
    EXPECT_TRUE(b->FindAgentInfo("X")->mAgentSceneProps.IsMyParent(c->FindAgentInfo("X")->mAgentSceneProps.GetHandle(),
                                                                    false));
    x = nullptr;

    Scene::RemoveAllScenes();
    // Closed, A and the scenes it reached lock nothing (the test's handles keep them loaded).
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(entries[i]->mLockCount, 0) << i;
    // The chain's parents are gone again with the agents.
    EXPECT_FALSE(ax->mAgentSceneProps.IsMyParent(b->FindAgentInfo("X")->mAgentSceneProps.GetHandle(), false));
}

// At shutdown the scenes let go of their references before the cache unloads them, so an open
// scene may close without its references: its records' chain parents still go with the agents.
TEST_F(SceneOpenTest, AClosingSceneWhoseReferencesWereDroppedStillRemovesTheChainParents)
{
    PutScene("C.scene", {"X"});
    PutScene("B.scene", {"X"}, {"C.scene"});
    PutScene("A.scene", {"A.scene"}, {"B.scene"});
    Scene* a = Load("A.scene");
    Scene* b = Load("B.scene");
    ASSERT_TRUE(a && b && Load("C.scene"));
    Scene::RequestOpen("A.scene", "");
    Scene::ProcessPendingScenes();
    Scene::AgentInfo* ax = a->FindAgentInfo("X");
    ASSERT_NE(ax, nullptr);
    const Handle<PropertySet> bx = b->FindAgentInfo("X")->mAgentSceneProps.GetHandle();
    ASSERT_TRUE(ax->mAgentSceneProps.IsMyParent(bx, false));

    SceneSubsystem::ReleaseReferenceLocks();
    ASSERT_EQ(a->mReferencedScenes.GetSize(), 0);
    Scene::RemoveAllScenes();
    EXPECT_EQ(AgentsNamed("X"), 0);
    EXPECT_FALSE(ax->mAgentSceneProps.IsMyParent(bx, false));
}

TEST_F(SceneOpenTest, ScenesThatReferenceEachOtherOrThemselvesOpenOnce)
{
    PutScene("A.scene", {"X"}, {"B.scene", "A.scene"});
    PutScene("B.scene", {"Y"}, {"A.scene"});
    ASSERT_TRUE(Load("A.scene") && Load("B.scene"));
    HandleObjectInfo* entries[] = {EntryOf("A.scene"), EntryOf("B.scene")};
    Scene::RequestAdd("A.scene", "");
    Scene::ProcessPendingScenes();
    EXPECT_EQ(AgentsNamed("X"), 1);
    EXPECT_EQ(AgentsNamed("Y"), 1);
    Scene::RemoveAllScenes();
    const int lockA = entries[0]->mLockCount;
    const int lockB = entries[1]->mLockCount;

    // The other way round, and again: same agents, same locks afterwards.
    for (const char* name : {"B.scene", "A.scene"}) {
        Scene::RequestOpen(name, "");
        Scene::ProcessPendingScenes();
        EXPECT_EQ(AgentsNamed("X"), 1) << name;
        EXPECT_EQ(AgentsNamed("Y"), 1) << name;
        Scene::RemoveAllScenes();
        EXPECT_EQ(entries[0]->mLockCount, lockA) << name;
        EXPECT_EQ(entries[1]->mLockCount, lockB) << name;
    }

    // What the shutdown does before unloading the cache: the two let go of each other, so
    // neither stays locked for good.
    SceneSubsystem::ReleaseReferenceLocks();
    EXPECT_EQ(entries[0]->mLockCount, 0);
    EXPECT_EQ(entries[1]->mLockCount, 0);
}

// A and B share a referenced scene, which references A back. Opened and closed in turn a
// hundred times, with the cache's unload pass after each round: once closed, no open scene
// reaches the shared scene, nothing locks it or A, and one pass takes every scene out of memory;
// the cache never holds more entries than after the first round.
TEST_F(SceneOpenTest, AReferencedSceneIsReleasedOnceNoOpenSceneReachesIt)
{
    PutScene("Shared.scene", {"X"}, {"A.scene"});
    PutScene("A.scene", {"A.scene", "Y"}, {"Shared.scene"});
    PutScene("B.scene", {"B.scene", "Z"}, {"Shared.scene"});
    const char* scenes[] = {"A.scene", "B.scene", "Shared.scene"};
    int firstRound = 0;
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        for (const char* name : {"A.scene", "B.scene"}) {
            Scene::RequestOpen(name, "");
            Scene::ProcessPendingScenes();
            ASSERT_EQ(AgentsNamed("X"), 1) << name;
            ASSERT_GT(EntryOf("Shared.scene")->mLockCount, 0) << name;
            Scene::RemoveAllScenes();
            for (const char* scene : scenes)
                ASSERT_EQ(EntryOf(scene)->mLockCount, 0) << name << " " << scene;
        }
        mpCache->UnloadAllUnloadable();
        for (const char* scene : scenes)
            ASSERT_EQ(EntryOf(scene)->mpObject, nullptr) << scene;
        if (round == 0)
            firstRound = mpCache->GetCachedCount();
        ASSERT_LE(mpCache->GetCachedCount(), firstRound);
    }
}

TEST_F(SceneOpenTest, AReferencedRecordThatAlreadyHasAnAgentIsNotMadeAgain)
{
    PutScene("B.scene", {"X"});
    PutScene("A.scene", {"X"}, {"B.scene"});
    Scene* a = Load("A.scene");
    Scene::RequestOpen("A.scene", "");
    Scene::ProcessPendingScenes();
    ASSERT_EQ(AgentsNamed("X"), 1);

    // Another reference walk while the agent lives.
    a->CreateReferencedAgents();

    EXPECT_TRUE(Logged("Scene::CreateReferencedAgents: An agent named \"X\" already exists"));
    EXPECT_TRUE(Logged("Scene::CreateReferencedAgents: Can't create referenced agent."));
    EXPECT_EQ(AgentsNamed("X"), 1);
}

// ---- Agents destroyed by scripts ----

TEST_F(SceneOpenTest, AnAgentQueuedTwiceIsDestroyedOnceAndADeadEntryIsSkipped)
{
    PutScene("Harbor.scene", {"Guy", "Boat"});
    Scene* harbor = Load("Harbor.scene");
    Scene::RequestOpen("Harbor.scene", "");
    Scene::ProcessPendingScenes();
    Ptr<Agent> guy = Agent::FindAgent("Guy");
    Ptr<Agent> boat = Agent::FindAgent("Boat");
    ASSERT_TRUE(guy && boat);

    harbor->QueueAgentDestroy(guy);
    harbor->QueueAgentDestroy(guy);
    EXPECT_EQ(harbor->mAgentsToDestroy.GetSize(), 1);
    EXPECT_GE(harbor->mAgentsToDestroy.GetCapacity(), 10);
    harbor->QueueAgentDestroy(boat);
    // The boat goes another way before the frame: its entry is dead by then.
    Scene::AgentInfo* boatRecord = harbor->FindAgentInfo("Boat");
    boatRecord->mpAgent->DetachNodeHierarchy();
    boat = nullptr;
    Agent::Destroy(boatRecord->mpAgent);
    guy = nullptr;

    Scene::ProcessPendingScenes();

    EXPECT_EQ(AgentsNamed("Guy"), 0);
    EXPECT_EQ(harbor->FindAgentInfo("Guy"), nullptr);
    EXPECT_EQ(harbor->FindAgentInfo("Boat"), boatRecord);  // skipped: its record stays
    EXPECT_EQ(harbor->mAgentsToDestroy.GetSize(), 0);
}

TEST_F(SceneOpenTest, AgentsOfAReopenedSceneCanBeDestroyed)
{
    PutScene("Harbor.scene", {"Guy"});
    Scene* harbor = Load("Harbor.scene");
    Scene::RequestOpen("Harbor.scene", "");
    Scene::ProcessPendingScenes();
    Scene::RemoveAllScenes();
    // A closing scene takes no requests.
    harbor->QueueAgentDestroy(Ptr<Agent>(Agent::GetAgentList().GetHead()));
    EXPECT_EQ(harbor->mAgentsToDestroy.GetSize(), 0);

    Scene::RequestOpen("Harbor.scene", "");
    Scene::ProcessPendingScenes();
    harbor->QueueAgentDestroy(Agent::FindAgent("Guy"));
    Scene::ProcessPendingScenes();

    EXPECT_EQ(AgentsNamed("Guy"), 0);
    EXPECT_TRUE(harbor->mbActive);
}

} // namespace
