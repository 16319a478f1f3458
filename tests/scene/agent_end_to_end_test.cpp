// The harbor project's agents driven by a real script through the whole program: over several
// frames the script creates agents with every count of arguments, hangs one on another and one on
// a node, moves and turns them, writes and reads properties on the runtime, scene and class
// levels, renames one and destroys one whose destroy callback prints. The test holds the printed
// story against the engine's own state; then the run resets the hardware and the restarted engine
// must tell the same story, so nothing of the first run is left over.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/AppMain.h"
#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "app/MetaInitialize.h"
#include "core/math/Vector3.h"
#include "platform/app/OsAppModule.h"
#include "platform/window/OsWindow.h"
#include "propset/PropertySet.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneKeyNames.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"
#include "support/EngineProject.h"
#include "support/HarborProject.h"
#include "support/ProgramRuns.h"

namespace {

using Strings = std::vector<std::string>;

// Boot script for both runs. The functions come first because the closing SceneOpen leads to
// EngineOnSceneOpenFinished, which starts Story as a thread that can Yield between frames. The
// global stage is its signal to Watch: 'made' is set before a Yield, so the agents can be looked
// at before Buoy moves away from (1, 0, 2), and 'told' is held over two Yields before the reset.
// Reset user bit 1 tells the runs apart: the first finds it clear, sets it and resets the
// hardware; the second finds it set and ends with stage 'done'.
const char* const kBoot =
    "function Harbor() end\n"
    "function Names(...) local t = {} for i = 1, select('#', ...) do t[i] = AgentGetName((select(i, ...))) end\n"
    "  return table.concat(t, ',') end\n"
    "function Vec(v) return v.x .. ' ' .. v.y .. ' ' .. v.z end\n"
    "function EngineOnSceneOpenFinished(scene) ThreadStart(Story) end\n"
    "function Story()\n"
    "  print('before ' .. tostring(AgentExists('Crab')) .. ' ' .. AgentGetProperty('Guy', 'Label'))\n"
    "  Yield()\n"
    // Two to eight arguments: the options are read from the third to the seventh, up to the
    // count given, and not at all with eight.
    "  local crab = AgentCreate('Crab', 'actor.prop')\n"
    "  local buoy = AgentCreate('Buoy', 'door.prop', {x = 1, y = 0, z = 2})\n"
    "  local flag = AgentCreate('Flag', 'hat.prop', {x = 0, y = 3, z = 0}, {x = 0, y = 90, z = 0})\n"
    "  local rope = AgentCreate('Rope', 'actor.prop', nil, nil, 'Harbor')\n"
    "  local ghost = AgentCreate('Ghost', 'actor.prop', nil, nil, 'Harbor', true)\n"
    "  local net = AgentCreate('Net', 'actor.prop', nil, nil, 'Harbor', false, false)\n"
    "  local pier = AgentCreate('Pier', 'door.prop', {x = 9, y = 9, z = 9}, nil, 'Harbor', true, false, 'more')\n"
    "  print('created ' .. Names(crab, buoy, flag, rope, ghost, net, pier))\n"
    "  print('buoy ' .. Vec(AgentGetPos(buoy)) .. ' pier ' .. Vec(AgentGetPos(pier)))\n"
    "  print(string.format('flag yaw %.2f', AgentGetRot(flag).y))\n"
    "  stage = 'made'\n"
    "  Yield()\n"
    "  AgentAttach('Flag', 'Buoy')\n"
    "  AgentAttachToNode('Crab', 'Guy', 'Guy')\n"
    "  print('parents ' .. Names(AgentGetParent(flag), AgentGetParent(crab)))\n"
    "  Yield()\n"
    "  AgentSetPos('Buoy', {x = 5, y = 0, z = 0})\n"
    "  AgentSetRot('Buoy', {x = 0, y = 90, z = 0})\n"
    "  AgentIncYRot('Guy', 45)\n"
    "  local w = AgentGetWorldPos('Flag')\n"
    "  print(string.format('flag at %.2f %.2f %.2f', w.x, w.y, w.z))\n"
    "  print(string.format('guy yaw %.2f', AgentGetRot('Guy').y))\n"
    "  Yield()\n"
    "  AgentSetProperty('Crab', 'Label', 'crab')\n"
    "  AgentSetSceneProperty('Rope', 'Label', 'rope')\n"
    "  PropertySet(AgentGetClassProperties('Net'), 'Label', 'sailor')\n"
    "  print('labels ' .. AgentGetProperty('Crab', 'Label') .. ' ' .. AgentGetProperty('Rope', 'Label') .. ' '\n"
    "        .. AgentGetProperty('Net', 'Label') .. ' ' .. ResourceGetName(AgentGetClassProperties('Net')))\n"
    "  Yield()\n"
    "  AgentSetName('Rope', 'Line')\n"
    "  AgentAddOnDestroyCallback('Ghost', function(a) print('destroyed ' .. AgentGetName(a)) end)\n"
    "  AgentDestroy('Ghost')\n"
    "  print('ghost still ' .. tostring(AgentExists('Ghost')))\n"
    "  Yield()\n"
    "  Yield()\n"
    "  print('gone ' .. tostring(AgentExists('Ghost')) .. ' ' .. tostring(AgentExists('Line')) .. ' '\n"
    "        .. tostring(AgentExists('Rope')))\n"
    "  stage = 'told'\n"
    "  Yield() Yield()\n"
    "  if GetResetUserBit(1) then stage = 'done' else SetResetUserBit(1, true) ResetSystemHardware() end\n"
    "end\n"
    "SceneOpen('Harbor')\n";

// Reads a bool from the scene's own record of the agent, not from the agent's runtime properties.
// A null agent, an agent without a scene and an agent without a record all give false, so a false
// answer alone does not prove that the key was written.
bool RecordKey(Agent* agent, Symbol key)
{
    bool value = false;
    if (agent && agent->mpScene)
        if (Scene::AgentInfo* info = agent->mpScene->FindAgentInfo(agent->mName))
            info->mAgentSceneProps.GetKeyValue<bool>(key, value, true);
    return value;
}

// A String key of the set itself (not inherited), or "<none>".
std::string OwnLabel(const Handle<PropertySet>& handle)
{
    PropertySet* set = PropertySet::FromHandle(handle);
    const String* value = set ? set->GetKeyValuePtr<String>(Symbol("Label"), false) : nullptr;
    return value ? value->c_str() : "<none>";
}

// Uses the same %.2f conversions as the script's string.format, so the engine's values can be
// compared with the printed lines as text. A format with one conversion ignores the spare
// arguments, and text past 95 characters is cut off.
std::string Format(const char* format, float a, float b = 0.0f, float c = 0.0f)
{
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c);
    return text;
}

