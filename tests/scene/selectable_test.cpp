// Selectables and picking: boxes seen through a scene camera at the world origin looking along +z
// on a 1024 x 768 client area, so the centre pixel (512, 384) looks straight down +z.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaMembers.h"
#include "propset/RuntimeProperties.h"
#include "render/objects/Camera.h"
#include "scene/AgentModuleProps.h"
#include "scene/SceneServices.h"
#include "scene/SceneSubsystem.h"
#include "scene/Selectable.h"
#include "support/PickingScene.h"
#include "support/ScriptFixture.h"

namespace {

// Checks which Selectable a click ray picks, and how property keys and the type description feed
// that object. The fixture stubs a 1024 x 768 window and fills the module set in memory, so tests
// can run Selectable::PickAt and HitTest at one pixel. PickAt chooses across scenes and applies
// filters, while HitTest asks one object whether the ray meets its box; several tests use both to
// tell a filtered object from a missed one. Boxes come either from the picking scene by screen
// rectangle and distance, or from agents whose keys set the extents.
constexpr int32_t kCentreX = 512;
constexpr int32_t kCentreY = 384;
// The order is left, right, top, bottom. The centre pixel is the exact middle: (500 + 524) / 2 =
// 512 and (370 + 398) / 2 = 384.
const Rect kCentre(500, 524, 370, 398);

class SelectableTest : public test::ScriptObjectTest {
protected:
    SelectableTest()
    {
        // Picking reads the client area through these hooks, so fixed answers stand in for a real
        // game window and keep the pixel arithmetic the same in each run.
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 1024, 0, 768);
            return true;
        };
        test::EnsureNodePool();
        // The module sets are created by name before registration, and the selectable handle must
        // resolve by the time AddModuleKeys dereferences it below.
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        Selectable::AddModuleKeys(*PropertySet::FromHandle(ModuleSet()));
    }
    ~SelectableTest() override
    {
        // Left to the member's own destruction, the agents would outlive this body, and so the
        // scene state and module sets they were set up against.
        mAgents.clear();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
        // A default-constructed value drops the window hooks, so they don't leak into later tests.
        GetSceneServices() = SceneServices();
    }

    static Handle<PropertySet>& ModuleSet() { return GetAgentModuleProps(kModuleWriterSelectable); }
    static Selectable* Pick(bool gameOnly = true) { return Selectable::PickAt(kCentreX, kCentreY, gameOnly); }
    static Selectable* Of(Agent* agent) { return test::PickingScene::SelectableOf(agent); }

    // An agent of the scene at the position whose runtime set inherits the module set when asked,
    // taken through the selectable step of the module chain.
    Agent* MakeKeyed(test::PickingScene& scene, const char* name, const Vector3& position, bool inherits = true)
    {
        // Each agent sits behind its own unique_ptr, so the raw pointer returned stays valid when
        // the vector grows. It lives until the entry is popped or the fixture ends.
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name, &scene.Get()));
        Agent* agent = mAgents.back()->Get();
        // The set is looked up by a name built from the agent's, such as "Crate_runtime.prop", so
        // agents in one test need distinct names to have separate keys.
        agent->mhProps = GetOrCreateRuntimePropertySet(String(name) + "_runtime.prop");
        // The parent has to be in place before SetupAgent runs: an agent whose set doesn't inherit
        // the module set gets no Selectable.
        if (inherits)
            Runtime(agent)->AddParent(ModuleSet(), false);
        agent->mpNode->SetLocalPosition(position);
        Selectable::SetupAgent(mAgents.back()->GetPtr(), ModuleSet());
        return agent;
    }
    static PropertySet* Runtime(Agent* agent) { return PropertySet::FromHandle(agent->mhProps); }
    template <class T>
    static void SetKey(Agent* agent, const char* key, const T& value)
    {
        // T decides the stored type, so a caller can deliberately give a key a value of the wrong
        // type. Processing the pending changes at once lets the caller check the effect on the
        // next line.
        Runtime(agent)->SetKeyValue<T>(Symbol(key), value);
        PropertySet::ProcessPendingChanges();
    }

    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

TEST_F(SelectableTest, ScenePriorityBeatsDistanceAndEqualHitsKeepTheFirstCreated)
{
    test::PickingScene low("Low"), high("High");
    // The raised priority makes the box at 50 win over the ones at 5, which shows that distance is
    // compared within a priority and not across scenes.
    high.Get().SetRenderPriority(3);
    Agent* near = low.AddBox("near", kCentre, 5.0f);
    // Same rectangle and distance as "near", so creation order is the sole tie-breaker.
    Agent* twin = low.AddBox("twin", kCentre, 5.0f);
    Agent* far = high.AddBox("far", kCentre, 50.0f);
    Agent* farther = high.AddBox("farther", kCentre, 80.0f);
    EXPECT_EQ(Pick(), Of(far));

    high.Get().mbHidden = true;
    EXPECT_EQ(Pick(), Of(near));
    EXPECT_NE(Pick(), Of(twin));
    near->mbHidden = true;
    EXPECT_EQ(Pick(), Of(twin));
    // Lower priorities do not hide what higher ones do not hit.
    high.Get().mbHidden = false;
    // Pixel (10, 10) lies outside the 500..524 by 370..398 rectangle shared by all four boxes.
    EXPECT_EQ(Selectable::PickAt(10, 10, true), nullptr);
    EXPECT_EQ(Pick(), Of(far));
    far->mbHidden = true;
    EXPECT_EQ(Pick(), Of(farther));
}

