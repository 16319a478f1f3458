#include "script/LuaCallRecord.h"

#include <cstddef>

namespace LuaCallRecord {

bool Detail::sbReadable = false;

namespace {

enum class Result { kUnchecked, kReadable, kUnreadable };
Result sResult = Result::kUnchecked;

// What the probe should find: the closures of the script function and the native function, as
// lua_topointer names them, and whether every field matched.
const void* sScriptClosure = nullptr;
const void* sNativeClosure = nullptr;
bool sbMatches = false;

// Whether the call record (known to lie in L's record array) runs the closure, as a native
// function or not. Every address is checked to lie where it must before it is read through.
bool RunsClosure(lua_State* L, const char* callInfo, const void* closure, bool native)
{
    const char* stack = ReadField<const char*>(L, kThreadStack);
    const char* top = ReadField<const char*>(L, kThreadTop);
    const char* function = ReadField<const char*>(callInfo, kCallInfoFunction);
    if (!stack || function < stack || function >= top || (size_t)(function - stack) % kValueSize != 0)
        return false;
    if (ReadField<int>(function, kValueType) != LUA_TFUNCTION || ReadField<const void*>(function, 0) != closure)
        return false;
    return (ReadField<uint8_t>(closure, kClosureIsNative) != 0) == native;
}

// The native function the script function calls: its record is the current one, the script
// function's the one before.
int Probe(lua_State* L)
{
    const char* top = ReadField<const char*>(L, kThreadTop);
    const char* base = ReadField<const char*>(L, kThreadBase);
    if (top < base || top - base != (ptrdiff_t)lua_gettop(L) * (ptrdiff_t)kValueSize)
        return 0;
    const char* first = ReadField<const char*>(L, kThreadBaseCallInfo);
    const char* end = ReadField<const char*>(L, kThreadEndCallInfo);
    const char* current = ReadField<const char*>(L, kThreadCallInfo);
    if (!first || current < first + kCallInfoSize || current >= end || (size_t)(current - first) % kCallInfoSize != 0)
        return 0;
    if (ReadField<const char*>(current, kCallInfoBase) != base)
        return 0;
    sbMatches = RunsClosure(L, current, sNativeClosure, true) &&
                RunsClosure(L, current - kCallInfoSize, sScriptClosure, false);
    return 0;
}

// The hook fields against lua_sethook and lua_gethookmask: a count set without a hook is kept,
// and starts in full.
bool HookFieldsMatch(lua_State* L)
{
    lua_Hook const hook = lua_gethook(L);
    const int mask = lua_gethookmask(L);
    const int count = lua_gethookcount(L);
    constexpr int kProbeCount = 12345;
    lua_sethook(L, nullptr, 0, kProbeCount);
    const bool match = ReadField<int>(L, kThreadBaseHookCount) == kProbeCount &&
                       ReadField<int>(L, kThreadHookCount) == kProbeCount &&
                       ReadField<uint8_t>(L, kThreadHookMask) == lua_gethookmask(L);
    lua_sethook(L, hook, mask, count);
    return match && ReadField<uint8_t>(L, kThreadHookMask) == mask && ReadField<int>(L, kThreadBaseHookCount) == count;
}

} // namespace

bool Check(lua_State* L)
{
    if (sResult != Result::kUnchecked)
        return sResult == Result::kReadable;
    sResult = Result::kUnreadable;
    if (!HookFieldsMatch(L))
        return false;
    const int top = lua_gettop(L);
    // A call as a statement, not a tail call: the script function keeps its record.
    const char* const chunk = "local probe = ... probe()";
    if (!lua_checkstack(L, 3) || luaL_loadstring(L, chunk) != 0) {
        lua_settop(L, top);
        return false;
    }
    lua_pushcfunction(L, Probe);
    sScriptClosure = lua_topointer(L, -2);
    sNativeClosure = lua_topointer(L, -1);
    sbMatches = false;
    if (lua_pcall(L, 1, 0, 0) == 0 && sbMatches)
        sResult = Result::kReadable;
    lua_settop(L, top);
    Detail::sbReadable = sResult == Result::kReadable;
    return Detail::sbReadable;
}

} // namespace LuaCallRecord
