/*
 * Connects agents to the script layer in two directions. At program start it fills the hook and
 * service tables with small functions, through which script code reaches an agent's type, name,
 * properties and lookup. During a call, ScriptGetAgent and GetSceneParameter turn a stack value
 * into an agent or a scene: text is looked up by name, and a script object is judged by its type
 * description before its pointer is cast.
 */
#include "scene/AgentScript.h"

#include "meta/MetaClassDescriptionGetter.h"
#include "resources/cache/HandleObjectInfo.h"
#include "scene/Agent.h"
#include "scene/Scene.h"
#include "script/ScriptFeatureHooks.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptServices.h"

namespace {

const String& AgentName(Agent* agent) { return agent->mName; }

HandleObjectInfo* AgentProps(Agent* agent) { return agent->mhProps.GetHandleObjectInfo(); }

Agent* FindAgentByName(const String& name) { return Agent::FindAgent(name).Get(); }

// Installed with the program, so that every way of starting the engine (and every test) has
// them.
const bool sAgentHooksInstalled = [] {
    ScriptFeatureHooks& hooks = GetScriptFeatureHooks();
    hooks.mpGetAgentType = &GetMetaClassDescription<Agent>;
    hooks.mpGetAgentName = &AgentName;
    hooks.mpGetAgentProps = &AgentProps;
    // Script functions that take an agent by its name find it in the agent map.
    GetScriptServices().mpFindAgent = &FindAgentByName;
    return true;
}();

} // namespace

Ptr<Agent> ScriptGetAgent(lua_State* L, int index)
{
    // lua_isstring also accepts numbers, so 12 looks up an agent named "12".
    if (lua_isstring(L, index)) {
        auto find = GetScriptServices().mpFindAgent;
        return find ? find(ScriptArgs::Text(L, index).LowerCaseCopy()) : nullptr;
    }
    ScriptObject* object = ScriptManager::GetScriptObjectParameter(L, index, false);
    if (!object || !object->mpObject)
        return nullptr;
    // The type must be compared before the cast, because the object pointer itself does not tell
    // what it points to.
    if (object->mpType == GetMetaClassDescription<Agent>())
        return static_cast<Agent*>(object->mpObject);
    if (object->mpType != GetMetaClassDescription<HandleObjectInfo>())
        return nullptr;
    // The handle holds the cache entry while its type is checked and its object is fetched.
    HandleBase handle(Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(object->mpObject)));
    if (handle.GetTypeDescription() != GetMetaClassDescription<Agent>()) {
        ScriptObject::ReportWrongType();
        return nullptr;
    }
    return static_cast<Agent*>(handle.GetHandleObjectPointer());
}

Ptr<Scene> ScriptManager::GetSceneParameter(lua_State* L, int index)
{
    const int type = lua_type(L, index);
    // Answered before the script-object reader is asked, so an omitted scene stays a quiet null.
    if (type == LUA_TNONE || type == LUA_TNIL)
        return nullptr;
    if (lua_isstring(L, index))
        return static_cast<Scene*>(GetHandleParameter<Scene>(L, index).GetHandleObjectPointer());
    // Turns a relative index into a position from the bottom: with 5 values on the stack, -1
    // becomes 5 + (-1) + 1 = 5. Pseudo-indices, at or below LUA_REGISTRYINDEX, do not count from
    // the top and pass unchanged.
    const int absolute = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    ScriptObject* object = GetScriptObjectParameter(L, absolute, false);
    if (!object || !object->mpObject)
        return nullptr;
    if (object->mpType == GetMetaClassDescription<HandleObjectInfo>())
        return static_cast<Scene*>(GetHandleParameter<Scene>(L, index).GetHandleObjectPointer());
    // An agent stands for the scene it is in, which is null when it has none.
    if (object->mpType == GetMetaClassDescription<Agent>())
        return static_cast<Agent*>(object->mpObject)->mpScene;
    return nullptr;
}
