// Agent script functions called from one script loop against the same loop calling a registered
// function that only pushes a constant vector: 100000 calls of AgentGetWorldPos on an agent ten
// levels below its root, and of AgentFind by a name in mixed case. Every 100 calls each loop
// moves the root (AgentSetPos), so the world position is worked out again after each move.
// bench/floors.py holds the position to 1.5x the floor and the find to 2.0x.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/MetaInitialize.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "script/Lua50Compat.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

// The floor's function: a registered script function like the agent ones, answering a constant.
QV_SCRIPT_FUNCTION(Debugging, BenchConstantVector)
{
    lua_settop(L, 0);
    ScriptManager::PushVector3(L, Vector3(1.0f, 2.0f, 3.0f));
    return 1;
}

namespace {

constexpr int kLevels = 10;

// The loop: `call` with `target` 100000 times, the root moved every 100 calls. Run without the
// instruction guard, which would end so long a stretch; the guard's own cost has its benchmark.
const char* const kLoop =
    "local call, target, root = ... local x = 0 "
    "for i = 1, 100000 do "
    "  if i % 100 == 0 then x = x + 1 AgentSetPos(root, {x = x, y = 0, z = 0}) end "
    "  local v = call(target) "
    "end "
    "return x";

void EnsureOnce()
{
    static const bool made = [] {
        Meta::InitializeAllTypes();
        if (!ObjCacheMgr::Get())  // another benchmark of the binary may have made it
            new ObjCacheMgr;
        if (!Node::HasPool())
            Node::CreatePool();
        return true;
    }();
    (void)made;
}

// A chain of agents: the root and ten levels below it, each a step along and a few degrees
// turned from its parent.
std::vector<Ptr<Agent>> MakeChain()
{
    std::vector<Ptr<Agent>> chain;
    for (int i = 0; i <= kLevels; ++i) {
        const std::string name = i == 0 ? "BenchRoot" : "BenchLevel" + std::to_string(i);
        chain.push_back(Agent::Create(String(name.c_str()), Ptr<Scene>()));
        Node* node = chain.back()->GetNode();
        Quaternion turn;
        turn.SetEuler(0.01f * (float)i, 0.02f * (float)i, 0.0f);
        node->SetLocalQuaternion(turn);
        node->SetLocalPosition(Vector3(0.5f, 1.0f, 0.25f));
        if (i > 0)
            node->AttachTo(chain[i - 1]->GetNode(), false);
    }
    return chain;
}

void DestroyChain(std::vector<Ptr<Agent>>& chain)
{
    for (int i = kLevels; i >= 0; --i) {
        chain[i]->GetNode()->Detach(false);
        Agent::Destroy(chain[i]);
    }
    chain.clear();
}

// Runs the loop with the global function `call` on the target the expression gives.
void RunLoop(benchmark::State& state, const char* call, const char* target)
{
    EnsureOnce();
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    lua_sethook(L, nullptr, 0, 0);
    std::vector<Ptr<Agent>> chain = MakeChain();
    const std::string setup = std::string("benchCall = ") + call + " benchTarget = " + target +
                              " benchRoot = AgentFind('BenchRoot')";
    if (Lua50::DoString(L, setup.c_str()) != Lua50::kOk ||
        Lua50::LoadBuffer(L, kLoop, std::strlen(kLoop), "loop") != Lua50::kOk) {
        state.SkipWithError("the loop does not compile");
    } else {
        for (auto _ : state) {
            lua_pushvalue(L, -1);
            lua_getglobal(L, "benchCall");
            lua_getglobal(L, "benchTarget");
            lua_getglobal(L, "benchRoot");
            if (lua_pcall(L, 3, 1, 0) != 0 || lua_tonumber(L, -1) != 1000) {
                state.SkipWithError("the loop did not run through");
                break;
            }
            lua_pop(L, 1);
        }
        state.counters["calls"] = benchmark::Counter(100000.0 * (double)state.iterations(),
                                                     benchmark::Counter::kIsRate);
    }
    lua_settop(L, 0);
    ScriptManager::Shutdown();
    DestroyChain(chain);
}

void BM_AgentLoop_ConstantVector(benchmark::State& state)
{
    RunLoop(state, "BenchConstantVector", "AgentFind('BenchLevel10')");
}
void BM_AgentLoop_GetWorldPos(benchmark::State& state)
{
    RunLoop(state, "AgentGetWorldPos", "AgentFind('BenchLevel10')");
}
void BM_AgentLoop_FindMixedCase(benchmark::State& state) { RunLoop(state, "AgentFind", "'bEnChLeVeL10'"); }
BENCHMARK(BM_AgentLoop_ConstantVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgentLoop_GetWorldPos)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AgentLoop_FindMixedCase)->Unit(benchmark::kMillisecond);

} // namespace
