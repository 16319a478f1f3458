// Scene keys: the scene module on a scene's own agent forwards the keys of the agent's runtime set
// to the scene (at set-up and on every later change, from the set or its parents), the global
// scene volumes, time scale marking of the scene's controllers, the walk boxes' lock and load
// rule, the module file with its defaults and the per-record default keys.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "anim/PlaybackController.h"
#include "core/math/Color.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "path/WalkBoxes.h"
#include "render/objects/Camera.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneSubsystem.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

const Symbol kPriority("Scene Render Priority");
const Symbol kTimeScale("Scene Time Scale");
const Symbol kWalkBoxes("Walk Boxes");

// Gives each test a module set filled in memory and two named scenes. MakeAgent builds an agent
// whose runtime set may inherit from a parent and stops before set-up; MakeSceneAgent adds the
// module as parent and runs the set-up. A test that needs keys in place before set-up uses the
// first, and one that studies later changes uses the second and then SetKey.
class SceneKeysTest : public test::ScriptObjectTest {
protected:
    SceneKeysTest()
    {
        test::EnsureNodePool();
        // The volumes are static to Scene, so a value set by an earlier test would still be there.
        // The volume test relies on 1.0 as the starting point.
        Scene::ResetSceneVolumes();
        mModule = MakeSet("module_scene.prop");
        SceneInstData::AddModuleKeys(*PropertySet::FromHandle(mModule));
        mHarbor.SetName("Harbor");
        mOverlay.SetName("Overlay");
    }
    ~SceneKeysTest() override
    {
        // A destructor's body runs before its members are destroyed, so this reset still finds
        // mHarbor and mOverlay alive.
        SceneSubsystem::Reset();
        Scene::ResetSceneVolumes();
    }

    // A scene's own agent whose runtime set has the given parent (none when empty). It is taken
    // off the pending list: the test runs the scene step itself.
    Agent* MakeAgent(Scene& scene, const Handle<PropertySet>& parent)
    {
        Ptr<Agent> agent = Agent::Create(scene.GetName(), Ptr<Scene>(&scene));
        Agent::GetPendingList().Remove(agent.Get());
        // For the scene "Harbor" this gives "Harbor:Harbor.scene" in quotes, followed by Runtime
        // Properties, so the two fixture scenes get sets of different names.
        const String name = "\"" + scene.GetName() + ":" + scene.GetName() + ".scene\" Runtime Properties";
        Handle<PropertySet> runtime = MakeSet(name.c_str());
        // The set must be on the agent before SceneInstData::SetupAgent runs, because the set-up
        // decides by this set whether the scene gets any data.
        agent->mhProps = runtime;
        if (parent.GetHandleObjectInfo())
            PropertySet::FromHandle(runtime)->AddParent(parent, false);
        return agent.Get();
    }
    Agent* MakeSceneAgent(Scene& scene)
    {
        Agent* agent = MakeAgent(scene, mModule);
        SceneInstData::SetupAgent(Ptr<Agent>(agent), mModule);
        return agent;
    }
    static PropertySet* Runtime(Agent* agent) { return PropertySet::FromHandle(agent->mhProps); }
    // A null result is how the tests see that the set-up attached nothing to the agent's node.
    static SceneInstData* Data(Agent* agent) { return agent->mpNode->GetObjData<SceneInstData>(Symbol(), false); }
    static void Destroy(Agent* agent)
    {
        agent->DetachNodeHierarchy();
        Ptr<Agent> doomed(agent);
        Agent::Destroy(doomed);
    }
    // Writes a local key on the runtime set and handles the pending changes at once, so the scene
    // can be checked on the next line. Callers spell out T because the stored type matters: a key
    // of another type than the scene expects is ignored.
    template <class T>
    static void SetKey(Agent* agent, const char* key, const T& value)
    {
        Runtime(agent)->SetKeyValue<T>(Symbol(key), value);
        PropertySet::ProcessPendingChanges();
    }
    // Walks the active scenes from the head of the list, so the result also shows their sort
    // order, with the lowest render priority first.
    static std::vector<std::string> ActiveNames()
    {
        std::vector<std::string> names;
        for (Scene* scene = Scene::GetSceneList().GetHead(); scene; scene = LinkedList<Scene>::Next(scene))
            names.push_back(scene->GetName().c_str());
        return names;
    }

