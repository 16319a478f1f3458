// The harbor project with a camera agent and selectable agents, played through a real script by
// the whole program. Two cameras stand at the world origin looking along +z; Buoy stands straight
// ahead, Crate beside it with its box overlapping Buoy's, and Lamp hangs on Crate's node. The
// window stand-in is active with the cursor on the client centre, over Buoy. The script asks what
// lies under the cursor and the screen centre, where Buoy shows on screen and whether the boxes
// collide, pushes and pops a camera while a camera-change callback prints, and hides Crate with
// what hangs on it. The test holds the printed story against the engine's own state.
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
#include "render/objects/Camera.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"
#include "support/EngineProject.h"
#include "support/HarborStory.h"
#include "support/HarborProject.h"

namespace {

using Strings = std::vector<std::string>;

const char* const kCameraClass = "cam.prop";
const char* const kBoxClass = "box.prop";

const char* const kBoot =
    "function Harbor() end\n"
    "function Name(a) if a then return AgentGetName(a) end return 'nil' end\n"
    "function OnCamera(name) print('camera ' .. name) end\n"
    "function EngineOnSceneOpenFinished(scene) ThreadStart(Story) end\n"
    "function Story()\n"
    "  CameraActivate('Cam')\n"
    "  SceneAddOnCameraChangeCallback('Harbor', 'OnCamera')\n"
    "  Yield() Yield() Yield()\n"
    "  print('cursor ' .. Name(AgentAtCursorPos()))\n"
    "  print('centre ' .. Name(AgentAtScreenPos({x = 0.5, y = 0.5})))\n"
    "  local s = AgentGetScreenPos('Buoy')\n"
    "  print(string.format('buoy on screen %.3f %.3f', s.x, s.y))\n"
    "  print('collide ' .. tostring(AgentCollide('Buoy', 'Crate')) .. ' ' .. tostring(AgentCollide('Buoy', 'Guy')))\n"
    "  stage = 'asked'\n"
    "  Yield()\n"
    "  CameraPush('Eye')\n"
    "  print('now ' .. Name(SceneGetCamera('Harbor')))\n"
    "  stage = 'pushed'\n"
    "  Yield()\n"
    "  CameraPop('Eye')\n"
    "  print('now ' .. Name(SceneGetCamera('Harbor')))\n"
    "  AgentHide('Crate', true, true)\n"
    "  print('hidden ' .. tostring(AgentIsHidden('Crate')) .. ' ' .. tostring(AgentIsHidden('Lamp')) .. ' '\n"
    "        .. tostring(AgentIsHidden('Buoy')))\n"
    "  stage = 'told'\n"
    "  Yield() Yield()\n"
    "  stage = 'done'\n"
    "end\n"
    "SceneOpen('Harbor')\n";

std::string NameOf(Agent* agent) { return agent ? agent->mName.c_str() : "nil"; }

std::vector<uint8_t> CameraClassSet()
{
    PropertySet set;
    set.SetKeyValue<float>(Symbol("Field of View"), 60.0f);
    set.SetKeyValue<float>(Symbol("Clip Plane - Near"), 0.1f);
    set.SetKeyValue<float>(Symbol("Clip Plane - Far"), 1000.0f);
    set.mParentList.push_back(Handle<PropertySet>(String("module_camera.prop")));
    return test::WritePropertySetFile(set);
}

std::vector<uint8_t> BoxClassSet()
{
    PropertySet set;
    set.mParentList.push_back(Handle<PropertySet>(String("module_selectable.prop")));
    return test::WritePropertySetFile(set);
}

Scene::AgentInfo* AddPlaced(test::SceneBuilder& scene, const char* name, const char* classSet, const Vector3& at)
{
    Scene::AgentInfo* record = scene.AddRecord(name, {classSet});
    scene.SetKey<bool>(record, "Scene: Start Visibility", true);
    scene.SetKey<Vector3>(record, "Scene: Start Position", at);
    return record;
}

// The project: harbor's records plus two cameras, Buoy ahead of them, Crate beside it (boxes of a
// unit cube, 0.6 apart, so they overlap) and Lamp on Crate's node.
std::vector<uint8_t> PickingArchive()
{
    test::HarborProject project;
    AddPlaced(project.mHarbor, "Cam", kCameraClass, Vector3(0.0f, 0.0f, 0.0f));
    AddPlaced(project.mHarbor, "Eye", kCameraClass, Vector3(0.0f, 0.0f, 0.0f));
    AddPlaced(project.mHarbor, "Buoy", kBoxClass, Vector3(0.0f, 0.0f, 10.0f));
    AddPlaced(project.mHarbor, "Crate", kBoxClass, Vector3(0.6f, 0.0f, 10.0f));
    test::SetAttach(AddPlaced(project.mHarbor, "Lamp", test::kHatClass, Vector3()), "Crate", "Crate");
    project.AddScript("_boot.lua", kBoot);
    std::vector<test::NamedFile> files = project.Files();
    // The camera module's writer comes later; an empty module set stands for it.
    PropertySet emptyModule;
    files.emplace_back("module_camera.prop", test::WritePropertySetFile(emptyModule));
    files.emplace_back(kCameraClass, CameraClassSet());
    files.emplace_back(kBoxClass, BoxClassSet());
    return test::WriteArchiveFile(files);
}

// What the engine showed while the story was told.
struct View {
    Strings printed;
    bool asked = false, pushed = false, told = false;
    std::string underCursor, buoyOnScreen;
    std::string pushedCamera, poppedCamera;
    bool crateHidden = false, lampHidden = false, buoyHidden = true;
};

class PickingEndToEnd : public test::HarborStory {
protected:
    PickingEndToEnd() : HarborStory(&PickingArchive) {}

