// Closing a scene runs the destroy callbacks of its agents; what those scripts do to the scene
// while it closes (make agents, reorder its records) never leaves an agent behind it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneSubsystem.h"
#include "support/SceneBuilder.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

class SceneCloseCallbacksTest : public test::ScriptObjectTest {
protected:
    SceneCloseCallbacksTest()
    {
        Meta::InitializeAllTypes();
        test::EnsureNodePool();
        test::WriteSceneModuleFile(mFs);
        PropertySet guyClass;
        mFs.WriteFile("guy_class.prop", test::WritePropertySetFile(guyClass));
        test::SceneBuilder harbor("Harbor.scene");
        for (const char* name : {"Guy", "Boat", "Lamp"})
            harbor.SetKey<bool>(harbor.AddRecord(name, {"guy_class.prop"}), "Scene: Start Visibility", true);
        mFs.WriteFile("Harbor.scene", harbor.Write());
        Scene::RequestOpen(String("Harbor.scene"), String());
        Scene::ProcessPendingScenes();
    }
    ~SceneCloseCallbacksTest() override
    {
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
    }

    static Strings LiveAgentNames()
    {
        Strings names;
        for (Agent* a = Agent::GetAgentList().GetHead(); a; a = LinkedList<Agent, kAgentListAll>::Next(a))
            names.push_back(a->mName.c_str());
        return names;
    }
};

// A callback of the last record's agent, of the first one after renaming it (its name is free
// again), and one naming the scene: the closing scene makes no agent, and says so.
TEST_F(SceneCloseCallbacksTest, ACallbackMakesNoAgentInTheClosingScene)
{
    struct Case {
        const char* agent;
        const char* callback;
    };
    const Case cases[] = {
        {"Lamp", "function(a) AgentCreate('Spawn', 'guy_class.prop') end"},
        {"Guy", "function(a) AgentSetName(a, 'Old') AgentCreate('Guy', 'guy_class.prop') end"},
        {"Boat", "function(a) AgentDuplicate('Copy', 'Lamp') "
                 "AgentCreate('Spawn', 'guy_class.prop', nil, nil, 'Harbor.scene') end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.callback);
        if (!Scene::FindActiveScene(String("Harbor.scene"))) {
            Scene::RequestOpen(String("Harbor.scene"), String());
            Scene::ProcessPendingScenes();
        }
        ASSERT_EQ(LiveAgentNames().size(), 3u);
        Command(std::string("AgentAddOnDestroyCallback('") + c.agent + "', " + c.callback + ")");
        mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
        Scene::RemoveAllScenes();
        EXPECT_EQ(LiveAgentNames(), Strings{});
        const Strings errors = Lines("ScriptError");
        ASSERT_FALSE(errors.empty());
        EXPECT_NE(errors.back().find("Unable to create agent"), std::string::npos) << errors.back();
    }
    // Open again, the scene makes agents as before.
    Scene::RequestOpen(String("Harbor.scene"), String());
    Scene::ProcessPendingScenes();
    EXPECT_EQ(Command("return AgentGetName(AgentCreate('Spawn', 'guy_class.prop'))"), Strings{"Spawn"});
}

// The first agent's callback moves the last record to the front, behind the walk over the
// records: its agent goes all the same.
TEST_F(SceneCloseCallbacksTest, ACallbackThatReordersTheRecordsLeavesNoAgent)
{
    Command("AgentAddOnDestroyCallback('Guy', function(a) AgentInsert('Lamp', 'Guy') end)");
    Scene::RemoveAllScenes();
    EXPECT_EQ(LiveAgentNames(), Strings{});
}

// A destroy callback that removes every scene while its own scene is closing, the close coming
// from a removal of all scenes or from a queued removal of that scene: the close under way is
// not started again, it ends whole (the transient record after the callback's agent included),
// and the other open scene closes too.
TEST_F(SceneCloseCallbacksTest, ACallbackThatRemovesAllScenesDuringTheCloseEndsItOnce)
{
    test::SceneBuilder overlay("Overlay.scene");
    overlay.AddRecord("Buoy", {"guy_class.prop"});
    mFs.WriteFile("Overlay.scene", overlay.Write());
    const char* closes[] = {"SceneRemoveAll()", "SceneRemove('Harbor.scene')"};
    for (const char* close : closes) {
        SCOPED_TRACE(close);
        if (!Scene::FindActiveScene(String("Harbor.scene")))
            Scene::RequestOpen(String("Harbor.scene"), String());
        Scene::RequestAdd(String("Overlay.scene"), String());
        Scene::ProcessPendingScenes();
        Handle<Scene> harbor(String("Harbor.scene"));
        HandleObjectInfo* entry = harbor.GetHandleObjectInfo();
        ASSERT_NE(entry, nullptr);
        // What the activation took, given back once.
        const int locks = entry->mLockCount - 1;
        const int handles = entry->mHandleCount - 1;
        // A transient agent whose record follows Lamp's: the record the close frees.
        Command("gone = 0 AgentCreate('Spawn', 'guy_class.prop') "
                "AgentAddOnDestroyCallback('Lamp', function(a) gone = gone + 1 SceneRemoveAll() end)");
        ASSERT_EQ(LiveAgentNames(), (Strings{"Guy", "Boat", "Lamp", "Buoy", "Spawn"}));

        Command(close);
        Scene::ProcessPendingScenes();

        EXPECT_EQ(Command("return gone"), Strings{"1"});
        EXPECT_EQ(LiveAgentNames(), Strings{});
        EXPECT_EQ(Scene::GetSceneList().GetHead(), nullptr);
        EXPECT_EQ(harbor.GetPtr()->FindAgentInfo(String("Spawn")), nullptr);
        EXPECT_NE(harbor.GetPtr()->FindAgentInfo(String("Lamp")), nullptr);
        EXPECT_EQ(entry->mLockCount, locks);
        EXPECT_EQ(entry->mHandleCount, handles);
    }
}

} // namespace