    Handle<PropertySet> mModule;
    Scene mHarbor;
    Scene mOverlay;
};

// ---- The scene step of the module chain ----

TEST_F(SceneKeysTest, SceneDataOnlyWhenTheRuntimeSetInheritsTheModuleAndTheAgentIsNotReferenced)
{
    // Builds the chain for the "three levels up" case. The runtime set's parent is
    // scene_class.prop, whose parent is scene_base.prop, whose parent is the module, so a check of
    // direct parents alone would miss it.
    Handle<PropertySet> classSet = MakeSet("scene_class.prop");
    Handle<PropertySet> baseSet = MakeSet("scene_base.prop");
    PropertySet::FromHandle(baseSet)->AddParent(mModule, false);
    PropertySet::FromHandle(classSet)->AddParent(baseSet, false);

    struct Case {
        const char* label;
        Handle<PropertySet> parent;
        bool referenced;
        bool attached;
    };
    // The last case has the same parent as the first and differs only in the referenced flag,
    // which shows that the flag alone keeps the data off.
    const Case cases[] = {
        {"module as the direct parent", mModule, false, true},
        {"module three levels up", classSet, false, true},
        {"no module among the parents", MakeSet("plain.prop"), false, false},
        {"created from a referenced scene", mModule, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene;
        scene.SetName("Dock");
        Agent* agent = MakeAgent(scene, c.parent);
        agent->mbReferenced = c.referenced;
        SceneInstData::SetupAgent(Ptr<Agent>(agent), mModule);
        SceneInstData* data = Data(agent);
        EXPECT_EQ(data != nullptr, c.attached);
        if (data) {
            EXPECT_EQ(data->mpAgent.Get(), agent);
            EXPECT_EQ(data->mpScene, &scene);
        }
        // The scene is local to this pass, so the agent made for it has to go before the scene
        // leaves scope.
        Destroy(agent);
    }
}

TEST_F(SceneKeysTest, TheRuntimeSetBeingTheModuleItselfCounts)
{
    Ptr<Agent> agent = Agent::Create("Harbor", Ptr<Scene>(&mHarbor));
    Agent::GetPendingList().Remove(agent.Get());
    // No parent is added here: the runtime set is the module, so a search that looked only through
    // parents would not find it.
    agent->mhProps = mModule;
    SceneInstData::SetupAgent(agent, mModule);
    EXPECT_NE(Data(agent.Get()), nullptr);
}

TEST_F(SceneKeysTest, WithoutTheModuleTheSceneKeepsItsConstructorDefaults)
{
    // The keys are there, but nothing binds them to the scene.
    Handle<PropertySet> plain = MakeSet("plain.prop");
    // This set has the same keys as the module but is a different set. What counts is inheriting
    // from the module set itself, not having its keys.
    SceneInstData::AddModuleKeys(*PropertySet::FromHandle(plain));
    Agent* agent = MakeAgent(mHarbor, plain);
    // Each value differs from the scene's default (7 against 0, 3.0 against 1.0, false against
    // true), so a key that reached the scene would show in the checks below.
    Runtime(agent)->SetKeyValue<int>(kPriority, 7);
    Runtime(agent)->SetKeyValue<float>(kTimeScale, 3.0f);
    Runtime(agent)->SetKeyValue<bool>(Symbol("Scene Input Enabled"), false);
    SceneInstData::SetupAgent(Ptr<Agent>(agent), mModule);
    PropertySet::ProcessPendingChanges();

    EXPECT_EQ(Data(agent), nullptr);
    EXPECT_EQ(mHarbor.GetRenderPriority(), 0);
    EXPECT_EQ(mHarbor.mTimeScale, 1.0f);
    EXPECT_TRUE(mHarbor.mbInputEnabled);
}

// ---- Keys reaching the scene ----

TEST_F(SceneKeysTest, TheSceneTakesTheAgentsValuesAtSetUpAndEveryLaterChange)
{
    const Color dusk(0.25f, 0.5f, 0.75f, 1.0f);
    const Color glow(1.0f, 0.0f, 0.5f, 0.25f);
    // MakeAgent is used because the keys must be in the set before the set-up runs.
    Agent* agent = MakeAgent(mHarbor, mModule);
    PropertySet* runtime = Runtime(agent);
    runtime->SetKeyValue<Color>(Symbol("Ambient Color"), dusk);
    runtime->SetKeyValue<bool>(Symbol("Scene Enable Stop Motion"), true);
    runtime->SetKeyValue<int>(kPriority, 4);
    runtime->SetKeyValue<bool>(Symbol("Exclude From Save Games"), true);
    runtime->SetKeyValue<bool>(Symbol("Scene Input Enabled"), false);
    runtime->SetKeyValue<bool>(Symbol("After Effects Enabled"), true);
    runtime->SetKeyValue<Color>(Symbol("Glow Clear Color"), glow);
    // Handles the changes made so far while nothing is bound to the scene yet. The values checked
    // next therefore come from the set-up itself and not from a late change notice.
    PropertySet::ProcessPendingChanges();

    SceneInstData::SetupAgent(Ptr<Agent>(agent), mModule);
    EXPECT_EQ(mHarbor.mAmbientColor, dusk);
    // Compares the whole flag word, so a stray third bit would fail as well as a missing one.
    EXPECT_EQ(mHarbor.GetFlags(), Scene::kExcludeFromSaveGames | Scene::kStopMotion);
    EXPECT_EQ(mHarbor.GetRenderPriority(), 4);
    EXPECT_FALSE(mHarbor.mbInputEnabled);
    EXPECT_TRUE(mHarbor.mbAfterEffectEnabled);
    EXPECT_EQ(mHarbor.mGlowClearColor, glow);

    // Each flag bit follows its own key.
    SetKey<bool>(agent, "Scene Enable Stop Motion", false);
    EXPECT_EQ(mHarbor.GetFlags(), Scene::kExcludeFromSaveGames);
    SetKey<bool>(agent, "Exclude From Save Games", false);
    SetKey<bool>(agent, "Scene Enable Stop Motion", true);
    EXPECT_EQ(mHarbor.GetFlags(), Scene::kStopMotion);
    SetKey<bool>(agent, "Scene Input Enabled", true);
    EXPECT_TRUE(mHarbor.mbInputEnabled);

    // A change of a parent the agent inherits from reaches the scene too.
    PropertySet::FromHandle(mModule)->SetKeyValue<Color>(Symbol("Glow Clear Color"), dusk);
    // The agent's own glow value hides the module's. Only once it is removed does the inherited
    // dusk become the agent's value, and the scene has to follow that removal.
    runtime->RemoveKey(Symbol("Glow Clear Color"));
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(mHarbor.mGlowClearColor, dusk);
}

TEST_F(SceneKeysTest, RenderPriorityReSortsTheActiveScenesAtOnce)
{
    Agent* harbor = MakeSceneAgent(mHarbor);
    Agent* overlay = MakeSceneAgent(mOverlay);
    // Overlay has 5 before either scene is activated and Harbor keeps 0, so Harbor comes first.
    // Raising Harbor to 10 puts it behind Overlay, and lowering it to -1 brings it back to the
    // front. Neither scene is activated again in between, so the key change alone does the
    // sorting.
    SetKey<int>(overlay, "Scene Render Priority", 5);
    mHarbor.Activate();
    mOverlay.Activate();
    ASSERT_EQ(ActiveNames(), (std::vector<std::string>{"Harbor", "Overlay"}));

    SetKey<int>(harbor, "Scene Render Priority", 10);
    EXPECT_EQ(mHarbor.GetRenderPriority(), 10);
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"Overlay", "Harbor"}));
    SetKey<int>(harbor, "Scene Render Priority", -1);
    EXPECT_EQ(ActiveNames(), (std::vector<std::string>{"Harbor", "Overlay"}));
}

