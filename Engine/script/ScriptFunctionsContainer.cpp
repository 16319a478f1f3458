// The script functions of engine containers, which scripts hold by reference (a property key's
// DCArray, Map or Set as PropertyGet hands it out): element count, elements by position or key,
// element names, clearing, and adding, replacing and removing elements. A change goes straight
// into the owner's container; no key notification is raised, and an owner set given as the
// last argument is only marked as modified by scripts.
//
// Elements may move or go when a container changes: script objects that stand for elements let
// go of them first (ScriptManager::ForgetElementObjects).
//
// LuaHelperContainerModify turns a script value into an element: numbers become int, texts
// String, script objects the object they stand for, and plain tables a Vector3 or Color for
// containers of those; a value whose type is not the element type is refused with a message.
#include "core/console/ConsoleBase.h"
#include "core/container/ContainerInterface.h"
#include "core/math/Color.h"
#include "core/math/Vector3.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptHandleParameters.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"

void LuaHelperContainerModify(int keyIndex, lua_State* L, int containerIndex, int indexIndex, int valueIndex);

namespace {

constexpr const char* kModify = "LuaHelperContainerModify";

// The container a script object stands for: a container handed out by reference, or the object
// of a cache entry whose type is the container interface's. Another cache entry is the wrong
// type; any other object is no container. Quiet, nothing is reported (for a second look at an
// argument that was read before).
ContainerInterface* ContainerArgument(lua_State* L, int index, bool quiet = false)
{
    ScriptObject* object =
        quiet ? ScriptManager::GetScriptObject(L, index) : ScriptManager::GetScriptObjectParameter(L, index, false);
    if (!object || !object->mpObject)
        return nullptr;
    MetaClassDescription* containerType = GetMetaClassDescription<ContainerInterface>();
    if (object->mpType == containerType)
        return static_cast<ContainerInterface*>(object->mpObject);
    if (object->mpType != GetMetaClassDescription<HandleObjectInfo>())
        return nullptr;
    HandleBase handle(Ptr<HandleObjectInfo>(static_cast<HandleObjectInfo*>(object->mpObject)));
    if (handle.GetTypeDescription() != containerType) {
        if (!quiet)
            ScriptObject::ReportWrongType();
        return nullptr;
    }
    return static_cast<ContainerInterface*>(handle.GetHandleObjectPointer());
}

// The owner set given as an optional last argument is marked as modified by scripts, unless it
// is never saved in save games.
void MarkOwnerSet(lua_State* L, int index)
{
    Handle<PropertySet> handle = ScriptManager::GetHandleParameter<PropertySet>(L, index);
    PropertySet* set = PropertySet::FromHandle(handle);
    if (set && !set->mPropertyFlags.IsSet(PropertySet::eDontSaveInSaveGames))
        set->mPropertyFlags.Set(PropertySet::eSaveInSaveGames);
}

// The position an index or key argument names, -1 for a key that no element has. A string names
// a key of a keyed container, compared as a String with the key itself for String keys and with
// the key's text form for keys of other types; anything else is a position, truncated toward zero.
int FindPosition(lua_State* L, ContainerInterface* container, int index)
{
    if (lua_type(L, index) == LUA_TSTRING && container->IsKeyed()) {
        const String wanted = ScriptArgs::Text(L, index);
        MetaClassDescription* keyType = container->GetContainerKeyClassDescription();
        const bool textKeys = keyType == GetMetaClassDescription<String>();
        int position = 0;
        int found = -1;
        // One walk of the keys: reaching each by position would walk the container from its start.
        container->ForEachElement([&](void* key, void*) {
            if (textKeys && key) {
                if (*static_cast<const String*>(key) == wanted)
                    found = position;
            } else if (container->GetElementName(position) == wanted) {
                found = position;
            }
            ++position;
            return found < 0;
        });
        return found;
    }
    return ScriptArgs::Int(L, index);
}

// A script value converted for a container: the value's address and type.
struct ConvertedValue {
    int mInt = 0;
    String mText;
    Vector3 mVector;
    Color mColor;
    void* mpValue = nullptr;
    MetaClassDescription* mpType = nullptr;
    ScriptObject* mpObject = nullptr;
};

// Step 4 of the conversion; false (with the message) for a value that has no element form.
bool ConvertValue(lua_State* L, int index, MetaClassDescription* elementType, ConvertedValue& out)
{
    const int type = lua_type(L, index);
    if (type == LUA_TNUMBER || (type == LUA_TSTRING && lua_isnumber(L, index))) {
        out.mInt = ScriptArgs::Int(L, index);
        out.mpValue = &out.mInt;
        out.mpType = GetMetaClassDescription<int>();
        return true;
    }
    if (type == LUA_TSTRING) {
        out.mText = ScriptArgs::Text(L, index);
        out.mpValue = &out.mText;
        out.mpType = GetMetaClassDescription<String>();
        return true;
    }
    if (type == LUA_TTABLE) {
        if (ScriptObject* object = ScriptManager::GetScriptObject(L, index)) {
            out.mpObject = object;
            out.mpValue = object->mpObject;
            out.mpType = object->mpType;
            return true;
        }
        if (elementType == GetMetaClassDescription<Vector3>()) {
            ScriptManager::GetVector3Parameter(L, index, out.mVector);
            out.mpValue = &out.mVector;
            out.mpType = elementType;
            return true;
        }
        if (elementType == GetMetaClassDescription<Color>()) {
            ScriptManager::GetColorParameter(L, index, out.mColor);
            out.mpValue = &out.mColor;
            out.mpType = elementType;
            return true;
        }
        ConsoleOut(kConsoleLevelMessage) << kModify << ": Unimplemented LUA table types\n";
        return false;
    }
    ConsoleOut(kConsoleLevelMessage) << kModify << "Type not implemented.";
    return false;
}

// Adds the value (no index) or replaces the element at the index.
void StoreElement(lua_State* L, ContainerInterface* container, int indexIndex, const void* key, const void* value,
                  MetaClassDescription* type)
{
    if (!indexIndex) {
        ScriptManager::ForgetElementObjects(container);
        container->AddElement(container->GetSize(), key, value, type);
        return;
    }
    const int index = ScriptArgs::Int(L, indexIndex);
    if (index < 0 || index >= container->GetSize()) {
        String position;
        ScriptManager::GetScriptPosition(position, L);
        ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << position << ": Index " << index << " is out of range!\n";
        return;
    }
    ScriptManager::ForgetElementObjects(container);
    container->SetElement(index, key, value, type);
}

String TypeNameOf(MetaClassDescription* type) { return type ? type->GetTypeName() : String(); }

} // namespace