// What one run of the engine showed, taken by the idle turns.
struct RunView {
    size_t mark = 0;
    Strings printed;
    // Latches: each look is taken once, on the first turn that sees its stage, though the stage
    // stays set for further turns.
    bool made = false, told = false;
    // When the agents were made.
    bool ghostHidden = false, pierHidden = true;
    // The flags start at the opposite of what the test expects, and pierAt starts away from the
    // origin. If a look returns early because an agent is missing, the checks therefore fail
    // instead of passing on defaults.
    bool crabTransient = false, netTransient = true, pierTransient = false;
    Vector3 buoyAt, pierAt{-1.0f, -1.0f, -1.0f};
    // When the story was told.
    bool flagOnBuoy = false, crabOnGuy = false;
    std::string flagAt, guyYaw;
    Vector3 flagWorld;
    // Ghost and Rope start as found and Line as not found, again the reverse of the expected end.
    bool ghostFound = true, lineFound = false, ropeFound = true;
    std::string crabRuntime, lineScene, classLabel;
};

class AgentEndToEnd : public ::testing::Test {
protected:
    AgentEndToEnd()
    {
        Meta::InitializeAllTypes();
        // The cache exists just while the project is built and its archive written; it is deleted
        // before the program starts.
        auto* cache = new ObjCacheMgr;
        test::HarborProject project;
        project.AddScript("_boot.lua", kBoot);
        mProject.WriteGameFile("harbor.qvarch", project.Archive());
        delete cache;
        mCapture.mConsole.GetLineBuffer().Init(1 << 20);
        // The message loop is given the address of a member, so the destructor has to take it out
        // again before mPlayer dies.
        Application::GetMessageLoop().AddIdleHandler(&mPlayer);
    }
    ~AgentEndToEnd() override
    {
        Application::GetMessageLoop().RemoveIdleHandler(&mPlayer);
        // The console belongs to mCapture, which dies with the fixture, so the global pointer is
        // cleared if it still points there. A console set by someone else is left alone.
        if (GetConsole() == &mCapture.mConsole)
            SetConsole(nullptr);
    }

    using Player = test::RunPlayer<RunView>;

    // Runs on the idle turns and ties the script to the test: it reads the script's stage, takes
    // each snapshot when its stage appears, refreshes the printed lines and ends the program when
    // the story is over.
    void Watch(RunView& run, int turn)
    {
        test::StoryClock::Turn();
        if (turn == 1) {
            // Done on the first turn of a run, so that the restarted engine prints into the
            // capture as well. The mark taken with it keeps the first run's lines out of the
            // second run's story.
            SetConsole(&mCapture.mConsole);
            run.mark = mCapture.Mark();
        }
        const std::string stage = test::ScriptStage();
        if (stage == "made" && !run.made) {
            // Set before the look, so a look that finds an agent missing is not tried again on a
            // later turn.
            run.made = true;
            LookAtMade(run);
        } else if (stage == "told" && !run.told) {
            run.told = true;
            LookAtTold(run);
        }
        // Replaced whole on each turn, because the first run ends by a reset and gives no last
        // turn to collect on. What the latest turn saw is what stands.
        run.printed = Printed(run.mark);
        // Hiding the window is how the run is brought to its end. The turn limit does the same at
        // turn 201 if a script error keeps stage from reaching 'done'.
        if (stage == "done" || turn > 200)
            os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
    }

    // All or nothing: the five agents are looked up before any field is written, so a missing one
    // leaves the starting values in place.
    static void LookAtMade(RunView& run)
    {
        Agent* ghost = test::FindAgentNamed("Ghost");
        Agent* pier = test::FindAgentNamed("Pier");
        Agent* buoy = test::FindAgentNamed("Buoy");
        if (!ghost || !pier || !buoy || !test::FindAgentNamed("Crab") || !test::FindAgentNamed("Net"))
            return;
        run.ghostHidden = ghost->mbHidden;
        run.pierHidden = pier->mbHidden;
        run.crabTransient = RecordKey(test::FindAgentNamed("Crab"), SceneKeyNames::kTransient);
        run.netTransient = RecordKey(test::FindAgentNamed("Net"), SceneKeyNames::kTransient);
        run.pierTransient = RecordKey(pier, SceneKeyNames::kTransient);
        // Buoy has no parent given by the script yet, so its local position is the one passed to
        // AgentCreate.
        run.buoyAt = buoy->GetNode()->GetLocalPosition();
        run.pierAt = pier->GetNode()->GetLocalPosition();
    }

    static void LookAtTold(RunView& run)
    {
        Agent* flag = test::FindAgentNamed("Flag");
        Agent* buoy = test::FindAgentNamed("Buoy");
        Agent* crab = test::FindAgentNamed("Crab");
        Agent* guy = test::FindAgentNamed("Guy");
        Agent* line = test::FindAgentNamed("Line");
        // Ghost and Rope are left out of this check because their absence is the expected result;
        // they are looked up further down.
        if (!flag || !buoy || !crab || !guy || !line)
            return;
        // Compares the nodes themselves, so an attachment that merely put Flag in the right place
        // would not pass.
        run.flagOnBuoy = flag->GetNode()->GetParent() == buoy->GetNode();
        run.crabOnGuy = crab->GetNode()->GetParent() == guy->GetNode();
        run.flagWorld = flag->GetNode()->GetWorldPosition();
        run.flagAt = Format("flag at %.2f %.2f %.2f", run.flagWorld.x, run.flagWorld.y, run.flagWorld.z);
        Vector3 euler;
        guy->GetNode()->GetLocalQuaternion().GetEuler(euler.x, euler.y, euler.z);
        // GetEuler gives radians and the script prints degrees; 57.29578 is 180/pi, so 0.785398
        // becomes 45.00.
        run.guyYaw = Format("guy yaw %.2f", euler.y * 57.29578f);
        run.ghostFound = test::FindAgentNamed("Ghost") != nullptr;
        run.lineFound = true;
        run.ropeFound = test::FindAgentNamed("Rope") != nullptr;
        // One label from each level: Crab's runtime set, the scene set of the agent renamed from
        // Rope to Line, and the class set, fetched by its resource name rather than through Net,
        // whose handle the script wrote it with.
        run.crabRuntime = OwnLabel(crab->mhProps);
        run.lineScene = OwnLabel(line->GetSceneProperties());
        run.classLabel = OwnLabel(Handle<PropertySet>(String("actor.prop")));
    }

