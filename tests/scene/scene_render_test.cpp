// Drawing order of the active scenes, the preparation of render objects, the scene pass routine,
// the render-object list and the scene's lights and light groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/OsCallLog.h"
#include "render/device/RenderDevice.h"
#include "render/objects/LightGroup.h"
#include "render/objects/LightInstance.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObjectInterface.h"
#include "resources/cache/CacheServices.h"
#include "scene/Scene.h"
#include "support/SceneFixture.h"

namespace {

std::vector<std::string> sJournal;
int sFrame = 0;

// A render object of the agent's scene that writes what the scene asks of it into the journal
// ("prep B", "B5") and queues its item, so that the flush of its pass shows.
class RecordingObject : public RenderObjectInterface {
public:
    RecordingObject(const char* tag, Agent* agent, int layer)
        : RenderObjectInterface(agent->mpScene), mTag(tag)
    {
        SetAgent(Ptr<Agent>(agent));
        SetRenderLayer(layer);
    }
    void PrepareToDraw() override { sJournal.push_back("prep " + mTag); }
    void Render(int pass) override
    {
        sJournal.push_back(mTag + std::to_string(pass));
        RenderObjectInterface::Render(pass);
    }
    void Draw(int) override {}
    std::string mTag;
};

class SceneRenderTest : public ::testing::Test {
protected:
    SceneRenderTest()
    {
        sJournal.clear();
        sFrame = 1;
        GetCacheServices().mpGetFrameNumber = [] { return sFrame; };
        // Objects queue their items; "RenderQueue.Flush 1 3" becomes "flush 1".
        RenderDevice::SetNewRenderingSystem(true);
        os::SetCallHook([](const std::string& call) {
            if (call.rfind("RenderQueue.Flush ", 0) == 0)
                sJournal.push_back("flush " + call.substr(18, call.find(' ', 18) - 18));
        });
    }
    ~SceneRenderTest() override
    {
        Scene::RemoveAllScenes();
        GetCacheServices().mpGetFrameNumber = nullptr;
        os::SetCallHook(nullptr);
        RenderDevice::SetNewRenderingSystem(false);
    }

    static std::vector<Scene*> ActiveScenes()
    {
        std::vector<Scene*> out;
        for (Scene* s = Scene::GetSceneList().GetHead(); s; s = LinkedList<Scene>::Next(s))
            out.push_back(s);
        return out;
    }
    static std::vector<std::string> Take()
    {
        std::vector<std::string> out;
        out.swap(sJournal);
        return out;
    }
    static std::vector<std::string> Tags(Scene& scene)
    {
        std::vector<std::string> out;
        for (RenderObjectInterface* o : scene.mRenderObjects.Walk())
            out.push_back(static_cast<RecordingObject*>(o)->mTag);
        return out;
    }
};

TEST_F(SceneRenderTest, EqualPrioritiesKeepActivationOrderAndAReSetGoesBehind)
{
    Scene a, zero, b;
    a.mRenderPriority = 5;
    b.mRenderPriority = 5;
    a.Activate();
    zero.Activate();
    b.Activate();
    EXPECT_EQ(ActiveScenes(), (std::vector<Scene*>{&zero, &a, &b}));

    a.SetRenderPriority(5);
    EXPECT_EQ(ActiveScenes(), (std::vector<Scene*>{&zero, &b, &a}));
    b.SetRenderPriority(-1);
    EXPECT_EQ(ActiveScenes(), (std::vector<Scene*>{&b, &zero, &a}));

    // An inactive scene only stores the value.
    Scene idle;
    idle.SetRenderPriority(3);
    EXPECT_EQ(idle.GetRenderPriority(), 3);
    EXPECT_EQ(ActiveScenes(), (std::vector<Scene*>{&b, &zero, &a}));
}

TEST_F(SceneRenderTest, OnlyPrioritiesInsideTheRangeAreDrawn)
{
    struct Case {
        int priority;
        bool drawn;
    };
    const Case cases[] = {{-10001, false}, {-10000, true}, {10000, true}, {10001, false}, {20000, false}};
    for (const Case& c : cases) {
        Scene scene;
        scene.mRenderPriority = c.priority;
        scene.Activate();
        test::ScopedAgent agent("Guy", &scene);
        RecordingObject object("G", agent, 0);
        scene.Render(true, 6);
        const std::vector<std::string> drawn = {"prep G", "G6", "flush 0"};
        EXPECT_EQ(Take(), c.drawn ? drawn : std::vector<std::string>()) << c.priority;
        EXPECT_EQ(scene.mbPrepared, c.drawn) << c.priority;
    }
}

TEST_F(SceneRenderTest, AHiddenSceneIsPreparedOnItsFirstDrawOncePerFrame)
{
    Scene scene;
    scene.Activate();
    test::ScopedAgent shown("Shown", &scene);
    test::ScopedAgent hidden("Hidden", &scene);
    hidden->mbHidden = true;
    RecordingObject a("A", shown, 0);
    RecordingObject h("H", hidden, 0);

    scene.mbHidden = true;
    scene.Render(false, 0);
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(scene.mbPrepared);

    scene.mbHidden = false;
    scene.Render(true, 6);
    EXPECT_EQ(Take(), (std::vector<std::string>{"prep A", "A6", "flush 0"}));
    EXPECT_TRUE(scene.mbPrepared);

    // Later passes and the game loop's call in the same frame prepare nothing.
    scene.PrepareToRender();
    scene.Render(false, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"A0", "flush 0", "A1", "flush 1"}));

    ++sFrame;
    scene.PrepareToRender();
    scene.PrepareToRender();
    EXPECT_EQ(Take(), (std::vector<std::string>{"prep A"}));
}

