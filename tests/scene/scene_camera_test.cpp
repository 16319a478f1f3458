// Camera layers: weak camera references, the scene's camera, the layer rules of push, remove and
// set, "Active Camera" values, the render delay on a layer's removal and the camera-change
// callbacks of scripts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/GameEngine.h"
#include "app/RenderFrameState.h"
#include "scene/SceneServices.h"
#include "render/objects/Camera.h"
#include "scene/Scene.h"
#include "script/LuaApi.h"
#include "script/ScriptManager.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

// An agent of the scene with a camera on its node and a record of its name.
struct CameraAgent {
    CameraAgent(const char* name, Scene& scene) : mAgent(name, &scene)
    {
        mpCamera = mAgent->mpNode->AddObjData<Camera>(new Camera, Symbol());
        mpCamera->SetAgent(mAgent.GetPtr());
        test::AddAgentInfo(scene, name)->mpAgent = mAgent.GetPtr();
    }
    test::ScopedAgent mAgent;
    Camera* mpCamera;
};

class SceneCameraTest : public test::ScriptTest {
protected:
    SceneCameraTest()
    {
        GetRenderFrameState().mSkipFrames = 0;
        GetSceneServices().mpRaiseRenderDelay = [](int atLeast) { GameEngine::SkipRenderFrames(atLeast); };
        mScene.SetName("Harbor");
        mScene.Activate();
        // The callback records each camera agent's name.
        Command("seen = '' function OnCamera(name) seen = seen .. name .. ';' end");
        mScene.mCameraChangeCallbacks.Add("OnCamera");
    }
    ~SceneCameraTest() override
    {
        Scene::RemoveAllScenes();
        GetSceneServices() = SceneServices();
    }

    // The names the callbacks received since the last call.
    static std::string Seen()
    {
        const std::vector<std::string> out = Command("local s = seen seen = '' return s");
        return out.empty() ? std::string("<none>") : out[0];
    }

    Scene mScene;
};

TEST_F(SceneCameraTest, PushKeepsOneReferenceAndRemovingTheCurrentFallsBack)
{
    CameraAgent a("A", mScene), b("B", mScene);
    Scene::CameraLayer* base = mScene.GetBaseCameraLayer();

    mScene.PushCamera(a.mpCamera);
    mScene.PushCamera(a.mpCamera);
    EXPECT_EQ(base->mCameras.GetSize(), 1);
    EXPECT_EQ(Seen(), "A;");

    mScene.PushCamera(b.mpCamera);
    mScene.PushCamera(a.mpCamera);
    EXPECT_EQ(mScene.GetCamera(), a.mpCamera);
    EXPECT_EQ(Seen(), "B;A;");

    // Removing a camera that is not current changes nothing a script can see.
    mScene.RemoveCamera(b.mpCamera);
    EXPECT_EQ(Seen(), "");
    mScene.PushCamera(b.mpCamera);
    mScene.PushCamera(a.mpCamera);
    Seen();
    mScene.RemoveCamera(a.mpCamera);
    EXPECT_EQ(mScene.GetCamera(), b.mpCamera);
    EXPECT_EQ(Seen(), "B;");
    mScene.PushCamera(nullptr);
    EXPECT_EQ(Seen(), "");
}

TEST_F(SceneCameraTest, SetCameraLeavesASoleReferenceAndOtherwiseStartsOver)
{
    CameraAgent a("A", mScene), b("B", mScene);
    Scene::CameraLayer* base = mScene.GetBaseCameraLayer();
    mScene.SetCamera(a.mpCamera);
    EXPECT_EQ(Seen(), "A;");
    mScene.SetCamera(a.mpCamera);
    EXPECT_EQ(Seen(), "");

    mScene.PushCamera(b.mpCamera);
    mScene.PushCamera(a.mpCamera);
    Seen();
    mScene.SetCamera(a.mpCamera);
    EXPECT_EQ(base->mCameras.GetSize(), 1);
    EXPECT_EQ(Seen(), "A;");

    // Null empties the layer; the callbacks then find the camera of a layer in front.
    Scene::CameraLayer* chore = mScene.PushCameraLayer("Chore", 3);
    chore->PushCamera(b.mpCamera);
    Seen();
    mScene.SetCamera(nullptr);
    EXPECT_TRUE(base->mCameras.IsEmpty());
    EXPECT_EQ(Seen(), "B;");
}

TEST_F(SceneCameraTest, ADeadReferenceIsSkippedEvenWhenItsSlotIsReused)
{
    CameraAgent a("A", mScene);
    Scene::CameraLayer* base = mScene.GetBaseCameraLayer();
    mScene.PushCamera(a.mpCamera);
    {
        CameraAgent b("B", mScene);
        mScene.PushCamera(b.mpCamera);
        EXPECT_EQ(mScene.GetCamera(), b.mpCamera);
    }
    // B's slot is the next one taken: the new camera has another serial.
    auto* reused = new Camera;
    EXPECT_EQ(mScene.GetCamera(), a.mpCamera);
    EXPECT_EQ(base->mCameras.GetSize(), 1);
    delete reused;

    // Dead references behind the front stay until they reach it.
    {
        CameraAgent c("C", mScene);
        mScene.PushCamera(c.mpCamera);
        mScene.PushCamera(a.mpCamera);
    }
    EXPECT_EQ(base->mCameras.GetSize(), 3);
    EXPECT_EQ(mScene.GetCamera(), a.mpCamera);
    EXPECT_EQ(base->mCameras.GetSize(), 3);
    mScene.RemoveCamera(a.mpCamera);
    EXPECT_EQ(mScene.GetCamera(), a.mpCamera);
    EXPECT_EQ(base->mCameras.GetSize(), 1);
}

