#pragma once
// The guard against scripts that never end: a stretch of more than 100000 instructions without
// entering a script function or returning into one stops with the script error "LUA infinite
// loop detected!". Calls of native functions do not start a new stretch; resuming a coroutine
// does.
//
// The library has no such counter, so the guard is a debug hook: a count hook that fires at the
// 100001st instruction, and call and return hooks that start the count again whenever a script
// function is entered or returns. New coroutines inherit it from the thread that makes them.
// Scripts keep their debug.sethook and debug.gethook: a hook they set is called by the guard's
// hook, so setting or clearing one never removes the guard. While a script's count hook is set,
// the guard counts in steps of that count.
#include "script/LuaApi.h"

namespace InstructionGuard {

constexpr int kLimit = 100000;
constexpr const char* kMessage = "LUA infinite loop detected!";

// Arms the guard on the thread with a fresh count, keeping a hook a script set there.
void Install(lua_State* L);
// Forgets a hook a script set on the thread and arms the guard again.
void ClearHooks(lua_State* L);
// Whether the thread's hook is the guard.
bool IsInstalled(lua_State* L);
// Replaces debug.sethook and debug.gethook with the forms that leave the guard in place. The
// first state also settles whether the guard can read the library's call records
// (LuaCallRecord.h).
void OpenDebugFunctions(lua_State* L);

} // namespace InstructionGuard
