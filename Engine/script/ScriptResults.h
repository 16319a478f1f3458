#pragma once
// One-value answers of script functions: the arguments are dropped and the value is the only
// result. Numbers are the engine's floats.
#include "core/string/String.h"
#include "script/Lua50Compat.h"

inline int ReturnBoolean(lua_State* L, bool value)
{
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

inline int ReturnNumber(lua_State* L, float value)
{
    lua_settop(L, 0);
    lua_pushnumber(L, value);
    return 1;
}

inline int ReturnText(lua_State* L, const String& text)
{
    lua_settop(L, 0);
    lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}