TEST_F(SceneCameraTest, LayersAreSearchedFromTheFrontAndRemovedByNameAndId)
{
    CameraAgent a("A", mScene), b("B", mScene);
    mScene.PushCamera(a.mpCamera);
    Scene::CameraLayer* first = mScene.PushCameraLayer("Chore", 7);
    Scene::CameraLayer* second = mScene.PushCameraLayer("Chore", 7);
    EXPECT_EQ(mScene.GetCurrentCameraLayer(), second);
    EXPECT_EQ(mScene.GetBaseCameraLayer()->mName, "Harbor");
    EXPECT_EQ(mScene.GetCamera(), a.mpCamera);  // empty layers yield nothing
    first->PushCamera(b.mpCamera);
    EXPECT_EQ(mScene.GetCamera(), b.mpCamera);
    Seen();

    // No match: neither the layers nor the render delay change.
    mScene.RemoveCameraLayer("chore", 7);
    mScene.RemoveCameraLayer("Chore", 8);
    EXPECT_EQ(mScene.mCameraLayers.GetCount(), 3);
    EXPECT_EQ(GameEngine::GetSkipRenderFrames(), 0);

    // The front match goes; its camera was not current, so no callback.
    mScene.RemoveCameraLayer("Chore", 7);
    EXPECT_EQ(mScene.GetCurrentCameraLayer(), first);
    EXPECT_EQ(Seen(), "");
    EXPECT_EQ(GameEngine::GetSkipRenderFrames(), 1);

    GameEngine::SkipRenderFrames(5);
    mScene.RemoveCameraLayer("Chore", 7);
    EXPECT_EQ(mScene.GetCamera(), a.mpCamera);
    EXPECT_EQ(Seen(), "A;");
    EXPECT_EQ(GameEngine::GetSkipRenderFrames(), 5);  // raised to at least 1, never lowered
}

TEST_F(SceneCameraTest, ActiveCameraValues)
{
    CameraAgent a("A", mScene), b("B", mScene), chore("Chore", mScene);
    test::ScopedAgent plain("NoCam", &mScene);
    test::AddAgentInfo(mScene, "NoCam")->mpAgent = plain.GetPtr();
    test::AddAgentInfo(mScene, "Unmade");
    Scene::CameraLayer* harbor = mScene.PushCameraLayer("Harbor", 2);  // a chore layer named like the scene
    Scene::CameraLayer* layer = mScene.PushCameraLayer("Chore", 1);
    Scene::CameraLayer* base = mScene.GetBaseCameraLayer();
    Camera* ca = a.mpCamera;

    struct Case {
        const char* value;
        Camera* chore;
        Camera* harbor;
        Camera* base;
    };
    const Case cases[] = {
        {"Chore:B", b.mpCamera, ca, ca},
        {"Harbor:B", ca, b.mpCamera, b.mpCamera},
        {"Harbor:", ca, nullptr, ca},  // emptied, but never the base layer
        {"Chore", chore.mpCamera, ca, ca},  // the agent named like the layer
        {":B", ca, ca, ca},
        {"", ca, ca, ca},
        {"chore:B", ca, ca, ca},  // layer names compare exactly
        {"Other:B", ca, ca, ca},
        {"Chore:Nobody", nullptr, ca, ca},
        {"Chore:NoCam", nullptr, ca, ca},
        {"Chore:Unmade", ca, ca, ca},  // a record without agent leaves the layer
        {"Chore:b", b.mpCamera, ca, ca},  // agent records are found ignoring case
    };
    for (const Case& c : cases) {
        for (Scene::CameraLayer* l : {layer, harbor, base})
            l->SetCamera(ca);
        mScene.SetActiveCamera(c.value);
        EXPECT_EQ(layer->GetCamera(), c.chore) << c.value;
        EXPECT_EQ(harbor->GetCamera(), c.harbor) << c.value;
        EXPECT_EQ(base->GetCamera(), c.base) << c.value;
    }
}

TEST_F(SceneCameraTest, CallbacksAreGlobalFunctionsCalledInOrderWithTheStackRestored)
{
    CameraAgent a("A", mScene);
    Command("ran = false "
            "function Broken(name) seen = seen .. 'broken;' local t = nil return t.field end "
            "function Second(name) seen = seen .. 'second ' .. name .. ';' end");
    // Names are never compiled: this one would set `ran` if it were.
    mScene.mCameraChangeCallbacks.Add("");
    mScene.mCameraChangeCallbacks.Add("ran = true");
    mScene.mCameraChangeCallbacks.Add("Broken");
    mScene.mCameraChangeCallbacks.Add("Second");
    lua_State* L = ScriptManager::GetState();
    const int top = lua_gettop(L);

    mScene.PushCamera(a.mpCamera);
    EXPECT_EQ(Seen(), "A;broken;second A;");
    EXPECT_EQ(Command("return tostring(ran)"), std::vector<std::string>{"false"});
    EXPECT_EQ(lua_gettop(L), top);
    const std::vector<std::string> errors = Lines("ScriptError");
    EXPECT_EQ(errors, std::vector<std::string>{"Function \"ran = true\" does not exist."});
}

TEST_F(SceneCameraTest, NoCallbacksWithoutACameraAgentOrWithoutAScriptState)
{
    // A camera no agent carries.
    auto* loose = new Camera;
    mScene.PushCamera(loose);
    EXPECT_EQ(Seen(), "");
    delete loose;

    CameraAgent a("A", mScene);
    ScriptManager::Shutdown();
    mScene.PushCamera(a.mpCamera);  // nothing to call, nothing fails
    EXPECT_EQ(mScene.GetCamera(), a.mpCamera);
}

} // namespace
