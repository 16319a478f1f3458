// Script costs: a script loop with and without the instruction guard, a call from engine code
// into a script function by name against a bare protected call of the same function, an
// allocation-heavy script on the engine's script memory against the library's plain allocator,
// a frame of running threads with more live script data than the collector's budget against one
// with less, the per-frame thread walk with many sleeping threads against a plain list walk, and
// a key read on a property set's table against a plain table read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/container/LinkedList.h"

#include "meta/MetaIntrinsics.h"
#include "propset/PropertySet.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "script/ScriptMemoryPool.h"
#include "script/ScriptServices.h"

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

// String building and table churn: every pass makes a few thousand short strings and small
// tables and drops them. Each call stays below the guard's limit.
const char* const kChurn = R"(
local function piece(i) return 'k' .. i end
local function row(i) return {i, piece(i), {x = i, y = i}} end
local function build(n)
    local parts = {}
    for i = 1, n do parts[i] = piece(i) end
    return table.concat(parts, ',')
end
return function()
    local rows = {}
    for i = 1, 2000 do rows[i] = row(i) end
    local text = build(500)
    rows = nil
    return string.len(text)
end
)";

void* EngineScriptMemory(void*, void* block, size_t, size_t size)
{
    if (size == 0) {
        ScriptManager::ScriptFree(block);
        return nullptr;
    }
    return ScriptManager::ScriptRealloc(block, size);
}

// arg 0: 1 the engine's script memory (pool and heap), 0 the plain allocator. The collector
// is held to the engine's budget after every pass, as the thread walk holds it.
void BM_AllocationHeavyScript(benchmark::State& state)
{
    const bool engineMemory = state.range(0) != 0;
    if (engineMemory)
        ScriptMemoryPool::Create();
    lua_State* L = Lua50::NewState(engineMemory ? &EngineScriptMemory : &Allocate);
    Lua50::OpenLibraries(L, Lua50::Options());
    if (Lua50::LoadBuffer(L, kChurn, std::strlen(kChurn), "churn") != Lua50::kOk || lua_pcall(L, 0, 1, 0) != 0) {
        state.SkipWithError("the chunk does not run");
        Lua50::CloseState(L);
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            break;
        }
        lua_pop(L, 1);
        Lua50::HoldGCBudget(L, ScriptManager::GetCollectThresholdKb());
    }
    state.SetLabel(engineMemory ? "script memory" : "plain allocator");
    if (engineMemory)
        state.counters["pool peak KB"] = (double)ScriptMemoryPool::GetPeakBytesInUse() / 1024.0;
    Lua50::CloseState(L);
}
BENCHMARK(BM_AllocationHeavyScript)->Arg(0)->Arg(1);

float sFrameTime = 1.0f / 60.0f;

// Frames of the per-frame walk with arg(0) threads asleep: arg(1) 1 in timed sleeps (counted
// down every frame), 0 waiting to be woken (skipped), and one thread that runs every frame.
void BM_ThreadWalkWithSleepingThreads(benchmark::State& state)
{
    ScriptManager::Initialize();
    GetScriptServices().mpGetFrameTime = [] { return sFrameTime; };
    lua_State* L = ScriptManager::GetState();
    const std::string sleeper = state.range(1) ? "Sleep(1000000)" : "ThreadSleep(GetCurrentThread()) coroutine.yield()";
    const std::string setup = "for i = 1, " + std::to_string(state.range(0)) + " do ThreadStart(function() " + sleeper +
                              " end) end ThreadStart(function() while true do coroutine.yield() end end)";
    Lua50::DoString(L, setup.c_str());
    ScriptManager::Update();
    for (auto _ : state)
        ScriptManager::Update();
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["threads"] = (double)ScriptObject::GetThreadList().GetCount();
    state.SetLabel(state.range(1) ? "timed sleeps" : "woken by others");
    GetScriptServices().mpGetFrameTime = nullptr;
    ScriptManager::Shutdown();
}
BENCHMARK(BM_ThreadWalkWithSleepingThreads)->Args({1000, 1})->Args({1000, 0})->Args({10000, 1})->Args({10000, 0});

// The floor of the walk: a list of arg(0) plain records, each with a sleep time counted down.
struct SleepRecord : ListNode<SleepRecord> {
    float mSleepTime = 1000000.0f;
};

void BM_ListWalk(benchmark::State& state)
{
    std::vector<SleepRecord> records((size_t)state.range(0));
    LinkedList<SleepRecord> list;
    for (SleepRecord& record : records)
        list.AddTail(&record);
    for (auto _ : state) {
        for (SleepRecord* record : list.Walk())
            record->mSleepTime -= sFrameTime;
        benchmark::ClobberMemory();
    }
    while (list.RemoveTail()) {
    }
}
BENCHMARK(BM_ListWalk)->Arg(10000);

