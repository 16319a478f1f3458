// The script manager's side of script objects: making, finding, freeing and collecting them,
// and telling script-object tables from other values.
#include <algorithm>
#include <iterator>
#include <vector>

#include "core/container/ContainerInterface.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "resources/cache/HandleObjectInfo.h"
#include "script/Lua50Compat.h"
#include "script/ScriptFeatureHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"

namespace {

// A stretch of memory that is about to be destroyed or moved.
struct Stretch {
    const char* mpBegin;
    const char* mpEnd;
};

// Whether a script object can stand for something inside a value of the type: scripts are handed
// values of every other type as copies, or through a resource's entry, so no script object is
// ever bound inside one (a String, a number, a Symbol, a handle).
bool MayHoldScriptObjects(MetaClassDescription* type) { return ScriptManager::IsPushedByReference(type); }

// The stretches of a container's elements, and of their elements in turn, in one walk of each
// container; elements that can hold no script object are not walked at all.
void AddElementStretches(ContainerInterface* container, std::vector<Stretch>& out, int depth)
{
    MetaClassDescription* type = container->GetContainerDataClassDescription();
    // Element types nest only as deep as types are written; the bound is a guard.
    if (!type || depth > 32 || !MayHoldScriptObjects(type))
        return;
    MetaClassDescription* interfaceType = GetMetaClassDescription<ContainerInterface>();
    const size_t size = type->mClassSize > 0 ? type->mClassSize : 1;
    const bool nested = (type->mFlags & MetaFlag_Container) != 0;
    container->ForEachElement([&](void*, void* pElement) {
        char* element = static_cast<char*>(pElement);
        if (!element)
            return true;
        out.push_back({element, element + size});
        if (nested)
            if (void* inner = type->CastToBaseClass(element, interfaceType))
                AddElementStretches(static_cast<ContainerInterface*>(inner), out, depth + 1);
        return true;
    });
}

// Unbinds every script object (threads aside) whose engine object lies in one of the stretches.
// The stretches are sorted and joined once, so each object costs one binary search.
void UnbindObjectsIn(std::vector<Stretch>& stretches)
{
    if (stretches.empty())
        return;
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& a, const Stretch& b) { return a.mpBegin < b.mpBegin; });
    size_t joined = 0;
    for (size_t i = 1; i < stretches.size(); ++i) {
        if (stretches[i].mpBegin <= stretches[joined].mpEnd)
            stretches[joined].mpEnd = std::max(stretches[joined].mpEnd, stretches[i].mpEnd);
        else
            stretches[++joined] = stretches[i];
    }
    stretches.resize(joined + 1);
    const char* lowest = stretches.front().mpBegin;
    const char* highest = stretches.back().mpEnd;
    for (LinkedList<ScriptObject>* list : {&ScriptObject::GetObjectList(), &ScriptObject::GetReleasedList()}) {
        for (ScriptObject* object : list->Walk()) {
            const char* at = static_cast<const char*>(object->mpObject);
            if (!at || at < lowest || at >= highest)
                continue;
            // The last stretch that begins at or before the object.
            auto after = std::upper_bound(stretches.begin(), stretches.end(), at,
                                          [](const char* p, const Stretch& s) { return p < s.mpBegin; });
            if (after != stretches.begin() && at < std::prev(after)->mpEnd)
                object->SetObject(nullptr, nullptr);
        }
    }
}

// Whether any script object, threads aside, stands for an engine object: when none does there
// is nothing to look for.
bool AnyBoundObject()
{
    for (LinkedList<ScriptObject>* list : {&ScriptObject::GetObjectList(), &ScriptObject::GetReleasedList()})
        for (ScriptObject* object : list->Walk())
            if (object->mpObject)
                return true;
    return false;
}

// The value of the "__ScriptObject" field of the table at index, pushed.
void PushScriptObjectField(lua_State* L, int index)
{
    const int table = index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
    ScriptManager::PushScriptObjectKey(L);
    lua_rawget(L, table);
}

} // namespace

ScriptObject* ScriptManager::CreateScriptObject(void* object, MetaClassDescription* type)
{
    ScriptObject* scriptObject = ScriptObject::GetPool().Alloc(true);
    if (scriptObject)
        scriptObject->SetObject(object, type);
    return scriptObject;
}

ScriptObject* ScriptManager::RetrieveScriptObject(void* object, MetaClassDescription* type)
{
    if (!object)
        return nullptr;
    if (ScriptObject* found = FindScriptObject(object))
        return found;
    return CreateScriptObject(object, type);
}

