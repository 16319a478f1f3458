// The camera module: the module file its writer makes, the camera the module chain's step gives
// an agent whose runtime set inherits the module set, the keys the camera follows, the push onto
// its scene's camera layer and what its destruction leaves behind. The agents stand in an active
// scene whose camera-change callback a script records.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/function/FunctionBase.h"
#include "propset/RuntimeProperties.h"
#include "render/objects/Camera.h"
#include "scene/AgentModuleProps.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

class CameraModuleTest : public test::ScriptObjectTest {
protected:
    CameraModuleTest()
    {
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 1024, 0, 768);
            return true;
        };
        test::EnsureNodePool();
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        Camera::AddModuleKeys(*PropertySet::FromHandle(ModuleSet()));
        mScene.SetName(String("Dock"));
        mScene.Activate();
        Command("seen = '' function OnCam(name) seen = seen .. name .. ';' end");
        mScene.mCameraChangeCallbacks.Add(String("OnCam"));
    }
    ~CameraModuleTest() override
    {
        mAgents.clear();
        mScene.Deactivate();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        PropertySet::ProcessPendingChanges();
        GetSceneServices() = SceneServices();
    }

    static Handle<PropertySet>& ModuleSet() { return GetAgentModuleProps(kModuleWriterCamera); }
    static PropertySet* Runtime(Agent* agent) { return PropertySet::FromHandle(agent->mhProps); }
    static Camera* CameraOf(Agent* agent) { return agent->mpNode->GetObjData<Camera>(Symbol(), false); }
    template <class T>
    static void SetKey(Agent* agent, const char* key, const T& value)
    {
        Runtime(agent)->SetKeyValue<T>(Symbol(key), value);
        PropertySet::ProcessPendingChanges();
    }
    // The names the camera-change callback received since the last call.
    static std::string Seen() { return Command("local s = seen seen = '' return s").at(0); }

    // An agent of the scene whose runtime set inherits the module set when asked, with a key set
    // before the camera step runs, taken through the camera step of the module chain.
    Agent* MakeAgent(const char* name, bool inherits = true, bool push = false)
    {
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name, &mScene));
        Agent* agent = mAgents.back()->Get();
        agent->mhProps = GetOrCreateRuntimePropertySet(String(name) + "_runtime.prop");
        if (inherits)
            Runtime(agent)->AddParent(ModuleSet(), false);
        if (push)
            Runtime(agent)->SetKeyValue<bool>(Symbol("Camera Push"), true);
        Camera::SetupAgent(mAgents.back()->GetPtr(), ModuleSet());
        return agent;
    }
    std::vector<Camera*> BaseLayer()
    {
        std::vector<Camera*> cameras;
        for (const Scene::CameraLayer::CameraRef& ref : mScene.GetBaseCameraLayer()->mCameras)
            cameras.push_back(Camera::FromId(ref.mId));
        return cameras;
    }

    Scene mScene;
    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

TEST_F(CameraModuleTest, TheModuleFileHoldsTheTenKeysWithTheirDefaults)
{
    std::filesystem::create_directories(mFs.HostPath("Properties/Modules"));
    mFs.AddFolder("Properties/Modules");
    Camera::CreateModuleProps();
    PropertySet* set = PropertySet::FromHandle(Handle<PropertySet>("module_camera.prop"));
    ASSERT_NE(set, nullptr);
    Set<Symbol> keys;
    set->GetKeys(keys, false);
    EXPECT_EQ(keys.size(), 10u);
    const struct {
        const char* key;
        float value;
    } floats[] = {{"Field of View", 60.0f},          {"Clip Plane - Near", 0.01f},
                  {"Clip Plane - Far", 200.0f},      {"Depth Of Field - Near", 2.0f},
                  {"Depth Of Field - Far", 4.0f},    {"Depth Of Field Fall Off - Near", 1.0f},
                  {"Depth Of Field Fall Off - Far", 4.0f}};
    for (const auto& f : floats) {
        const float* value = set->GetKeyValuePtr<float>(Symbol(f.key), false);
        ASSERT_NE(value, nullptr) << f.key;
        EXPECT_EQ(*value, f.value) << f.key;
    }
    const struct {
        const char* key;
        bool value;
    } bools[] = {{"Camera Push", false}, {"Cull Objects", true}, {"Depth Of Field Enabled", false}};
    for (const auto& b : bools) {
        const bool* value = set->GetKeyValuePtr<bool>(Symbol(b.key), false);
        ASSERT_NE(value, nullptr) << b.key;
        EXPECT_EQ(*value, b.value) << b.key;
    }
    // The names in the camera's binding order.
    const char* const order[] = {"Field of View",
                                 "Clip Plane - Near",
                                 "Clip Plane - Far",
                                 "Camera Push",
                                 "Cull Objects",
                                 "Depth Of Field Enabled",
                                 "Depth Of Field - Near",
                                 "Depth Of Field - Far",
                                 "Depth Of Field Fall Off - Near",
                                 "Depth Of Field Fall Off - Far"};
    for (int i = 0; i < Camera::kModuleKeyCount; ++i)
        EXPECT_STREQ(Camera::GetModuleKeyName(i), order[i]);
    EXPECT_EQ(GetModulePropWriter(kModuleWriterCamera), &Camera::CreateModuleProps);
}

