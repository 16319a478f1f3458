#include "scene/Physics.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/console/ConsoleBase.h"
#include "core/memory/GPool.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionList.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"

namespace Physics {
namespace {

const Vector3 kGravity(0.0f, -9.8f, 0.0f);
constexpr float kAtTargetSquared = 1e-8f;
constexpr float kLandingEpsilon = 1e-6f;
constexpr float kShortHop = 0.1f;
constexpr float kRestDistance = 0.01f;

std::vector<WeakRef>& MovingList()
{
    static std::vector<WeakRef> list;
    return list;
}

// Whether the Manager has work: a State finished or went since its last walk. Most frames
// nothing ends, and the walk over every moving agent is skipped.
bool sRetirePending = false;

std::vector<std::unique_ptr<LUAFunction>>& DoneMovingCallbacks()
{
    static std::vector<std::unique_ptr<LUAFunction>> callbacks;
    return callbacks;
}

void CallDoneMovingCallbacks(String name)
{
    // Indexed: a callback may register another callback.
    auto& callbacks = DoneMovingCallbacks();
    for (size_t i = 0; i < callbacks.size(); ++i)
        callbacks[i]->Call(&name, GetMetaClassDescription<String>());
}

// The game time of the current walk of the per-frame list, read once per walk: a thousand
// motions would otherwise ask the clock a thousand times a frame.
uint32_t sClockWalk = UINT32_MAX;
float sClockTime = 0.0f;

// The first motion of a walk asks the clock; out of line, so that the others need no stack frame.
[[gnu::noinline, gnu::cold]] float ReadWalkGameTime()
{
    sClockWalk = Periodic::GetWalkCount();
    sClockTime = GetSceneServices().GetGameTime();
    return sClockTime;
}

float WalkGameTime() { return sClockWalk == Periodic::GetWalkCount() ? sClockTime : ReadWalkGameTime(); }

// x - x is 0 for every finite x and NaN for an infinity or a NaN, so one compare checks all three.
bool IsFinite(const Vector3& v) { return (v.x - v.x) + (v.y - v.y) + (v.z - v.z) == 0.0f; }
bool IsPositiveFinite(float f) { return std::isfinite(f) && f > 0.0f; }

void Refuse(const Agent& agent)
{
    ConsoleOut(kConsoleLevelNotice, "ScriptError")
        << "Physics: motion of \"" << agent.mName << "\" refused: time and speed must be positive and finite.\n";
}

void AddToMovingList(Agent* agent)
{
    std::vector<WeakRef>& list = MovingList();
    const WeakRef ref(agent);
    if (std::find(list.begin(), list.end(), ref) != list.end())
        return;
    if (list.size() == list.capacity())
        list.reserve(list.capacity() + std::max<size_t>(list.capacity(), 10));
    list.push_back(ref);
}

// Removes the agent from the moving list and deletes its State; answers whether it was moving.
bool EndMotion(Agent* agent)
{
    std::vector<WeakRef>& list = MovingList();
    auto it = std::find(list.begin(), list.end(), WeakRef(agent));
    if (it == list.end())
        return false;
    list.erase(it);
    if (agent->mpNode)
        agent->mpNode->RemoveObjData<State>(Symbol());
    return true;
}

// Steps 2 to 6 of every start: the old motion ends silently, a new State starts at the node.
State* StartState(Agent* agent, bool apply)
{
    EndMotion(agent);
    Manager::Get();
    State* state = new State();
    agent->mpNode->AddObjData<State>(state, Symbol());
    AddToMovingList(agent);
    state->mAgent = WeakRef(agent);
    state->mpNode = agent->mpNode.Get();
    state->mpScene = agent->mpScene.Get();
    state->mStartPos = state->mCurrentPos = agent->mpNode->GetLocalPosition();
    state->mbApplyToNode = apply;
    state->mLastTime = GetSceneServices().GetGameTime();
    return state;
}

void MoveToward(const Ptr<Agent>& agent, const Vector3& target, float time, bool apply, bool gravity, int endRule,
                bool landing, float restitution)
{
    if (!agent || !agent->mpNode)
        return;
    if (!IsPositiveFinite(time) || !IsFinite(target) || !std::isfinite(restitution)) {
        Refuse(*agent);
        return;
    }
    const Vector3 start = agent->mpNode->GetLocalPosition();
    const Vector3 d = start - target;
    if (d.x * d.x + d.y * d.y + d.z * d.z < kAtTargetSquared) {
        // At the target: the current motion ends and nothing follows, not even a callback.
        EndMotion(agent.Get());
        return;
    }
    Vector3 velocity = (target - start) / time;
    // The arc still ends at the target after the time.
    if (gravity)
        velocity.y = (target.y - start.y) / time + 4.9f * time;
    // Finite arguments can still overflow (a tiny time, a target far across the float range).
    if (!IsFinite(velocity)) {
        Refuse(*agent);
        return;
    }
    State* s = StartState(agent.Get(), apply);
    s->mDuration = time;
    s->mEndRule = endRule;
    s->mbLanding = landing;
    s->mRestitution = restitution;
    s->mAcceleration = gravity ? kGravity : Vector3(0.0f, 0.0f, 0.0f);
    s->mVelocity = velocity;
    s->ComputeNextLanding(false);
}

float DistanceTo(const Agent& agent, const Vector3& target)
{
    const Vector3 d = target - agent.mpNode->GetLocalPosition();
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The time a speed needs to the target; 0 when the agent stands on it or the call is refused.
float TimeBySpeed(const Ptr<Agent>& agent, const Vector3& target, float speed)
{
    if (!agent || !agent->mpNode)
        return 0.0f;
    if (!IsFinite(target)) {
        Refuse(*agent);
        return 0.0f;
    }
    const float distance = DistanceTo(*agent, target);
    if (!(distance > 0.0f))
        return 0.0f;
    if (!IsPositiveFinite(speed)) {
        Refuse(*agent);
        return 0.0f;
    }
    return distance / speed;
}

} // namespace

State::State(const State& other)
    : Periodic(), mAgent(other.mAgent), mpNode(other.mpNode), mpScene(other.mpScene), mStartPos(other.mStartPos),
      mCurrentPos(other.mCurrentPos), mVelocity(other.mVelocity), mAcceleration(other.mAcceleration),
      mEndRule(other.mEndRule), mRestitution(other.mRestitution), mDuration(other.mDuration), mLastTime(other.mLastTime),
      mElapsed(other.mElapsed), mTimeToLanding(other.mTimeToLanding), mFlightTime(other.mFlightTime),
      mbApplyToNode(other.mbApplyToNode), mbLanding(other.mbLanding), mbDone(other.mbDone)
{
}

State::~State() { sRetirePending = true; }

namespace {
using StatePool = GPool<State, 256, 256>;
// Never destroyed: a State released during exit still finds its pool.
StatePool& GetStatePool()
{
    static StatePool* pool = new StatePool();
    return *pool;
}
} // namespace

void* State::operator new(size_t size)
{
    if (size != sizeof(State))
        return ::operator new(size);
    if (void* cell = GetStatePool().Alloc())
        return cell;
    throw std::bad_alloc();
}

void State::operator delete(void* cell)
{
    if (cell && !GetStatePool().Free(cell))
        ::operator delete(cell);
}

void State::Evaluate(float t)
{
    mCurrentPos = mStartPos + mVelocity * t + (mAcceleration * 0.5f) * (t * t);
}

void State::ComputeNextLanding(bool bounce)
{
    if (!mbLanding) {
        mTimeToLanding = -1.0f;
        mFlightTime = 0.0f;
        return;
    }
    // How far past the landing the flight already went (0 or more).
    const float overshoot = bounce ? -mTimeToLanding : 0.0f;
    if (bounce) {
        const float t = mFlightTime + mTimeToLanding;
        Evaluate(t);
        mStartPos = mCurrentPos;
        mVelocity = mVelocity + mAcceleration * t;
        mVelocity.y = -mVelocity.y * mRestitution;
    }
    const float a = 0.5f * mAcceleration.y;
    const float vy = mVelocity.y;
    const float disc = vy * vy - 4.0f * a * mStartPos.y;
    float landing = -1.0f;
    // Without vertical acceleration or with a negative discriminant the path never meets the
    // ground in real time: no landing.
    if (a != 0.0f && disc >= 0.0f) {
        const float root = std::sqrt(disc);
        const float r1 = (root - vy) / (2.0f * a);
        const float r2 = (-vy - root) / (2.0f * a);
        if (r1 > kLandingEpsilon && r2 > kLandingEpsilon)
            landing = std::min(r1, r2);
        else if (r1 > kLandingEpsilon)
            landing = r1;
        else if (r2 > kLandingEpsilon)
            landing = r2;
    }
    if (!(landing > kLandingEpsilon)) {
        mbLanding = false;
        mTimeToLanding = -1.0f;
        // After a bounce p0 and v describe the new flight, so its time restarts there.
        if (bounce)
            mFlightTime = overshoot;
        return;
    }
    if (bounce) {
        mFlightTime = overshoot;
        mTimeToLanding = landing - overshoot;
    } else {
        mFlightTime = 0.0f;
        mTimeToLanding = landing;
    }
    // Short hops no longer lose height.
    if (landing < kShortHop)
        mRestitution = 1.0f;
}

void State::PeriodicCall()
{
    // While the agent lives its node and scene are the ones the motion started with.
    Node* node = mAgent.Resolve() ? mpNode : nullptr;
    if (mbDone || !node) [[unlikely]] {
        sRetirePending = true;
        return;
    }
    const float now = WalkGameTime();
    const float timeScale = mpScene ? mpScene->mTimeScale : 1.0f;
    const float dt = (now - mLastTime) * timeScale;
    mElapsed += dt;
    mFlightTime += dt;
    mTimeToLanding -= dt;
    mLastTime = now;
    // Most frames of a timed motion reach neither its end nor a landing: the position is worked
    // out in registers, stored once, and nothing else of the motion changes. Every other frame,
    // and a position that is not finite, takes the full step below with the same arithmetic.
    if (mEndRule == kEndAfterTime && mElapsed < mDuration && !(mbLanding && mTimeToLanding <= 0.0f)) {
        const float t = mFlightTime;
        const Vector3 position = mStartPos + mVelocity * t + (mAcceleration * 0.5f) * (t * t);
        if (IsFinite(position)) [[likely]] {
            mCurrentPos = position;
            if (mbApplyToNode)
                node->SetLocalPosition(position);
            return;
        }
    }
    FinishStep(*node);
}

void State::FinishStep(Node& node)
{
    if (mEndRule == kEndAfterTime && mElapsed >= mDuration) {
        mbDone = true;
        // The position is taken at the end of the duration: the flight time (which restarts at
        // each landing) goes back by the overshoot.
        const float overshoot = mElapsed - mDuration;
        mElapsed = mDuration;
        mFlightTime -= overshoot;
        mTimeToLanding += overshoot;
    }
    // The last frame's position, taken before a bounce evaluates the path at its landing.
    const Vector3 lastFrame = mCurrentPos;
    if (mbLanding && mTimeToLanding <= 0.0f)
        ComputeNextLanding(true);
    const Vector3 previous = mCurrentPos;
    Evaluate(mFlightTime);
    // A path that leaves the float range (a huge speed or restitution, a clock gone wrong) ends
    // at its last finite position: nothing non-finite ever reaches the node. The landing itself
    // is not finite when the frame's time is not.
    if (!IsFinite(mCurrentPos)) {
        mCurrentPos = IsFinite(previous) ? previous : lastFrame;
        mbDone = true;
    }
    if (mbApplyToNode)
        node.SetLocalPosition(mCurrentPos);
    // An update without elapsed time counts as coming to rest: the agent did not move.
    if (mEndRule == kEndWhenStopped) {
        const Vector3 moved = mCurrentPos - previous;
        if (std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z) <= kRestDistance)
            mbDone = true;
    }
    if (mbDone)
        sRetirePending = true;
}

void Manager::PeriodicCall()
{
    if (!sRetirePending)
        return;
    sRetirePending = false;
    // Retire first, from the last motion to the first; call once nothing is half changed.
    std::vector<String> finished;
    std::vector<WeakRef>& list = MovingList();
    for (size_t i = list.size(); i-- > 0;) {
        Agent* agent = list[i].Resolve();
        State* state = agent ? GetState(agent) : nullptr;
        if (state && !state->mbDone)
            continue;
        list.erase(list.begin() + (std::ptrdiff_t)i);
        if (state) {
            finished.push_back(agent->mName);
            agent->mpNode->RemoveObjData<State>(Symbol());
        }
    }
    for (const String& name : finished)
        CallDoneMovingCallbacks(name);
}

Manager& Manager::Get()
{
    static Manager manager;
    return manager;
}

void MoveAgentToByTime(const Ptr<Agent>& agent, const Vector3& target, float time, bool apply, bool gravity)
{
    MoveToward(agent, target, time, apply, gravity, kEndAfterTime, false, 0.0f);
}

void MoveAgentToBySpeed(const Ptr<Agent>& agent, const Vector3& target, float speed, bool apply, bool gravity)
{
    if (const float time = TimeBySpeed(agent, target, speed); time > 0.0f)
        MoveAgentToByTime(agent, target, time, apply, gravity);
}

void MoveAgentThroughByTime(const Ptr<Agent>& agent, const Vector3& target, float time, bool apply, bool gravity,
                            int endRule, bool landing, float restitution)
{
    MoveToward(agent, target, time, apply, gravity, endRule, landing, restitution);
}

void MoveAgentThroughBySpeed(const Ptr<Agent>& agent, const Vector3& target, float speed, bool apply,
                             bool gravity, int endRule, bool landing, float restitution)
{
    if (const float time = TimeBySpeed(agent, target, speed); time > 0.0f)
        MoveAgentThroughByTime(agent, target, time, apply, gravity, endRule, landing, restitution);
}

void MoveAgent(const Ptr<Agent>& agent, const Vector3& velocity, const Vector3& acceleration, bool apply,
               int endRule, float duration, bool landing, float restitution)
{
    if (!agent || !agent->mpNode)
        return;
    const bool badDuration = endRule == kEndAfterTime && !std::isfinite(duration);
    if (!IsFinite(velocity) || !IsFinite(acceleration) || badDuration || !std::isfinite(restitution)) {
        Refuse(*agent);
        return;
    }
    State* s = StartState(agent.Get(), apply);
    s->mVelocity = velocity;
    s->mAcceleration = acceleration;
    s->mEndRule = endRule;
    s->mDuration = endRule == kEndAfterTime ? duration : 0.0f;
    s->mbLanding = landing;
    s->mRestitution = restitution;
    s->ComputeNextLanding(false);
}

void StopMovingAgent(const Ptr<Agent>& agent, bool callCallbacks)
{
    if (!agent)
        return;
    const bool hadState = GetState(agent.Get()) != nullptr;
    const String name = agent->mName;
    if (EndMotion(agent.Get()) && callCallbacks && hadState)
        CallDoneMovingCallbacks(name);
}

void StopAllMovingAgents(bool callCallbacks)
{
    std::vector<String> stopped;
    std::vector<WeakRef>& list = MovingList();
    while (!list.empty()) {
        Agent* agent = list.back().Resolve();
        list.pop_back();
        if (!agent || !GetState(agent))
            continue;
        stopped.push_back(agent->mName);
        agent->mpNode->RemoveObjData<State>(Symbol());
    }
    if (callCallbacks)
        for (const String& name : stopped)
            CallDoneMovingCallbacks(name);
}

Vector3 GetMovingAgentPos(const Ptr<Agent>& agent)
{
    if (const State* state = agent ? GetState(agent.Get()) : nullptr)
        return state->mCurrentPos;
    ConsoleOut() << "Warning, unable to locate physics positions for agent: " << (agent ? agent->mName : String())
                 << "\n";
    return Vector3(0.0f, 0.0f, 0.0f);
}

void AddDoneMovingCallback(const String& functionName)
{
    DoneMovingCallbacks().push_back(std::make_unique<LUAFunction>(functionName));
}

void ClearDoneMovingCallbacks() { DoneMovingCallbacks().clear(); }

void ForgetAgent(Agent* agent)
{
    if (agent)
        EndMotion(agent);
}

const std::vector<WeakRef>& GetMovingAgents() { return MovingList(); }

State* GetState(const Agent* agent)
{
    return agent && agent->mpNode ? agent->mpNode->GetObjData<State>(Symbol(), false) : nullptr;
}

} // namespace Physics