    Strings Printed(size_t mark) const
    {
        Strings out;
        // Keeps the script's own prints and drops the engine's messages and blank lines, which
        // would break the exact comparison with the story.
        for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
            if (line.channel == "ScriptOutput" && !line.text.empty())
                out.push_back(line.text);
        return out;
    }

    int RunProgram()
    {
        // The action must be in place before the program starts, since the first idle turn already
        // sets the console and the mark.
        mPlayer.mAction = [this](RunView& run, int turn) { Watch(run, turn); };
        return test::RunProgramToExit();
    }

    test::EngineProject mProject;
    test::StoryClock mClock;
    test::ConsoleCapture mCapture;
    Player mPlayer;
};

TEST_F(AgentEndToEnd, AScriptsAgentsTellTheEnginesStoryAndARestartTellsItAgain)
{
    EXPECT_EQ(RunProgram(), 1);
    // One run up to the hardware reset and one after it. Fewer means the restart did not happen;
    // more means the reset bit did not stop the script from resetting again.
    ASSERT_EQ(mPlayer.mRuns.size(), 2u);

    for (size_t i = 0; i < mPlayer.mRuns.size(); ++i) {
        const RunView& run = mPlayer.mRuns[i];
        SCOPED_TRACE("run " + std::to_string(i + 1));
        ASSERT_TRUE(run.made && run.told);

        // The story as the engine's state tells it.
        const Strings story = {"before false actor",
                               "created Crab,Buoy,Flag,Rope,Ghost,Net,Pier",
                               "buoy 1 0 2 pier 0 0 0",
                               "flag yaw 90.00",
                               "parents Buoy,Guy",
                               run.flagAt,
                               run.guyYaw,
                               "labels crab rope sailor actor.prop",
                               "ghost still true",
                               "destroyed Ghost",
                               "gone false true false"};
        EXPECT_EQ(run.printed, story);

        // Made: the options each count of arguments reaches, none with eight.
        EXPECT_TRUE(run.ghostHidden);
        // Pier was given hidden as true and the seventh argument as false, but with eight
        // arguments neither is read, so it is visible and transient like an agent made with the
        // defaults. Net, with seven, does have its false read.
        EXPECT_FALSE(run.pierHidden);
        EXPECT_TRUE(run.crabTransient);
        EXPECT_FALSE(run.netTransient);
        EXPECT_TRUE(run.pierTransient);
        EXPECT_EQ(run.buoyAt, Vector3(1.0f, 0.0f, 2.0f));
        EXPECT_EQ(run.pierAt, Vector3(0.0f, 0.0f, 0.0f));

        // Told: Flag kept its world place on Buoy, (0, 3, 0) from (1, 0, 2): (-1, 3, -2) in
        // Buoy's frame; Buoy then at (5, 0, 0) turned a quarter: (3, 3, 1) in the world.
        EXPECT_TRUE(run.flagOnBuoy);
        EXPECT_TRUE(run.crabOnGuy);
        // The quarter turn takes (x, y, z) to (z, y, -x), so (-1, 3, -2) becomes (-2, 3, 1), and
        // adding Buoy's (5, 0, 0) gives (3, 3, 1). The tolerance absorbs the rounding of the
        // rotation.
        EXPECT_NEAR(run.flagWorld.x, 3.0f, 1e-4f);
        EXPECT_NEAR(run.flagWorld.y, 3.0f, 1e-4f);
        EXPECT_NEAR(run.flagWorld.z, 1.0f, 1e-4f);
        EXPECT_EQ(run.guyYaw, "guy yaw 45.00");
        EXPECT_FALSE(run.ghostFound);
        EXPECT_TRUE(run.lineFound);
        EXPECT_FALSE(run.ropeFound);
        EXPECT_EQ(run.crabRuntime, "crab");
        // Written while the agent was still called Rope, so this also shows that its scene
        // properties followed it through the rename.
        EXPECT_EQ(run.lineScene, "rope");
        EXPECT_EQ(run.classLabel, "sailor");
    }
}

} // namespace
