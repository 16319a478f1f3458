#pragma once
// Types of the feature folders that scripts see in a way of their own, registered by the folder
// that owns the type. Each registration is a static object in one of the owner's source files;
// its constructor runs during static initialisation and joins one list, as script functions do
// (ScriptFunctionList). The script layer looks a type up by its description when it pushes a
// value of the type (ScriptManager::PushValue) or stores a script table into a property key of
// the type (ScriptManager::SetPropertyValue).
#include "core/string/Symbol.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "propset/PropertySet.h"
#include "resources/cache/Handle.h"
#include "script/LuaApi.h"
#include "script/ScriptManager.h"

struct ScriptTypeHooks {
    // Pushes the script form of a value of the type: a copy, or the table of a cache entry, never
    // a script object bound to the value itself. Null: the value's own script object, as for
    // every other type.
    void (*mpPush)(lua_State* L, const void* value) = nullptr;
    // Stores the script table at `index` into the key, whose type this is. Null: the type takes
    // no table.
    void (*mpStoreTable)(lua_State* L, PropertySet* set, Symbol key, int index) = nullptr;
};

class ScriptTypeRegistration {
public:
    ScriptTypeRegistration(MetaClassDescription* (*getType)(), const ScriptTypeHooks& hooks);
    ScriptTypeRegistration(const ScriptTypeRegistration&) = delete;
    ScriptTypeRegistration& operator=(const ScriptTypeRegistration&) = delete;

    // The hooks registered for the type that push its values; null when none do.
    static const ScriptTypeHooks* FindPush(MetaClassDescription* type);
    // The hooks registered for the type that store a table into its keys; null when none do.
    static const ScriptTypeHooks* FindStoreTable(MetaClassDescription* type);

private:
    MetaClassDescription* (*mpGetType)() = nullptr;
    ScriptTypeHooks mHooks;
    ScriptTypeRegistration* mpNext = nullptr;
};

// Keys of type Handle<T> take a table: the script object of a cache entry of T's type (the
// typed reader of ScriptManager::GetHandleParameter); an entry of another type stores an empty
// handle. Define one per resource type, in the type's own folder:
//   ScriptHandleKeyRegistration<Font> sFontHandleKeys;
template <class T>
class ScriptHandleKeyRegistration : public ScriptTypeRegistration {
public:
    ScriptHandleKeyRegistration() : ScriptTypeRegistration(&GetMetaClassDescription<Handle<T>>, {nullptr, &Store}) {}

private:
    static void Store(lua_State* L, PropertySet* set, Symbol key, int index)
    {
        set->SetKeyValue<Handle<T>>(key, ScriptManager::GetHandleParameter<T>(L, index));
    }
};
