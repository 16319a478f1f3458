// The harbor project with a camera agent, three light agents and a buoy, its module files made by
// the engine's writers, played through a real script by the whole program. The camera's class set
// asks for "Camera Push", so the scene looks through it from its set-up on; the lights join the
// "default" group. The script prints where the buoy shows on screen, then moves and turns the
// camera and moves one light, and prints again. The test holds the printed lines against the
// camera's own conversion and the light group's choice and changed flag, read from the engine
// between frames.
#include <gtest/gtest.h>

#include <cstdio>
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
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "support/ConsoleCapture.h"
#include "support/EngineProject.h"
#include "support/HarborStory.h"
#include "support/HarborProject.h"

namespace {

using LitStrings = std::vector<std::string>;

const char* const kLitCameraClass = "lens.prop";
const char* const kLitLightClass = "lamp.prop";

const char* const kLitBoot =
    "function Harbor() end\n"
    "function Show(tag)\n"
    "  local s = CameraGetScreenPosFromWorldPos('Lens', AgentGetWorldPos('Buoy'))\n"
    "  print(string.format('%s %.5f %.5f %.4f', tag, s.x, s.y, s.z))\n"
    "end\n"
    "function EngineOnSceneOpenFinished(scene) ThreadStart(Story) end\n"
    "function Story()\n"
    "  Yield()\n"
    "  Show('start')\n"
    "  stage = 'start'\n"
    "  Yield()\n"
    "  AgentSetPos('Lens', {x = 1, y = 0.5, z = -3})\n"
    "  AgentSetRot('Lens', {x = 0, y = 10, z = 0})\n"
    "  AgentSetPos('Fill', {x = 1, y = 0.5, z = 9})\n"
    "  Show('moved')\n"
    "  stage = 'moved'\n"
    "  Yield()\n"
    "  stage = 'still'\n"
    "  Yield() Yield()\n"
    "  stage = 'done'\n"
    "end\n"
    "SceneOpen('Harbor')\n";

std::vector<uint8_t> LitClassSet(const char* module, float fieldOfView)
{
    PropertySet set;
    if (fieldOfView > 0.0f) {
        set.SetKeyValue<float>(Symbol("Field of View"), fieldOfView);
        set.SetKeyValue<bool>(Symbol("Camera Push"), true);
    }
    set.mParentList.push_back(Handle<PropertySet>(String(module)));
    return test::WritePropertySetFile(set);
}

void AddLitRecord(test::SceneBuilder& scene, const char* name, const char* classSet, const Vector3& at)
{
    Scene::AgentInfo* record = classSet ? scene.AddRecord(name, {classSet}) : scene.AddRecord(name);
    scene.SetKey<bool>(record, "Scene: Start Visibility", true);
    scene.SetKey<Vector3>(record, "Scene: Start Position", at);
}

std::vector<uint8_t> LitArchive()
{
    test::HarborProject project;
    AddLitRecord(project.mHarbor, "Lens", kLitCameraClass, Vector3(0, 0, 0));
    AddLitRecord(project.mHarbor, "KeyLamp", kLitLightClass, Vector3(2, 0, 8));
    AddLitRecord(project.mHarbor, "Fill", kLitLightClass, Vector3(-3, 0, 12));
    AddLitRecord(project.mHarbor, "Rim", kLitLightClass, Vector3(0, 4, 14));
    AddLitRecord(project.mHarbor, "Buoy", nullptr, Vector3(1, 0.5f, 10));
    project.AddScript("_boot.lua", kLitBoot);
    std::vector<test::NamedFile> files = project.Files();
    files.emplace_back(kLitCameraClass, LitClassSet("module_camera.prop", 50.0f));
    files.emplace_back(kLitLightClass, LitClassSet("module_light.prop", 0.0f));
    return test::WriteArchiveFile(files);
}

std::string LitName(const LightInstance* light) { return light ? light->GetAgent()->mName.c_str() : "-"; }

// What the engine showed at each stage of the story.
struct LitStage {
    bool seen = false;
    std::string screen;   // the buoy through the camera, as the script prints it
    std::string nearest;  // the default group's three nearest point lights to the buoy
    bool groupChanged = false;
    bool sceneLooksThroughLens = false;
};

class CameraLightEndToEnd : public test::HarborStory {
protected:
    CameraLightEndToEnd() : HarborStory(&LitArchive) {}