TEST_F(CameraModuleTest, AnInheritingAgentGetsACameraWithTheDefaultsThatFollowsItsKeys)
{
    EXPECT_EQ(CameraOf(MakeAgent("Plain", false)), nullptr);

    Agent* agent = MakeAgent("Lens");
    Camera* camera = CameraOf(agent);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetAgent().Get(), agent);
    EXPECT_EQ(camera->mHFOV, 60.0f);
    EXPECT_EQ(camera->mNearClip, 0.01f);
    EXPECT_EQ(camera->mFarClip, 200.0f);
    EXPECT_TRUE(camera->mbCullObjects);
    EXPECT_FALSE(camera->mbDOFEnabled);
    EXPECT_FALSE(camera->GetCameraPush());
    EXPECT_TRUE(BaseLayer().empty());

    // The agent's own keys, and the module set's where the agent's set does not override them.
    SetKey<float>(agent, "Field of View", 80.0f);
    SetKey<float>(agent, "Clip Plane - Near", 0.5f);
    SetKey<float>(agent, "Clip Plane - Far", 40.0f);
    SetKey<bool>(agent, "Cull Objects", false);
    SetKey<bool>(agent, "Depth Of Field Enabled", true);
    SetKey<float>(agent, "Depth Of Field - Near", 3.0f);
    SetKey<float>(agent, "Depth Of Field Fall Off - Far", 6.0f);
    PropertySet::FromHandle(ModuleSet())->SetKeyValue<float>(Symbol("Depth Of Field - Far"), 9.0f);
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(camera->mHFOV, 80.0f);
    EXPECT_EQ(camera->mNearClip, 0.5f);
    EXPECT_EQ(camera->mFarClip, 40.0f);
    EXPECT_FALSE(camera->mbCullObjects);
    EXPECT_TRUE(camera->mbDOFEnabled);
    EXPECT_EQ(camera->mDOFNear, 3.0f);
    EXPECT_EQ(camera->mDOFFar, 9.0f);
    EXPECT_EQ(camera->mDOFFarRamp, 6.0f);
    // The field of view reached the side planes too: 80 degrees across a 4:3 screen are 40
    // degrees either side.
    EXPECT_NEAR(camera->GetFrustumPlanes()[Camera::kLeftPlane].n.x, -0.7660444f, 1e-5f);
    EXPECT_NEAR(camera->GetFrustumPlanes()[Camera::kNearPlane].d, -0.5f, 1e-6f);

    // A value of another type (the agent's own key made with it) is not the setter's: ignored
    // with a line.
    mCapture.mConsole.GetLineBuffer().Init(ConsoleBase::kLineBufferSize);
    SetKey<String>(agent, "Depth Of Field Fall Off - Near", String("soft"));
    EXPECT_EQ(camera->mDOFNearRamp, 1.0f);
    EXPECT_EQ(Lines(nullptr), (std::vector<std::string>{
                                  "Camera \"Lens\": a camera key holds a class String where a float belongs; the "
                                  "value is ignored"}));
}

TEST_F(CameraModuleTest, CameraPushPushesOnceAtSetUpAndThroughTheKey)
{
    Agent* first = MakeAgent("First", true, true);
    Camera* a = CameraOf(first);
    EXPECT_TRUE(a->GetCameraPush());
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{a});
    EXPECT_EQ(mScene.GetCamera(), a);
    EXPECT_EQ(Seen(), "First;");

    Agent* second = MakeAgent("Second");
    Camera* b = CameraOf(second);
    SetKey<bool>(second, "Camera Push", true);
    SetKey<bool>(second, "Camera Push", false);
    SetKey<bool>(second, "Camera Push", true);
    EXPECT_EQ(BaseLayer(), (std::vector<Camera*>{b, a}));
    EXPECT_EQ(Seen(), "Second;First;Second;");
    // The value the flag holds already changes nothing.
    b->SetCameraPush(true);
    EXPECT_EQ(BaseLayer(), (std::vector<Camera*>{b, a}));
    EXPECT_EQ(Seen(), "");

    // The only camera of the current layer: a chore's layer in front takes it alone.
    Scene::CameraLayer* chore = mScene.PushCameraLayer(String("Chore"), 3);
    chore->PushCamera(b);
    a->SetAsLayerCamera();
    ASSERT_EQ(chore->mCameras.GetSize(), 1);
    EXPECT_EQ(Camera::FromId(chore->mCameras[0].mId), a);
    EXPECT_EQ(BaseLayer(), (std::vector<Camera*>{b, a}));
}

TEST_F(CameraModuleTest, ADestroyedCameraLeavesNoLayerEntryCallbackOrSlot)
{
    MakeAgent("Keeper", true, true);
    Agent* gone = MakeAgent("Gone", true, true);
    Camera* camera = CameraOf(gone);
    const uint32_t id = camera->GetId();
    PropertySet* props = Runtime(gone);
    const Handle<PropertySet> keep = gone->mhProps;
    const int before = Camera::GetCameraList().GetCount();
    const int64_t callbackBytes = FunctionBase::GetPool().GetUsedBytes();
    Seen();

    mAgents.pop_back();
    EXPECT_EQ(Camera::GetCameraList().GetCount(), before - 1);
    EXPECT_EQ(Camera::FromId(id), nullptr);
    EXPECT_EQ(BaseLayer(), std::vector<Camera*>{CameraOf(mAgents.back()->Get())});
    EXPECT_EQ(mScene.GetBaseCameraLayer()->mCameras.GetSize(), 1);
    EXPECT_EQ(Seen(), "Keeper;");
    // Its ten key callbacks went back to the pool; a later key change reaches nothing.
    EXPECT_EQ(FunctionBase::GetPool().GetUsedBytes(),
              callbackBytes - Camera::kModuleKeyCount * (int64_t)FunctionBase::kFunctionObjectCellSize);
    props->SetKeyValue<float>(Symbol("Field of View"), 10.0f);
    PropertySet::ProcessPendingChanges();
}

} // namespace