    // The window active, the cursor on the client centre.
    static void PointAtCentre()
    {
        os::HWND window = GameEngine::GetGameWindow()->GetHandle();
        os::SetActiveWindow(window);
        os::WindowRect client;
        os::GetClientRect(window, &client);
        int32_t x = (client.left + client.right) / 2;
        int32_t y = (client.top + client.bottom) / 2;
        os::ClientToScreen(window, &x, &y);
        os::SetCursorPos(x, y);
    }

    static std::string SceneCamera()
    {
        Agent* buoy = test::FindAgentNamed("Buoy");
        Camera* camera = buoy && buoy->mpScene ? buoy->mpScene->GetCamera() : nullptr;
        return camera ? NameOf(camera->GetAgent().Get()) : "nil";
    }

    void Turn(int turn) override
    {
        if (turn == 1) {
            SetConsole(&mCapture.mConsole);
            mMark = mCapture.Mark();
        }
        PointAtCentre();
        const std::string stage = test::ScriptStage();
        if (stage == "asked" && !mView.asked) {
            mView.asked = true;
            mView.underCursor = NameOf(GameWindow::PickAgentUnderCursor(false).Get());
            Agent* buoy = test::FindAgentNamed("Buoy");
            Camera* camera = buoy ? buoy->GetSceneCamera() : nullptr;
            if (camera) {
                const Vector3 s = camera->GetScreenPosFromWorldPos(buoy->GetNode()->GetWorldPosition());
                char text[64];
                std::snprintf(text, sizeof text, "buoy on screen %.3f %.3f", s.x, s.y);
                mView.buoyOnScreen = text;
            }
        } else if (stage == "pushed" && !mView.pushed) {
            mView.pushed = true;
            mView.pushedCamera = SceneCamera();
        } else if (stage == "told" && !mView.told) {
            mView.told = true;
            mView.poppedCamera = SceneCamera();
            Agent* crate = test::FindAgentNamed("Crate");
            Agent* lamp = test::FindAgentNamed("Lamp");
            Agent* buoy = test::FindAgentNamed("Buoy");
            if (crate && lamp && buoy) {
                mView.crateHidden = crate->mbHidden;
                mView.lampHidden = lamp->mbHidden;
                mView.buoyHidden = buoy->mbHidden;
            }
        }
        for (const test::ConsoleLine& line : mCapture.LinesSince(mMark))
            if (line.channel == "ScriptOutput" && !line.text.empty())
                mView.printed.push_back(line.text);
        mMark = mCapture.Mark();
        if (stage == "done" || turn > 200)
            os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
    }

    int RunProgram()
    {
        return test::RunProgramToExit();
    }

    size_t mMark = 0;
    View mView;
};

TEST_F(PickingEndToEnd, AScriptPicksSwitchesCamerasAndHidesAsTheEngineShows)
{
    RunProgram();
    ASSERT_TRUE(mView.asked && mView.pushed && mView.told) << ::testing::PrintToString(mView.printed);

    // The engine's own answers: the window's pick under the cursor, the camera's conversion of
    // Buoy's place, the scene's camera after the push and the pop.
    EXPECT_EQ(mView.underCursor, "Buoy");
    EXPECT_EQ(mView.pushedCamera, "Eye");
    EXPECT_EQ(mView.poppedCamera, "Cam");
    const Strings story = {"cursor " + mView.underCursor,
                           "centre Buoy",
                           mView.buoyOnScreen,
                           "collide true false",
                           "camera Eye",
                           "now " + mView.pushedCamera,
                           "camera Cam",
                           "now " + mView.poppedCamera,
                           "hidden true true false"};
    EXPECT_EQ(mView.printed, story);

    // Crate hidden with what hangs on it, Buoy untouched.
    EXPECT_TRUE(mView.crateHidden);
    EXPECT_TRUE(mView.lampHidden);
    EXPECT_FALSE(mView.buoyHidden);
}

} // namespace
