#pragma once
// Physical movement: an agent thrown, slid or dropped along a closed-form trajectory (constant
// velocity plus constant acceleration, optionally bouncing on the ground plane y = 0 of the
// node's parent space). Each moving agent carries one Physics::State as object data on its
// node; a list of moving agents and one Physics::Manager retire finished motions.
//
// Done-moving callbacks never run while a State or the moving list is half changed: the Manager
// retires every finished motion first and calls afterwards, and the stop operations change the
// list first and call afterwards, so a callback may start, stop or destroy anything.
#include <vector>

#include "core/Periodic.h"
#include "core/container/Ptr.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "scene/WeakRef.h"

class Agent;
class MetaClassDescription;
class Node;
class Scene;

namespace Physics {

// End rules of a motion.
constexpr int kEndAfterTime = 0;
constexpr int kEndWhenStopped = 1;

class State : public Periodic {
public:
    State() = default;
    // A copy is a new per-frame object with the same motion.
    State(const State& other);
    State& operator=(const State&) = delete;
    // Tells the Manager to walk its list at its next update.
    ~State() override;
    // States come from one pool: the per-frame walk over many motions then reads neighbouring
    // memory instead of cells scattered across the heap.
    static void* operator new(size_t size);
    static void operator delete(void* cell);
    static void* operator new(size_t, void* where) { return where; }

    // Position at flight time t into the current position.
    void Evaluate(float t);
    // The next landing on the ground plane; with bounce the flight restarts at the landing just
    // passed with the vertical speed reversed and scaled by the restitution.
    void ComputeNextLanding(bool bounce);
    // Advances the motion by the scaled game time since the last update.
    void PeriodicCall() override;

    WeakRef mAgent;
    // The agent's node and scene, which stay the same for the agent's life: the per-frame step
    // reads them here and leaves the agent's own memory alone.
    Node* mpNode = nullptr;
    Scene* mpScene = nullptr;
    Vector3 mStartPos;
    Vector3 mCurrentPos;
    Vector3 mVelocity;
    Vector3 mAcceleration;
    int mEndRule = kEndAfterTime;
    float mRestitution = 0.0f;
    float mDuration = 0.0f;
    float mLastTime = 0.0f;
    float mElapsed = 0.0f;
    float mTimeToLanding = -1.0f;
    float mFlightTime = 0.0f;
    bool mbApplyToNode = false;
    bool mbLanding = false;
    bool mbDone = false;

private:
    // The rest of a frame's step once the clock has advanced: the end of the duration, landings,
    // a path that leaves the float range, the rest rule. Out of line, so that the common frame
    // needs no stack frame.
    [[gnu::noinline]] void FinishStep(Node& node);
};

// Retires finished motions once per frame and then calls their done-moving callbacks. Made on
// the first motion, so every State (inserted at the head of the per-frame list) precedes it.
class Manager : public Periodic {
public:
    void PeriodicCall() override;
    static Manager& Get();
};

void MoveAgentToByTime(const Ptr<Agent>& agent, const Vector3& target, float time, bool apply, bool gravity);
// Nothing when the agent stands on the target (a current motion goes on).
void MoveAgentToBySpeed(const Ptr<Agent>& agent, const Vector3& target, float speed, bool apply, bool gravity);
void MoveAgentThroughByTime(const Ptr<Agent>& agent, const Vector3& target, float time, bool apply, bool gravity,
                            int endRule, bool landing, float restitution);
void MoveAgentThroughBySpeed(const Ptr<Agent>& agent, const Vector3& target, float speed, bool apply,
                             bool gravity, int endRule, bool landing, float restitution);
// Free motion from the node's position; the duration counts only for kEndAfterTime.
void MoveAgent(const Ptr<Agent>& agent, const Vector3& velocity, const Vector3& acceleration, bool apply,
               int endRule, float duration, bool landing, float restitution);
void StopMovingAgent(const Ptr<Agent>& agent, bool callCallbacks);
// From the last started motion to the first.
void StopAllMovingAgents(bool callCallbacks);
// The current position of the agent's motion; (0, 0, 0) with a warning when it has none.
Vector3 GetMovingAgentPos(const Ptr<Agent>& agent);
void AddDoneMovingCallback(const String& functionName);
// Forgets every done-moving callback (the scene subsystem's reset: a new script state registers
// its own).
void ClearDoneMovingCallbacks();

// The agent is being destroyed: its motion ends without callbacks.
void ForgetAgent(Agent* agent);
// The moving agents in the order their motions started (dead entries may remain until the
// Manager's next update).
const std::vector<WeakRef>& GetMovingAgents();
// The agent's State; null when it does not move.
State* GetState(const Agent* agent);

} // namespace Physics

QV_META_TYPE_NAME(Physics::State, "class Physics::State");
