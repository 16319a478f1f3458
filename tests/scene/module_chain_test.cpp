// The agent module chain: its steps in their fixed order with their module sets, the inheritance
// test every step makes, the minimal camera step, the walk animator's description, and the module
// files written by WriteModulePropFiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "anim/PlaybackController.h"
#include "anim/WalkAnimator.h"
#include "meta/ElementDescription.h"
#include "meta/MetaValueDescriptions.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "propset/ModulePropertyFile.h"
#include "propset/RuntimeProperties.h"
#include "render/objects/AfterEffect.h"
#include "render/objects/Camera.h"
#include "render/objects/LightInstance.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObject_Text.h"
#include "resources/files/DirectoryWin32.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentModules.h"
#include "scene/SceneInstData.h"
#include "scene/SceneSubsystem.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"
#include "support/HarborProject.h"
#include "support/SceneFixture.h"
#include "support/ScriptFixture.h"

namespace {

using Strings = std::vector<std::string>;

// What the recording steps saw: every call as "<step>:<module file>", and the steps whose
// module the agent inherits.
Strings sCalls;
// Both lists live at file scope because a chain step is a plain function pointer with nowhere to
// carry state. The fixture's constructor empties them, since they outlast a single test.
Strings sInherited;

// A step is handed the agent and the module set but not its own place in the chain, so the place
// is a template argument. Each Index gives a separate function with the signature the table
// expects.
template <int Index>
void RecordStep(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    const char* step = GetAgentModuleChain()[Index].mpName;
    sCalls.push_back(std::string(step) + ":" + moduleProps.GetObjectName().c_str());
    PropertySet* props = PropertySet::FromHandle(agent->mhProps);
    // With true as the second argument the question reaches past direct parents. The cases further
    // down expect a yes for a set three links up, and for the runtime set being the module set
    // itself.
    if (props && props->IsMyParent(moduleProps, true))
        sInherited.push_back(step);
}

// The fold over the comma operator runs one assignment per index, putting the matching RecordStep
// into each slot. This overwrites the chain's shared table, so the fixture has to reset it
// afterwards.
template <int... I>
void InstallRecorders(std::integer_sequence<int, I...>)
{
    ((GetAgentModuleChain()[I].mpFunction = &RecordStep<I>), ...);
}

class ModuleChainTest : public test::ScriptObjectTest {
protected:
    ModuleChainTest()
    {
        // Each agent needs a node from the fixed pool, so the pool has to exist before the first
        // call to Make.
        test::EnsureNodePool();
        // Every module set exists in memory before the handles are pointed at the names.
        for (int i = 0; i < kAgentModuleCount; ++i)
            GetOrCreateRuntimePropertySet(GetAgentModulePropsName(i));
        RegisterAgentModuleProps();
        sCalls.clear();
        sInherited.clear();
    }
    ~ModuleChainTest() override
    {
        // The table is shared by the whole test program. A recorder left in it would go on running
        // for agents of later tests.
        ResetAgentModuleChain();
        // Agents are dropped here by hand, while the scene and the module handles are still in
        // place. Left to member destruction, they would go after the last line of this body, when
        // both have already been reset.
        mAgents.clear();
        SceneSubsystem::Reset();
        ReleaseAgentModuleProps();
    }

    // Finds the set or makes an empty one, so tests can link sets by name in whatever order suits
    // them. Within this fixture the name hides the Set container template.
    static PropertySet* Set(const std::string& name)
    {
        return PropertySet::FromHandle(GetOrCreateRuntimePropertySet(String(name.c_str())));
    }
    static Handle<PropertySet> SetHandle(const std::string& name)
    {
        return GetOrCreateRuntimePropertySet(String(name.c_str()));
    }
    // An agent whose runtime set is named; the set gets the given parents.
    Agent* Make(const char* name, const std::string& runtimeSet, const Strings& parents = {})
    {
        // The fixture owns the agent and callers get a bare pointer, good until mAgents is
        // cleared. Holding each ScopedAgent through a unique_ptr keeps it in place when the vector
        // grows.
        mAgents.push_back(std::make_unique<test::ScopedAgent>(name));
        Agent* agent = mAgents.back()->Get();
        // The steps read mhProps when they run, so the named set must be in place before
        // AttachModules or SetupPendingAgents is called.
        agent->mhProps = SetHandle(runtimeSet);
        for (const std::string& parent : parents)
            Set(runtimeSet)->AddParent(SetHandle(parent), false);
        return agent;
    }
    static int ObjDataCount(Agent* agent) { return agent->GetNode()->GetObjDataList().GetCount(); }