// A frame of 10 running threads while scripts hold arg(0) KB of live data (tables of numbers,
// each made by a script function, so that the instruction guard sees calls).
void BM_FrameWithLiveScriptData(benchmark::State& state)
{
    ScriptManager::Initialize();
    GetScriptServices().mpGetFrameTime = [] { return sFrameTime; };
    lua_State* L = ScriptManager::GetState();
    const std::string setup = "local function make() local t = {} for j = 1, 64 do t[j] = j end return t end\n"
                              "live = {} local n = 0 while gcinfo() < " +
                              std::to_string(state.range(0)) + " do n = n + 1 live[n] = make() end\n"
                              "for i = 1, 10 do ThreadStart(function() while true do coroutine.yield() end end) end";
    if (Lua50::DoString(L, setup.c_str()) != Lua50::kOk) {
        state.SkipWithError("the set-up script failed");
        ScriptManager::Shutdown();
        return;
    }
    ScriptManager::Update();
    for (auto _ : state)
        ScriptManager::Update();
    state.counters["script KB"] = (double)lua_gc(L, LUA_GCCOUNT, 0);
    GetScriptServices().mpGetFrameTime = nullptr;
    ScriptManager::Shutdown();
}
BENCHMARK(BM_FrameWithLiveScriptData)->Arg(1536)->Arg(8192)->Arg(65536)->Unit(benchmark::kMicrosecond);

// A script starts arg(0) threads that yield forever; one frame resumes them all and the state's
// shutdown (what EngineQuit ends with) ends them.
void BM_StartWalkEndThreads(benchmark::State& state)
{
    const std::string script = "for i = 1, " + std::to_string(state.range(0)) +
                               " do ThreadStart(function() while true do coroutine.yield() end end) end";
    for (auto _ : state) {
        ScriptManager::Initialize();
        if (Lua50::DoString(ScriptManager::GetState(), script.c_str()) != Lua50::kOk) {
            state.SkipWithError("the script failed");
            ScriptManager::Shutdown();
            break;
        }
        ScriptManager::Update();
        ScriptManager::Shutdown();
    }
}
BENCHMARK(BM_StartWalkEndThreads)->Arg(200000)->Iterations(1)->Unit(benchmark::kSecond);

// The same loop reads `t.Count` from the table it is given; 20000 passes stay below the guard's
// limit in one stretch.
const char* const kKeyReadLoop = "local t = ... local x = 0 for i = 1, 20000 do x = x + t.Count end return x";

// An "__index" that does nothing but answer 1: what the library's metamethod call costs alone.
int AnswerOne(lua_State* L)
{
    lua_pushnumber(L, 1);
    return 1;
}

// arg 0: 1 the script table of a property set with the int key Count (each read a call of the
// set table's "__index"), 0 a plain table {Count = 1}, 2 an empty table whose "__index" answers 1
// and does nothing else. arg 1: 1 with the instruction guard, whose cost per call has its own
// pair above, 0 without. All on the manager's state.
void BM_ScriptKeyRead(benchmark::State& state)
{
    Meta::InstallIntrinsics();
    auto* cache = new ObjCacheMgr;
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    if (state.range(1) == 0)
        lua_sethook(L, nullptr, 0, 0);
    auto set = std::make_unique<PropertySet>();
    set->SetKeyValue<int>(Symbol("Count"), 1);
    Handle<PropertySet> handle(String("bench_keys.prop"), set.get());
    PropertySet::ProcessPendingChanges();
    if (Lua50::LoadBuffer(L, kKeyReadLoop, std::strlen(kKeyReadLoop), "keys") != Lua50::kOk) {
        state.SkipWithError("the chunk does not compile");
    } else {
        if (state.range(0) == 1) {
            ScriptManager::PushScriptObject(L, handle);
        } else if (state.range(0) == 2) {
            lua_newtable(L);
            lua_newtable(L);
            lua_pushcfunction(L, AnswerOne);
            lua_setfield(L, -2, "__index");
            lua_setmetatable(L, -2);
        } else {
            lua_newtable(L);
            lua_pushnumber(L, 1);
            lua_setfield(L, -2, "Count");
        }
        for (auto _ : state) {
            lua_pushvalue(L, -2);
            lua_pushvalue(L, -2);
            if (lua_pcall(L, 1, 1, 0) != 0 || lua_tonumber(L, -1) != 20000) {
                state.SkipWithError("the loop does not read its key");
                break;
            }
            lua_pop(L, 1);
        }
    }
    const char* const kTables[] = {"plain table", "property set", "empty __index"};
    state.SetLabel(std::string(kTables[state.range(0)]) +
                   (state.range(1) ? ", guard" : ", no guard"));
    lua_settop(L, 0);
    ScriptManager::Shutdown();
    PropertySet::ProcessPendingChanges();
    handle = Handle<PropertySet>();
    set.reset();
    delete cache;
}
BENCHMARK(BM_ScriptKeyRead)->Args({0, 0})->Args({1, 0})->Args({2, 0})->Args({0, 1})->Args({1, 1});

} // namespace