    void Look(const char* tag, LitStage& stage)
    {
        stage.seen = true;
        Agent* lens = test::FindAgentNamed("Lens");
        Agent* buoy = test::FindAgentNamed("Buoy");
        if (!lens || !buoy)
            return;
        Camera* camera = lens->GetNode()->GetObjData<Camera>(Symbol(), false);
        if (!camera)
            return;
        const Vector3 at = buoy->GetNode()->GetWorldPosition();
        const Vector3 s = camera->GetScreenPosFromWorldPos(at);
        char text[96];
        std::snprintf(text, sizeof text, "%s %.5f %.5f %.4f", tag, s.x, s.y, s.z);
        stage.screen = text;
        stage.sceneLooksThroughLens = lens->GetSceneCamera() == camera;
        if (LightGroup* group = lens->mpScene->GetLightGroup(String("default"), false)) {
            LightInstance *l0 = nullptr, *l1 = nullptr, *l2 = nullptr;
            group->FindThreeNearestPointLights(at, l0, l1, l2, false);
            stage.nearest = LitName(l0) + " " + LitName(l1) + " " + LitName(l2);
            stage.groupChanged = group->HasChanged();
        }
    }

    void Turn(int turn) override
    {
        if (turn == 1) {
            SetConsole(&mCapture.mConsole);
            mMark = mCapture.Mark();
        }
        const std::string stage = test::ScriptStage();
        if (stage == "start" && !mStart.seen)
            Look("start", mStart);
        else if (stage == "moved" && !mMoved.seen)
            Look("moved", mMoved);
        else if (stage == "still" && !mStill.seen)
            Look("still", mStill);
        for (const test::ConsoleLine& line : mCapture.LinesSince(mMark))
            if (line.channel == "ScriptOutput" && !line.text.empty())
                mPrinted.push_back(line.text);
        mMark = mCapture.Mark();
        if (stage == "done" || turn > 200) {
            if (Agent* key = test::FindAgentNamed("KeyLamp"))
                if (LightInstance* light = key->GetNode()->GetObjData<LightInstance>(Symbol(), false))
                    mKeyLight = light->mbKeyLight;
            if (Agent* fill = test::FindAgentNamed("Fill"))
                if (LightInstance* light = fill->GetNode()->GetObjData<LightInstance>(Symbol(), false))
                    mFillIsKeyLight = light->mbKeyLight;
            os::ShowWindow(GameEngine::GetGameWindow()->GetHandle(), os::SW_HIDE);
        }
    }

    size_t mMark = 0;
    LitStrings mPrinted;
    LitStage mStart, mMoved, mStill;
    bool mKeyLight = false, mFillIsKeyLight = true;
};

TEST_F(CameraLightEndToEnd, AScriptMovesTheCameraAndALightAndReadsWhereTheBuoyShows)
{
    test::RunProgramToExit();
    ASSERT_TRUE(mStart.seen && mMoved.seen && mStill.seen) << ::testing::PrintToString(mPrinted);

    // The script printed what the camera computes, before and after the move.
    EXPECT_EQ(mPrinted, (LitStrings{mStart.screen, mMoved.screen}));
    EXPECT_NE(mStart.screen.substr(6), mMoved.screen.substr(6));
    // Straight ahead of the first pose the buoy is 10 deep, left of and above the centre.
    float x = 0, y = 0, z = 0;
    ASSERT_EQ(std::sscanf(mStart.screen.c_str(), "start %f %f %f", &x, &y, &z), 3);
    EXPECT_LT(x, 0.5f);
    EXPECT_LT(y, 0.5f);
    EXPECT_FLOAT_EQ(z, 10.0f);

    // "Camera Push" in the camera's class set made it the scene's camera at set-up.
    EXPECT_TRUE(mStart.sceneLooksThroughLens);
    // The lights joined the default group; the moved light is now the nearest, and the group saw
    // the move in the frame of the move, and no change in the next.
    EXPECT_EQ(mStart.nearest, "KeyLamp Fill Rim");
    EXPECT_EQ(mMoved.nearest, "Fill KeyLamp Rim");
    EXPECT_TRUE(mMoved.groupChanged);
    EXPECT_FALSE(mStill.groupChanged);
    EXPECT_TRUE(mKeyLight);
    EXPECT_FALSE(mFillIsKeyLight);
}

} // namespace