    std::vector<std::unique_ptr<test::ScopedAgent>> mAgents;
};

TEST_F(ModuleChainTest, StepsRunInTableOrderEachWithItsModuleSet)
{
    // The sequence is as long as the chain itself, so every slot gets a recorder and no engine
    // step runs in this test.
    InstallRecorders(std::make_integer_sequence<int, kAgentModuleChainLength>());
    Agent* plain = Make("Plain", "plain_runtime.prop");
    plain->AttachModules();
    // Every step is offered every agent, inheriting or not; the cursor's set has no step.
    const Strings expected = {
        "SceneInstData::SetupAgent:module_scene.prop",
        "LightInstance::SetupAgent:module_light.prop",
        "Camera::SetupAgent:module_camera.prop",
        "Selectable::SetupAgent:module_selectable.prop",
        "SkeletonInstance::SetupAgent:module_skeleton.prop",
        "RenderObject_Mesh::SetupAgent:module_renderable.prop",
        "PathTo::SetupAgent:module_path_to.prop",
        "NavCam::SetupAgent:module_nav_cam.prop",
        "RenderObject_Text::SetupAgent:module_text.prop",
        "Rollover::SetupAgent:module_rollover.prop",
        "Trigger::SetupAgent:module_trigger.prop",
        "SetupDialogModule:module_dialog.prop",
        "FootSteps::SetupAgent:module_footsteps.prop",
        "WalkAnimator::SetupAgent:module_walk_animator.prop",
        "Style::SetupAgent:module_style.prop",
        "LipSync::SetupAgent:module_lipsync.prop",
        "MoviePlayer::SetupAgent:module_movieplayer.prop",
        "AfterEffect::SetupAgent:module_after_effect.prop",
    };
    // Comparing the whole list checks the order, the number of calls and the pairing of step with
    // module set at once. A skipped or doubled step shows up as well as a swapped one.
    EXPECT_EQ(sCalls, expected);
    // The runtime set was given no parents and is no module set itself, so each step's inheritance
    // test answers no although each step was called.
    EXPECT_TRUE(sInherited.empty());

    // The agents' set-up runs the chain too.
    sCalls.clear();
    // Calling AttachModules directly has not taken the agent off the pending work, so its set-up
    // still happens here. The list must hold exactly one more pass of the chain.
    Agent::SetupPendingAgents();
    EXPECT_EQ(sCalls, expected);
}

TEST_F(ModuleChainTest, EachStepSeesWhatTheAgentInherits)
{
    InstallRecorders(std::make_integer_sequence<int, kAgentModuleChainLength>());
    struct Case {
        const char* name;
        Strings chainFromRuntime; // sets from the runtime set up, each the parent of the one before
        const char* laterParent;  // a further parent of the runtime set, added last, or null
        Strings inherited;
    };
    const Case cases[] = {
        // The skeleton step comes before the mesh step, whatever the parents' order.
        {"Actor", {"actor_runtime.prop", "actor_class.prop", "module_renderable.prop"}, "module_skeleton.prop",
         {"SkeletonInstance::SetupAgent", "RenderObject_Mesh::SetupAgent"}},
        {"Nothing", {"nothing_runtime.prop", "nothing_class.prop"}, nullptr, {}},
        {"Deep", {"deep_runtime.prop", "deep_scene.prop", "deep_class.prop", "module_camera.prop"}, nullptr,
         {"Camera::SetupAgent"}},
        {"Itself", {"module_light.prop"}, nullptr, {"LightInstance::SetupAgent"}},
        {"DialogAndCursor", {"talker_runtime.prop", "module_dialog.prop"}, "module_cursor.prop",
         {"SetupDialogModule"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first name is the runtime set. For "Itself" it is also the last, so the loop below
        // adds no link and the light step must recognise the agent's own set.
        Agent* agent = Make(c.name, c.chainFromRuntime[0]);
        // Links each set to the one after it. For "Deep" that makes three links, runtime to scene
        // to class to module_camera.prop, and the camera step has to climb all three.
        for (size_t i = 1; i < c.chainFromRuntime.size(); ++i)
            Set(c.chainFromRuntime[i - 1])->AddParent(SetHandle(c.chainFromRuntime[i]), false);
        // Coming last, this parent stands behind the chain's first link in the runtime set's list.
        // For "Actor" the skeleton set is therefore added after the class that leads to the mesh
        // set, yet the skeleton step, slot 4, is still expected before the mesh step, slot 5.
        if (c.laterParent)
            Set(c.chainFromRuntime[0])->AddParent(SetHandle(c.laterParent), false);
        // Names recorded for the previous case would otherwise be counted towards this one.
        sInherited.clear();
        agent->AttachModules();
        EXPECT_EQ(sInherited, c.inherited);
    }
}

// Each step's check against the set's own answer, the module's handle and another one, which no
// module table holds, asked in turn.
template <int Index>
void CompareStep(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    const Handle<PropertySet> other = GetOrCreateRuntimePropertySet(String("not_a_module.prop"));
    PropertySet* props = PropertySet::FromHandle(agent->mhProps);
    // Asking about two different handles within one step means that an answer worked out for the
    // first cannot pass unnoticed as the answer for the second.
    for (const Handle<PropertySet>* asked : {&moduleProps, &other}) {
        const bool expected = props && props->IsMyParent(*asked, true);
        // Just whether the result is null counts here, as the yes or no to set against IsMyParent.
        // A disagreement is noted in sCalls under the step's name, so in this test an empty sCalls
        // means full agreement.
        if ((ModulePropsOfAgent(agent, *asked) != nullptr) != expected)
            sCalls.push_back(std::string(GetAgentModuleChain()[Index].mpName) + " differs");
        // Keeps a trace of the yes answers. Without it, a test in which both sides said no to
        // everything would pass without having compared a single hit.
        if (expected)
            sInherited.push_back(asked->GetObjectName().c_str());
    }
}

template <int... I>
void InstallComparers(std::integer_sequence<int, I...>)
{
    ((GetAgentModuleChain()[I].mpFunction = &CompareStep<I>), ...);
}

TEST_F(ModuleChainTest, TheChainsChecksAnswerAsTheSetDoes)
{
    InstallComparers(std::make_integer_sequence<int, kAgentModuleChainLength>());
    // Two class sets sharing a module and reaching another through each other's parent, a module
    // deep below, and a set with more parents than one walk keeps.
    Agent* diamond = Make("Diamond", "diamond_runtime.prop", {"left_class.prop", "right_class.prop"});
    Set("left_class.prop")->AddParent(SetHandle("module_text.prop"), false);
    Set("right_class.prop")->AddParent(SetHandle("module_text.prop"), false);
    Set("right_class.prop")->AddParent(SetHandle("shared_base.prop"), false);
    Set("left_class.prop")->AddParent(SetHandle("shared_base.prop"), false);
    // This puts the trigger module three links above the runtime set: class, shared base, module.
    Set("shared_base.prop")->AddParent(SetHandle("module_trigger.prop"), false);
    // Makes the handle that is no module a true ancestor for this agent, so every step has a yes
    // to give for it. The crowded agent, which does not have it as a parent, covers the no.
    Set("shared_base.prop")->AddParent(SetHandle("not_a_module.prop"), false);
    Strings many;
    for (int i = 0; i < 40; ++i)
        many.push_back("many_parent_" + std::to_string(i) + ".prop");
    // The module comes after forty other parents, so a walk that gave up early would miss it and
    // disagree with the set.
    many.push_back("module_scene.prop");
    Agent* crowded = Make("Crowded", "crowded_runtime.prop", many);
    Agent* itself = Make("Itself", "module_rollover.prop");
    for (Agent* agent : {diamond, crowded, itself}) {
        SCOPED_TRACE(agent->mName.c_str());
        sCalls.clear();
        sInherited.clear();
        agent->AttachModules();
        EXPECT_EQ(sCalls, Strings());
        // Guards against an empty comparison: each of the three agents must have produced at least
        // one yes.
        EXPECT_FALSE(sInherited.empty());
    }
    // Outside a chain the check asks the set.
    sCalls.clear();
    // Called directly, with no AttachModules around it. The index 0 merely picks the name used in
    // a failure message; the module asked about comes from the second argument.
    CompareStep<0>(Ptr<Agent>(diamond), GetAgentModuleProps(8));
    EXPECT_EQ(sCalls, Strings());
}

// No recorders are installed here, so the engine's own steps run and what they hang on the node
// can be counted.
TEST_F(ModuleChainTest, TheEngineChainAttachesOnlyWhatIsBuilt)
{
    struct Case {
        const char* name;
        Strings parents;
        int objects;
    };
    // The second case inherits two modules and still expects no object, so inheriting a module
    // does not by itself mean that something is attached.
    const Case cases[] = {
        {"NoModule", {}, 0},
        {"DialogAndCursor", {"module_dialog.prop", "module_cursor.prop"}, 0},
        {"Camera", {"module_camera.prop"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A runtime set of its own for each case keeps the parents of one case from reaching the
        // next agent.
        Agent* agent = Make(c.name, std::string(c.name) + "_runtime.prop", c.parents);
        agent->AttachModules();
        EXPECT_EQ(ObjDataCount(agent), c.objects);
    }
    // The runtime set itself a module file, and a module three levels up.
    Agent* itself = Make("CameraItself", "module_camera.prop");
    itself->AttachModules();
    // The false flag looks for the object without making one. With true the lookup would create a
    // missing camera and the check would hold whatever the step had done.
    EXPECT_NE(itself->GetNode()->GetObjData<Camera>(Symbol(), false), nullptr);
    Agent* deep = Make("CameraDeep", "cam_runtime.prop", {"cam_scene.prop"});
    Set("cam_scene.prop")->AddParent(SetHandle("cam_class.prop"), false);
    Set("cam_class.prop")->AddParent(SetHandle("module_camera.prop"), false);
    deep->AttachModules();
    EXPECT_NE(deep->GetNode()->GetObjData<Camera>(Symbol(), false), nullptr);
}

TEST_F(ModuleChainTest, CameraStepAppliesItsKeysAndFollowsThem)
{
    PropertySet* module = Set("module_camera.prop");
    // The module set plays the part of the defaults. The runtime set never gets a field of view
    // before set-up, so 45 has to arrive through inheritance.
    module->SetKeyValue<float>(Symbol("Field of View"), 45.0f);
    module->SetKeyValue<float>(Symbol("Clip Plane - Near"), 0.01f);
    Agent* agent = Make("Cam", "cam_keys_runtime.prop", {"module_camera.prop"});
    // The agent's own key hides the inherited one: the near plane is 0.01 in the module set and
    // 0.5 here, and 0.5 is what the camera must take.
    Set("cam_keys_runtime.prop")->SetKeyValue<float>(Symbol("Clip Plane - Near"), 0.5f);
    // A key of another type counts as absent.
    Set("cam_keys_runtime.prop")->SetKeyValue<int>(Symbol("Clip Plane - Far"), 9);

    // The camera list is global and may already hold entries, so the test compares against this
    // count instead of a fixed number.
    const size_t camerasBefore = (size_t)Camera::GetCameraList().GetCount();
    Agent::SetupPendingAgents();
    Camera* camera = agent->GetNode()->GetObjData<Camera>(Symbol(), false);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ((size_t)Camera::GetCameraList().GetCount(), camerasBefore + 1);
    EXPECT_EQ(camera->GetAgent().Get(), agent);
    EXPECT_EQ(camera->mHFOV, 45.0f);
    EXPECT_EQ(camera->mNearClip, 0.5f);
    EXPECT_EQ(camera->mFarClip, 200.0f);  // absent: the camera's default stays

    // Bound: a later change reaches it.
    Set("cam_keys_runtime.prop")->SetKeyValue<float>(Symbol("Field of View"), 70.0f);
    // The new field of view is written to the runtime set, where it hides the module's 45. The
    // camera is read after the pending changes have been processed, not straight after the write.
    PropertySet::ProcessPendingChanges();
    EXPECT_EQ(camera->mHFOV, 70.0f);

    // The camera goes with the agent.
    mAgents.clear();
    EXPECT_EQ((size_t)Camera::GetCameraList().GetCount(), camerasBefore);
}

TEST_F(ModuleChainTest, TheDefaultStepsAreTheEnginesOwn)
{
    // Damages the camera's slot first. Otherwise the checks below would also hold for a reset that
    // did nothing.
    GetAgentModuleChain()[2].mpFunction = nullptr;
    ResetAgentModuleChain();
    EXPECT_EQ(GetAgentModuleChain()[0].mpFunction, &SceneInstData::SetupAgent);
    EXPECT_EQ(GetAgentModuleChain()[2].mpFunction, &Camera::SetupAgent);
    EXPECT_EQ(GetAgentModuleChain()[13].mpFunction, &WalkAnimator::SetupAgent);
    EXPECT_EQ(GetModulePropWriter(kModuleWriterScene), &SceneInstData::CreateModuleProps);
}

// ---- WalkAnimator's description ----

TEST(WalkAnimatorDescription, TenMembersInOrder)
{
    // The members form a linked list, so their order is part of what is tested. Types are compared
    // by the address of their description.
    MetaClassDescription* d = GetMetaClassDescription<WalkAnimator>();
    const std::vector<std::pair<std::string, MetaClassDescription*>> expected = {
        {"mpAgent", GetElementClassDescription<Ptr<Agent>>()},
        {"mpIdleController", GetElementClassDescription<Ptr<PlaybackController>>()},
        {"mpFaceIdleController", GetElementClassDescription<Ptr<PlaybackController>>()},
        {"mpEyeController", GetElementClassDescription<Ptr<PlaybackController>>()},
        {"mpTalkController", GetElementClassDescription<Ptr<PlaybackController>>()},
        {"mpForwardController", GetElementClassDescription<Ptr<PlaybackController>>()},
        {"mPrevPos", GetMetaClassDescription<Vector3>()},
        {"mPrevQuat", GetMetaClassDescription<Quaternion>()},
        {"mIdleScaleRange", GetMetaClassDescription<TRange<float>>()},
        {"mIdleForceStart", GetMetaClassDescription<float>()},
    };
    // Declared outside the loop because the final count is checked after it: that catches a list
    // that ends early, which the checks inside the loop cannot see.
    size_t i = 0;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember, ++i) {
        // An assertion and not an expectation, because an eleventh member would index past the end
        // of the expected list on the next line.
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(m->mpName, expected[i].first);
        EXPECT_EQ(m->mpMemberType.mpGetter(), expected[i].second) << m->mpName;
    }
    EXPECT_EQ(i, expected.size());
    EXPECT_EQ(d->mClassSize, sizeof(WalkAnimator));
}

TEST(WalkAnimatorDescription, ObjectFunctionsCopyAndReleaseControllers)
{
    MetaClassDescription* d = GetMetaClassDescription<WalkAnimator>();
    const MetaObjectFunctions* f = d->mpObjectFunctions;
    // The functions are called through these pointers below, so a missing one has to end the test
    // here.
    ASSERT_TRUE(f && f->New && f->Delete && f->Construct && f->CopyConstruct && f->Destroy);

    // The controllers are locals, so the walker and its copy must let go of them before the test
    // ends. Their counts can still be read once they have fallen to zero.
    PlaybackController idle, talk;
    auto* walker = static_cast<WalkAnimator*>(f->New());
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(walker->mpIdleController.Get(), nullptr);
    walker->mpIdleController = &idle;
    walker->mpTalkController = &talk;
    walker->mPrevPos = Vector3(1.0f, 2.0f, 3.0f);
    walker->mIdleScaleRange = TRange<float>(0.5f, 2.0f);
    walker->mIdleForceStart = 4.0f;
    EXPECT_EQ(idle.mRefCount, 1);

    // Raw bytes with the class's size and alignment. CopyConstruct builds the object in them and
    // Destroy ends it, with no heap memory involved.
    alignas(WalkAnimator) unsigned char storage[sizeof(WalkAnimator)];
    f->CopyConstruct(storage, walker);
    auto* copy = reinterpret_cast<WalkAnimator*>(storage);
    EXPECT_EQ(copy->mpIdleController.Get(), &idle);
    EXPECT_EQ(copy->mpTalkController.Get(), &talk);
    // One reference from the walker and one from the copy. A copy made byte by byte would have
    // left the count at 1.
    EXPECT_EQ(idle.mRefCount, 2);
    EXPECT_EQ(talk.mRefCount, 2);
    EXPECT_EQ(copy->mPrevPos.y, 2.0f);
    EXPECT_EQ(copy->mIdleScaleRange.max, 2.0f);
    EXPECT_EQ(copy->mIdleForceStart, 4.0f);

    // Ends the object in the buffer without freeing the buffer, and takes the count from 2 to 1.
    // Delete then ends the heap object from New and takes it to 0.
    f->Destroy(storage);
    EXPECT_EQ(idle.mRefCount, 1);
    f->Delete(walker);
    EXPECT_EQ(idle.mRefCount, 0);
    EXPECT_EQ(talk.mRefCount, 0);
}

TEST_F(ModuleChainTest, WalkAnimatorIsObjectDataOfTheNode)
{
    Agent* agent = Make("Walker", "walker_runtime.prop");
    WalkAnimator* walker = agent->GetNode()->AddObjData<WalkAnimator>(new WalkAnimator, Symbol());
    ASSERT_NE(walker, nullptr);
    EXPECT_EQ(agent->GetNode()->GetObjData<WalkAnimator>(Symbol(), false), walker);
    // Both lookups use the same default Symbol, so it is the type that tells them apart: the
    // walker must not be returned as a camera.
    EXPECT_EQ(agent->GetNode()->GetObjData<Camera>(Symbol(), false), nullptr);
}

// ---- Module files ----

// The module folder, recording each access change asked of it.
class RecordingFolder : public DirectoryWin32 {
public:
    using DirectoryWin32::DirectoryWin32;
    bool SetFileAccess(const String& name, int access) override
    {
        mAccess.push_back(std::string(name.c_str()) + " " + std::to_string(access));
        return DirectoryWin32::SetFileAccess(name, access);
    }
    Strings mAccess;
};

std::vector<int> sWriterOrder;

// Writers take no arguments, so the slot number is built into the function in the same way as the
// index of the recording steps.
template <int Slot>
void RecordWriter()
{
    sWriterOrder.push_back(Slot);
}

template <int... I>
void InstallWriters(std::integer_sequence<int, I...>)
{
    ((SetModulePropWriter(ModulePropWriterSlot(I), &RecordWriter<I>)), ...);
}

// A small writer for tests that need a real file with known content: two float keys, built in a
// local set and written out under the module's name.
void WriteCameraModule()
{
    PropertySet set;
    set.SetKeyValue<float>(Symbol("Field of View"), 60.0f);
    set.SetKeyValue<float>(Symbol("Clip Plane - Near"), 0.01f);
    WriteModulePropertyFile(String("module_camera.prop"), set);
}

class ModuleFilesTest : public test::ScriptObjectTest {
protected:
    ModuleFilesTest()
    {
        // Setting a slot returns the writer that was there. Every slot is saved and emptied, so a
        // test runs just the writers it installs itself.
        for (int i = 0; i < kModuleWriterCount; ++i)
            mSaved[i] = SetModulePropWriter(ModulePropWriterSlot(i), nullptr);
        sWriterOrder.clear();
    }
    ~ModuleFilesTest() override
    {
        // The file system was given a bare pointer to the folder, so it has to forget it before
        // mpModules deletes it. The pointer is null in tests that never made the folder.
        if (mpModules)
            mFs.mpFileSys->RemoveDirectory(mpModules.get());
        // The writer table outlives the fixture, so the saved writers go back whatever the test
        // put in the slots.
        for (int i = 0; i < kModuleWriterCount; ++i)
            SetModulePropWriter(ModulePropWriterSlot(i), mSaved[i]);
    }
    void MakeModuleFolder()
    {
        ::mkdir(mFs.HostPath("Properties").c_str(), 0755);
        ::mkdir(mFs.HostPath("Properties/Modules").c_str(), 0755);
        // The fixture keeps ownership and registers a bare pointer. From here on, access changes
        // on files in this folder pass through the recorder.
        mpModules = std::make_unique<RecordingFolder>(mFs.EnginePath("Properties/Modules") + "\\", false);
        mFs.mpFileSys->AddDirectory(mpModules.get(), true);
    }
    // The set read back from the module folder; false when the file does not read.
    bool ReadBack(const char* name, PropertySet& set)
    {
        MetaStream stream;
        // The path leads into the scratch folder itself, so a file that ended up elsewhere does
        // not count as read back.
        if (!stream.Open(mFs.EnginePath(std::string("Properties/Modules/") + name), eMetaStream_Read, 0))
            return false;
        const MetaOpResult r =
            Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
        // Closed before the result is looked at, so a failed read does not leave the file open.
        stream.Close();
        return r == eMetaOp_Succeed;
    }
    // The lines of files the module writers could not write.
    Strings WriterLines() const
    {
        // Searching backwards from position 0 can match just at the start of a line, so lines that
        // merely mention the function elsewhere are left out.
        Strings lines;
        for (const auto& line : mCapture.Lines())
            if (line.text.rfind("WriteModulePropFiles:", 0) == 0)
                lines.push_back(line.text);
        return lines;
    }
    static size_t KeyCount(PropertySet& set)
    {
        Set<Symbol> keys;
        set.GetKeys(keys, true);
        return keys.size();
    }

    ModulePropWriter mSaved[kModuleWriterCount] = {};
    std::unique_ptr<RecordingFolder> mpModules;
};

TEST_F(ModuleFilesTest, NullFileFirstThenTheWritersInSlotOrder)
{
    MakeModuleFolder();
    InstallWriters(std::make_integer_sequence<int, kModuleWriterCount>());
    WriteModulePropFiles();
    std::vector<int> expected;
    for (int i = 0; i < kModuleWriterCount; ++i)
        expected.push_back(i);
    EXPECT_EQ(sWriterOrder, expected);
    PropertySet null;
    // The recorders write nothing and fill every slot, so this file must come from
    // WriteModulePropFiles itself.
    ASSERT_TRUE(ReadBack("module_null.prop", null));
    EXPECT_EQ(KeyCount(null), 0u);
}

TEST_F(ModuleFilesTest, EachFileIsMadeWriteableThenReadOnlyAndReadsBack)
{
    MakeModuleFolder();
    SetModulePropWriter(kModuleWriterCamera, &WriteCameraModule);
    WriteModulePropFiles();
    // The second run finds the files of the first, read-only, and rewrites them.
    mpModules->mAccess.clear();
    WriteModulePropFiles();
    // Access 1 comes before each write and 2 after it, and the null file leads. With one writer
    // installed, two files give four entries.
    EXPECT_EQ(mpModules->mAccess, (Strings{"module_null.prop 1", "module_null.prop 2", "module_camera.prop 1",
                                           "module_camera.prop 2"}));
    struct stat st {};
    ASSERT_EQ(::stat(mFs.HostPath("Properties/Modules/module_camera.prop").c_str(), &st), 0);
    // Looks at the host's own file: after the last access change the owner's write permission must
    // be gone.
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u);

    PropertySet camera;
    ASSERT_TRUE(ReadBack("module_camera.prop", camera));
    EXPECT_EQ(KeyCount(camera), 2u);
    float fov = 0.0f;
    EXPECT_TRUE(camera.GetKeyValue<float>(Symbol("Field of View"), fov, false));
    EXPECT_EQ(fov, 60.0f);
}

TEST_F(ModuleFilesTest, TheSceneModuleFileHoldsTheSceneKeysWithTheirDefaults)
{
    MakeModuleFolder();
    SetModulePropWriter(kModuleWriterScene, &SceneInstData::CreateModuleProps);
    WriteModulePropFiles();
    PropertySet scene;
    ASSERT_TRUE(ReadBack("module_scene.prop", scene));
    PropertySet expected;
    // The same key list built in memory serves as the reference for the types read from the file.
    SceneInstData::AddModuleKeys(expected);
    // The total goes together with the loop below: the loop finds the named keys, and the count
    // shows that the file holds no others.
    EXPECT_EQ(KeyCount(scene), 15u);
    for (int i = 0; i < 15; ++i) {
        const Symbol key(SceneInstData::GetModuleKeyName(i));
        EXPECT_TRUE(scene.ExistKey(key, false)) << SceneInstData::GetModuleKeyName(i);
        EXPECT_EQ(scene.GetKeyMetaClassDescription(key), expected.GetKeyMetaClassDescription(key))
            << SceneInstData::GetModuleKeyName(i);
    }
    // Starts at a value other than the default of 1, so the check below passes only if the read
    // really filled it in.
    float timeScale = 0.0f;
    EXPECT_TRUE(scene.GetKeyValue<float>(Symbol("Scene Time Scale"), timeScale, false));
    EXPECT_EQ(timeScale, 1.0f);
}

TEST_F(ModuleFilesTest, NothingIsWrittenWithoutTheModuleFolder)
{
    // This writer ignores the outcome of its write and prints nothing itself, which is why the
    // camera file is missing from the expected lines further down.
    SetModulePropWriter(kModuleWriterCamera, &WriteCameraModule);
    SetModulePropWriter(kModuleWriterSelectable, &Selectable::CreateModuleProps);
    WriteModulePropFiles();
    EXPECT_FALSE(mFs.FileExists("Properties/Modules/module_null.prop"));
    EXPECT_FALSE(mFs.FileExists("Properties/Modules/module_camera.prop"));
    // The null file must not turn up in the root folder instead.
    EXPECT_FALSE(mFs.FileExists("module_null.prop"));
    // Each file the engine's writers could not write says so.
    EXPECT_EQ(WriterLines(), (Strings{"WriteModulePropFiles: Unable to write \"module_null.prop\"",
                              "WriteModulePropFiles: Unable to write \"module_selectable.prop\""}));
}

// The trigger module names its parent in the file whether or not that set can be loaded while
// the file is written (here it is not written at all).
TEST_F(ModuleFilesTest, TheTriggerFileNamesItsParentEvenWhenThatDoesNotLoad)
{
    MakeModuleFolder();
    SetModulePropWriter(kModuleWriterTrigger, &Trigger::CreateModuleProps);
    WriteModulePropFiles();
    PropertySet trigger;
    ASSERT_TRUE(ReadBack("module_trigger.prop", trigger));
    // Must hold before front() is called on the next line, which an empty list does not allow.
    ASSERT_EQ(trigger.mParentList.size(), 1u);
    EXPECT_EQ(trigger.mParentList.front().GetObjectName(), String("module_selectable.prop"));
    EXPECT_EQ(KeyCount(trigger), 8u);
}

// The test projects take their module files from the engine's writers run into a scratch folder:
// every file a writer makes is there, as the writer built it.
TEST_F(ModuleFilesTest, TheProjectsModuleFilesAreTheWritersOwn)
{
    // The constructor emptied the slots, but this test is about the engine's writers, so they are
    // put back early. mSaved keeps its content and the destructor can restore from it again.
    for (int i = 0; i < kModuleWriterCount; ++i)
        SetModulePropWriter(ModulePropWriterSlot(i), mSaved[i]);
    Strings names;
    // Each entry is a pair of file name and content. The content is copied into this test's file
    // system under the bare name, where the streams below open it.
    for (const test::NamedFile& file : test::WriteModuleFiles()) {
        names.push_back(file.first);
        mFs.WriteFile(file.first, file.second);
    }
    // The order in which the files were made does not matter here, so the names are sorted to
    // match the alphabetical list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"module_after_effect.prop", "module_camera.prop", "module_light.prop",
                              "module_null.prop", "module_renderable.prop", "module_scene.prop",
                              "module_selectable.prop", "module_text.prop", "module_trigger.prop"}));
    EXPECT_EQ(WriterLines(), Strings{});