// The script functions of physical movement. A missing boolean reads false, a missing number 0;
// a call without an agent does nothing.
namespace {

int EndRule(lua_State* L, int index)
{
    return AgentArgs::Text(L, index).EqualsNoCase(String("time")) ? Physics::kEndAfterTime
                                                                  : Physics::kEndWhenStopped;
}

Vector3 VectorArg(lua_State* L, int index)
{
    Vector3 v(0.0f, 0.0f, 0.0f);
    AgentArgs::GetVector3(L, index, v);
    return v;
}

using Through = void (*)(const Ptr<Agent>&, const Vector3&, float, bool, bool, int, bool, float);
using To = void (*)(const Ptr<Agent>&, const Vector3&, float, bool, bool);

int CallTo(lua_State* L, To move)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Vector3 target = VectorArg(L, 2);
    const float amount = AgentArgs::Number(L, 3);
    const bool apply = AgentArgs::Truth(L, 4);
    const bool gravity = AgentArgs::Truth(L, 5);
    AgentArgs::Clear(L);
    if (agent)
        move(agent, target, amount, apply, gravity);
    return 0;
}

// Argument 7 is read for its place only: it has no effect.
int CallThrough(lua_State* L, Through move)
{
    const int count = AgentArgs::Count(L);
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Vector3 target = VectorArg(L, 2);
    const float amount = AgentArgs::Number(L, 3);
    const bool apply = AgentArgs::Truth(L, 4);
    const bool gravity = AgentArgs::Truth(L, 5);
    const int endRule = EndRule(L, 6);
    (void)AgentArgs::Number(L, 7);
    const bool landing = count >= 8 && AgentArgs::Truth(L, 8);
    const float restitution = count > 8 ? AgentArgs::Number(L, 9) : 0.5f;
    AgentArgs::Clear(L);
    if (agent)
        move(agent, target, amount, apply, gravity, endRule, landing, restitution);
    return 0;
}

} // namespace

