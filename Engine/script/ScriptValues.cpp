// Engine values as script values and back: pushing any described value, the value tables of
// vectors, colours, polar coordinates and ranges, property sets read and written like tables,
// the conversion of a script value to the type of a property key, and symbol comparison.
#include <cmath>
#include <climits>

#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaValueDescriptions.h"
#include "core/console/ConsoleBase.h"
#include "core/container/ContainerInterface.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/HandleObjectInfo.h"
#include "script/ScriptKeySymbols.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"
#include "script/ScriptTypeRegistration.h"

namespace {

void SetNumberField(lua_State* L, int table, ScriptManager::CachedKey key, float value)
{
    ScriptManager::PushCachedKey(L, key);
    lua_pushnumber(L, value);
    lua_rawset(L, table);
}

// Pushes the table of the script object of the value, nil when none can be had.
void PushObjectTable(lua_State* L, ScriptObject* object)
{
    if (object)
        object->PushTable(L);
    else
        lua_pushnil(L);
}

// Pushes a script object that scripts own: its table, then it goes to the collector.
void PushReleasedObject(lua_State* L, ScriptObject* object)
{
    if (!object) {
        lua_pushnil(L);
        return;
    }
    object->PushTable(L, true);
    object->Release(L, true);
}

// A handle whose entry holds its object or loads it now; null otherwise.
bool HandleHasObject(const HandleBase& handle)
{
    return handle.GetHandleObjectInfo() && handle.GetHandleObjectPointer();
}

// A set that handles do not hold loaded, read through a handle, which holds the entry while it
// loads and counts it unreferenced again after (a handle made and dropped here would change no
// count); null when it does not load.
PropertySet* SetThroughHandle(HandleObjectInfo* entry)
{
    return PropertySet::FromHandle(HandleBase(Ptr<HandleObjectInfo>(entry)));
}

// The property set behind a script object that stands for a property set's cache entry, loaded
// on demand; null for anything else. A loaded set that handles hold is read in place and marked
// used, as a handle's read marks it.
inline PropertySet* SetOfObject(ScriptObject* object)
{
    if (!object || !object->mpObject || object->mpType != GetMetaClassDescription<HandleObjectInfo>())
        return nullptr;
    auto* entry = static_cast<HandleObjectInfo*>(object->mpObject);
    if (entry->mpObjectDescription != GetMetaClassDescription<PropertySet>())
        return nullptr;
    if (entry->mpObject && entry->mHandleCount > 0) {
        entry->mLastUsedFrame = CacheService::GetFrameNumber();
        return static_cast<PropertySet*>(entry->mpObject);
    }
    return SetThroughHandle(entry);
}

// ScriptObject::IsLive, with the last object it confirmed remembered: pool blocks stay until
// the pool goes at exit, and a cell's place in its block never changes, so for that object only
// the cell's free marker can have changed since.
bool IsLiveObject(const ScriptObject* object)
{
    static const ScriptObject* sLastLive = nullptr;
    if (object == sLastLive && GPoolDetail::GetMarkWord(object) != kGPoolFreeMarker)
        return true;
    if (!ScriptObject::IsLive(object))
        return false;
    sLastLive = object;
    return true;
}

// Upvalues of the property-set handlers. Every handler holds the script-object key. A table's
// own handlers also hold a binding (below), the table and the userdata of its "__ScriptObject"
// field, the cell: both stay alive while the handlers do, so the binding's pointers stay good.
constexpr int kUpKey = 1;
constexpr int kUpBinding = 2;
constexpr int kUpTable = 3;
constexpr int kBoundUpvalues = 4; // the cell last

// What a table's own handlers read on every access: the cell, and the table's address, which
// tells their table from any other they are called with.
struct TableBinding {
    ScriptObject** mpCell;
    const void* mpTable;
};

// The object behind argument 1 when the handler is a table's own and is given that table: the
// object its cell names, which Clear empties when it frees the object while the table has it; a
// freed cell is told by its pool marker. Null for anything else.
inline ScriptObject* BoundObject(lua_State* L)
{
    const auto* binding = static_cast<const TableBinding*>(lua_touserdata(L, lua_upvalueindex(kUpBinding)));
    if (!binding || lua_topointer(L, 1) != binding->mpTable)
        return nullptr;
    ScriptObject* object = *binding->mpCell;
    return object && IsLiveObject(object) ? object : nullptr;
}

// The script object behind the table at argument 1 read from its "__ScriptObject" field (the
// key is an upvalue, which spares a look-up of it); anything but a table holding a live
// object's userdata goes to the parameter reader, which gives the same answer and its messages.
//
// The field's value stays on the stack above the handler's arguments: what the handler pushes
// last is its answer.
ScriptObject* FieldObject(lua_State* L)
{
    ScriptObject* object = nullptr;
    if (lua_type(L, 1) == LUA_TTABLE) {
        lua_pushvalue(L, lua_upvalueindex(kUpKey));
        lua_rawget(L, 1);
        // Null for anything but a userdata; a light userdata has no size.
        if (void* cell = lua_touserdata(L, -1); cell && lua_objlen(L, -1) == sizeof(ScriptObject*))
            object = *static_cast<ScriptObject**>(cell);
    }
    if (object && IsLiveObject(object))
        return object;
    return ScriptManager::GetScriptObjectParameter(L, 1, false);
}

// The script object behind the table at argument 1 of a property-set metamethod.
inline ScriptObject* TableObject(lua_State* L)
{
    if (ScriptObject* object = BoundObject(L))
        return object;
    return FieldObject(L);
}

int AbsIndex(lua_State* L, int index)
{
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

// Pushes the raw "__index" of the metatable of the table at index; false, pushing nothing,
// when it has no metatable.
bool PushIndexHandler(lua_State* L, int table)
{
    if (!lua_getmetatable(L, table))
        return false;
    lua_pushliteral(L, "__index");
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return true;
}

// The key of argument 2 of a property-set metamethod as a Symbol; false when it has no text or
// an empty one. A number key is turned into its text in place: the slot is the metamethod's own
// copy of the script's value.
bool KeySymbol(lua_State* L, Symbol& out)
{
    size_t size = 0;
    const char* text = lua_tolstring(L, 2, &size);
    if (!text || size == 0)
        return false;
    out = ScriptKeySymbols::Get(text, size);
    return true;
}

// Pushes a value of the types keys hold most often as PushValue would; false for any other.
bool PushPlainValue(lua_State* L, const void* value, MetaClassDescription* type)
{
    if (type == GetMetaClassDescription<int>())
        lua_pushnumber(L, *static_cast<const int*>(value));
    else if (type == GetMetaClassDescription<float>())
        lua_pushnumber(L, *static_cast<const float*>(value));
    else if (type == GetMetaClassDescription<bool>())
        lua_pushboolean(L, *static_cast<const bool*>(value));
    else if (type == GetMetaClassDescription<String>())
        lua_pushlstring(L, static_cast<const String*>(value)->c_str(), static_cast<const String*>(value)->size());
    else
        return false;
    return true;
}

void PushKeyValueSlow(lua_State* L, PropertySet::KeyInfo* info);

// Pushes the value of a key found (nil for none), the plain types here and the rest out of line.
inline void PushKeyValue(lua_State* L, PropertySet::KeyInfo* info)
{
    if (info && info->GetValuePtr() && info->GetValueType() &&
        PushPlainValue(L, info->GetValuePtr(), info->GetValueType()))
        return;
    PushKeyValueSlow(L, info);
}

// A number as an int key stores it: truncated toward zero, held within the int range.
int TruncateToInt(double number)
{
    if (std::isnan(number))
        return 0;
    if (number >= 2147483647.0)
        return INT_MAX;
    if (number <= -2147483648.0)
        return INT_MIN;
    return (int)number;
}

// A text that is not a number: parsed by the key type's from-text operation into a local copy
// of the key, which is stored back so that the key's change callbacks run.
void StoreText(PropertySet* set, Symbol key, const String& text)
{
    set->MakeKeyLocal(key);
    PropertySet::KeyInfo* info = set->GetKeyInfo(key, false, false);
    // A key made without a value parses the text into a default value of its type.
    MetaClassDescription* type = info ? (info->GetValueType() ? info->GetValueType() : info->mpDataDescription) : nullptr;
    const void* current = info ? info->GetValuePtr() : nullptr;
    if (!type || !type->mpObjectFunctions || type->mClassSize == 0 ||
        !(current ? type->mpObjectFunctions->CopyConstruct != nullptr : type->mpObjectFunctions->Construct != nullptr))
        return;
    void* value = EngineHeap::Alloc(type->mClassSize);
    if (!value)
        return;
    if (current)
        type->CopyConstruct(value, current);
    else
        type->Construct(value);
    Meta::PerformOperation(value, type, nullptr, eMetaOpFromString, const_cast<String*>(&text));
    info->SetValue(value, type);
    type->Destroy(value);
    EngineHeap::Free(value);
}

// A table stored into a key of the given type; false when the type takes no table.
bool StoreTable(lua_State* L, PropertySet* set, Symbol key, MetaClassDescription* type, int index)
{
    if (type == GetMetaClassDescription<Vector3>()) {
        Vector3 v;
        if (ScriptManager::GetVector3Parameter(L, index, v))
            set->SetKeyValue<Vector3>(key, v);
        return true;
    }
    if (type == GetMetaClassDescription<Vector2>()) {
        Vector2 v;
        if (ScriptManager::GetVector2Parameter(L, index, v))
            set->SetKeyValue<Vector2>(key, v);
        return true;
    }
    if (type == GetMetaClassDescription<Color>()) {
        Color c;
        if (ScriptManager::GetColorParameter(L, index, c))
            set->SetKeyValue<Color>(key, c);
        return true;
    }
    if (type == GetMetaClassDescription<Polar>()) {
        Polar p;
        if (ScriptManager::GetPolarParameter(L, index, p))
            set->SetKeyValue<Polar>(key, p);
        return true;
    }
    if (type == GetMetaClassDescription<TRange<float>>()) {
        TRange<float> r;
        if (ScriptManager::GetRangeParameter(L, index, r))
            set->SetKeyValue<TRange<float>>(key, r);
        return true;
    }
    if (type == GetMetaClassDescription<Handle<PropertySet>>()) {
        set->SetKeyValue<Handle<PropertySet>>(key, ScriptManager::GetHandleParameter<PropertySet>(L, index));
        return true;
    }
    // The resource handles and other types of the feature folders, as their owners registered them.
    if (const ScriptTypeHooks* hooks = ScriptTypeRegistration::FindStoreTable(type)) {
        hooks->mpStoreTable(L, set, key, index);
        return true;
    }
    if (type == GetMetaClassDescription<String>()) {
        ScriptObject* object = ScriptManager::GetScriptObjectParameter(L, index, true);
        String text;
        if (object && object->mpObject && object->mpType)
            Meta::PerformOperation(object->mpObject, object->mpType, nullptr, eMetaOpToString, &text);
        if (text.empty())
            return false;
        set->SetKeyValue<String>(key, text);
        return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pushing values

int ScriptManager::PushValue(lua_State* L, const void* constValue, MetaClassDescription* type)
{
    void* value = const_cast<void*>(constValue);
    if (!value || !type) {
        lua_pushnil(L);
    } else if (type == GetMetaClassDescription<int>()) {
        lua_pushnumber(L, *static_cast<const int*>(value));
    } else if (type == GetMetaClassDescription<float>()) {
        lua_pushnumber(L, *static_cast<const float*>(value));
    } else if (type == GetMetaClassDescription<bool>()) {
        lua_pushboolean(L, *static_cast<const bool*>(value));
    } else if (type == GetMetaClassDescription<String>()) {
        const String& text = *static_cast<const String*>(value);
        lua_pushlstring(L, text.c_str(), text.size());
    } else if (type == GetMetaClassDescription<Vector3>()) {
        PushVector3(L, *static_cast<const Vector3*>(value));
    } else if (type == GetMetaClassDescription<Vector2>()) {
        PushVector2(L, *static_cast<const Vector2*>(value));
    } else if (type == GetMetaClassDescription<Color>()) {
        PushColor(L, *static_cast<const Color*>(value));
    } else if (type == GetMetaClassDescription<Polar>()) {
        PushPolar(L, *static_cast<const Polar*>(value));
    } else if (type == GetMetaClassDescription<TRange<float>>()) {
        PushRange(L, *static_cast<const TRange<float>*>(value));
    } else if (const ScriptTypeHooks* hooks = ScriptTypeRegistration::FindPush(type)) {
        // A type of a feature folder that scripts see in a form of its own (AnimOrChore).
        hooks->mpPush(L, value);
    } else if (type == GetMetaClassDescription<Symbol>()) {
        ScriptObject* object = CreateScriptObject(nullptr, nullptr);
        if (object)
            object->SetSymbol(*static_cast<const Symbol*>(value));
        PushReleasedObject(L, object);
    } else if (type->mFlags & MetaFlag_Container) {
        void* container = type->CastToBaseClass(value, GetMetaClassDescription<ContainerInterface>());
        PushReleasedObject(L, container ? RetrieveContainerScriptObject(static_cast<ContainerInterface*>(container))
                                        : nullptr);
    } else if (type->mFlags & MetaFlag_ScriptEnum) {
        const String& text = *static_cast<const String*>(value);
        lua_pushlstring(L, text.c_str(), text.size());
    } else if (type->mFlags & MetaFlag_Handle) {
        const auto* handle = static_cast<const HandleBase*>(value);
        if (HandleHasObject(*handle))
            PushObjectTable(L, RetrieveScriptObject(*handle));
        else
            lua_pushnil(L);
    } else {
        PushObjectTable(L, RetrieveScriptObject(value, type));
    }
    return lua_gettop(L);
}

bool ScriptManager::IsPushedByReference(MetaClassDescription* type)
{
    // In step with PushValue: every type it pushes as a copy, or through a cache entry.
    if (!type)
        return false;
    for (MetaClassDescription* copied :
         {GetMetaClassDescription<int>(), GetMetaClassDescription<float>(), GetMetaClassDescription<bool>(),
          GetMetaClassDescription<String>(), GetMetaClassDescription<Vector3>(), GetMetaClassDescription<Vector2>(),
          GetMetaClassDescription<Color>(), GetMetaClassDescription<Polar>(), GetMetaClassDescription<TRange<float>>(),
          GetMetaClassDescription<Symbol>()})
        if (type == copied)
            return false;
    // A registered type's own script form is a copy or a cache entry's table.
    if (ScriptTypeRegistration::FindPush(type))
        return false;
    if (type->mFlags & MetaFlag_Container)
        return true;
    return !(type->mFlags & (MetaFlag_ScriptEnum | MetaFlag_Handle));
}

// Value tables are made at their final size: growing the hash part field by field costs more
// than the fields themselves in scripts that ask for positions in a loop.
int ScriptManager::PushVector3(lua_State* L, const Vector3& value)
{
    lua_createtable(L, 0, 3);
    const int t = lua_gettop(L);
    SetNumberField(L, t, kKeyX, value.x);
    SetNumberField(L, t, kKeyY, value.y);
    SetNumberField(L, t, kKeyZ, value.z);
    return t;
}

int ScriptManager::PushVector2(lua_State* L, const Vector2& value)
{
    lua_createtable(L, 0, 2);
    const int t = lua_gettop(L);
    SetNumberField(L, t, kKeyX, value.x);
    SetNumberField(L, t, kKeyY, value.y);
    return t;
}

int ScriptManager::PushColor(lua_State* L, const Color& value)
{
    lua_createtable(L, 0, 4);
    const int t = lua_gettop(L);
    SetNumberField(L, t, kKeyR, value.r);
    SetNumberField(L, t, kKeyG, value.g);
    SetNumberField(L, t, kKeyB, value.b);
    SetNumberField(L, t, kKeyA, value.a);
    return t;
}

int ScriptManager::PushPolar(lua_State* L, const Polar& value)
{
    lua_createtable(L, 0, 3);
    const int t = lua_gettop(L);
    SetNumberField(L, t, kKeyR, value.mR);
    SetNumberField(L, t, kKeyYaw, value.mTheta);
    SetNumberField(L, t, kKeyPitch, value.mPhi);
    return t;
}

int ScriptManager::PushRange(lua_State* L, const TRange<float>& value)
{
    lua_createtable(L, 0, 2);
    const int t = lua_gettop(L);
    SetNumberField(L, t, kKeyMin, value.min);
    SetNumberField(L, t, kKeyMax, value.max);
    return t;
}

void ScriptManager::PushPropertyValue(lua_State* L, PropertySet* set, Symbol key)
{
    PushKeyValue(L, set ? set->GetKeyInfo(key, false, true) : nullptr);
}

namespace {

// The values PushKeyValue leaves: none, a key without a value, and every type but the plain ones.
void PushKeyValueSlow(lua_State* L, PropertySet::KeyInfo* info)
{
    if (!info) {
        lua_pushnil(L);
        return;
    }
    MetaClassDescription* type = info->GetValueType();
    if (!info->GetValuePtr() || !type) {
        // A symbol keeps no text: the key shows as the empty text.
        String position;
        ScriptManager::GetScriptPosition(position, L);
        ConsoleOut(kConsoleLevelMessage) << position << ":Property Value Key \"\" was not found.\n";
        lua_pushnil(L);
        return;
    }
    // Scripts may change a container in place.
    if (type->mFlags & MetaFlag_Container)
        info->mFlags |= PropertySet::KeyInfo::eKeep;
    ScriptManager::PushValue(L, info->GetValuePtr(), type);
}

} // namespace

void ScriptManager::PushHandlePropertyValue(lua_State* L, const Handle<PropertySet>& set, Symbol key)
{
    PushPropertyValue(L, PropertySet::FromHandle(set), key);
}

// ---------------------------------------------------------------------------------------------
// Property sets as tables

int ScriptManager::PropertySetIndex(lua_State* L)
{
    ScriptObject* object = TableObject(L);
    Symbol key;
    if (!KeySymbol(L, key))
        return 0;
    PropertySet* set = SetOfObject(object);
    PushKeyValue(L, set ? set->GetKeyInfo(key, false, true) : nullptr);
    return 1;
}

void ScriptManager::BindPropertySetTable(lua_State* L, int table)
{
    table = AbsIndex(L, table);
    PushScriptObjectKey(L);
    lua_rawget(L, table);
    if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) != sizeof(ScriptObject*)) {
        lua_pop(L, 1);
        PushMainRef(L, GetScriptManagerState().mPropertySetMetaTableRef);
        lua_setmetatable(L, table);
        return;
    }
    const int cell = lua_gettop(L);
    auto* binding = static_cast<TableBinding*>(lua_newuserdata(L, sizeof(TableBinding)));
    binding->mpCell = static_cast<ScriptObject**>(lua_touserdata(L, cell));
    binding->mpTable = lua_topointer(L, table);
    const int bindingIndex = lua_gettop(L);
    lua_createtable(L, 0, 2);
    const lua_CFunction handlers[] = {PropertySetIndex, PropertySetNewIndex};
    const char* const events[] = {"__index", "__newindex"};
    for (int i = 0; i < 2; ++i) {
        // In the order of the upvalue numbers above.
        PushScriptObjectKey(L);
        lua_pushvalue(L, bindingIndex);
        lua_pushvalue(L, table);
        lua_pushvalue(L, cell);
        lua_pushcclosure(L, handlers[i], kBoundUpvalues);
        lua_setfield(L, -2, events[i]);
    }
    lua_setmetatable(L, table);
    lua_pop(L, 2);
}

bool ScriptManager::HasPropertySetHandlers(lua_State* L, int table)
{
    if (!PushIndexHandler(L, table))
        return false;
    const bool result = lua_tocfunction(L, -1) == PropertySetIndex;
    lua_pop(L, 1);
    return result;
}

void ScriptManager::UnbindPropertySetTable(lua_State* L, int table)
{
    table = AbsIndex(L, table);
    if (!PushIndexHandler(L, table))
        return;
    bool bound = false;
    if (lua_tocfunction(L, -1) == PropertySetIndex && lua_getupvalue(L, -1, kUpTable)) {
        bound = lua_rawequal(L, -1, table) != 0;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (bound) {
        PushMainRef(L, GetScriptManagerState().mPropertySetMetaTableRef);
        lua_setmetatable(L, table);
    }
}

int ScriptManager::PropertySetNewIndex(lua_State* L)
{
    ScriptObject* object = TableObject(L);
    Symbol key;
    if (!KeySymbol(L, key))
        return 0;
    if (PropertySet* set = SetOfObject(object))
        SetPropertyValue(L, set, key, 3);
    return 0;
}

void ScriptManager::SetPropertyValue(lua_State* L, PropertySet* set, Symbol key, int index)
{
    if (!set)
        return;
    // One walk of the parents finds the key and its type.
    PropertySet::KeyInfo* info = set->GetKeyInfo(key, false, true);
    if (!info) {
        ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "Key \"UNKNOWN\" not found in property set\n";
        return;
    }
    uint32_t& flags = set->mPropertyFlags.mFlags;
    if (!(flags & (PropertySet::eRuntimeProperties | PropertySet::eDontSaveInSaveGames)))
        flags |= PropertySet::eSaveInSaveGames;

    MetaClassDescription* type = info->GetKeyType();
    switch (lua_type(L, index)) {
    case LUA_TNUMBER:
    case LUA_TSTRING:
        if (lua_isnumber(L, index)) {
            const double number = lua_tonumber(L, index);
            if (type == GetMetaClassDescription<float>()) {
                set->SetKeyValue<float>(key, (float)number);
            } else if (type == GetMetaClassDescription<int>()) {
                set->SetKeyValue<int>(key, TruncateToInt(number));
            } else if (type == GetMetaClassDescription<String>()) {
                lua_pushvalue(L, index);
                size_t size = 0;
                const char* text = lua_tolstring(L, -1, &size);
                set->SetKeyValue<String>(key, String(text, size));
                lua_pop(L, 1);
            }
        } else {
            size_t size = 0;
            const char* text = lua_tolstring(L, index, &size);
            StoreText(set, key, String(text, size));
        }
        break;
    case LUA_TBOOLEAN:
        set->SetKeyValue<bool>(key, lua_toboolean(L, index) != 0);
        break;
    case LUA_TTABLE:
        if (!StoreTable(L, set, key, type, index))
            LogScriptError(L, " Property value not a supported type!\n");
        break;
    default:
        // nil, functions, userdata and threads store nothing.
        break;
    }
}

void ScriptManager::SetHandlePropertyValue(lua_State* L, const Handle<PropertySet>& set, Symbol key, int index)
{
    SetPropertyValue(L, PropertySet::FromHandle(set), key, index);
}

int ScriptManager::SymbolEquals(lua_State* L)
{
    const int top = lua_gettop(L);
    const bool equal = top >= 2 && GetSymbolParameter(L, top - 1) == GetSymbolParameter(L, top);
    lua_settop(L, top >= 2 ? top - 2 : 0);
    lua_pushboolean(L, equal);
    return 1;
}