TEST_F(SceneKeysTest, ActiveCameraSetsTheNamedLayersCamera)
{
    Agent* agent = MakeSceneAgent(mHarbor);
    mHarbor.Activate();
    // An agent of the scene with a camera on its node and a record of its name.
    Ptr<Agent> cam = Agent::Create("Cam", Ptr<Scene>(&mHarbor));
    Agent::GetPendingList().Remove(cam.Get());
    Camera* camera = cam->mpNode->AddObjData<Camera>(new Camera, Symbol());
    camera->SetAgent(cam);
    test::AddAgentInfo(mHarbor, "Cam")->mpAgent = cam;
    // Makes sure that neither the camera on the node nor the record has set the scene's camera
    // already, so the key below is what sets it.
    ASSERT_EQ(mHarbor.GetCamera(), nullptr);

    // The text before the colon is the scene's name and the text after it is the agent's name,
    // here the record "Cam" added above.
    SetKey<String>(agent, "Active Camera", String("Harbor:Cam"));
    EXPECT_EQ(mHarbor.GetCamera(), camera);
}

TEST_F(SceneKeysTest, VolumesAreGlobalAndOnlyValuesOfZeroOrMoreSetThem)
{
    struct Case {
        const char* key;
        float (*get)();
    };
    const Case cases[] = {
        {"Scene Audio: Master", &Scene::GetMasterVolume}, {"Scene Audio: Voice", &Scene::GetVoiceVolume},
        {"Scene Audio: SFX", &Scene::GetSfxVolume},       {"Scene Audio: Music", &Scene::GetMusicVolume},
        {"Scene Audio: Ambient", &Scene::GetAmbientVolume},
    };
    Agent* harbor = MakeSceneAgent(mHarbor);
    Agent* overlay = MakeSceneAgent(mOverlay);
    // The defaults of -1 left every volume at its start value.
    for (const Case& c : cases)
        EXPECT_EQ(c.get(), 1.0f) << c.key;

    // Traces one volume through its rule: 0.5 is taken, -1 leaves it at 0.5, and 0 from the other
    // scene is taken because zero is a real volume and not a sign for "unset".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SetKey<float>(harbor, c.key, 0.5f);
        EXPECT_EQ(c.get(), 0.5f);
        SetKey<float>(harbor, c.key, -1.0f);
        EXPECT_EQ(c.get(), 0.5f);
        // One set for the whole engine: another scene's key moves it as well.
        SetKey<float>(overlay, c.key, 0.0f);
        EXPECT_EQ(c.get(), 0.0f);
        // Puts the volume back to 1.0, which the check after the loop expects of each volume but
        // the music.
        SetKey<float>(harbor, c.key, 1.0f);
    }
    // Each key reached only its own volume.
    SetKey<float>(harbor, "Scene Audio: Music", 0.25f);
    for (const Case& c : cases)
        EXPECT_EQ(c.get(), std::string(c.key) == "Scene Audio: Music" ? 0.25f : 1.0f) << c.key;

    // A restart starts from full volume.
    SceneSubsystem::Reset();
    EXPECT_EQ(Scene::GetMusicVolume(), 1.0f);
}

