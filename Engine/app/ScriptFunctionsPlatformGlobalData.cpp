// The script functions of the platform global data: text values that the maker's games share
// for the current user, one registry key per product (GameRegistry.h). A value holds at most 255
// characters; a longer one is refused.
#include "app/GameRegistry.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"

QV_SCRIPT_FUNCTION(PlatformGlobalData, PlatformGlobalData_Set)
{
    const String product = ScriptArgs::Text(L, 1);
    const String name = ScriptArgs::Text(L, 2);
    // A number counts as text (its script text form); nil, booleans and tables write nothing.
    const bool isText = lua_isstring(L, 3) != 0;
    const String value = ScriptArgs::Text(L, 3);
    lua_settop(L, 0);
    lua_pushboolean(L, isText && PlatformGlobalDataWriteString(product, name, value));
    return 1;
}

QV_SCRIPT_FUNCTION(PlatformGlobalData, PlatformGlobalData_Get)
{
    const String product = ScriptArgs::Text(L, 1);
    const String name = ScriptArgs::Text(L, 2);
    lua_settop(L, 0);
    String value;
    PlatformGlobalDataRead(product, name, &value);
    lua_pushlstring(L, value.c_str(), value.size());
    return 1;
}
