// The property script functions of agents: the agent's three levels of property sets (its runtime
// set, the scene set that is the runtime set's first parent, and the class sets above that), single
// keys read, tested and written, and whole groups of keys removed from or copied into the runtime
// set. Each reads its arguments, clears the stack, acts and pushes its results; a missing agent or
// set gives nil, false or nothing, never a script error.
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentScriptArgs.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"

namespace {

const Handle<PropertySet>& RuntimeHandle(Agent* agent) { return agent->mhProps; }

PropertySet* RuntimeSet(Agent* agent) { return agent ? PropertySet::FromHandle(agent->mhProps) : nullptr; }

// A key argument: the symbol of its text; anything but a string or number names the empty key.
Symbol KeyArg(lua_State* L, int index) { return Symbol(AgentArgs::Text(L, index)); }

// The set's table, or nil when the set is not available; a set without a script object pushes
// nothing.
int PushSetOrNil(lua_State* L, const Handle<PropertySet>& handle)
{
    if (!PropertySet::FromHandle(handle)) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptManager::PushScriptObject(L, handle);
}

// Every key of the set and of all its ancestors, in key order.
Set<Symbol> KeysFrom(PropertySet* from)
{
    Set<Symbol> keys;
    from->GetKeys(keys, true);
    return keys;
}

// Copies into the destination's own keys every value of those keys that the source has, own or
// inherited, with the destination's change notification. A value that already is the
// destination's own (the source inherits it from the destination) stays as it is.
void CopyValues(PropertySet* destination, PropertySet* source, const Set<Symbol>& keys)
{
    for (const Symbol& key : keys) {
        void* value = source->GetKeyValuePtr(key, true);
        if (!value)
            continue;
        MetaClassDescription* type = source->GetKeyMetaClassDescription(key);
        PropertySet::KeyInfo* info = destination->GetKeyInfo(key, true, false);
        if (info && info->GetValuePtr() != value)
            info->SetValue(value, type);
    }
}

// The common start of removing and importing groups of keys: the from set must be the source or
// one of its ancestors (reported, not enforced), and the runtime set may not be the source.
// Answers whether the operation goes on.
bool CheckGroupSets(PropertySet* runtime, PropertySet* source, PropertySet* from, const Handle<PropertySet>& fromHandle)
{
    if (from != source && !source->IsMyParent(fromHandle, true))
        AgentArgs::ErrorLine() << "From property set is not a parent of source property set.\n";
    if (runtime == source) {
        AgentArgs::ErrorLine() << "Source and destination properties are the same!\n";
        return false;
    }
    return true;
}

// The group arguments: the source set at 2 and the from set at 3, read only when the call has
// exactly three arguments (the source otherwise).
struct GroupArgs {
    Ptr<Agent> agent;
    Handle<PropertySet> source;
    Handle<PropertySet> from;

    explicit GroupArgs(lua_State* L)
    {
        const int count = AgentArgs::Count(L);
        agent = AgentArgs::GetAgent(L, 1);
        source = ScriptManager::GetHandleParameter<PropertySet>(L, 2);
        from = count == 3 ? ScriptManager::GetHandleParameter<PropertySet>(L, 3) : source;
        AgentArgs::Clear(L);
        runtimeSet = RuntimeSet(agent.Get());
        sourceSet = PropertySet::FromHandle(source);
        fromSet = PropertySet::FromHandle(from);
    }

    // Whether all three sets are there and pass the group checks (which log what stops them).
    bool Usable() const
    {
        return runtimeSet && sourceSet && fromSet && CheckGroupSets(runtimeSet, sourceSet, fromSet, from);
    }

    PropertySet* runtimeSet = nullptr;
    PropertySet* sourceSet = nullptr;
    PropertySet* fromSet = nullptr;
};

} // namespace

QV_SCRIPT_FUNCTION(Agents, AgentGetProperties)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    return PushSetOrNil(L, RuntimeHandle(agent.Get()));
}

QV_SCRIPT_FUNCTION(Agents, AgentGetSceneProperties)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    return PushSetOrNil(L, agent->GetSceneProperties());
}

