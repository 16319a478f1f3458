// Turns the input into physical motions and frames against a small open scene with two triggers
// (the language is in support/PhysicsTriggerOps.h): motions with arbitrary floats for targets,
// times, speeds, velocities, accelerations, durations and restitutions; frames with arbitrary
// time steps (0 included) and time scales; trigger key changes, placements, hiding, destroys and
// scene closes; and scripts, called by the triggers and by the ends of motions, that close every
// scene, destroy agents, start and stop motions and switch triggers while the engine walks its
// lists. Nothing may crash, leak or read outside its buffers; after every step each listed
// moving agent has its motion, each trigger belongs to a live agent, and no node holds a
// position that is not finite unless the input placed it there. The engine is built once per
// process (SceneSession); each input opens the scene from files written once, and the session
// puts back what the input changed.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FixedSceneFiles.h"
#include "FuzzEnvironment.h"
#include "FuzzParts.h"
#include "MetaFileWriter.h"
#include "PhysicsTriggerOps.h"
#include "SceneSession.h"
#include "core/Periodic.h"
#include "core/math/Vector3.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Physics.h"
#include "scene/Scene.h"
#include "scene/SceneInstData.h"
#include "scene/SceneKeyNames.h"
#include "scene/SceneServices.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "script/ScriptServices.h"

namespace {

using fuzz::kPhysicsSceneName;

std::vector<uint8_t> SetFile(PropertySet& set) { return fuzz::WriteMetaFile(&set, GetMetaClassDescription<PropertySet>()); }

// The set has no keys of its own. What an agent of this class has comes from the parent, which is
// referred to by file name.
std::vector<uint8_t> ClassSet(const char* parent)
{
    PropertySet set;
    set.mParentList.push_back(Handle<PropertySet>(String(parent)));
    return SetFile(set);
}

// The returned record belongs to the scene. Callers use it to add further keys before the scene is
// written.
Scene::AgentInfo* AddRecord(Scene& scene, const char* name, const char* classSet, const Vector3& at)
{
    Scene::AgentInfo* info = fuzz::AddSceneRecord(scene, name, {classSet});
    info->mAgentSceneProps.SetKeyValue<Vector3>(SceneKeyNames::kStartPosition, at);
    return info;
}

// Door reports through the default names, Gate through OnIn and OnOut; Hat hangs on Guy.
std::vector<uint8_t> SceneFile()
{
    Scene scene;
    scene.SetName(kPhysicsSceneName);
    // The scene's own agent carries the scene's name and takes its class from the scene module.
    AddRecord(scene, kPhysicsSceneName, "phys_scene.prop", Vector3(0, 0, 0));
    AddRecord(scene, "Door", "gate.prop", Vector3(0, 0, 0));
    Scene::AgentInfo* gate = AddRecord(scene, "Gate", "gate.prop", Vector3(3, 0, 0));
    gate->mAgentSceneProps.SetKeyValue<String>(Symbol("Trigger Entered Callback"), String("OnIn"));
    gate->mAgentSceneProps.SetKeyValue<String>(Symbol("Trigger Exited Callback"), String("OnOut"));
    // Guy and Boat start on either side of Door (x = -2 and 2, with Door at 0), so a short motion
    // along x can take them to it and past it.
    AddRecord(scene, "Guy", "walker.prop", Vector3(-2, 0, 0));
    AddRecord(scene, "Boat", "walker.prop", Vector3(2, 0, 0));
    AddRecord(scene, "Lamp", "walker.prop", Vector3(0, 0, 4));
    Scene::AgentInfo* hat = AddRecord(scene, "Hat", "walker.prop", Vector3(0, 1, 0));
    hat->mAgentSceneProps.SetKeyValue<bool>(SceneKeyNames::kAttached, true);
    hat->mAgentSceneProps.SetKeyValue<String>(SceneKeyNames::kAttachAgent, String("Guy"));
    hat->mAgentSceneProps.SetKeyValue<Symbol>(SceneKeyNames::kAttachNode, Symbol("Guy"));
    return fuzz::WriteMetaFile(&scene, GetMetaClassDescription<Scene>());
}

// The module files as their writers build them, the class sets and the scene.
struct FixedFiles {
    std::vector<std::pair<String, std::vector<uint8_t>>> mFiles;