// Four controllers cover the ways a scene id can relate to mHarbor: its own id, another live
// scene's id, the id of a scene already destroyed, and the id a new controller starts with. Only
// the first may be marked, and only when the time scale really changes.
TEST_F(SceneKeysTest, TimeScaleMarksThisScenesControllersOnlyOnAChange)
{
    constexpr uint32_t kRealign = PlaybackController::kPlaybackRealignSound;
    uint32_t staleId = 0;
    {
        // The scene is destroyed at the end of this block, which leaves an id that no longer
        // belongs to a live scene.
        Scene gone;
        staleId = gone.GetSlotId();
    }
    auto* own = new PlaybackController;
    auto* other = new PlaybackController;
    auto* stale = new PlaybackController;
    auto* none = new PlaybackController;
    own->mSceneId = mHarbor.GetSlotId();
    other->mSceneId = mOverlay.GetSlotId();
    stale->mSceneId = staleId;
    const std::vector<PlaybackController*> all = {own, other, stale, none};
    // Reports the realign flag in the order own, other, stale, none, so the first entry is the one
    // that may turn true.
    auto marked = [&] {
        std::vector<bool> out;
        for (PlaybackController* c : all)
            out.push_back((c->mFlags & kRealign) != 0);
        return out;
    };

    Agent* agent = MakeSceneAgent(mHarbor);
    // Set-up applies the module's 1.0, which is the scene's value already.
    EXPECT_EQ(marked(), (std::vector<bool>{false, false, false, false}));

    SetKey<float>(agent, "Scene Time Scale", 1.0f);
    EXPECT_EQ(marked(), (std::vector<bool>{false, false, false, false}));

    SetKey<float>(agent, "Scene Time Scale", 0.5f);
    EXPECT_EQ(mHarbor.mTimeScale, 0.5f);
    EXPECT_EQ(marked(), (std::vector<bool>{true, false, false, false}));

    // The mark stays on the controller until cleared, so it is removed by hand. Calling
    // SetTimeScale directly with the current 0.5 then shows that the scene itself skips an equal
    // value, without help from the property set.
    own->mFlags &= ~kRealign;
    mHarbor.SetTimeScale(0.5f);
    EXPECT_EQ(marked(), (std::vector<bool>{false, false, false, false}));

    for (PlaybackController* c : all)
        delete c;
}

