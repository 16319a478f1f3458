#include "script/InstructionGuard.h"

#include "script/Lua50State.h"
#include "script/LuaCallRecord.h"

namespace InstructionGuard {
namespace {

// Registry table, weak in its keys: thread -> {f = hook function, mask = event bits,
// count = count of its count hook, spent = instructions counted in steps of that count}.
const char kHooksKey[] = "qv.guard.hooks";

constexpr int kGuardMask = LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT;
// The count hook fires before the instruction that would be the 100001st.
constexpr int kGuardCount = kLimit + 1;

// Set once a script of any state gave some thread a hook of its own; until then every thread
// carries the guard's own mask and count.
bool sbAnyScriptHooks = false;

// The last call event of the common path. A return event of the same thread and call record is
// that call's return: a call record that returns had its call event, unless the guard was armed
// while it ran, and arming forgets the last call.
struct LastCall {
    lua_State* mpThread = nullptr;
    int mIndex = -1;
    bool mbScript = false;
};
LastCall sLastCall;

void Hook(lua_State* L, lua_Debug* ar);

int GetIntField(lua_State* L, int index, const char* name)
{
    lua_getfield(L, index, name);
    const int value = (int)lua_tointeger(L, -1);
    lua_pop(L, 1);
    return value;
}

void SetIntField(lua_State* L, int index, const char* name, int value)
{
    lua_pushinteger(L, value);
    lua_setfield(L, index < 0 ? index - 1 : index, name);
}

// Pushes the hook record a script set on thread `co` (read through L) and answers true, or
// pushes nothing and answers false.
bool PushScriptHook(lua_State* L, lua_State* co)
{
    Lua50::StateData* data = Lua50::GetStateData(L);
    if (!data || !data->mbScriptHooks)
        return false;
    lua_getfield(L, LUA_REGISTRYINDEX, kHooksKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_pushthread(co);
    if (co != L)
        lua_xmove(co, L, 1);
    lua_rawget(L, -2);
    lua_remove(L, -2);
    if (lua_istable(L, -1))
        return true;
    lua_pop(L, 1);
    return false;
}

// Whether the function of a call or return event is a script function: read from the library's
// call record when that can be read, else asked through lua_getinfo.
bool IsScriptFunction(lua_State* L, lua_Debug* ar)
{
    if (LuaCallRecord::IsReadable())
        return !LuaCallRecord::IsNative(L);
    lua_getinfo(L, "f", ar);
    const bool script = lua_isfunction(L, -1) && !lua_iscfunction(L, -1);
    lua_pop(L, 1);
    return script;
}

// A new stretch starts. While a script's count hook sets the count, the hook count is left
// alone (the script's hook keeps its rhythm) and the guard's own tally starts again.
void Rearm(lua_State* L)
{
    if (lua_gethookcount(L) == kGuardCount) {
        lua_sethook(L, Hook, lua_gethookmask(L), kGuardCount);
    } else if (PushScriptHook(L, L)) {
        SetIntField(L, -1, "spent", 0);
        lua_pop(L, 1);
    }
}

// Raises the guard's error at the instruction about to run (lua_error does not return).
void Raise(lua_State* L, lua_Debug* ar)
{
    lua_getinfo(L, "Sl", ar);
    lua_pushfstring(L, "%s:%d: %s", ar->short_src, ar->currentline, kMessage);
    lua_error(L);
}

void OnCount(lua_State* L, lua_Debug* ar)
{
    const int count = lua_gethookcount(L);
    if (count == kGuardCount) {
        Raise(L, ar);
        return;
    }
    if (!PushScriptHook(L, L))
        return;
    const int spent = GetIntField(L, -1, "spent") + count;
    SetIntField(L, -1, "spent", spent);
    lua_pop(L, 1);
    if (spent > kLimit)
        Raise(L, ar);
}

// Calls the hook a script set on this thread when it asked for this event, with the arguments
// the library's own hook dispatch gives.
void CallScriptHook(lua_State* L, lua_Debug* ar)
{
    if (!PushScriptHook(L, L))
        return;
    const int mask = GetIntField(L, -1, "mask");
    const char* event = nullptr;
    switch (ar->event) {
    case LUA_HOOKCALL:
        event = (mask & LUA_MASKCALL) ? "call" : nullptr;
        break;
    case LUA_HOOKRET:
        event = (mask & LUA_MASKRET) ? "return" : nullptr;
        break;
    case LUA_HOOKTAILRET:
        event = (mask & LUA_MASKRET) ? "tail return" : nullptr;
        break;
    case LUA_HOOKLINE:
        event = (mask & LUA_MASKLINE) ? "line" : nullptr;
        break;
    case LUA_HOOKCOUNT:
        event = (mask & LUA_MASKCOUNT) ? "count" : nullptr;
        break;
    }
    if (!event) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "f");
    lua_remove(L, -2);
    lua_pushstring(L, event);
    if (ar->event == LUA_HOOKLINE)
        lua_pushinteger(L, ar->currentline);
    else
        lua_pushnil(L);
    lua_call(L, 2, 0);
}

void Hook(lua_State* L, lua_Debug* ar)
{
    if (!sbAnyScriptHooks && ar->event != LUA_HOOKCOUNT) {
        // The common event, a call or a return while no script has a hook of its own: the
        // thread carries the guard's mask and count, and a new stretch is a reset of the count.
        bool script = true;
        if (ar->event == LUA_HOOKCALL) {
            script = IsScriptFunction(L, ar);
            sLastCall = {L, ar->i_ci, script};
        } else if (ar->event == LUA_HOOKRET) {
            const bool known = L == sLastCall.mpThread && ar->i_ci == sLastCall.mIndex;
            script = known ? sLastCall.mbScript : IsScriptFunction(L, ar);
        }
        if (script) {
            if (LuaCallRecord::IsReadable())
                LuaCallRecord::RestartHookCount(L);
            else
                lua_sethook(L, Hook, kGuardMask, kGuardCount);
        }
        return;
    }
    Lua50::StateData* data = Lua50::GetStateData(L);
    const bool scriptHooks = data && data->mbScriptHooks;
    switch (ar->event) {
    case LUA_HOOKCALL:
    case LUA_HOOKRET:
        if (IsScriptFunction(L, ar))
            Rearm(L);
        break;
    case LUA_HOOKTAILRET:
        Rearm(L);
        break;
    case LUA_HOOKCOUNT:
        OnCount(L, ar);
        break;
    default:
        break;
    }
    if (scriptHooks)
        CallScriptHook(L, ar);
}

// debug.sethook([thread,] [function, mask [, count]]): records the script's hook for the thread
// (no function clears it) and arms the guard with the events it needs.
int SetHook(lua_State* L)
{
    int arg = 0;
    lua_State* co = L;
    if (lua_isthread(L, 1)) {
        arg = 1;
        co = lua_tothread(L, 1);
    }
    int mask = 0;
    int count = 0;
    if (!lua_isnoneornil(L, arg + 1)) {
        const char* events = luaL_checkstring(L, arg + 2);
        luaL_checktype(L, arg + 1, LUA_TFUNCTION);
        count = luaL_optint(L, arg + 3, 0);
        for (const char* c = events; *c; ++c) {
            if (*c == 'c')
                mask |= LUA_MASKCALL;
            else if (*c == 'r')
                mask |= LUA_MASKRET;
            else if (*c == 'l')
                mask |= LUA_MASKLINE;
        }
        if (count > 0)
            mask |= LUA_MASKCOUNT;
        else
            count = 0;
    }
    Lua50::StateData* data = Lua50::GetStateData(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kHooksKey);
    if (!data || !lua_istable(L, -1))
        return luaL_error(L, "debug hooks are not available");
    lua_pushthread(co);
    if (co != L)
        lua_xmove(co, L, 1);
    if (mask == 0) {
        lua_pushnil(L);
    } else {
        lua_createtable(L, 0, 4);
        lua_pushvalue(L, arg + 1);
        lua_setfield(L, -2, "f");
        SetIntField(L, -1, "mask", mask);
        SetIntField(L, -1, "count", count);
        SetIntField(L, -1, "spent", 0);
        data->mbScriptHooks = true;
        sbAnyScriptHooks = true;
    }
    lua_rawset(L, -3);
    lua_pop(L, 1);
    Install(co);
    return 0;
}

// debug.gethook([thread]): the script's own hook, mask and count; nil, "" and 0 when it set none.
int GetHook(lua_State* L)
{
    lua_State* co = lua_isthread(L, 1) ? lua_tothread(L, 1) : L;
    if (!PushScriptHook(L, co)) {
        lua_pushnil(L);
        lua_pushliteral(L, "");
        lua_pushinteger(L, 0);
        return 3;
    }
    const int record = lua_gettop(L);
    const int mask = GetIntField(L, record, "mask");
    char events[4];
    int n = 0;
    if (mask & LUA_MASKCALL)
        events[n++] = 'c';
    if (mask & LUA_MASKRET)
        events[n++] = 'r';
    if (mask & LUA_MASKLINE)
        events[n++] = 'l';
    events[n] = '\0';
    lua_getfield(L, record, "f");
    lua_pushstring(L, events);
    lua_pushinteger(L, GetIntField(L, record, "count"));
    return 3;
}

} // namespace

void Install(lua_State* L)
{
    sLastCall = LastCall();
    int mask = kGuardMask;
    int count = kGuardCount;
    if (PushScriptHook(L, L)) {
        mask |= GetIntField(L, -1, "mask") & LUA_MASKLINE;
        const int scriptCount = GetIntField(L, -1, "count");
        if (scriptCount > 0 && scriptCount < kGuardCount)
            count = scriptCount;
        SetIntField(L, -1, "spent", 0);
        lua_pop(L, 1);
    }
    lua_sethook(L, Hook, mask, count);
}

void ClearHooks(lua_State* L)
{
    if (PushScriptHook(L, L)) {
        lua_pop(L, 1);
        lua_getfield(L, LUA_REGISTRYINDEX, kHooksKey);
        lua_pushthread(L);
        lua_pushnil(L);
        lua_rawset(L, -3);
        lua_pop(L, 1);
    }
    lua_sethook(L, nullptr, 0, 0);
    Install(L);
}

bool IsInstalled(lua_State* L) { return lua_gethook(L) == Hook; }

void OpenDebugFunctions(lua_State* L)
{
    LuaCallRecord::Check(L);
    lua_newtable(L);
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kHooksKey);

    lua_getfield(L, LUA_GLOBALSINDEX, "debug");
    if (lua_istable(L, -1)) {
        lua_pushcfunction(L, SetHook);
        lua_setfield(L, -2, "sethook");
        lua_pushcfunction(L, GetHook);
        lua_setfield(L, -2, "gethook");
    }
    lua_pop(L, 1);
}

} // namespace InstructionGuard
