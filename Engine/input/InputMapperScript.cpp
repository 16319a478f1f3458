// Script functions of the input mappers. The script manager's shutdown runs the command
// "InputMapperDeactivateAll()", and a command that fails is reported as a script error, so this
// one is registered ahead of the others.
#include "script/LuaApi.h"
#include "script/ScriptFunctionList.h"

// No mapper is activated before the mappers' activation functions exist, so the active list is
// always empty and there is nothing to deactivate.
QV_SCRIPT_FUNCTION(InputMappers, InputMapperDeactivateAll)
{
    lua_settop(L, 0);
    return 0;
}