TEST_F(SelectableTest, TheSegmentEndsTenThousandUnitsOut)
{
    test::PickingScene scene;
    // The segment's far end lies inside this box: the hit counts as the farthest possible.
    Agent* end = scene.AddBox("end", kCentre, 9999.5f);
    EXPECT_EQ(Pick(), Of(end));
    EXPECT_TRUE(Of(end)->HitTest(kCentreX, kCentreY));
    // Created later yet picked, because its hit at 9990 is closer than the farthest-possible
    // distance given to "end".
    Agent* nearer = scene.AddBox("nearer", kCentre, 9990.0f);
    EXPECT_EQ(Pick(), Of(nearer));

    // This box starts half a unit past the segment's end. The other two are hidden so that a null
    // pick can be put down to the range alone.
    Agent* beyond = scene.AddBox("beyond", kCentre, 10000.5f);
    end->mbHidden = true;
    nearer->mbHidden = true;
    EXPECT_EQ(Pick(), nullptr);
    EXPECT_FALSE(Of(beyond)->HitTest(kCentreX, kCentreY));
}

TEST_F(SelectableTest, ABoxHoldingTheCameraIsNeverHit)
{
    test::PickingScene scene;
    Agent* around = scene.AddBox("around", kCentre, 5.0f);
    // The box spans z from -1 to 20 around the origin, so the segment starts inside it.
    Of(around)->mBoundingBox = BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, 20));
    EXPECT_EQ(Pick(), nullptr);
    EXPECT_FALSE(Of(around)->HitTest(kCentreX, kCentreY));
    // At 30 this box is past the enclosing box's far face at 20, and it is still picked: the
    // enclosing box doesn't block what lies behind it.
    Agent* behind = scene.AddBox("behind", kCentre, 30.0f);
    EXPECT_EQ(Pick(), Of(behind));
}