TEST_F(SceneKeysTest, AValueOfAnotherTypeIsIgnoredWithALine)
{
    Agent* agent = MakeSceneAgent(mHarbor);
    // Gives the scene an inherited priority of 3, which differs from the default 0. After the
    // wrong-typed local key the scene must still hold 3, so falling back to the default would be
    // noticed.
    PropertySet::FromHandle(mModule)->SetKeyValue<int>(kPriority, 3);
    PropertySet::ProcessPendingChanges();
    ASSERT_EQ(mHarbor.GetRenderPriority(), 3);
    // Lines logged before this point are left out of the count below.
    const size_t mark = mCapture.Mark();

    // Local keys of other types, as a hand-edited property file may carry them.
    SetKey<String>(agent, "Scene Render Priority", String("high"));
    SetKey<int>(agent, "Walk Boxes", 12345);
    // Converted to bool, 0.0 would turn the input off. The flag staying true shows that the value
    // is dropped and not converted.
    SetKey<float>(agent, "Scene Input Enabled", 0.0f);

    EXPECT_EQ(mHarbor.GetRenderPriority(), 3);
    EXPECT_FALSE(mHarbor.GetWalkBoxes().GetHandleObjectInfo());
    EXPECT_TRUE(mHarbor.mbInputEnabled);
    int ignored = 0;
    for (const test::ConsoleLine& line : mCapture.LinesSince(mark))
        ignored += line.text.find("the value is ignored") != std::string::npos;
    EXPECT_EQ(ignored, 3);
}

TEST_F(SceneKeysTest, DestroyingTheAgentUnbindsTheSceneFromItsKeptRuntimeSet)
{
    Agent* agent = MakeSceneAgent(mHarbor);
    // Copied before the agent is destroyed, since the set is still needed afterwards and can no
    // longer be reached through the agent.
    Handle<PropertySet> runtime = agent->mhProps;
    SetKey<int>(agent, "Scene Render Priority", 2);
    ASSERT_EQ(mHarbor.GetRenderPriority(), 2);

    Destroy(agent);
    // A binding left on the set would carry this 9 to the scene when the changes are handled. The
    // priority staying at 2 shows that it went with the agent.
    PropertySet::FromHandle(runtime)->SetKeyValue<int>(kPriority, 9);
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(mHarbor.GetRenderPriority(), 2);
}

// ---- Walk boxes ----

class WalkBoxesKeyTest : public SceneKeysTest {
protected:
    // A walk boxes file of that name in the game data.
    void WriteWalkBoxes(const char* name)
    {
        WalkBoxes boxes;
        MetaStream stream;
        // An ASSERT in a helper returns from the helper only; the calling test goes on, though it
        // is marked as failed.
        ASSERT_TRUE(stream.Open(mFs.EnginePath(name), eMetaStream_Write, 0));
        Meta::PerformOperation(&boxes, GetMetaClassDescription<WalkBoxes>(), nullptr, eMetaOpSerialize, &stream);
        ASSERT_TRUE(stream.Close());
    }
};

