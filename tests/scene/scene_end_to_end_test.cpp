// A scene from game data through real scripts: the engine starts on a project whose archive holds
// the scene, its class sets and the boot script; the boot script registers an agent set-up
// callback and loads the scene; the agents of its records are made with runtime sets parented to
// their records' sets; one frame sets them up, and the callback hides one of them through its
// properties. A command then names an agent by text.
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "app/MetaInitialize.h"
#include "platform/os/OsTime.h"
#include "propset/PropertySet.h"
#include "propset/RuntimeProperties.h"
#include "resources/cache/Handle.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "support/EngineProject.h"
#include "support/SceneBuilder.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

Strings Command(const std::string& text)
{
    Strings out;
    for (const String& s : ScriptManager::ExecuteCommand(text.c_str()))
        out.push_back(s.c_str());
    return out;
}

const char* const kBoot = "seen = {}\n"
                          "function OnSetup(a)\n"
                          "  table.insert(seen, tostring(a.mProps['Scene: Start Visibility']))\n"
                          "  if a.mProps['Label'] == 'crate' then a.mProps['Runtime: Visible'] = false end\n"
                          "end\n"
                          "EngineAddOnAgentSetupCallback(OnSetup)\n"
                          "harbor = Load('Harbor.scene')\n";

std::vector<uint8_t> ClassSet(const char* label, bool startVisible)
{
    PropertySet set;
    set.SetKeyValue<String>(Symbol("Label"), String(label));
    set.SetKeyValue<bool>(Symbol("Scene: Start Visibility"), startVisible);
    return test::WritePropertySetFile(set);
}

class SceneEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        os::SetManualClock(true, 1000000000ull);
        WriteGameData();
        ASSERT_TRUE(GameEngine::Init(nullptr));
        ScriptManager::RequestScriptLoad(String("_boot.lua"));
    }

    // The archive, written with the engine's own writers (which need the types and a cache to
    // name the class sets).
    void WriteGameData()
    {
        Meta::InitializeAllTypes();
        auto* cache = new ObjCacheMgr;
        test::SceneBuilder harbor("Harbor.scene");
        harbor.AddRecord("Guy", {"actor.prop"});
        Scene::AgentInfo* crate = harbor.AddRecord("Crate", {"crate.prop"});
        harbor.SetKey<bool>(crate, "Scene: Start Visibility", true);  // over the class set's false
        mProject.WriteGameFile("harbor.qvarch",
                               test::WriteArchiveFile({{"Harbor.scene", harbor.Write()},
                                                       {"actor.prop", ClassSet("guy", true)},
                                                       {"crate.prop", ClassSet("crate", false)},
                                                       {"_boot.lenc", test::EncipherScript(kBoot)}}));
        delete cache;
    }

    void TearDown() override
    {
        for (Ptr<Agent>& agent : mAgents) {
            agent->DetachNodeHierarchy();
            Agent::Destroy(agent);
        }
        GameEngine::Shutdown();
        os::SetManualClock(false);
    }

    static void Step()
    {
        os::AdvanceManualClock(100000000ull);
        GameEngine::Loop();
    }

    // The agents of the scene's records, each with a runtime set whose parent is the record's set.
    void CreateAgents(Scene* scene)
    {
        for (Scene::AgentInfo* info : scene->mAgentList.Walk()) {
            Ptr<Agent> agent = Agent::Create(info->mAgentName, Ptr<Scene>(scene));
            ASSERT_TRUE(agent);
            const String name = String("\"") + info->mAgentName + ":" + scene->mName + "\" Runtime Properties";
            Handle<PropertySet> runtime = GetOrCreateRuntimePropertySet(name);
            PropertySet::FromHandle(runtime)->AddParent(info->mAgentSceneProps.GetHandle(), false);
            agent->mhProps = runtime;
            info->mhAgentRuntimeProps = runtime;
            info->mpAgent = agent;
            mAgents.push_back(agent);
        }
    }

    test::EngineProject mProject;
    std::vector<Ptr<Agent>> mAgents;
};

TEST_F(SceneEndToEnd, TheSetUpCallbackSeesEachAgentAndHidesOneThroughItsProperties)
{
    Step();  // runs the boot script, which loads the scene
    Handle<Scene> handle(String("Harbor.scene"));
    Scene* scene = static_cast<Scene*>(handle.GetHandleObjectPointer());
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(scene->mAgentList.GetCount(), 2);

    CreateAgents(scene);
    Scene::RequestOpen(scene);
    Step();

    EXPECT_TRUE(scene->mbActive);
    EXPECT_EQ(Command("seen[1], seen[2], seen[3]"), (Strings{"true", "true", "nil"}));
    Ptr<Agent> guy = Agent::FindAgent("Guy");
    Ptr<Agent> crate = Agent::FindAgent("Crate");
    ASSERT_TRUE(guy && crate);
    EXPECT_FALSE(guy->mbHidden);
    EXPECT_TRUE(crate->mbHidden);
    bool visible = true;
    EXPECT_TRUE(PropertySet::FromHandle(crate->mhProps)->GetKeyValue<bool>(Symbol("Runtime: Visible"), visible, false));
    EXPECT_FALSE(visible);

    // A script names an agent by text, in any letter case.
    Command("GameLogicSetAgent('GUY')");
    EXPECT_EQ(Command("ResourceGetName(GameLogicGet())"),
              Strings{std::string(guy->mhProps.GetObjectName().c_str())});
}

} // namespace
