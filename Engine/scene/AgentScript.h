#pragma once
// Agents and scenes as script arguments, and what the script layer does with agents: their type,
// their name in input events and their property set, which an agent's table carries as "mProps"
// (ScriptFeatureHooks, installed when the program starts). ScriptManager::GetSceneParameter is
// defined beside them.
#include "core/container/Ptr.h"
#include "script/LuaApi.h"

class Agent;

// An agent named by a text (looked up through the script services) or given as an agent's
// script object; a script object of a cache entry yields the entry's object when the entry holds
// an agent, and one of another type is reported as the wrong type. Null when there is none.
Ptr<Agent> ScriptGetAgent(lua_State* L, int index);
