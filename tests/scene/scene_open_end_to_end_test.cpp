// The harbor project played through real scripts by the whole program: the boot script opens
// Harbor, whose command and finished callback run and name the scene's records and agents; the
// following frames add Overlay with a command and a lower render priority and remove it again.
// The first run then resets the hardware, and the restarted engine tells the same story.
//
// The frame runs the scene queues before the scripts and applies key changes after them: the
// priority that Init sets through the scene agent's key re-sorts the active scenes at the end of
// the frame of the add, so the story lists them one frame later.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "app/AppMain.h"
#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "app/MetaInitialize.h"
#include "platform/app/OsAppModule.h"
#include "platform/window/OsWindow.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"
#include "support/EngineProject.h"
#include "support/HarborProject.h"
#include "support/ProgramRuns.h"

namespace {

using Strings = std::vector<std::string>;

const char* const kBoot =
    "function Harbor() print('Harbor()') end\n"
    "function Init() print('Init()') SceneSetRenderPriority('Overlay', -2.9) end\n"
    "function Joined(list) local out = {} for _, v in pairs(list) do out[#out + 1] = v end\n"
    "  return table.concat(out, ',') end\n"
    "function EngineOnSceneOpenFinished(scene)\n"
    "  print('opened ' .. ResourceGetName(scene))\n"
    "  print('names ' .. Joined(SceneGetAgentNames(scene)))\n"
    "  local agents = {}\n"
    "  for _, agent in pairs(SceneGetAgents(scene)) do agents[#agents + 1] = ResourceGetName(agent.mProps) end\n"
    "  table.sort(agents)\n"
    "  print('agents ' .. table.concat(agents, ','))\n"
    "  stage = 'opened'\n"
    "  ThreadStart(Story)\n"
    "end\n"
    "function EngineOnSceneAddFinished(scene) print('added ' .. ResourceGetName(scene)) end\n"
    "function Story()\n"
    "  Yield()\n"
    "  SceneAdd('Overlay', 'Init')\n"
    "  Yield()\n"
    "  Yield()\n"
    "  print('active ' .. Joined(SceneGetActiveSceneNames(true)))\n"
    "  stage = 'added'\n"
    "  Yield()\n"
    "  SceneRemove('Overlay')\n"
    "  Yield()\n"
    "  print('active ' .. Joined(SceneGetActiveSceneNames(true)))\n"
    "  stage = 'removed'\n"
    "  Yield() Yield()\n"
    "  if GetResetUserBit(1) then stage = 'done' else SetResetUserBit(1, true) ResetSystemHardware() end\n"
    "end\n"
    "SceneOpen('Harbor')\n";

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string RuntimeName(const char* agent, const char* scene)
{
    return Lower(std::string("\"") + agent + ":" + scene + "\" Runtime Properties");
}

std::string Stage()
{
    const auto results = ScriptManager::ExecuteCommand("return stage");
    return results.IsEmpty() ? std::string() : std::string(results[0].c_str());
}

int LocksOf(const char* scene)
{
    HandleObjectInfo* entry = Handle<Scene>(String(scene)).GetHandleObjectInfo();
    return entry ? entry->mLockCount : -1;
}

// What one run of the engine showed, taken by the idle turns.
struct RunView {
    size_t mark = 0;         // the first console line of the run
    Strings printed;
    bool opened = false, added = false, removed = false;
    bool hatBelowGuy = false;
    Strings agents;          // the live agents, by name, sorted
    Strings runtimeNames;    // Guy's, Door's and Hat's runtime sets
    int harborLocksOpened = -1, harborLocksRemoved = -1;
    int overlayLocksAdded = -1, overlayLocksRemoved = -1;
    int overlayPriority = 0;
};

class SceneOpenEndToEnd : public ::testing::Test {
protected:
    SceneOpenEndToEnd()
    {
        Meta::InitializeAllTypes();
        // The writers name class sets by handle, which needs a cache.
        auto* cache = new ObjCacheMgr;
        test::HarborProject project;
        project.AddScript("_boot.lua", kBoot);
        mProject.WriteGameFile("harbor.qvarch", project.Archive());
        delete cache;
        mCapture.mConsole.GetLineBuffer().Init(1 << 20);
        Application::GetMessageLoop().AddIdleHandler(&mPlayer);
    }
    ~SceneOpenEndToEnd() override
    {
        Application::GetMessageLoop().RemoveIdleHandler(&mPlayer);
        if (GetConsole() == &mCapture.mConsole)
            SetConsole(nullptr);
    }

