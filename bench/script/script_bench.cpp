// Script costs: a script loop with and without the instruction guard, and a call from engine
// code into a script function by name against a bare protected call of the same function.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"

namespace {

void* Allocate(void*, void* block, size_t, size_t size)
{
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

// Each chunk stays below the guard's limit of 100000 instructions in one stretch.
const char* const kPlainLoop = "local x = 0 for i = 1, 40000 do x = x + i end return x";
const char* const kCallingLoop =
    "local function f(a) return a end local x = 0 for i = 1, 40000 do x = x + f(i) end return x";
const char* const kNativeLoop = "local abs = math.abs local x = 0 for i = 1, 15000 do x = x + abs(i) end return x";

// arg 0: 1 with the guard, 0 without.
void RunLoop(benchmark::State& state, const char* chunk)
{
    lua_State* L = Lua50::NewState(&Allocate);
    Lua50::OpenLibraries(L, Lua50::Options());
    if (state.range(0) == 0)
        lua_sethook(L, nullptr, 0, 0);
    if (Lua50::LoadBuffer(L, chunk, std::strlen(chunk), "loop") != Lua50::kOk) {
        state.SkipWithError("the chunk does not compile");
        Lua50::CloseState(L);
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetLabel(state.range(0) ? "guard" : "no guard");
    Lua50::CloseState(L);
}

void BM_ScriptLoop(benchmark::State& state) { RunLoop(state, kPlainLoop); }
void BM_ScriptLoopCallingAFunction(benchmark::State& state) { RunLoop(state, kCallingLoop); }
void BM_ScriptLoopCallingNative(benchmark::State& state) { RunLoop(state, kNativeLoop); }
BENCHMARK(BM_ScriptLoop)->Arg(0)->Arg(1);
BENCHMARK(BM_ScriptLoopCallingAFunction)->Arg(0)->Arg(1);
BENCHMARK(BM_ScriptLoopCallingNative)->Arg(0)->Arg(1);

const char* const kTarget = "calls = 0 function Target() calls = calls + 1 end";

// The manager's protected call by name: global lookup, type check, call, stack reset.
void BM_CallFunctionNowByName(benchmark::State& state)
{
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    Lua50::DoString(L, kTarget);
    const String name("Target");
    for (auto _ : state)
        benchmark::DoNotOptimize(ScriptManager::CallFunctionNow(name));
    ScriptManager::Shutdown();
}
BENCHMARK(BM_CallFunctionNowByName);

// The same function through a reference and a bare lua_pcall.
void BM_BarePCall(benchmark::State& state)
{
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    Lua50::DoString(L, kTarget);
    const int ref = ScriptManager::GetFunctionRef("Target");
    for (auto _ : state) {
        lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
        benchmark::DoNotOptimize(lua_pcall(L, 0, 0, 0));
    }
    ScriptManager::Shutdown();
}
BENCHMARK(BM_BarePCall);

// By name as a script thread (the default for engine callbacks), ended by the next update.
void BM_CallFunctionByNameAsThread(benchmark::State& state)
{
    ScriptManager::Initialize();
    Lua50::DoString(ScriptManager::GetState(), kTarget);
    const String name("Target");
    for (auto _ : state) {
        ScriptManager::CallFunction(name);
        ScriptManager::Update();
    }
    ScriptManager::Shutdown();
}
BENCHMARK(BM_CallFunctionByNameAsThread);

} // namespace