    FixedFiles()
    {
        // Declared first, so it is destroyed last: the sets below, with the handles they hold, are
        // gone before the cache scope ends.
        fuzz::CacheScope cache;
        PropertySet sceneModule, selectable, trigger;
        SceneInstData::AddModuleKeys(sceneModule);
        Selectable::AddModuleKeys(selectable);
        // Makes a chain of parents: gate.prop, module_trigger.prop, module_selectable.prop. Door
        // and Gate thus have the selectable keys as well as the trigger keys, while walkers have
        // the selectable keys alone.
        trigger.mParentList.push_back(Handle<PropertySet>(String("module_selectable.prop")));
        Trigger::AddModuleKeys(trigger);
        mFiles = {{String(SceneInstData::kModulePropsName), SetFile(sceneModule)},
                  {String("module_selectable.prop"), SetFile(selectable)},
                  {String("module_trigger.prop"), SetFile(trigger)},
                  {String("phys_scene.prop"), ClassSet(SceneInstData::kModulePropsName)},
                  {String("walker.prop"), ClassSet("module_selectable.prop")},
                  {String("gate.prop"), ClassSet("module_trigger.prop")},
                  {String(kPhysicsSceneName), SceneFile()}};
    }
};

const FixedFiles& Fixed() { return fuzz::FixedSceneFiles<FixedFiles>(); }

// Aborting makes the fuzzer report the input as a crash and keep it. Code after a call may rely on
// the tested condition, since this does not return.
[[noreturn]] void Fail(const char* what, const char* detail = "")
{
    std::fprintf(stderr, "fuzz_physics_triggers: %s %s\n", what, detail);
    std::abort();
}

// A cursor over one part of the input.
struct Reader {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;