    using Player = test::RunPlayer<RunView>;

    // One idle turn: the test's console takes every line of the run; the engine is looked at when
    // the story reaches a stage; the window goes when the story is done (or taking too long).
    void Watch(RunView& run, int turn)
    {
        test::StoryClock::Turn();
        if (turn == 1) {
            SetConsole(&mCapture.mConsole);
            run.mark = mCapture.Mark();
        }
        const std::string stage = Stage();
        if (stage == "opened" && !run.opened) {
            run.opened = true;
            LookAtHarbor(run);
        } else if (stage == "added" && !run.added) {
            run.added = true;
            run.overlayLocksAdded = LocksOf("Overlay.scene");
            Scene* overlay = Scene::FindActiveScene("Overlay.scene");
            run.overlayPriority = overlay ? overlay->GetRenderPriority() : 99;
        } else if (stage == "removed" && !run.removed) {
            run.removed = true;
            run.harborLocksRemoved = LocksOf("Harbor.scene");
            run.overlayLocksRemoved = LocksOf("Overlay.scene");
        }
        run.printed = Printed(run.mark);
        if (stage == "done" || turn > 200)
            os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
    }

    static void LookAtHarbor(RunView& run)
    {
        for (Agent* a = Agent::GetAgentList().GetHead(); a; a = LinkedList<Agent, kAgentListAll>::Next(a))
            run.agents.push_back(a->mName.c_str());
        std::sort(run.agents.begin(), run.agents.end());
        Ptr<Agent> guy = Agent::FindAgent("Guy");
        Ptr<Agent> hat = Agent::FindAgent("Hat");
        run.hatBelowGuy = guy && hat && hat->GetNode()->GetParent() == guy->GetNode();
        for (const char* name : {"Guy", "Door", "Hat"}) {
            Ptr<Agent> agent = Agent::FindAgent(name);
            run.runtimeNames.push_back(agent ? Lower(agent->mhProps.GetObjectName().c_str()) : "<none>");
        }
        run.harborLocksOpened = LocksOf("Harbor.scene");
    }

    // The lines the scripts printed in this run.
    Strings Printed(size_t mark) const
    {
        Strings out;
        for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
            if (line.channel == "ScriptOutput" && !line.text.empty())
                out.push_back(line.text);
        return out;
    }

    int RunProgram()
    {
        mPlayer.mAction = [this](RunView& run, int turn) { Watch(run, turn); };
        return test::RunProgramToExit();
    }

    test::EngineProject mProject;
    test::StoryClock mClock;
    test::ConsoleCapture mCapture;
    Player mPlayer;
};

TEST_F(SceneOpenEndToEnd, HarborOpensOverlayComesAndGoesAndARestartTellsTheSameStory)
{
    EXPECT_EQ(RunProgram(), 1);
    ASSERT_EQ(mPlayer.mRuns.size(), 2u);

    const Strings story = {"Harbor()",
                           "opened harbor.scene",
                           "names Door,Guy,Harbor.scene,Hat",
                           "agents " + RuntimeName("Door", "Harbor.scene") + "," + RuntimeName("Guy", "Harbor.scene") +
                               "," + RuntimeName("Harbor.scene", "Harbor.scene") + "," +
                               RuntimeName("Hat", "Harbor.scene"),
                           "Init()",
                           "added overlay.scene",
                           "active Overlay.scene,Harbor.scene",
                           "active Harbor.scene"};
    for (size_t i = 0; i < mPlayer.mRuns.size(); ++i) {
        const RunView& run = mPlayer.mRuns[i];
        SCOPED_TRACE("run " + std::to_string(i + 1));
        EXPECT_EQ(run.printed, story);
        ASSERT_TRUE(run.opened && run.added && run.removed);
        // Every record but the transient one has its agent; Hat hangs below Guy.
        EXPECT_EQ(run.agents, (Strings{"Door", "Guy", "Harbor.scene", "Hat"}));
        EXPECT_TRUE(run.hatBelowGuy);
        EXPECT_EQ(run.runtimeNames, (Strings{RuntimeName("Guy", "Harbor.scene"), RuntimeName("Door", "Harbor.scene"),
                                             RuntimeName("Hat", "Harbor.scene")}));
        // The priority of the command's call, truncated; the locks of an active scene go with it.
        EXPECT_EQ(run.overlayPriority, -2);
        EXPECT_EQ(run.harborLocksRemoved, run.harborLocksOpened);
        EXPECT_EQ(run.overlayLocksRemoved, run.overlayLocksAdded - 1);
    }
}

} // namespace