// Each file is written to disk before its case runs, so when nothing loads the cause is the
// entry's flags and not a missing file. An entry is loaded only if it has not failed before and is
// purgeable, but the lock is taken in all three cases.
TEST_F(WalkBoxesKeyTest, TheSceneLocksItsWalkBoxesAndLoadsThemWhenTheCacheHasNotYet)
{
    struct Case {
        const char* file;
        uint32_t setFlags;
        uint32_t clearFlags;
        bool loaded;
    };
    const Case cases[] = {
        {"waiting.wbox", 0, 0, true},
        {"failed.wbox", HandleObjectInfo::eLoadFailed, 0, false},
        {"outside.wbox", 0, HandleObjectInfo::ePurgeable, false},
    };
    Agent* agent = MakeSceneAgent(mHarbor);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteWalkBoxes(c.file);
        Handle<WalkBoxes> boxes(c.file);
        HandleObjectInfo* entry = boxes.GetHandleObjectInfo();
        ASSERT_NE(entry, nullptr);
        // Making a handle from a name creates the entry without loading the object. Were it loaded
        // already, the check on mpObject below would say nothing about the scene.
        ASSERT_FALSE(entry->mpObject);
        // Adds the bits in setFlags and then strips those in clearFlags, leaving the others alone.
        // The first case has zero for both and keeps the entry as the cache made it.
        entry->mFlags = (entry->mFlags | c.setFlags) & ~c.clearFlags;

        SetKey<Handle<WalkBoxes>>(agent, "Walk Boxes", boxes);
        EXPECT_EQ(mHarbor.GetWalkBoxes().GetHandleObjectInfo(), entry);
        EXPECT_EQ(entry->mLockCount, 1);
        EXPECT_EQ(entry->mpObject != nullptr, c.loaded);

        // An empty handle makes the scene let go of the old entry, so the count returns to 0
        // before the next case.
        SetKey<Handle<WalkBoxes>>(agent, "Walk Boxes", Handle<WalkBoxes>());
        EXPECT_NE(mHarbor.GetWalkBoxes().GetHandleObjectInfo(), entry);
        EXPECT_EQ(entry->mLockCount, 0);
    }
}

TEST_F(WalkBoxesKeyTest, AnotherEntryMovesTheLockAndTheSameEntryKeepsIt)
{
    Handle<WalkBoxes> first("first.wbox");
    Handle<WalkBoxes> second("second.wbox");
    HandleObjectInfo* a = first.GetHandleObjectInfo();
    HandleObjectInfo* b = second.GetHandleObjectInfo();
    mHarbor.SetWalkBoxes(first);
    // Setting the same entry again must not add a second lock: the count stays at 1, so the single
    // release on the change to the second entry brings it to 0.
    mHarbor.SetWalkBoxes(first);
    EXPECT_EQ(a->mLockCount, 1);
    mHarbor.SetWalkBoxes(second);
    EXPECT_EQ(a->mLockCount, 0);
    EXPECT_EQ(b->mLockCount, 1);
}

// ---- The module file and the record defaults ----