void LuaHelperContainerModify(int keyIndex, lua_State* L, int containerIndex, int indexIndex, int valueIndex)
{
    ContainerInterface* container = ContainerArgument(L, containerIndex);
    if (!container)
        return;
    const String keyText = keyIndex ? ScriptArgs::Text(L, keyIndex) : String();
    // Keys are handed over as Strings: a keyed container whose keys are of another type would
    // read the text as its own key type.
    const bool keyed = container->IsKeyed();
    if (keyIndex && keyed && container->GetContainerKeyClassDescription() != GetMetaClassDescription<String>()) {
        ConsoleOut(kConsoleLevelMessage) << kModify << "Expected key type 'String' but the container's keys are of type '"
                      << TypeNameOf(container->GetContainerKeyClassDescription()) << "'.\n";
        return;
    }
    const void* key = keyIndex && keyed ? &keyText : nullptr;
    MetaClassDescription* elementType = container->GetContainerDataClassDescription();

    ConvertedValue value;
    if (!ConvertValue(L, valueIndex, elementType, value))
        return;
    if (value.mpValue && value.mpType == elementType) {
        StoreElement(L, container, indexIndex, key, value.mpValue, elementType);
        return;
    }
    // A resource's script object goes into a container of handles by the resource's name.
    const bool entry = value.mpObject && value.mpValue && value.mpType == GetMetaClassDescription<HandleObjectInfo>();
    if (entry && elementType && (elementType->mFlags & MetaFlag_Handle)) {
        void* handle = elementType->New();
        if (!handle)
            return;
        String name = static_cast<HandleObjectInfo*>(value.mpValue)->mObjectName;
        Meta::PerformOperation(handle, elementType, nullptr, eMetaOpFromString, &name);
        StoreElement(L, container, indexIndex, key, handle, elementType);
        elementType->Delete(handle);
        return;
    }
    ConsoleOut(kConsoleLevelMessage) << kModify << "Expected type '" << TypeNameOf(elementType) << "' but received type '"
                  << TypeNameOf(value.mpType) << "'.\n";
}