TEST_F(SceneRenderTest, PassTable)
{
    Scene scene;
    scene.Activate();
    test::ScopedAgent first("First", &scene);
    test::ScopedAgent second("Second", &scene);
    test::ScopedAgent hidden("Hidden", &scene);
    hidden->mbHidden = true;
    test::AddAgentInfo(scene, "First")->mpAgent = first.GetPtr();
    test::AddAgentInfo(scene, "Unmade");
    test::AddAgentInfo(scene, "Hidden")->mpAgent = hidden.GetPtr();
    test::AddAgentInfo(scene, "Second")->mpAgent = second.GetPtr();
    RecordingObject a("A", first, 2);
    RecordingObject b("B", first, 0);
    RecordingObject h("H", hidden, 1);
    RecordingObject c("C", second, 1);
    scene.PrepareToRender();
    Take();

    struct Case {
        bool selective;
        int pass;
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {false, 0, {"B0", "C0", "A0", "flush 0", "B1", "C1", "A1", "flush 1"}},
        {false, 6, {"B0", "C0", "A0", "flush 0", "B1", "C1", "A1", "flush 1"}},
        {true, 3, {"B5", "C5", "A5", "flush 0", "B4", "C4", "A4", "flush 1"}},
        // Dim selection draws per agent, not through the objects (see the dim-selection tests).
        {true, 7, {}},
        {true, 6, {"B6", "C6", "A6", "flush 0"}},
        {true, 2, {"B2", "C2", "A2", "flush 2"}},
        {true, 0, {"B0", "C0", "A0", "flush 0"}},
    };
    for (const Case& c : cases) {
        scene.Render(c.selective, c.pass);
        EXPECT_EQ(Take(), c.journal) << c.selective << " " << c.pass;
    }
}

