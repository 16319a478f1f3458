// The harbor project's Guy thrown through its Door by a real script, played by the whole program
// on a clock that advances 100 ms a turn. Door inherits the trigger module and Guy the selectable
// module (their files written beside the project's when its module writing gave none). The
// script switches Guy's text colour to its rollover colour and back, registers a done-moving
// callback and moves Guy across Door. The entry and exit functions named after the two agents
// (never the one spelled in another case), and the callback with Guy's name, print in that order;
// the test holds the story against the engine's own state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Application.h"
#include "app/GameEngine.h"
#include "app/GameWindow.h"
#include "app/MetaInitialize.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "platform/app/OsAppModule.h"
#include "platform/os/OsTime.h"
#include "platform/window/OsWindow.h"
#include "propset/PropertySet.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/CursorRollover.h"
#include "scene/Node.h"
#include "scene/Physics.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"
#include "support/EngineProject.h"
#include "support/HarborProject.h"
#include "support/ProgramRuns.h"

namespace {

using Strings = std::vector<std::string>;

const char* const kBoot =
    "function Harbor() end\n"
    "function Rgb(c) return string.format('%g %g %g', c.r, c.g, c.b) end\n"
    "function GuyEnteredDoor() print('entered ' .. stage) end\n"
    "function GuyExitedDoor() print('exited') end\n"
    "function guyentereddoor() print('wrong case') end\n"
    "function OnDone(name) print('done ' .. name) stage = 'moved' end\n"
    "function EngineOnSceneOpenFinished(scene) ThreadStart(Story) end\n"
    "function Story()\n"
    "  print('text ' .. Rgb(AgentGetProperty('Guy', 'Text Color')))\n"
    "  RolloverEnableTextColor('Guy', true)\n"
    "  print('rolled on ' .. Rgb(AgentGetProperty('Guy', 'Text Color')))\n"
    "  RolloverEnableTextColor('Guy', false)\n"
    "  print('rolled off ' .. Rgb(AgentGetProperty('Guy', 'Text Color')))\n"
    "  RolloverSetRolledOnCallback('OnRolledOn')\n"
    "  PhysicsSetDoneMovingCallback('OnDone')\n"
    "  stage = 'moving'\n"
    "  PhysicsMoveAgentToByTime('Guy', {x = 10, y = 0, z = 0}, 1, true)\n"
    "end\n"
    "SceneOpen('Harbor')\n";

// Harbor's Guy becomes selectable and its Door a trigger five units along x; Guy's scene set
// holds a normal and a rollover text colour.
std::vector<uint8_t> TriggerArchive()
{
    test::HarborProject project;
    Scene& harbor = project.mHarbor.Get();
    Scene::AgentInfo* guy = harbor.FindAgentInfo(String("Guy"));
    Scene::AgentInfo* door = harbor.FindAgentInfo(String("Door"));
    guy->mAgentSceneProps.mParentList.push_back(Handle<PropertySet>(String("module_selectable.prop")));
    door->mAgentSceneProps.mParentList.push_back(Handle<PropertySet>(String("module_trigger.prop")));
    project.mHarbor.SetKey<Vector3>(door, "Scene: Start Position", Vector3(5.0f, 0.0f, 0.0f));
    project.mHarbor.SetKey<Color>(guy, "Text Color", Color(1.0f, 1.0f, 1.0f, 1.0f));
    project.mHarbor.SetKey<Color>(guy, "Rollover Text Color", Color(1.0f, 0.0f, 0.0f, 1.0f));
    project.AddScript("_boot.lua", kBoot);
    return project.Archive();
}

// What the run showed.
struct View {
    Strings printed;
    bool doorIsTrigger = false;
    bool sawGuyInside = false;
    bool moved = false;
    Vector3 guyAt{-1.0f, -1.0f, -1.0f};
    bool stillMoving = true;
    std::string rolledOn;
};

class TriggerEndToEnd : public ::testing::Test {
protected:
    TriggerEndToEnd()
    {
        Meta::InitializeAllTypes();
        auto* cache = new ObjCacheMgr;
        mProject.WriteGameFile("harbor.qvarch", TriggerArchive());
        delete cache;
        mCapture.mConsole.GetLineBuffer().Init(1 << 20);
        Application::GetMessageLoop().AddIdleHandler(&mPlayer);
        os::SetManualClock(true, 1000000000ull);
    }
    ~TriggerEndToEnd() override
    {
        os::SetManualClock(false);
        Application::GetMessageLoop().RemoveIdleHandler(&mPlayer);
        if (GetConsole() == &mCapture.mConsole)
            SetConsole(nullptr);
    }

    void Watch(View& view, int turn)
    {
        if (turn == 1) {
            SetConsole(&mCapture.mConsole);
            mMark = mCapture.Mark();
        }
        os::AdvanceManualClock(100000000ull);
        Agent* door = test::FindAgentNamed("Door");
        Agent* guy = test::FindAgentNamed("Guy");
        Trigger* trigger = door && door->GetNode() ? door->GetNode()->GetObjData<Trigger>(Symbol(), false) : nullptr;
        view.doorIsTrigger = view.doorIsTrigger || trigger;
        view.sawGuyInside = view.sawGuyInside || (trigger && guy && trigger->IsInside(guy));
        const std::string stage = test::ScriptStage();
        if (stage == "moved" && !view.moved && guy) {
            view.moved = true;
            view.guyAt = guy->GetNode()->GetLocalPosition();
            view.stillMoving = Physics::GetState(guy) != nullptr;
            view.rolledOn = GetCursorRolloverState().mRolledOnCallback.c_str();
        }
        for (const test::ConsoleLine& line : mCapture.LinesSince(mMark))
            if (line.channel == "ScriptOutput" && !line.text.empty())
                view.printed.push_back(line.text);
        mMark = mCapture.Mark();
        if (view.moved || turn > 200)
            os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
    }

    test::EngineProject mProject;
    test::ConsoleCapture mCapture;
    test::RunPlayer<View> mPlayer;
    size_t mMark = 0;
};

TEST_F(TriggerEndToEnd, GuyThrownThroughDoorEntersExitsAndEndsItsMotion)
{
    mPlayer.mAction = [this](View& view, int turn) { Watch(view, turn); };
    test::RunProgramToExit();
    ASSERT_EQ(mPlayer.mRuns.size(), 1u);
    const View& view = mPlayer.mRuns[0];
    ASSERT_TRUE(view.moved) << ::testing::PrintToString(view.printed);

    EXPECT_EQ(view.printed, (Strings{"text 1 1 1", "rolled on 1 0 0", "rolled off 1 1 1", "entered moving",
                                     "exited", "done Guy"}));
    EXPECT_TRUE(view.doorIsTrigger);
    EXPECT_TRUE(view.sawGuyInside);
    EXPECT_FALSE(view.stillMoving);
    EXPECT_NEAR(view.guyAt.x, 10.0f, 1e-4f);
    EXPECT_EQ(view.rolledOn, "OnRolledOn");
    // The script state and the scenes are gone: so are the rollover callback names.
    EXPECT_TRUE(GetCursorRolloverState().mRolledOnCallback.empty());
}

} // namespace