    // Written as a subtraction because at never passes size as long as callers ask first; at + n
    // could wrap for a large n. Byte, Float and Vector do not check, so each read needs a Has that
    // covers it.
    bool Has(size_t n) const { return size - at >= n; }
    uint8_t Byte() { return data[at++]; }
    // Puts the bytes together lowest first, so an input means the same on every host: 00 00 80 3F
    // gives 0x3F800000, which is 1.0. Every bit pattern can come out, NaN and infinities included.
    float Float()
    {
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= uint32_t(data[at++]) << (8 * i);
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // Three separate statements fix the order x, y, z. As arguments of one call the reads could be
    // evaluated in any order.
    Vector3 Vector()
    {
        const float x = Float();
        const float y = Float();
        const float z = Float();
        return Vector3(x, y, z);
    }
};

// Moved by frame steps only and set back to 0 for each input, so that a run does not depend on
// real time.
float sGameTime = 0.0f;
// One cursor for all script calls of an input: each React takes the next bytes, whichever trigger
// or motion called it. Once it is used up, the scripts do nothing.
Reader sReactions;
// Stays set until the next input, even if the node is later placed at a finite position or
// destroyed.
bool sPlacedNonFinite = false;
int sCallbacksAdded = 0;
constexpr int kMaxCallbacks = 6;

float GameTime() { return sGameTime; }
// Fixed, whatever step the game clock has just taken, so the two clocks can disagree widely.
float FrameTime() { return 1.0f / 30.0f; }

// The remainder turns any byte into a valid name. The result is null once the agent has been
// destroyed or its scene closed, and that null is passed to the Physics calls on purpose.
Ptr<Agent> AgentAt(uint8_t code) { return Agent::FindAgent(String(fuzz::kAgentNames[code % fuzz::kAgentCount])); }

// Empties the scene's destroy queue at once, so agents queued earlier by a reaction go too. Called
// from React, this happens in the middle of the engine's walk; kReactQueueDestroy instead leaves
// the agent in the queue.
void DestroyNow(const Ptr<Agent>& agent)
{
    if (agent && agent->mpScene) {
        agent->mpScene->QueueAgentDestroy(agent);
        agent->mpScene->DestroyQueuedAgents();
    }
}


// Null for a missing agent, and possibly for a handle without a set, so callers test the result
// before writing.
PropertySet* RuntimeSetOf(const Ptr<Agent>& agent) { return agent ? PropertySet::FromHandle(agent->mhProps) : nullptr; }

void AddCallback()
{
    // The count is compared before it is raised: values 0 to 5 register, which makes six per input
    // over steps and reactions together. Later calls do nothing.
    if (sCallbacksAdded++ < kMaxCallbacks)
        Physics::AddDoneMovingCallback(String("OnDone"));
}

// Even codes pick the first trigger agent and odd codes the second. Null if that agent is gone.
Ptr<Agent> TriggerAt(uint8_t code) { return Agent::FindAgent(String(fuzz::kAgentNames[fuzz::kTriggerAgents[code % 2]])); }

// React(): what a script called from an engine walk does, from the reaction part.
int React(lua_State* L)
{
    // Drops the arguments, such as the agent names a callback is given: what happens depends on
    // the reaction bytes alone.
    lua_settop(L, 0);
    Reader& r = sReactions;
    if (!r.Has(1))
        return 0;
    const auto reaction = fuzz::Reaction(r.Byte() % fuzz::kReactionCount);
    // Reactions listed here take a second byte, the others just their code. A new reaction with an
    // operand must be added, or it would act on operand 0 and its byte would be read as the next
    // reaction.
    const bool withAgent = reaction == fuzz::kReactDestroy || reaction == fuzz::kReactQueueDestroy ||
                           reaction == fuzz::kReactStop || reaction == fuzz::kReactMove ||
                           reaction == fuzz::kReactDisable || reaction == fuzz::kReactEnable ||
                           reaction == fuzz::kReactPlace || reaction == fuzz::kReactHide;
    if (withAgent && !r.Has(1))
        return 0;
    // Read before acting: if the action itself runs a script that calls React, the inner call
    // takes the bytes after this one.
    const uint8_t operand = withAgent ? r.Byte() : 0;
    switch (reaction) {
    case fuzz::kReactNothing: break;
    case fuzz::kReactRemoveAll: Scene::RemoveAllScenes(); break;
    case fuzz::kReactDestroy: DestroyNow(AgentAt(operand)); break;
    case fuzz::kReactQueueDestroy:
        if (Ptr<Agent> agent = AgentAt(operand); agent && agent->mpScene)
            agent->mpScene->QueueAgentDestroy(agent);
        break;
    case fuzz::kReactStop: Physics::StopMovingAgent(AgentAt(operand), true); break;
    case fuzz::kReactStopAll: Physics::StopAllMovingAgents(true); break;
    case fuzz::kReactMove: Physics::MoveAgentToByTime(AgentAt(operand), Vector3(0, 0, 0), 0.5f, true, false); break;
    case fuzz::kReactDisable:
    case fuzz::kReactEnable:
        // The operand picks one of the two triggers here, not one of all the agents. Both cases
        // share the write; the comparison gives true for enable and false for disable.
        if (PropertySet* set = RuntimeSetOf(TriggerAt(operand)))
            set->SetKeyValue<bool>(Symbol("Trigger Enabled"), reaction == fuzz::kReactEnable);
        break;
    case fuzz::kReactPlace:
        if (Ptr<Agent> agent = AgentAt(operand); agent && agent->mpNode)
            agent->mpNode->SetLocalPosition(Vector3(0, 0, 0));
        break;
    case fuzz::kReactHide:
        if (Ptr<Agent> agent = AgentAt(operand))
            agent->SetHidden(true);
        break;
    case fuzz::kReactAddCallback: AddCallback(); break;
    case fuzz::kReactionCount: break;
    }
    return 0;
}

// Every function the triggers and the ends of motions may call: the default names of each
// selectable agent against each trigger, Gate's OnIn and OnOut, and the done-moving callback.
std::string Definitions()
{
    // NotAFunction is a global that holds a string, so that a trigger key can name something that
    // exists but cannot be called.
    std::string text = "function OnIn(a, b) React() end function OnOut(a, b) React() end "
                       "function OnDone(name) React() end NotAFunction = 'OnIn' ";
    // Builds names such as GuyEnteredDoor: 6 agents, 2 triggers and 2 changes give 24 functions. A
    // trigger paired with itself is included, which keeps the loops simple.
    for (const char* other : {"Guy", "Boat", "Lamp", "Hat", "Door", "Gate"})
        for (const char* trigger : {"Door", "Gate"})
            for (const char* change : {"Entered", "Exited"})
                text += std::string("function ") + other + change + trigger + "() React() end ";
    return text;
}

// Made once per process: the scripts' functions and the clocks.
void StartUp()
{
    GetSceneServices().mpGetGameTime = &GameTime;
    GetSceneServices().mpGetFrameTime = &FrameTime;
    GetScriptServices().mpGetFrameTime = &FrameTime;
    // The Lua functions look up React by name when they run, so it has to be registered before the
    // first callback, not before the definitions.
    lua_register(ScriptManager::GetState(), "React", &React);
    ScriptManager::ExecuteCommand(String(Definitions().c_str()));
    // The definitions are one chunk, so a syntax error anywhere in it would leave OnDone
    // undefined. Without this test every callback would be missing and the reactions would never
    // run.
    lua_getglobal(ScriptManager::GetState(), "OnDone");
    if (!lua_isfunction(ScriptManager::GetState(), -1))
        Fail("the definitions did not run");
    // Takes the looked-up function off again, which leaves the shared Lua stack as it was.
    lua_pop(ScriptManager::GetState(), 1);
}

// Built on the first input and never deleted, so no destructor of it runs at process exit.
fuzz::SceneSession& Session()
{
    static fuzz::SceneSession* sSession = new fuzz::SceneSession(Fixed().mFiles, &StartUp);
    return *sSession;
}

// A frame of the engine loop as far as scenes, scripts, triggers and per-frame objects go.
void Frame()
{
    // The entry point relies on one call of this after RequestOpen to have the scene open and both
    // triggers listed.
    fuzz::SceneFrame();
    Trigger::UpdateAll();
    Periodic::CallAll();
}

// The caller has checked for the selector byte only. The raw float is optional and therefore
// checks for its own four bytes.
float FrameStep(Reader& in)
{
    switch (fuzz::FrameStep(in.Byte() % fuzz::kStepCount)) {
    case fuzz::kStepZero: return 0.0f;
    case fuzz::kStepFrame: return 1.0f / 60.0f;
    case fuzz::kStepHalf: return 0.5f;
    case fuzz::kStepOne: return 1.0f;
    case fuzz::kStepTen: return 10.0f;
    case fuzz::kStepBack: return -0.25f;
    // A NaN read here stays in the game clock for the rest of the input, as adding to NaN gives
    // NaN. An incomplete float counts as a step of 0, and its bytes are left to be read as the
    // next step.
    case fuzz::kStepRaw: return in.Has(4) ? in.Float() : 0.0f;
    case fuzz::kStepCount: break;
    }
    return 0.0f;
}

const char* KeyName(uint8_t code)
{
    switch (fuzz::TriggerKey(code % fuzz::kTriggerKeyCount)) {
    case fuzz::kKeyEntered: return "Trigger Entered Callback";
    case fuzz::kKeyExited: return "Trigger Exited Callback";
    case fuzz::kKeyTarget: return "Trigger Target Name";
    case fuzz::kKeyEnabled: return "Trigger Enabled";
    case fuzz::kTriggerKeyCount: break;
    }
    return "Trigger Enabled";
}

// Any value may go under any key: a bool as the target name, or a string as the enabled flag. The
// engine thus also meets keys of the wrong type.
void WriteTriggerKey(uint8_t which, uint8_t keyCode, uint8_t valueCode)
{
    PropertySet* set = RuntimeSetOf(TriggerAt(which));
    if (!set)
        return;
    const Symbol key(KeyName(keyCode));
    const char* text = nullptr;
    // The cases that leave the switch by break all set text, so it is not null at the write below.
    // The bool cases write their value themselves and return.
    switch (fuzz::KeyValue(valueCode % fuzz::kKeyValueCount)) {
    case fuzz::kValueEmpty: text = ""; break;
    case fuzz::kValueOnIn: text = "OnIn"; break;
    case fuzz::kValueOnOut: text = "OnOut"; break;
    case fuzz::kValueGuy: text = "Guy"; break;
    case fuzz::kValueGuyMixed: text = "gUY"; break;
    case fuzz::kValueDoor: text = "Door"; break;
    case fuzz::kValueNobody: text = "Nobody"; break;
    case fuzz::kValueNotAFunction: text = "NotAFunction"; break;
    case fuzz::kValueTrue: set->SetKeyValue<bool>(key, true); return;
    case fuzz::kValueFalse: set->SetKeyValue<bool>(key, false); return;
    case fuzz::kKeyValueCount: return;
    }
    set->SetKeyValue<String>(key, String(text));
}

// Operand sizes of each step after its operation byte (a frame's raw float is read if present).
size_t OperandBytes(fuzz::PhysicsOp op)
{
    // Must agree with what Step reads, since Step does not check again; too small a number here
    // would let it read past the input. A move to a point takes agent 1, target 12, amount 4 and
    // flags 1, which is 18 bytes.
    switch (op) {
    case fuzz::kOpMoveToByTime:
    case fuzz::kOpMoveToBySpeed: return 1 + 12 + 4 + 1;
    case fuzz::kOpMoveThroughByTime:
    case fuzz::kOpMoveThroughBySpeed: return 1 + 12 + 4 + 1 + 4;
    // Agent, velocity, acceleration, flags, duration and restitution: 34 bytes.
    case fuzz::kOpMoveAgent: return 1 + 12 + 12 + 1 + 4 + 4;
    case fuzz::kOpStop: return 2;
    case fuzz::kOpStopAll: return 1;
    case fuzz::kOpFrame: return 1;
    case fuzz::kOpTriggerKey: return 3;
    case fuzz::kOpDestroy: return 1;
    case fuzz::kOpRemoveAll:
    case fuzz::kOpReopen: return 0;
    case fuzz::kOpPlace: return 1 + 12;
    case fuzz::kOpHide: return 2;
    case fuzz::kOpTimeScale: return 4;
    case fuzz::kOpAddCallback: return 0;
    case fuzz::kOpGetPos: return 1;
    case fuzz::kOpCount: break;
    }
    return 0;
}

// The order of the reads is the input format, so swapping two of them changes the meaning of every
// saved input. Operands go into locals one by one, because the order in which call arguments are
// evaluated is not fixed.
void Step(fuzz::PhysicsOp op, Reader& in)
{
    switch (op) {
    case fuzz::kOpMoveToByTime:
    case fuzz::kOpMoveToBySpeed: {
        const Ptr<Agent> agent = AgentAt(in.Byte());
        const Vector3 target = in.Vector();
        const float amount = in.Float();
        const uint8_t flags = in.Byte();
        if (op == fuzz::kOpMoveToByTime)
            Physics::MoveAgentToByTime(agent, target, amount, flags & 1, flags & 2);
        else
            Physics::MoveAgentToBySpeed(agent, target, amount, flags & 1, flags & 2);
        break;
    }
    case fuzz::kOpMoveThroughByTime:
    case fuzz::kOpMoveThroughBySpeed: {
        const Ptr<Agent> agent = AgentAt(in.Byte());
        const Vector3 target = in.Vector();
        const float amount = in.Float();
        const uint8_t flags = in.Byte();
        const float restitution = in.Float();
        // Bit 3 of the flags picks the end rule and bits 0 to 2 are passed on as bools. Flags of
        // 13 (1 + 4 + 8) give true, false, true and kEndWhenStopped.
        const int rule = (flags & 8) ? Physics::kEndWhenStopped : Physics::kEndAfterTime;
        if (op == fuzz::kOpMoveThroughByTime)
            Physics::MoveAgentThroughByTime(agent, target, amount, flags & 1, flags & 2, rule, flags & 4, restitution);
        else
            Physics::MoveAgentThroughBySpeed(agent, target, amount, flags & 1, flags & 2, rule, flags & 4, restitution);
        break;
    }
    case fuzz::kOpMoveAgent: {
        const Ptr<Agent> agent = AgentAt(in.Byte());
        const Vector3 velocity = in.Vector();
        const Vector3 acceleration = in.Vector();
        const uint8_t flags = in.Byte();
        const float duration = in.Float();
        const float restitution = in.Float();
        // The flag bits mean the same as for the moves above; bit 1 has no parameter to go to
        // here.
        const int rule = (flags & 8) ? Physics::kEndWhenStopped : Physics::kEndAfterTime;
        Physics::MoveAgent(agent, velocity, acceleration, flags & 1, rule, duration, flags & 4, restitution);
        break;
    }
    case fuzz::kOpStop: {
        const Ptr<Agent> agent = AgentAt(in.Byte());
        Physics::StopMovingAgent(agent, in.Byte() & 1);
        break;
    }
    case fuzz::kOpStopAll: Physics::StopAllMovingAgents(in.Byte() & 1); break;
    case fuzz::kOpFrame:
        // The clock moves first, so that the frame already sees the new time.
        sGameTime += FrameStep(in);
        Frame();
        break;
    case fuzz::kOpTriggerKey: {
        const uint8_t which = in.Byte();
        const uint8_t key = in.Byte();
        WriteTriggerKey(which, key, in.Byte());
        break;
    }
    case fuzz::kOpDestroy: DestroyNow(AgentAt(in.Byte())); break;
    case fuzz::kOpRemoveAll: Scene::RemoveAllScenes(); break;
    // Can come while the scene is still open, or several times before the next frame.
    case fuzz::kOpReopen: Scene::RequestOpen(String(kPhysicsSceneName), String()); break;
    case fuzz::kOpPlace: {
        const Ptr<Agent> agent = AgentAt(in.Byte());
        const Vector3 at = in.Vector();
        if (agent && agent->mpNode) {
            // Noted only when the position really reaches a node. A placement that finds no agent
            // must not switch off the check of positions.
            if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z))
                sPlacedNonFinite = true;
            agent->mpNode->SetLocalPosition(at);
        }
        break;
    }
    case fuzz::kOpHide: {
        const Ptr<Agent> agent = AgentAt(in.Byte());
        const bool hidden = in.Byte() & 1;
        if (agent)
            agent->SetHidden(hidden);
        break;
    }
    case fuzz::kOpTimeScale: {
        const float scale = in.Float();
        // With every scene closed the value is dropped, but its four bytes have been read, so the
        // next step starts at the right place.
        if (Scene* scene = Scene::FindActiveScene(String(kPhysicsSceneName)))
            scene->mTimeScale = scale;
        break;
    }
    case fuzz::kOpAddCallback: AddCallback(); break;
    // The result does not matter: the call has to cope with agents that stand still or no longer
    // exist.
    case fuzz::kOpGetPos: (void)Physics::GetMovingAgentPos(AgentAt(in.Byte())); break;
    case fuzz::kOpCount: break;
    }
}

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// What must hold between steps.
void Check()
{
    const std::vector<WeakRef>& moving = Physics::GetMovingAgents();
    for (size_t i = 0; i < moving.size(); ++i) {
        // The list holds weak references. An entry whose agent has been destroyed resolves to null
        // and is allowed to remain between steps.
        Agent* agent = moving[i].Resolve();
        if (!agent)
            continue;
        if (!Physics::GetState(agent))
            Fail("a listed moving agent has no motion:", agent->mName.c_str());
        // Starting at i + 1 compares each pair once and never an entry with itself.
        for (size_t j = i + 1; j < moving.size(); ++j)
            if (moving[j].Resolve() == agent)
                Fail("an agent is listed twice as moving:", agent->mName.c_str());
    }
    for (Trigger* t : Trigger::GetList().Walk()) {
        Agent* agent = t->mpAgent.Get();
        // The order matters: the agent is known to be live before its node is touched. The last
        // test asks the node for its trigger, which must be this very one.
        if (!agent || !Agent::IsLive(agent) || agent->mpNode->GetObjData<Trigger>(Symbol(), false) != t)
            Fail("a trigger outlived its agent");
    }
    // From a node placed at such a position the value can spread, for example through a later
    // motion, so no node is checked any more. The checks above still run.
    if (sPlacedNonFinite)
        return;
    for (Agent* agent : Agent::GetAgentList().Walk())
        if (agent->mpNode && !IsFinite(agent->mpNode->GetLocalPosition()))
            Fail("a node holds a position that is not finite:", agent->mName.c_str());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Takes for granted that there is at least one part, even for an empty input. Parts after the
    // second are ignored.
    const std::vector<fuzz::Bytes> parts = fuzz::SplitParts(data, size);
    const fuzz::Bytes& steps = parts[0];
    const fuzz::Bytes noReactions;
    const fuzz::Bytes& reactions = parts.size() > 1 ? parts[1] : noReactions;
    fuzz::SceneSession& session = Session();
    // Paired with End at the bottom. Nothing in between returns early, so the session is put back
    // after each input that does not abort.
    session.Begin();
    sGameTime = 0.0f;
    sPlacedNonFinite = false;
    sCallbacksAdded = 0;
    // The scripts react from the first step on: while the scene opens they do nothing.
    sReactions = Reader{};
    Scene::RequestOpen(String(kPhysicsSceneName), String());
    Frame();
    // Door and Gate are the two triggers. Looking for "hat" where the record says "Hat" also needs
    // names to match without regard to case. If this did not hold, the steps would run against a
    // missing scene and find nothing.
    if (Trigger::GetList().GetCount() != 2 || !Agent::FindAgent(String("hat")))
        Fail("the scene did not open");
    // Points into parts, which lives until this function returns. The cursor is replaced before
    // the next input opens its scene.
    sReactions = Reader{reactions.data(), reactions.size(), 0};
    // Registers through the script function rather than AddCallback, so it does not count towards
    // kMaxCallbacks.
    ScriptManager::ExecuteCommand(String("PhysicsSetDoneMovingCallback('OnDone')"));

    Reader in{steps.data(), steps.size(), 0};
    while (in.Has(1)) {
        const auto op = fuzz::PhysicsOp(in.Byte() % fuzz::kOpCount);
        // A step cut off by the end of the input is not run, and reading stops there.
        if (!in.Has(OperandBytes(op)))
            break;
        Step(op, in);
        Check();
    }
    // One more frame without moving the clock, so that what the last step queued or requested is
    // still carried out and checked.
    Frame();
    Check();

    // Scripts called while the scenes close may still react. No reaction opens a scene, so the
    // lists tested below have to end up empty.
    Scene::RemoveAllScenes();
    if (Agent::GetAgentList().GetHead())
        Fail("an agent outlived the scenes:", Agent::GetAgentList().GetHead()->mName.c_str());
    if (Trigger::GetList().GetCount() != 0 || !Physics::GetMovingAgents().empty())
        Fail("a trigger or a motion outlived the scenes");
    // Comes after the tests, so that they see what the input left behind and not what the session
    // has put back.
    session.End();
    return 0;
}