TEST_F(SceneKeysTest, TheModuleFileHoldsTheSceneKeysWithTheirDefaults)
{
    // The folder has to exist on disk and be known to the file system before CreateModuleProps is
    // called; without it the function writes nothing, as the next test shows.
    std::filesystem::create_directories(mFs.HostPath("Properties/Modules"));
    mFs.AddFolder("Properties/Modules");
    SceneInstData::CreateModuleProps();
    const std::string host = mFs.HostPath("Properties/Modules/module_scene.prop");
    ASSERT_TRUE(std::filesystem::exists(host));
    struct stat info {};
    ASSERT_EQ(stat(host.c_str(), &info), 0);
    // 0222 is octal for the write bits of owner, group and others, so none of them may be set.
    EXPECT_EQ(info.st_mode & 0222, 0u) << "left read-only";

    Handle<PropertySet> handle("module_scene.prop");
    PropertySet* set = PropertySet::FromHandle(handle);
    ASSERT_NE(set, nullptr);
    Set<Symbol> keys;
    // The false asks for the set's own keys, without inherited ones. The count, together with the
    // lookup of each name below, shows that no key is missing and none is extra.
    set->GetKeys(keys, false);
    EXPECT_EQ(keys.size(), size_t(SceneInstData::kModuleKeyCount));

    const Color black(0.0f, 0.0f, 0.0f, 1.0f);
    // These three helpers dereference the pointer without a check. The loop after them asserts
    // that each module key exists, so it has to run before their first use.
    auto color = [&](const char* key) { return *set->GetKeyValuePtr<Color>(Symbol(key), false); };
    auto flag = [&](const char* key) { return *set->GetKeyValuePtr<bool>(Symbol(key), false); };
    auto number = [&](const char* key) { return *set->GetKeyValuePtr<float>(Symbol(key), false); };
    for (int i = 0; i < SceneInstData::kModuleKeyCount; ++i)
        ASSERT_TRUE(set->GetKeyInfo(Symbol(SceneInstData::GetModuleKeyName(i)), false, false))
            << SceneInstData::GetModuleKeyName(i);
    EXPECT_EQ(color("Ambient Color"), black);
    EXPECT_FALSE(flag("Scene Enable Stop Motion"));
    EXPECT_EQ(*set->GetKeyValuePtr<String>(Symbol("Active Camera"), false), String());
    ASSERT_TRUE(set->GetKeyValuePtr<Handle<WalkBoxes>>(kWalkBoxes, false));
    EXPECT_FALSE(set->GetKeyValuePtr<Handle<WalkBoxes>>(kWalkBoxes, false)->GetHandleObjectInfo());
    EXPECT_EQ(*set->GetKeyValuePtr<int>(kPriority, false), 0);
    EXPECT_FALSE(flag("Exclude From Save Games"));
    EXPECT_EQ(number("Scene Time Scale"), 1.0f);
    EXPECT_TRUE(flag("Scene Input Enabled"));
    // A negative default means that a scene which does not set a volume key leaves the engine-wide
    // volume as it is. A default of 1.0 would reset the volumes whenever such a scene is set up.
    for (const char* key : {"Scene Audio: Master", "Scene Audio: Voice", "Scene Audio: SFX", "Scene Audio: Music",
                            "Scene Audio: Ambient"})
        EXPECT_EQ(number(key), -1.0f) << key;
    EXPECT_FALSE(flag("After Effects Enabled"));
    EXPECT_EQ(color("Glow Clear Color"), black);
}

TEST_F(SceneKeysTest, WithoutTheModulesFolderNothingIsWritten)
{
    SceneInstData::CreateModuleProps();
    // The fixture's set of this name exists in memory only, so it must not show up as a file,
    // either through the engine's file system or on the host disk.
    EXPECT_FALSE(mFs.FileExists("module_scene.prop"));
    EXPECT_FALSE(std::filesystem::exists(mFs.HostPath("Properties/Modules/module_scene.prop")));
}

TEST_F(SceneKeysTest, ANewRecordGetsTheSevenSceneKeysWithTheirDefaults)
{
    // The record stands alone, outside a scene's list, so the keys found in it come from
    // AddDefaultKeys and not from the scene.
    Scene::AgentInfo info;
    info.AddDefaultKeys();
    PropertySet& props = info.mAgentSceneProps;
    Set<Symbol> keys;
    props.GetKeys(keys, false);
    // With exactly seven own keys and seven lookups below, an added or dropped default fails this
    // test.
    EXPECT_EQ(keys.size(), 7u);

    EXPECT_EQ(*props.GetKeyValuePtr<Vector3>(Symbol("Scene: Start Position"), false), Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(*props.GetKeyValuePtr<Quaternion>(Symbol("Scene: Start Quaterion"), false),
              Quaternion(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(*props.GetKeyValuePtr<bool>(Symbol("Scene: Start Visibility"), false));
    EXPECT_FALSE(*props.GetKeyValuePtr<bool>(Symbol("Scene: Transient"), false));
    EXPECT_FALSE(*props.GetKeyValuePtr<bool>(Symbol("Scene: Attached"), false));
    EXPECT_EQ(*props.GetKeyValuePtr<String>(Symbol("Scene: Attach Agent"), false), String());
    EXPECT_EQ(*props.GetKeyValuePtr<Symbol>(Symbol("Scene: Attach Node"), false), Symbol());
}

} // namespace
