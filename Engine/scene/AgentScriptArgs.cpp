/*
 * Thin wrappers between the agent script functions and the Lua stack. Readers take a position and
 * leave conversion to Lua, ScriptArgs or ScriptManager; pushers return how many values they added,
 * which a script function can return as its result count. Clear discards the arguments, so
 * everything needed must be read before it.
 */
#include "scene/AgentScriptArgs.h"

#include "scene/Agent.h"
#include "scene/AgentScript.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace AgentArgs {

int Count(lua_State* L) { return lua_gettop(L); }

// Counts positions, not values: an explicit nil in the last place still counts as given.
bool Has(lua_State* L, int index) { return lua_gettop(L) >= index; }

void Clear(lua_State* L) { lua_settop(L, 0); }

Ptr<Agent> GetAgent(lua_State* L, int index) { return ScriptGetAgent(L, index); }

bool HasText(lua_State* L, int index) { return lua_isstring(L, index) != 0; }

String Text(lua_State* L, int index) { return ScriptArgs::Text(L, index); }

bool Truth(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

float Number(lua_State* L, int index) { return static_cast<float>(lua_tonumber(L, index)); }

int Int(lua_State* L, int index) { return ScriptArgs::Int(L, index); }

bool GetVector3(lua_State* L, int index, Vector3& out)
{
    return ScriptManager::GetVector3Parameter(L, index, out);
}

int PushAgent(lua_State* L, Agent* agent)
{
    ScriptObject* object = ScriptManager::RetrieveAgentScriptObject(agent);
    if (!object)
        return 0;
    // The count is measured from the stack top, so it reports what PushTable really added.
    const int before = lua_gettop(L);
    object->PushTable(L);
    return lua_gettop(L) - before;
}

int PushAgentOrNil(lua_State* L, Agent* agent)
{
    // Keeps the result at one value, so a script assigning it gets nil rather than nothing.
    if (PushAgent(L, agent) == 0)
        lua_pushnil(L);
    return 1;
}

int PushVector3(lua_State* L, const Vector3& value)
{
    ScriptManager::PushVector3(L, value);
    return 1;
}

ConsoleBase& ErrorLine() { return ConsoleOut(kConsoleLevelNotice, "ScriptError"); }

} // namespace AgentArgs
