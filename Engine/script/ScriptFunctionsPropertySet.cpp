// The script functions of property sets: reading, writing, creating and removing keys, local and
// inherited keys, parent sets (a script's "globals"), copying keys between sets, key callbacks
// that call script functions, and the save-game marks of a set.
//
// A set argument is a resource name (its extension becomes "prop") or the script object of a
// set's cache entry; a set is available when its entry holds it or loads it now. Without an
// available set a function does nothing and answers what scripts expect of a missing set. Keys
// are texts or symbol values.
#include "core/console/ConsoleBase.h"
#include "core/container/Set.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "propset/PropertySet.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"

namespace {

// A set argument: its handle, and the set when it is available.
struct SetArgument {
    SetArgument(lua_State* L, int index)
        : mHandle(ScriptManager::GetHandleParameter<PropertySet>(L, index)), mpSet(PropertySet::FromHandle(mHandle))
    {
    }
    Handle<PropertySet> mHandle;
    PropertySet* mpSet;
};

void PushSymbol(lua_State* L, Symbol symbol)
{
    ScriptManager::PushValue(L, &symbol, GetMetaClassDescription<Symbol>());
}

// The set's table, or nil when it cannot be had.
void PushSet(lua_State* L, const Handle<PropertySet>& set)
{
    ScriptManager::PushValue(L, &set, GetMetaClassDescription<Handle<PropertySet>>());
}

void ReportMissingSet() { ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "Property object is nil.\n"; }

// A table of the keys the set sees, its own and inherited, each once, in Symbol order, under
// the numbers from 1.
void PushKeyTable(lua_State* L, PropertySet* set)
{
    Set<Symbol> keys;
    set->GetKeys(keys, true);
    lua_newtable(L);
    const int table = lua_gettop(L);
    int n = 0;
    for (Symbol key : keys) {
        lua_pushnumber(L, ++n);
        PushSymbol(L, key);
        lua_settable(L, table);
    }
}

// The keys a multi-key callback is added for or removed from: those of the key source when it
// is available, else those of the set.
Set<Symbol> CallbackKeys(PropertySet* set, PropertySet* keySource, bool withParents)
{
    Set<Symbol> keys;
    (keySource ? keySource : set)->GetKeys(keys, withParents);
    return keys;
}

// A new key callback of the set, not yet bound to a function; null when memory runs out.
LUAPropertyKeyCallback* NewKeyCallback(PropertySet* set, Symbol key)
{
    auto* callback = new LUAPropertyKeyCallback;
    if (!callback)
        return nullptr;
    callback->mKey = key;
    callback->mpPropertySet = set;
    callback->mpKeyDescription = set->GetKeyMetaClassDescription(key);
    return callback;
}

// Removes the first callback of the key that calls the function of that name (the empty name
// stands for callbacks bound to a function value).
void RemoveKeyCallback(PropertySet* set, Symbol key, const String& functionName)
{
    LUAPropertyKeyCallback search;
    search.SetFunction(functionName);
    search.mKey = key;
    search.mpPropertySet = set;
    set->RemoveKeyCallback(key, &search);
}

// The function name of a callback argument: its text when it is a string, else the empty name.
String FunctionName(lua_State* L, int index)
{
    return lua_type(L, index) == LUA_TSTRING ? ScriptArgs::Text(L, index) : String();
}

void MarkModified(PropertySet* set)
{
    if (!set->mPropertyFlags.IsSet(PropertySet::eDontSaveInSaveGames))
        set->mPropertyFlags.Set(PropertySet::eSaveInSaveGames);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Keys

QV_SCRIPT_FUNCTION(PropertySets, PropertyCreate)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    const String typeName = ScriptArgs::Text(L, 3);
    MetaClassDescription* type = MetaClassDescription::FindBySymbol(Symbol(typeName));
    if (!type) {
        ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "Type name \"" << typeName << "\" is invalid.\n";
    } else if (set.mpSet) {
        // A local key of that name is replaced by an empty key of the new type: its value is
        // gone and none is made up in its place.
        if (set.mpSet->mKeyMap.Find(key))
            set.mpSet->ReplaceKey(key, type);
        else
            set.mpSet->AddKey(key, type);
        if (lua_gettop(L) >= 4)
            ScriptManager::SetPropertyValue(L, set.mpSet, key, 4);
    }
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyGet)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    lua_settop(L, 0);
    if (set.mpSet)
        ScriptManager::PushPropertyValue(L, set.mpSet, key);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyExists)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    const bool withParents = ScriptArgs::Flag(L, 3, true);
    lua_settop(L, 0);
    lua_pushboolean(L, set.mpSet && set.mpSet->ExistKey(key, withParents));
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyRemove)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    lua_settop(L, 0);
    if (set.mpSet) {
        set.mpSet->RemoveKey(key);
        // The key goes now; callbacks of a key that a parent still provides run with its value.
        set.mpSet->HandlePendingChanges(true);
    }
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyClearKeys)
{
    SetArgument set(L, 1);
    lua_settop(L, 0);
    if (set.mpSet)
        set.mpSet->ClearKeys(true);
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyGetKeyType)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    lua_settop(L, 0);
    MetaClassDescription* type = set.mpSet ? set.mpSet->GetKeyMetaClassDescription(key) : nullptr;
    if (type)
        PushSymbol(L, Symbol(type->GetTypeName()));
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyNumKeys)
{
    SetArgument set(L, 1);
    const bool withParents = ScriptArgs::Flag(L, 2, false);
    lua_settop(L, 0);
    if (!set.mpSet) {
        lua_pushnil(L);
        return 1;
    }
    size_t count = set.mpSet->mKeyMap.size();
    if (withParents) {
        // Every ancestor once, however many paths lead to it; its own keys only.
        Set<Handle<PropertySet>> ancestors;
        set.mpSet->GetParents(ancestors, true);
        for (const Handle<PropertySet>& handle : ancestors) {
            PropertySet* ancestor = PropertySet::FromHandle(handle);
            if (ancestor && ancestor != set.mpSet)
                count += ancestor->mKeyMap.size();
        }
    }
    lua_pushnumber(L, (lua_Number)count);
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyKeys)
{
    SetArgument set(L, 1);
    lua_settop(L, 0);
    if (!set.mpSet) {
        ReportMissingSet();
        lua_pushnil(L);
        return 1;
    }
    PushKeyTable(L, set.mpSet);
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyGetKeys)
{
    SetArgument set(L, 1);
    lua_settop(L, 0);
    if (!set.mpSet)
        return 0;
    PushKeyTable(L, set.mpSet);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Local and inherited keys

QV_SCRIPT_FUNCTION(PropertySets, PropertyIsLocal)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, set.mpSet && set.mpSet->mKeyMap.Find(key) != nullptr);
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyMakeLocal)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    lua_settop(L, 0);
    if (!set.mpSet || set.mpSet->mKeyMap.Find(key)) {
        lua_pushboolean(L, false);
        return 1;
    }
    set.mpSet->MakeKeyLocal(key);
    MarkModified(set.mpSet);
    lua_pushboolean(L, true);
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyGetValuePropertySet)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    lua_settop(L, 0);
    if (set.mpSet)
        PushSet(L, set.mpSet->GetKeyOwner(key));
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyGetKeyPropertySet)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    lua_settop(L, 0);
    if (set.mpSet)
        PushSet(L, set.mpSet->GetKeyPropertySet(key));
    else
        lua_pushnil(L);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Parents