QV_SCRIPT_FUNCTION(Containers, ContainerGetNumElements)
{
    ContainerInterface* container = ContainerArgument(L, 1);
    lua_settop(L, 0);
    lua_pushnumber(L, container ? container->GetSize() : 0);
    return 1;
}

QV_SCRIPT_FUNCTION(Containers, ContainerGetElement)
{
    ContainerInterface* container = ContainerArgument(L, 1);
    const int position = container ? FindPosition(L, container, 2) : -1;
    lua_settop(L, 0);
    if (container && position >= 0 && position < container->GetSize())
        ScriptManager::PushValue(L, container->GetElement(position), container->GetContainerDataClassDescription());
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(Containers, ContainerGetElementName)
{
    ContainerInterface* container = ContainerArgument(L, 1);
    const int index = ScriptArgs::Int(L, 2);
    lua_settop(L, 0);
    const String name = container ? container->GetElementName(index) : String();
    lua_pushlstring(L, name.c_str(), name.size());
    return 1;
}

QV_SCRIPT_FUNCTION(Containers, ContainerClear)
{
    ContainerInterface* container = ContainerArgument(L, 1);
    lua_settop(L, 0);
    if (!container)
        return 0;
    // One element at a time from the front; a container that keeps its size stops the loop.
    ScriptManager::ForgetElementObjects(container);
    for (int size = container->GetSize(); size > 0;) {
        container->RemoveElement(0);
        const int after = container->GetSize();
        if (after >= size)
            break;
        size = after;
    }
    return 0;
}

QV_SCRIPT_FUNCTION(Containers, ContainerInsertElement)
{
    // A key only with exactly three arguments.
    LuaHelperContainerModify(lua_gettop(L) == 3 ? 3 : 0, L, 1, 0, 2);
    lua_settop(L, 0);
    return 0;
}

QV_SCRIPT_FUNCTION(Containers, ContainerRemoveElement)
{
    if (lua_gettop(L) == 3)
        MarkOwnerSet(L, 3);
    ContainerInterface* container = ContainerArgument(L, 1);
    const int position = container ? FindPosition(L, container, 2) : -1;
    lua_settop(L, 0);
    // The container decides what a position past the end removes.
    if (container && position >= 0) {
        ScriptManager::ForgetElementObjects(container);
        container->RemoveElement(position);
    }
    return 0;
}

QV_SCRIPT_FUNCTION(Containers, ContainerSetElement)
{
    if (lua_gettop(L) == 4)
        MarkOwnerSet(L, 4);
    // The helper reads (and reports) the container; this look only chooses key or index.
    ContainerInterface* container = ContainerArgument(L, 1, true);
    if (container && lua_type(L, 2) == LUA_TSTRING && container->IsKeyed())
        LuaHelperContainerModify(2, L, 1, 0, 3);
    else
        LuaHelperContainerModify(0, L, 1, 2, 3);
    lua_settop(L, 0);
    return 0;
}