QV_SCRIPT_FUNCTION(PhysicalMovement, PhysicsMoveAgentToByTime) { return CallTo(L, &Physics::MoveAgentToByTime); }

QV_SCRIPT_FUNCTION(PhysicalMovement, PhysicsMoveAgentToBySpeed) { return CallTo(L, &Physics::MoveAgentToBySpeed); }

QV_SCRIPT_FUNCTION(PhysicalMovement, PhysicsMoveAgentThroughByTime)
{
    return CallThrough(L, &Physics::MoveAgentThroughByTime);
}

QV_SCRIPT_FUNCTION(PhysicalMovement, PhysicsMoveAgentThroughBySpeed)
{
    return CallThrough(L, &Physics::MoveAgentThroughBySpeed);
}

QV_SCRIPT_FUNCTION(PhysicalMovement, PhysicsMoveAgent)
{
    const int count = AgentArgs::Count(L);
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Vector3 velocity = VectorArg(L, 2);
    const Vector3 acceleration = VectorArg(L, 3);
    const bool apply = AgentArgs::Truth(L, 4);
    const int endRule = EndRule(L, 5);
    const float duration = AgentArgs::Number(L, 6);
    const bool landing = count >= 7 && AgentArgs::Truth(L, 7);
    const float restitution = count > 7 ? AgentArgs::Number(L, 8) : 0.5f;
    AgentArgs::Clear(L);
    if (agent)
        Physics::MoveAgent(agent, velocity, acceleration, apply, endRule, duration, landing, restitution);
    return 0;
}

QV_SCRIPT_FUNCTION(PhysicalMovement, PhysicsStopMovingAgent)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const bool callCallbacks = AgentArgs::Truth(L, 2);
    AgentArgs::Clear(L);
    if (agent)
        Physics::StopMovingAgent(agent, callCallbacks);
    return 0;
}

QV_SCRIPT_FUNCTION(PhysicalMovement, PhysicsStopAllMovingAgents)
{
    const bool callCallbacks = AgentArgs::Truth(L, 1);
    AgentArgs::Clear(L);
    Physics::StopAllMovingAgents(callCallbacks);
    return 0;
}

QV_SCRIPT_FUNCTION(PhysicalMovement, PhysicsGetMovingAgentPos)
{
    const Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    return AgentArgs::PushVector3(L, agent ? Physics::GetMovingAgentPos(agent) : Vector3(0.0f, 0.0f, 0.0f));
}

QV_SCRIPT_FUNCTION(PhysicalMovement, PhysicsSetDoneMovingCallback)
{
    const String name = AgentArgs::Text(L, 1);
    AgentArgs::Clear(L);
    Physics::AddDoneMovingCallback(name);
    return 0;
}