QV_SCRIPT_FUNCTION(PropertySets, PropertyAddGlobal)
{
    SetArgument set(L, 1);
    SetArgument parent(L, 2);
    lua_settop(L, 0);
    if (set.mpSet && parent.mpSet)
        set.mpSet->AddParent(parent.mHandle, true);
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyHasGlobal)
{
    SetArgument set(L, 1);
    SetArgument parent(L, 2);
    const bool recursive = ScriptArgs::Flag(L, 3, true);
    lua_settop(L, 0);
    lua_pushboolean(L, set.mpSet && parent.mpSet && set.mpSet->IsMyParent(parent.mHandle, recursive));
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyRemoveGlobal)
{
    SetArgument set(L, 1);
    SetArgument parent(L, 2);
    // 1 keeps the set's copies of the parent's keys; 2, any other number and none remove them.
    int mode = 2;
    if (lua_isnumber(L, 3)) {
        const int given = ScriptArgs::Int(L, 3);
        mode = given == 1 ? 0 : given == 2 ? 1 : 2;
    }
    lua_settop(L, 0);
    if (set.mpSet && parent.mpSet)
        set.mpSet->RemoveParent(parent.mHandle, mode);
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyGetGlobals)
{
    SetArgument set(L, 1);
    lua_settop(L, 0);
    if (!set.mpSet) {
        ReportMissingSet();
        return 0;
    }
    Set<Handle<PropertySet>> parents;
    set.mpSet->GetParents(parents, false);
    lua_newtable(L);
    const int table = lua_gettop(L);
    int n = 0;
    for (const Handle<PropertySet>& parent : parents) {
        if (!PropertySet::FromHandle(parent))
            continue;
        ScriptObject* object = ScriptManager::RetrieveScriptObject(parent);
        if (!object)
            continue;
        lua_pushnumber(L, ++n);
        object->PushTable(L);
        lua_settable(L, table);
    }
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyClearGlobals)
{
    SetArgument set(L, 1);
    lua_settop(L, 0);
    if (set.mpSet)
        set.mpSet->ClearParents();
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyImportKeyValues)
{
    SetArgument target(L, 1);
    SetArgument source(L, 2);
    Handle<PropertySet> filter;
    if (lua_gettop(L) >= 3)
        filter = ScriptManager::GetHandleParameter<PropertySet>(L, 3);
    lua_settop(L, 0);
    if (target.mpSet && source.mpSet)
        target.mpSet->ImportFrom(source.mpSet, true, true, filter);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Key callbacks and save-game marks

QV_SCRIPT_FUNCTION(PropertySets, PropertyAddKeyCallback)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    const String name = FunctionName(L, 3);
    if (set.mpSet) {
        if (LUAPropertyKeyCallback* callback = NewKeyCallback(set.mpSet, key)) {
            // A name binds the global of that name; otherwise the last argument is the function.
            if (!name.empty())
                callback->SetFunction(name);
            else
                callback->SetFunctionFromStack(L);
            set.mpSet->AddKeyCallback(key, callback);
        }
    }
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyAddMultiKeyCallback)
{
    SetArgument set(L, 1);
    // nil names no key source: the set's own keys are taken.
    SetArgument keySource(L, 2);
    const String name = FunctionName(L, 3);
    const bool withParents = ScriptArgs::Flag(L, 4, true);
    lua_settop(L, 0);
    if (!set.mpSet)
        return 0;
    for (Symbol key : CallbackKeys(set.mpSet, keySource.mpSet, withParents)) {
        LUAPropertyKeyCallback* callback = NewKeyCallback(set.mpSet, key);
        if (!callback)
            break;
        callback->SetFunction(name);
        set.mpSet->AddKeyCallback(key, callback);
    }
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyHasKeyCallback)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    lua_settop(L, 0);
    lua_pushboolean(L, set.mpSet && set.mpSet->HasKeyCallback(key));
    return 1;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyRemoveKeyCallback)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    const bool named = lua_type(L, 3) == LUA_TSTRING;
    const String name = FunctionName(L, 3);
    lua_settop(L, 0);
    if (set.mpSet && named)
        RemoveKeyCallback(set.mpSet, key, name);
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyRemoveMultiKeyCallback)
{
    SetArgument set(L, 1);
    // nil names no key source: the set's own keys are taken.
    SetArgument keySource(L, 2);
    const String name = FunctionName(L, 3);
    const bool withParents = ScriptArgs::Flag(L, 4, true);
    lua_settop(L, 0);
    if (!set.mpSet)
        return 0;
    for (Symbol key : CallbackKeys(set.mpSet, keySource.mpSet, withParents))
        RemoveKeyCallback(set.mpSet, key, name);
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyClearKeyCallbacks)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    lua_settop(L, 0);
    if (set.mpSet)
        set.mpSet->ClearKeyCallbacks(key);
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertySetModified)
{
    SetArgument set(L, 1);
    lua_settop(L, 0);
    if (set.mpSet)
        set.mpSet->QueuePendingChange(PropertySet::ePendingValuesChanged);
    return 0;
}

QV_SCRIPT_FUNCTION(PropertySets, PropertyDontSaveInSaveGames)
{
    SetArgument set(L, 1);
    lua_settop(L, 0);
    if (set.mpSet) {
        set.mpSet->mPropertyFlags.Clear(PropertySet::eSaveInSaveGames);
        set.mpSet->mPropertyFlags.Set(PropertySet::eDontSaveInSaveGames);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// The script function "PropertySet" hides the class of that name from here to the end of the
// file, so it comes last.

QV_SCRIPT_FUNCTION(PropertySets, PropertySet)
{
    SetArgument set(L, 1);
    const Symbol key = ScriptManager::GetSymbolParameter(L, 2);
    if (set.mpSet)
        ScriptManager::SetPropertyValue(L, set.mpSet, key, 3);
    lua_settop(L, 0);
    return 0;
}
