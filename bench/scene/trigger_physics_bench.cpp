// Triggers and physical movement against floors of the same arithmetic done plainly:
// - Trigger::UpdateAll with 20 triggers among 1000 selectables, against 20 000
//   BoundingBox::Intersects calls (each trigger's box against each selectable's) over flat arrays
//   of the same boxes and world transforms;
// - one frame of 1000 moving agents (their States and the Manager, through the per-frame list),
//   against advancing and evaluating the same 1000 trajectories in a flat loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Periodic.h"
#include "core/math/BoundingBox.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Physics.h"
#include "scene/Scene.h"
#include "scene/SceneServices.h"
#include "scene/Selectable.h"
#include "scene/Trigger.h"

namespace {

constexpr int kTriggers = 20;
constexpr int kSelectables = 1000;
constexpr int kMovers = 1000;

const BoundingBox kAgentBox(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
const BoundingBox kTriggerBox(Vector3(-0.5f, 0.0f, -0.5f), Vector3(0.5f, 0.25f, 0.5f));

void EnsurePool()
{
    if (!Node::HasPool())
        Node::CreatePool();
}

Quaternion Turn(int i)
{
    Quaternion q;
    q.SetEuler(0.0f, 0.05f * (float)(i % 11), 0.0f);
    return q;
}

// Selectables on a 40 x 25 grid two units apart; triggers along its rows, so that a few
// selectables stand inside each trigger and the rest are near or far.
Transform SelectablePlace(int i) { return Transform(Turn(i), Vector3(2.0f * (float)(i % 40), 0.0f, 2.0f * (float)(i / 40))); }
Transform TriggerPlace(int i) { return Transform(Turn(i + 3), Vector3(4.0f * (float)(i % 20) + 0.3f, 0.0f, 10.0f * (float)(i % 3))); }

// One scene with the triggers first, then the selectables; none of them with a runtime set.
struct TriggerScene {
    TriggerScene()
    {
        EnsurePool();
        scene.SetName("Triggers");
        for (int i = 0; i < kTriggers + kSelectables; ++i) {
            const bool trigger = i < kTriggers;
            const std::string name = (trigger ? "Trigger" : "Walker") + std::to_string(i);
            agents.push_back(Agent::Create(String(name.c_str()), Ptr<Scene>(&scene)));
            const Transform place = trigger ? TriggerPlace(i) : SelectablePlace(i - kTriggers);
            agents.back()->mpNode->SetLocalPosition(place.mTrans);
            agents.back()->mpNode->SetLocalQuaternion(place.mRot);
            Selectable* s = agents.back()->mpNode->AddObjData<Selectable>(new Selectable, Symbol());
            s->SetAgent(agents.back());
            s->mBoundingBox = trigger ? kTriggerBox : kAgentBox;
            if (trigger) {
                Trigger* t = new Trigger();
                t->SetAgent(agents.back());
                agents.back()->mpNode->AddObjData<Trigger>(t, Symbol());
            }
        }
    }
    ~TriggerScene()
    {
        for (Ptr<Agent>& agent : agents)
            Agent::Destroy(agent);
    }

    Scene scene;
    std::vector<Ptr<Agent>> agents;
};

void BM_TriggerUpdateAll(benchmark::State& state)
{
    TriggerScene triggers;
    // The first update reports the agents standing inside; the timed ones change nothing.
    Trigger::UpdateAll();
    size_t inside = 0;
    for (Trigger* t : Trigger::GetList().Walk())
        inside += t->mInside.size();
    for (auto _ : state)
        Trigger::UpdateAll();
    state.counters["inside"] = (double)inside;
    if (inside == 0)
        state.SkipWithError("no selectable stands inside a trigger");
}
BENCHMARK(BM_TriggerUpdateAll);

// The floor: each trigger's box against each selectable's box under the same world transforms.
void BM_TriggerIntersectsFlat(benchmark::State& state)
{
    std::vector<Transform> triggerPlaces, places;
    for (int i = 0; i < kTriggers; ++i)
        triggerPlaces.push_back(TriggerPlace(i));
    for (int i = 0; i < kSelectables; ++i)
        places.push_back(SelectablePlace(i));
    std::vector<BoundingBox> boxes(kSelectables, kAgentBox);
    for (auto _ : state) {
        int overlaps = 0;
        for (int t = 0; t < kTriggers; ++t)
            for (int i = 0; i < kSelectables; ++i)
                overlaps += BoundingBox::Intersects(kTriggerBox, triggerPlaces[t], boxes[i], places[i]);
        benchmark::DoNotOptimize(overlaps);
    }
}
BENCHMARK(BM_TriggerIntersectsFlat);

float sGameTime = 0.0f;
constexpr float kFrame = 1.0f / 60.0f;

// The i-th throw: sideways and up, under gravity, ending after a time no run reaches.
Vector3 Velocity(int i) { return Vector3(0.01f * (float)(i % 17), 5.0f + 0.1f * (float)(i % 13), 0.02f * (float)(i % 7)); }
const Vector3 kGravity(0.0f, -9.8f, 0.0f);
constexpr float kDuration = 1.0e7f;

void BM_PhysicsFrame(benchmark::State& state)
{
    EnsurePool();
    GetSceneServices().mpGetGameTime = [] { return sGameTime; };
    Scene scene;
    scene.SetName("Throws");
    std::vector<Ptr<Agent>> agents;
    for (int i = 0; i < kMovers; ++i) {
        agents.push_back(Agent::Create(String(("Thrown" + std::to_string(i)).c_str()), Ptr<Scene>(&scene)));
        agents.back()->mpNode->SetLocalPosition(Vector3((float)i, 1.0f, 0.0f));
        Physics::MoveAgent(agents.back(), Velocity(i), kGravity, true, Physics::kEndAfterTime, kDuration, false, 0.5f);
    }
    for (auto _ : state) {
        sGameTime += kFrame;
        Periodic::CallAll();
    }
    if (Physics::GetMovingAgents().size() != (size_t)kMovers)
        state.SkipWithError("a motion ended");
    Physics::StopAllMovingAgents(false);
    for (Ptr<Agent>& agent : agents)
        Agent::Destroy(agent);
    GetSceneServices().mpGetGameTime = nullptr;
}
BENCHMARK(BM_PhysicsFrame);

// The floor: the same motions as plain records, advanced by the same time step and evaluated
// into an array of positions.
void BM_PhysicsFlatTrajectories(benchmark::State& state)
{
    struct Motion {
        Vector3 start, velocity, acceleration;
        float elapsed = 0.0f, flightTime = 0.0f, timeToLanding = -1.0f, lastTime = 0.0f;
        bool landing = false;
    };
    std::vector<Motion> motions(kMovers);
    std::vector<Vector3> positions(kMovers);
    for (int i = 0; i < kMovers; ++i) {
        motions[i].start = Vector3((float)i, 1.0f, 0.0f);
        motions[i].velocity = Velocity(i);
        motions[i].acceleration = kGravity;
        motions[i].lastTime = sGameTime;
    }
    float now = sGameTime;
    for (auto _ : state) {
        now += kFrame;
        for (int i = 0; i < kMovers; ++i) {
            Motion& m = motions[i];
            const float dt = (now - m.lastTime) * 1.0f;
            m.elapsed += dt;
            m.flightTime += dt;
            m.timeToLanding -= dt;
            if (m.landing && m.timeToLanding <= 0.0f)
                m.flightTime = 0.0f;
            const float t = m.elapsed >= kDuration ? kDuration : m.flightTime;
            positions[i] = m.start + m.velocity * t + (m.acceleration * 0.5f) * (t * t);
            m.lastTime = now;
        }
        benchmark::DoNotOptimize(positions.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PhysicsFlatTrajectories);

// What the per-frame list alone costs: the same walk over 1000 objects whose call only counts.
// (No floor: it tells how much of a physics frame is the list itself.)
void BM_PeriodicWalkOnly(benchmark::State& state)
{
    struct Counter final : Periodic {
        void PeriodicCall() override { ++mCalls; }
        int mCalls = 0;
    };
    std::vector<std::unique_ptr<Counter>> counters;
    for (int i = 0; i < kMovers; ++i)
        counters.push_back(std::make_unique<Counter>());
    for (auto _ : state)
        Periodic::CallAll();
    benchmark::DoNotOptimize(counters.front()->mCalls);
}
BENCHMARK(BM_PeriodicWalkOnly);

} // namespace