// One result per class set, in the order of the parent set (by resource name).
QV_SCRIPT_FUNCTION(Agents, AgentGetClassProperties)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    AgentArgs::Clear(L);
    if (!agent || !PropertySet::FromHandle(agent->GetSceneProperties())) {
        lua_pushnil(L);
        return 1;
    }
    for (const Handle<PropertySet>& set : agent->GetClassProperties())
        ScriptManager::PushScriptObject(L, set);
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(Agents, AgentGetProperty)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Symbol key = KeyArg(L, 2);
    AgentArgs::Clear(L);
    if (!agent) {
        lua_pushnil(L);
        return 1;
    }
    ScriptManager::PushHandlePropertyValue(L, RuntimeHandle(agent.Get()), key);
    return 1;
}

QV_SCRIPT_FUNCTION(Agents, AgentHasProperty)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Symbol key = KeyArg(L, 2);
    AgentArgs::Clear(L);
    PropertySet* runtime = RuntimeSet(agent.Get());
    lua_pushboolean(L, runtime && runtime->ExistKey(key, true));
    return 1;
}

// The value at position 3 is converted and stored before the stack is cleared.
QV_SCRIPT_FUNCTION(Agents, AgentSetProperty)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Symbol key = KeyArg(L, 2);
    if (agent)
        ScriptManager::SetHandlePropertyValue(L, RuntimeHandle(agent.Get()), key, 3);
    AgentArgs::Clear(L);
    return 0;
}

QV_SCRIPT_FUNCTION(Agents, AgentSetSceneProperty)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Symbol key = KeyArg(L, 2);
    if (agent)
        ScriptManager::SetHandlePropertyValue(L, agent->GetSceneProperties(), key, 3);
    AgentArgs::Clear(L);
    return 0;
}

// Removes from the runtime set the own keys that the source has values for, among the keys of the
// from set and its ancestors: the runtime set inherits those keys again.
QV_SCRIPT_FUNCTION(Agents, AgentRemovePropertyKeyValues)
{
    const GroupArgs args(L);
    if (!args.Usable())
        return 0;
    for (const Symbol& key : KeysFrom(args.fromSet))
        if (args.sourceSet->GetKeyValuePtr(key, true))
            args.runtimeSet->RemoveKey(key);
    return 0;
}

// Copies into the runtime set's own keys the values the source has for the keys of the from set
// and its ancestors.
QV_SCRIPT_FUNCTION(Agents, AgentImportPropertyKeyValues)
{
    const GroupArgs args(L);
    if (args.Usable())
        CopyValues(args.runtimeSet, args.sourceSet, KeysFrom(args.fromSet));
    return 0;
}

// As the import above between two agents' runtime sets, without the checks of the from set.
QV_SCRIPT_FUNCTION(Agents, AgentImportAgentPropertyKeyValues)
{
    const int count = AgentArgs::Count(L);
    Ptr<Agent> destination = AgentArgs::GetAgent(L, 1);
    Ptr<Agent> source = AgentArgs::GetAgent(L, 2);
    Handle<PropertySet> fromHandle;
    if (count == 3)
        fromHandle = ScriptManager::GetHandleParameter<PropertySet>(L, 3);
    else if (source)
        fromHandle = RuntimeHandle(source.Get());
    AgentArgs::Clear(L);
    PropertySet* to = RuntimeSet(destination.Get());
    PropertySet* from = PropertySet::FromHandle(fromHandle);
    PropertySet* sourceSet = RuntimeSet(source.Get());
    if (!to || !sourceSet || !from)
        return 0;
    CopyValues(to, sourceSet, KeysFrom(from));
    return 0;
}

// Whether the set is the agent's runtime set or one of its ancestors.
QV_SCRIPT_FUNCTION(Agents, AgentIsParentProperty)
{
    Ptr<Agent> agent = AgentArgs::GetAgent(L, 1);
    const Handle<PropertySet> handle = ScriptManager::GetHandleParameter<PropertySet>(L, 2);
    AgentArgs::Clear(L);
    PropertySet* runtime = RuntimeSet(agent.Get());
    PropertySet* set = PropertySet::FromHandle(handle);
    lua_pushboolean(L, runtime && set && (set == runtime || runtime->IsMyParent(handle, true)));
    return 1;
}