TEST_F(SceneRenderTest, RenderObjectsStaySortedByLayerInArrivalOrder)
{
    Scene scene;
    test::ScopedAgent agent("Guy", &scene);
    RecordingObject a("A", agent, 2);
    RecordingObject b("B", agent, 0);
    RecordingObject c("C", agent, 2);
    {
        RecordingObject d("D", agent, 1);
        EXPECT_EQ(Tags(scene), (std::vector<std::string>{"B", "D", "A", "C"}));
        // Setting the layer an object has keeps its place; a new layer moves it behind its
        // equals.
        a.SetRenderLayer(2);
        EXPECT_EQ(Tags(scene), (std::vector<std::string>{"B", "D", "A", "C"}));
        d.SetRenderLayer(2);
        EXPECT_EQ(Tags(scene), (std::vector<std::string>{"B", "A", "C", "D"}));
        b.SetRenderLayer(3);
        EXPECT_EQ(Tags(scene), (std::vector<std::string>{"A", "C", "D", "B"}));
        EXPECT_EQ(b.GetRenderLayer(), 3);
    }
    EXPECT_EQ(Tags(scene), (std::vector<std::string>{"A", "C", "B"}));

    // An agent without a scene gives a render object that no scene draws.
    test::ScopedAgent loose("Loose");
    RecordingObject e("E", loose, 0);
    EXPECT_EQ(scene.mRenderObjects.GetCount(), 3);
}

TEST_F(SceneRenderTest, LightsLeaveTheGroupsTheyNameAndGroupsGoWithTheScenesPlay)
{
    Scene scene;
    scene.Activate();
    test::ScopedAgent agent("Lamp", &scene);
    LightGroup* group = scene.CreateLightGroup("Warm");
    EXPECT_EQ(scene.GetLightGroup("Warm", false), group);
    EXPECT_EQ(scene.GetLightGroup("warm", false), nullptr);  // exact name
    EXPECT_EQ(scene.GetLightGroup("Warm", true), group);
    LightGroup* made = scene.GetLightGroup("Cold", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mName, "Cold");
    EXPECT_EQ(scene.mLightGroups.GetTail(), made);

    auto* first = new LightInstance(agent.GetPtr());
    auto* second = new LightInstance(agent.GetPtr());
    EXPECT_EQ(scene.mLights.GetHead(), first);
    EXPECT_EQ(scene.mLights.GetTail(), second);
    first->mGroupNames = {"Warm", "Missing"};
    second->mGroupNames = {"Warm"};
    group->AddLight(first);
    group->AddLight(second);
    made->AddLight(first);

    // Only the groups the light names lose it, and a missing group is not made to be searched.
    delete first;
    EXPECT_EQ(scene.mLights.GetCount(), 1);
    EXPECT_FALSE(group->Contains(first));
    EXPECT_TRUE(group->Contains(second));
    EXPECT_TRUE(made->Contains(first));
    EXPECT_EQ(scene.GetLightGroup("Missing", false), nullptr);
    made->RemoveLight(first);

    // Deactivation deletes the groups; the lights stay with their agents.
    scene.Deactivate();
    EXPECT_TRUE(scene.mLightGroups.IsEmpty());
    EXPECT_EQ(scene.mLights.GetCount(), 1);
    delete second;
    EXPECT_TRUE(scene.mLights.IsEmpty());

    // A scene that never played deletes its groups when destroyed (the leak check sees it).
    Scene idle;
    idle.GetLightGroup("default", true);
}

TEST_F(SceneRenderTest, ActivationPushesTheBaseLayerAndDeactivationDeletesTheLayers)
{
    Scene scene;
    scene.SetName("Harbor");
    scene.Activate();
    ASSERT_EQ(scene.mCameraLayers.GetCount(), 1);
    Scene::CameraLayer* base = scene.GetBaseCameraLayer();
    EXPECT_EQ(base->mName, "Harbor");
    EXPECT_EQ(base->mId, 0);
    EXPECT_EQ(base->mpScene, &scene);
    scene.PushCameraLayer("Chore", 4);

    scene.Deactivate();
    EXPECT_TRUE(scene.mCameraLayers.IsEmpty());
    EXPECT_TRUE(Scene::GetSceneList().IsEmpty());
    EXPECT_FALSE(scene.mbActive);

    // Played again: a fresh base layer, and the scene back in the list.
    scene.Activate();
    EXPECT_EQ(scene.mCameraLayers.GetCount(), 1);
    EXPECT_EQ(Scene::GetSceneList().GetHead(), &scene);
}

} // namespace
