// Scene-graph nodes and agent set-up against floors of the same work done plainly: world
// transforms of a chain against composing the same transforms from an array, a second move of a
// tree's root against moving a lone node, and setting up agents against making and parenting
// their runtime sets.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "meta/MetaIntrinsics.h"
#include "propset/RuntimeProperties.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "QuietConsole.h"

namespace {

void EnsurePool()
{
    if (!Node::HasPool())
        Node::CreatePool();
}

Quaternion SmallTurn(int i)
{
    // A few degrees about an axis that changes with i; unit length.
    Quaternion q;
    q.SetEuler(0.01f * (float)(i % 7), 0.02f * (float)(i % 5), 0.0f);
    return q;
}

Vector3 Step(int i) { return Vector3(0.1f * (float)(i % 3), 1.0f, 0.05f * (float)(i % 4)); }

// The world transforms of every node of a 1000-node chain, read root first after the root moved.
void BM_ChainWorldTransforms(benchmark::State& state)
{
    EnsurePool();
    const int count = (int)state.range(0);
    std::vector<Ptr<Node>> chain;
    for (int i = 0; i < count; ++i) {
        chain.push_back(Node::Allocate());
        chain.back()->SetLocalQuaternion(SmallTurn(i));
        chain.back()->SetLocalPosition(Step(i));
        if (i > 0)
            chain.back()->AttachTo(chain[i - 1], false);
    }
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.001f;
        chain[0]->SetLocalPosition(Vector3(x, 0.0f, 0.0f));
        for (const Ptr<Node>& node : chain)
            benchmark::DoNotOptimize(node->GetGlobalTransform());
    }
    for (int i = count - 1; i > 0; --i)
        chain[i]->Detach(false);
}
BENCHMARK(BM_ChainWorldTransforms)->Arg(1000);

// The floor: the same compositions (parent on the left) from an array of local pairs.
void BM_ChainComposeFlat(benchmark::State& state)
{
    const int count = (int)state.range(0);
    std::vector<Quaternion> localRot(count);
    std::vector<Vector3> localPos(count);
    for (int i = 0; i < count; ++i) {
        localRot[i] = SmallTurn(i);
        localPos[i] = Step(i);
    }
    std::vector<Transform> world(count);
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.001f;
        localPos[0] = Vector3(x, 0.0f, 0.0f);
        world[0].mRot = localRot[0];
        world[0].mTrans = localPos[0];
        for (int i = 1; i < count; ++i) {
            world[i].mRot = world[i - 1].mRot * localRot[i];
            world[i].mTrans = world[i - 1].mTrans + world[i - 1].mRot * localPos[i];
        }
        benchmark::DoNotOptimize(world.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ChainComposeFlat)->Arg(1000);

// Moving the root of a tree whose transforms were all read, then moving it again without a read:
// the first move clears every valid bit below, each later one stops at the root's children. The
// loop times the later moves.
void BM_MoveTreeRootAgain(benchmark::State& state)
{
    EnsurePool();
    const int count = (int)state.range(0);
    std::vector<Ptr<Node>> tree;
    for (int i = 0; i < count; ++i) {
        tree.push_back(Node::Allocate());
        tree.back()->SetLocalPosition(Step(i));
        if (i > 0)
            tree.back()->AttachTo(tree[(i - 1) / 4], false);
    }
    for (const Ptr<Node>& node : tree)
        node->GetGlobalTransform();
    tree[0]->SetLocalPosition(Vector3(1.0f, 0.0f, 0.0f));
    float x = 1.0f;
    for (auto _ : state) {
        x += 0.001f;
        tree[0]->SetLocalPosition(Vector3(x, 0.0f, 0.0f));
        benchmark::ClobberMemory();
    }
    for (int i = count - 1; i > 0; --i)
        tree[i]->Detach(false);
}
BENCHMARK(BM_MoveTreeRootAgain)->Arg(5000);

// The floor: moving one node with no children.
void BM_MoveLoneNode(benchmark::State& state)
{
    EnsurePool();
    Ptr<Node> node = Node::Allocate();
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.001f;
        node->SetLocalPosition(Vector3(x, 0.0f, 0.0f));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MoveLoneNode);

// The object cache runtime sets live in, made once.
void EnsureCache()
{
    UseQuietConsole();
    static const bool made = [] {
        Meta::InstallIntrinsics();
        if (!ObjCacheMgr::Get())  // the open benchmark may have made it
            new ObjCacheMgr;
        return true;
    }();
    (void)made;
}

String RuntimeName(int i) { return "\"Extra" + String(std::to_string(i).c_str()) + ":Bench\" Runtime Properties"; }

// Runtime sets as a scene makes them for its agents: one per name, parented to the scene keys.
std::vector<Handle<PropertySet>> MakeRuntimeSets(int count, const Handle<PropertySet>& sceneKeys)
{
    std::vector<Handle<PropertySet>> sets;
    sets.reserve(count);
    for (int i = 0; i < count; ++i) {
        sets.push_back(GetOrCreateRuntimePropertySet(RuntimeName(i)));
        PropertySet::FromHandle(sets.back())->AddParent(sceneKeys, false);
    }
    return sets;
}

void FlushSets(std::vector<Handle<PropertySet>>& sets)
{
    for (Handle<PropertySet>& set : sets)
        FlushRuntimePropertySet(set);
    sets.clear();
}

Handle<PropertySet> SceneKeys()
{
    static Handle<PropertySet> keys = [] {
        Handle<PropertySet> set = GetOrCreateRuntimePropertySet("bench scene keys.prop");
        PropertySet::FromHandle(set)->SetKeyValue<bool>(Symbol("Scene: Start Visibility"), true);
        return set;
    }();
    return keys;
}

// SetupPendingAgents of as many agents as the argument, each with its runtime set. The sets are
// made once; between runs they lose their keys and callbacks, and the agents are made again
// (outside the timing).
void BM_SetupPendingAgents(benchmark::State& state)
{
    EnsurePool();
    EnsureCache();
    const int count = (int)state.range(0);
    // Kept to the end of the process: the agents only point at it.
    static Scene* scene = new Scene;
    scene->SetName("Bench");
    std::vector<Handle<PropertySet>> sets = MakeRuntimeSets(count, SceneKeys());
    std::vector<Ptr<Agent>> agents;
    agents.reserve(count);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < count; ++i) {
            agents.push_back(Agent::Create(String("Extra") + String(std::to_string(i).c_str()), Ptr<Scene>(scene)));
            agents.back()->mhProps = sets[i];
        }
        state.ResumeTiming();

        Agent::SetupPendingAgents();

        state.PauseTiming();
        for (Ptr<Agent>& agent : agents)
            Agent::Destroy(agent);
        agents.clear();
        for (Handle<PropertySet>& set : sets)
            PropertySet::FromHandle(set)->ClearKeys(true);
        state.ResumeTiming();
    }
    FlushSets(sets);
}
BENCHMARK(BM_SetupPendingAgents)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// The floor: making and parenting the same runtime sets by name, without agents.
void BM_MakeRuntimeSets(benchmark::State& state)
{
    EnsureCache();
    const int count = (int)state.range(0);
    for (auto _ : state) {
        std::vector<Handle<PropertySet>> sets = MakeRuntimeSets(count, SceneKeys());
        state.PauseTiming();
        FlushSets(sets);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MakeRuntimeSets)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace
