#include "script/ScriptObject.h"

#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"

namespace {

LinkedList<ScriptObject> sObjectList;
LinkedList<ScriptObject> sThreadList;
LinkedList<ScriptObject> sReleasedList;

} // namespace

ScriptObject::ScriptObject() { sObjectList.AddTail(this); }

ScriptObject::Pool& ScriptObject::GetPool()
{
    static Pool sPool;
    return sPool;
}

LinkedList<ScriptObject>& ScriptObject::GetObjectList() { return sObjectList; }
LinkedList<ScriptObject>& ScriptObject::GetThreadList() { return sThreadList; }
LinkedList<ScriptObject>& ScriptObject::GetReleasedList() { return sReleasedList; }

LinkedList<ScriptObject>* ScriptObject::CurrentList() const
{
    if (mFlags & kFlagInObjectList)
        return &sObjectList;
    if (mFlags & kFlagInThreadList)
        return &sThreadList;
    if (mFlags & kFlagInReleasedList)
        return &sReleasedList;
    return nullptr;
}

void ScriptObject::SetState(int32_t state)
{
    if (mState == state)
        return;
    mState = state;
    UpdateList();
}

void ScriptObject::UpdateList()
{
    uint32_t target = 0;
    if (mFlags & kFlagReleased)
        target = kFlagInReleasedList;
    else if (mState == kStateSleeping || mState == kStateRunning || mState == kStateDead)
        target = kFlagInThreadList;
    if (target == 0 || (mFlags & target))
        return;
    if (LinkedList<ScriptObject>* list = CurrentList())
        list->Remove(this);
    mFlags = (mFlags & ~kListFlags) | target;
    (target == kFlagInReleasedList ? sReleasedList : sThreadList).AddTail(this);
}

void ScriptObject::Clear()
{
    if (LinkedList<ScriptObject>* list = CurrentList())
        list->Remove(this);
    mFlags &= ~kListFlags;
    ScriptManager::Unref(mCoroutineRef);
    mCoroutineRef = -1;
    mpObject = nullptr;
    mpType = nullptr;
    if (mTableRef != -1) {
        if (lua_State* L = ScriptManager::GetState()) {
            Lua50::PushRef(L, mTableRef);
            if (lua_istable(L, -1)) {
                ScriptManager::PushScriptObjectKey(L);
                lua_pushnil(L);
                lua_rawset(L, -3);
            }
            lua_pop(L, 1);
        }
        ScriptManager::Unref(mTableRef);
        mTableRef = -1;
    }
    mpWaitedController = nullptr;
}

void ScriptObject::CreateTable()
{
    lua_State* L = ScriptManager::GetState();
    if (!L)
        return;
    ScriptManager::Unref(mTableRef);
    lua_newtable(L);
    ScriptManager::PushScriptObjectKey(L);
    ScriptObject** cell = static_cast<ScriptObject**>(lua_newuserdata(L, sizeof(ScriptObject*)));
    *cell = this;
    lua_rawset(L, -3);
    mTableRef = Lua50::Ref(L);
}

int ScriptObject::PushTable(lua_State* L)
{
    lua_State* main = ScriptManager::GetState();
    if (!main) {
        lua_pushnil(L);
        return lua_gettop(L);
    }
    if (mTableRef == -1)
        CreateTable();
    Lua50::PushRef(main, mTableRef);
    if (L != main)
        lua_xmove(main, L, 1);
    return lua_gettop(L);
}