ScriptObject* ScriptManager::RetrieveScriptObject(const HandleBase& handle)
{
    return RetrieveScriptObject(handle.GetHandleObjectInfo(), GetMetaClassDescription<HandleObjectInfo>());
}

ScriptObject* ScriptManager::RetrieveAgentScriptObject(Agent* agent)
{
    auto getAgentType = GetScriptFeatureHooks().mpGetAgentType;
    if (!agent || !getAgentType)
        return nullptr;
    return RetrieveScriptObject(agent, getAgentType());
}

ScriptObject* ScriptManager::RetrieveContainerScriptObject(ContainerInterface* container)
{
    return RetrieveScriptObject(container, GetMetaClassDescription<ContainerInterface>());
}

ScriptObject* ScriptManager::FindScriptObject(const void* object)
{
    ScriptObject::ObjectMap& map = ScriptObject::GetObjectMap();
    auto it = map.find(const_cast<void*>(object));
    return it == map.end() ? nullptr : it->second;
}

int ScriptManager::PushScriptObject(lua_State* L, const HandleBase& handle)
{
    ScriptObject* object = RetrieveScriptObject(handle);
    return object ? object->PushTable(L) : 0;
}

void ScriptManager::FreeScriptObject(ScriptObject* object)
{
    if (!object)
        return;
    object->Clear();
    ScriptObject::GetPool().Free(object, true);
}

void ScriptManager::FinishScriptObject(ScriptObject* object)
{
    if (object->mTableRef != -1)
        object->Release(GetState(), false);
    else if (!object->IsReleased())
        FreeScriptObject(object);
}

void ScriptManager::FreeAllScriptObjects()
{
    LinkedList<ScriptObject>& objects = ScriptObject::GetObjectList();
    while (ScriptObject* object = objects.GetHead())
        FreeScriptObject(object);
    LinkedList<ScriptObject>& threads = ScriptObject::GetThreadList();
    while (ScriptObject* thread = threads.GetHead()) {
        thread->SetState(ScriptObject::kStateDead);
        EndThread(thread);
    }
}

ScriptObject::Pool& ScriptManager::GetScriptObjectPool() { return ScriptObject::GetPool(); }

void ScriptManager::ForgetObjectsInside(void* value, MetaClassDescription* type, bool valueStays)
{
    if (!value || !type || !IsPushedByReference(type) || !AnyBoundObject())
        return;
    std::vector<Stretch> stretches;
    if (!valueStays) {
        const char* begin = static_cast<const char*>(value);
        stretches.push_back({begin, begin + (type->mClassSize > 0 ? type->mClassSize : 1)});
    }
    if (type->mFlags & MetaFlag_Container)
        if (void* container = type->CastToBaseClass(value, GetMetaClassDescription<ContainerInterface>()))
            AddElementStretches(static_cast<ContainerInterface*>(container), stretches, 0);
    UnbindObjectsIn(stretches);
}

void ScriptManager::ForgetElementObjects(ContainerInterface* container)
{
    if (!container || !AnyBoundObject())
        return;
    std::vector<Stretch> stretches;
    AddElementStretches(container, stretches, 0);
    UnbindObjectsIn(stretches);
}

ScriptObject* ScriptManager::GetScriptObject(lua_State* L, int index)
{
    if (!lua_istable(L, index))
        return nullptr;
    PushScriptObjectField(L, index);
    ScriptObject* object = nullptr;
    if (lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) == sizeof(ScriptObject*)) {
        ScriptObject* candidate = *static_cast<ScriptObject**>(lua_touserdata(L, -1));
        if (candidate && ScriptObject::IsLive(candidate))
            object = candidate;
    }
    lua_pop(L, 1);
    return object;
}

bool ScriptManager::IsScriptObjectTable(lua_State* L, int index)
{
    if (!lua_istable(L, index))
        return false;
    PushScriptObjectField(L, index);
    const bool result = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 1);
    return result;
}

int ScriptManager::CollectScriptObject(lua_State* L)
{
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) == sizeof(ScriptObject*)) {
        ScriptObject** cell = static_cast<ScriptObject**>(lua_touserdata(L, 1));
        ScriptObject* object = *cell;
        *cell = nullptr;
        if (object && ScriptObject::IsLive(object)) {
            object->mFlags = (object->mFlags & ~ScriptObject::kFlagReleased) | ScriptObject::kFlagCollected;
            object->Clear();
            ScriptObject::GetPool().Free(object, true);
        }
    }
    lua_settop(L, 0);
    return 0;
}
