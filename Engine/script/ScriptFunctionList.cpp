#include "script/ScriptFunctionList.h"

namespace {

// Constant-initialised, so nodes of any source file can join them during static initialisation.
constinit ScriptFunctionList sLists[(int)ScriptArea::Count];

// Every registered function is called through here: the real function is the upvalue.
int CallWithStackPromise(lua_State* L)
{
    lua_CFunction function = reinterpret_cast<lua_CFunction>(lua_touserdata(L, lua_upvalueindex(1)));
    if (!lua_checkstack(L, ScriptFunctionList::kStackPromise))
        return luaL_error(L, "stack overflow");
    return function(L);
}

} // namespace

ScriptFunctionNode* ScriptFunctionList::Add(ScriptFunctionNode* node, ScriptFunctionList* list, lua_CFunction function,
                                            const char* name)
{
    node->mpName = name;
    node->mpFunction = function;
    node->mpNext = list->mpFirst;
    list->mpFirst = node;
    return node;
}

void ScriptFunctionList::RegisterAll(lua_State* L) const
{
    for (const ScriptFunctionNode* node = mpFirst; node; node = node->mpNext) {
        lua_pushstring(L, node->mpName);
        lua_pushlightuserdata(L, reinterpret_cast<void*>(node->mpFunction));
        lua_pushcclosure(L, CallWithStackPromise, 1);
        lua_settable(L, LUA_GLOBALSINDEX);
    }
}

ScriptFunctionList& ScriptFunctionList::Get(ScriptArea area) { return sLists[(int)area]; }

void ScriptFunctionList::RegisterAllLists(lua_State* L)
{
    for (const ScriptFunctionList& list : sLists)
        list.RegisterAll(L);
}