    // A null addKeys means the file must hold no keys, and a null parent means its parent list
    // must be empty.
    struct Expected {
        const char* name;
        void (*addKeys)(PropertySet&);
        const char* parent;
    };
    const Expected expected[] = {{"module_after_effect.prop", &AfterEffect::AddModuleKeys, nullptr},
                                 {"module_camera.prop", &Camera::AddModuleKeys, nullptr},
                                 {"module_light.prop", &LightInstance::AddModuleKeys, nullptr},
                                 {"module_null.prop", nullptr, nullptr},
                                 {"module_renderable.prop", &RenderObject_Mesh::AddModuleKeys, nullptr},
                                 {"module_scene.prop", &SceneInstData::AddModuleKeys, nullptr},
                                 {"module_selectable.prop", &Selectable::AddModuleKeys, nullptr},
                                 {"module_text.prop", &RenderObject_Text::AddModuleKeys, nullptr},
                                 {"module_trigger.prop", &Trigger::AddModuleKeys, "module_selectable.prop"}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.name);
        PropertySet read;
        MetaStream stream;
        ASSERT_TRUE(stream.Open(String(e.name), eMetaStream_Read, 0));
        ASSERT_EQ(Meta::PerformOperation(&read, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize,
                                         &stream),
                  eMetaOp_Succeed);
        stream.Close();
        PropertySet built;
        if (e.addKeys)
            e.addKeys(built);
        Set<Symbol> readKeys, builtKeys;
        read.GetKeys(readKeys, false);
        built.GetKeys(builtKeys, false);
        // Compares which keys are present, not their values or types. For the null file both sides
        // are empty.
        EXPECT_EQ(readKeys, builtKeys);
        EXPECT_EQ(read.mParentList.size(), e.parent ? 1u : 0u);
        // The size check above does not stop the test when it fails, so the list is tested again
        // before its first entry is read.
        if (e.parent && !read.mParentList.empty()) {
            EXPECT_EQ(read.mParentList.front().GetObjectName(), String(e.parent));
        }
    }
}

} // namespace