TEST_F(SelectableTest, FiltersSkipWhatHitTestStillHits)
{
    struct Case {
        const char* name;
        void (*apply)(test::PickingScene&, Agent*);
        bool gameOnly;
        bool picked;
    };
    // The input row passes gameOnly as false to show that the scene is skipped even with the game
    // filter off. The last two rows differ in gameOnly alone, which isolates that filter.
    const Case cases[] = {
        {"plain", [](test::PickingScene&, Agent*) {}, true, true},
        {"hidden agent", [](test::PickingScene&, Agent* a) { a->mbHidden = true; }, true, false},
        {"hidden scene", [](test::PickingScene& s, Agent*) { s.Get().mbHidden = true; }, true, false},
        {"input disabled", [](test::PickingScene& s, Agent*) { s.Get().SetInputEnabled(false); }, false, false},
        {"not game selectable", [](test::PickingScene&, Agent* a) { Of(a)->mbGameSelectable = false; }, true, false},
        {"not game selectable, any", [](test::PickingScene&, Agent* a) { Of(a)->mbGameSelectable = false; }, false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::PickingScene scene;
        Agent* agent = scene.AddBox("box", kCentre, 10.0f);
        c.apply(scene, agent);
        EXPECT_EQ(Pick(c.gameOnly), c.picked ? Of(agent) : nullptr);
        // Holds for every row, so a null pick above comes from a filter and not from a missed box.
        EXPECT_TRUE(Of(agent)->HitTest(kCentreX, kCentreY));
    }

    // The agent that carries the scene's camera is never picked, but its box can be hit.
    test::PickingScene scene;
    Agent* camera = scene.GetCameraAgent();
    Selectable* own = camera->mpNode->AddObjData<Selectable>(new Selectable, Symbol());
    own->SetAgent(Ptr<Agent>(camera));
    // The box starts at z = 5, clear of the camera, so the null pick isn't the case of a box
    // holding the camera.
    own->mBoundingBox = BoundingBox(Vector3(-1, -1, 5), Vector3(1, 1, 6));
    EXPECT_EQ(Pick(), nullptr);
    EXPECT_TRUE(own->HitTest(kCentreX, kCentreY));

    // Without a scene camera nothing is picked or hit.
    scene.Get().SetCamera(nullptr);
    Agent* box = scene.AddBox("box", Rect(0, 1024, 0, 768), 10.0f);
    Of(box)->mBoundingBox = BoundingBox(Vector3(-1, -1, 5), Vector3(1, 1, 6));
    EXPECT_EQ(Pick(false), nullptr);
    EXPECT_FALSE(Of(box)->HitTest(kCentreX, kCentreY));
}

TEST_F(SelectableTest, TheAgentsKeysDriveTheBoxAndTheFlagsAtOnce)
{
    test::PickingScene scene;
    Agent* plain = MakeKeyed(scene, "Plain", Vector3(0, 0, 10), false);
    EXPECT_EQ(Of(plain), nullptr);

    Agent* agent = MakeKeyed(scene, "Crate", Vector3(0, 0, 10));
    Selectable* s = Of(agent);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetAgent().Get(), agent);
    // The module file's values replace the constructor's.
    EXPECT_EQ(s->mBoundingBox.mMin, Vector3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(s->mBoundingBox.mMax, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(s->mSelectionColor, Color(1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_FALSE(s->mbSelected);
    EXPECT_EQ(s->mSelectionOrder, 0);
    EXPECT_EQ(Pick(), s);

    // The box is in the agent's frame: moved off the ray by the keys, then the agent follows.
    SetKey(agent, "Extents Min", Vector3(2, -0.5f, -0.5f));
    SetKey(agent, "Extents Max", Vector3(3, 0.5f, 0.5f));
    EXPECT_EQ(Pick(), nullptr);
    // Moving the agent to x = -2.5 puts the box at -0.5 to 0.5 in the world, back across the ray,
    // with no key changed.
    agent->mpNode->SetLocalPosition(Vector3(-2.5f, 0, 10));
    EXPECT_EQ(Pick(), s);

    SetKey(agent, "Game Selectable", false);
    EXPECT_EQ(Pick(true), nullptr);
    EXPECT_EQ(Pick(false), s);
    SetKey(agent, "Selection Color", Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(s->mSelectionColor, Color(0.25f, 0.5f, 0.75f, 1.0f));

    // A value of another type leaves the box; a non-finite extent makes it unhittable.
    SetKey(agent, "Extents Max", String("far away"));
    EXPECT_EQ(s->mBoundingBox.mMax, Vector3(3, 0.5f, 0.5f));
    EXPECT_EQ(Pick(false), s);
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SetKey(agent, "Extents Max", Vector3(bad, 0.5f, 0.5f));
        EXPECT_EQ(Pick(false), nullptr) << bad;
        EXPECT_FALSE(s->HitTest(kCentreX, kCentreY)) << bad;
    }

    // Destroying the agent deletes the selectable with its key callbacks.
    const int before = Selectable::GetList().GetCount();
    // The set is fetched while the agent exists, because it is written to again after the agent is
    // gone.
    PropertySet* props = Runtime(agent);
    // Crate was made last, so this destroys Crate and leaves Plain alone.
    mAgents.pop_back();
    EXPECT_EQ(Selectable::GetList().GetCount(), before - 1);
    // The change is processed with the selectable already deleted; a callback still registered on
    // the set would reach a dead object here.
    props->SetKeyValue<Vector3>(Symbol("Extents Min"), Vector3(0, 0, 0));
    PropertySet::ProcessPendingChanges();
}

TEST_F(SelectableTest, TheModuleFileAndTheTypeDescription)
{
    std::filesystem::create_directories(mFs.HostPath("Properties/Modules"));
    mFs.AddFolder("Properties/Modules");
    Selectable::CreateModuleProps();
    // The set is read back by its resource name, which checks the written file and not the
    // in-memory set the fixture filled.
    Handle<PropertySet> handle("module_selectable.prop");
    PropertySet* set = PropertySet::FromHandle(handle);
    ASSERT_NE(set, nullptr);
    Set<Symbol> keys;
    set->GetKeys(keys, false);
    EXPECT_EQ(keys.size(), 4u);
    EXPECT_EQ(*set->GetKeyValuePtr<Vector3>(Symbol("Extents Min"), false), Vector3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(*set->GetKeyValuePtr<Vector3>(Symbol("Extents Max"), false), Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(*set->GetKeyValuePtr<Color>(Symbol("Selection Color"), false), Color(1.0f, 1.0f, 0.0f, 1.0f));
    EXPECT_TRUE(*set->GetKeyValuePtr<bool>(Symbol("Game Selectable"), false));
    EXPECT_EQ(GetModulePropWriter(kModuleWriterSelectable), &Selectable::CreateModuleProps);

    MetaClassDescription* d = GetMetaClassDescription<Selectable>();
    // Order matters, since the loop compares by position along the member chain. The selection
    // colour is a key but not a described member.
    const std::vector<std::pair<std::string, MetaClassDescription*>> expected = {
        {"mbSelected", GetMetaClassDescription<bool>()},
        {"mbGameSelectable", GetMetaClassDescription<bool>()},
        {"mSelectionOrder", GetMetaClassDescription<int>()},
        {"mBoundingBox", GetMetaClassDescription<BoundingBox>()},
    };
    size_t i = 0;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember, ++i) {
        // Stops the test before a longer chain than expected indexes past the vector; the count
        // check after the loop catches a shorter one.
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(m->mpName, expected[i].first);
        EXPECT_EQ(m->mpMemberType.mpGetter(), expected[i].second) << m->mpName;
    }
    EXPECT_EQ(i, expected.size());
}

} // namespace
