/*
 * Binds script objects to engine objects, gives them Lua tables and moves them between the object,
 * thread and released lists. A push makes the table on first use; from then on the object and its
 * table are tied by a reference one way and a userdata cell holding the object's address the other
 * way. Release gives up the reference and leaves the object to the script collector, while Clear
 * undoes every tie and must run before the pool cell is freed. The list flags in mFlags must agree
 * with the list an object is really in, since removal relies on them.
 */
#include "script/ScriptObject.h"

#include "core/console/ConsoleBase.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"
#include "script/Lua50Compat.h"
#include "script/ScriptFeatureHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"

namespace {

LinkedList<ScriptObject> sObjectList;
LinkedList<ScriptObject> sThreadList;
LinkedList<ScriptObject> sReleasedList;

// Whether the type is that of agents, whose tables carry their property set as "mProps".
bool IsAgentType(MetaClassDescription* type)
{
    // Without the hook no type counts as an agent's, so the "mProps" steps are skipped.
    auto getAgentType = GetScriptFeatureHooks().mpGetAgentType;
    return type && getAgentType && type == getAgentType();
}

// The script object cell of a userdata, when the userdata is one that holds a script object's
// address; null for any other value.
ScriptObject** CellOf(lua_State* L, int index)
{
    // Type and size are the whole test; the address inside is not checked. Clear therefore
    // compares it with its own object, and Release only sets a metatable on the userdata.
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) != sizeof(ScriptObject*))
        return nullptr;
    return static_cast<ScriptObject**>(lua_touserdata(L, index));
}

bool IsPropertySetEntry(void* object, MetaClassDescription* type)
{
    // The type is compared before the cast, because only a cache entry has the description field
    // that tells which resource it holds.
    return object && type == GetMetaClassDescription<HandleObjectInfo>() &&
           static_cast<HandleObjectInfo*>(object)->mpObjectDescription == GetMetaClassDescription<PropertySet>();
}

} // namespace

// Joining this list matches the initial value of mFlags, kFlagInObjectList.
ScriptObject::ScriptObject() { sObjectList.AddTail(this); }

ScriptObject::Pool& ScriptObject::GetPool()
{
    static Pool sPool;
    return sPool;
}

LinkedList<ScriptObject>& ScriptObject::GetObjectList() { return sObjectList; }
LinkedList<ScriptObject>& ScriptObject::GetThreadList() { return sThreadList; }
LinkedList<ScriptObject>& ScriptObject::GetReleasedList() { return sReleasedList; }

ScriptObject::ObjectMap& ScriptObject::GetObjectMap()
{
    static ObjectMap sMap;
    return sMap;
}

bool ScriptObject::IsLive(const void* address)
{
    // A cell that has been reused counts as live again: the answer is that some script object is
    // there, not which one.
    const GPoolBlock* block = GPoolDetail::FindBlock(GetPool().GetBlocks(), address, Pool::kCellSize);
    return block && GPoolDetail::IsCellInUse(*block, address, Pool::kCellSize);
}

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

void ScriptObject::SetObject(void* object, MetaClassDescription* type)
{
    // The old binding is undone first, while mpObject and mpType still name it: the agent test,
    // the meta operation and the map lookup all read them.
    if (mpObject) {
        lua_State* L = ScriptManager::GetState();
        if (L && mTableRef != -1 && IsAgentType(mpType)) {
            Lua50::PushRef(L, mTableRef);
            lua_pushliteral(L, "mProps");
            lua_pushnil(L);
            lua_rawset(L, -3);
            lua_pop(L, 1);
        }
        if (mpType)
            Meta::PerformOperation(mpObject, mpType, nullptr, eMetaOpRemoveScriptRef, this);
        // Another script object may stand for the engine object by now (this one was released):
        // its entry stays.
        ObjectMap& map = GetObjectMap();
        auto it = map.find(mpObject);
        if (it != map.end() && it->second == this)
            map.erase(it);
    }
    mpObject = object;
    mpType = object ? type : nullptr;
    if (object) {
        if (type)
            Meta::PerformOperation(object, type, nullptr, eMetaOpAddScriptRef, this);
        // Replaces an entry another script object may have had for this address. The entry is made
        // even when the type is null, though no script reference is taken then.
        GetObjectMap()[object] = this;
    }
}

void ScriptObject::CreateTable()
{
    ScriptManagerState& s = GetScriptManagerState();
    lua_State* L = s.mpMainState;
    if (!L)
        return;
    ScriptManager::Unref(mTableRef);
    mTableRef = -1;

    lua_newtable(L);
    const int table = lua_gettop(L);
    ScriptManager::PushScriptObjectKey(L);
    // The userdata has no metatable yet, so its collection runs no finalizer; Release sets one
    // when the collector is to take over.
    ScriptObject** cell = static_cast<ScriptObject**>(lua_newuserdata(L, sizeof(ScriptObject*)));
    *cell = this;
    lua_rawset(L, table);

    if (mpObject && IsAgentType(mpType)) {
        auto getProps = GetScriptFeatureHooks().mpGetAgentProps;
        // A null entry makes RetrieveScriptObject return null, and the table then gets no
        // "mProps".
        HandleObjectInfo* entry = getProps ? getProps(static_cast<Agent*>(mpObject)) : nullptr;
        if (ScriptObject* props = ScriptManager::RetrieveScriptObject(entry, GetMetaClassDescription<HandleObjectInfo>())) {
            lua_pushliteral(L, "mProps");
            // Pushes exactly one value, nil if there is no table to give, so the key and value for
            // the rawset below are in place either way.
            props->PushTable(L);
            // The properties read as a set whatever their entry holds.
            if (lua_istable(L, -1) && !ScriptManager::HasPropertySetHandlers(L, -1))
                ScriptManager::BindPropertySetTable(L, -1);
            lua_rawset(L, table);
        }
    } else if (IsPropertySetEntry(mpObject, mpType)) {
        ScriptManager::BindPropertySetTable(L, table);
    } else if (mState == kStateSymbol) {
        Lua50::PushRef(L, s.mSymbolMetaTableRef);
        lua_setmetatable(L, table);
    }
    lua_pushvalue(L, table);
    mTableRef = Lua50::Ref(L);
    lua_settop(L, table - 1);
}

int ScriptObject::PushTable(lua_State* L, bool keepBound)
{
    if (!L)
        return 0;
    if (!ScriptManager::GetState() || (IsReleased() && mTableRef == -1)) {
        // Without a state there is no table; a released object's table is the collector's, and
        // a second table would outlive the object.
        lua_pushnil(L);
        return lua_gettop(L);
    }
    if (mTableRef == -1)
        CreateTable();
    // The push comes before the release: Release drops the reference, and the value on L is then
    // what keeps the table alive for the caller.
    PushMainRef(L, mTableRef);
    if (!keepBound && mpObject && mpType && (mpType->mFlags & MetaFlag_ScriptTransient))
        Release(L, true);
    return lua_gettop(L);
}

void ScriptObject::DropTable(bool clear)
{
    if (mTableRef == -1)
        return;
    lua_State* L = ScriptManager::GetState();
    if (clear && L) {
        // keepBound is true so that fetching the table cannot release an object of a transient
        // type halfway through.
        PushTable(L, true);
        if (lua_istable(L, -1)) {
            ScriptManager::PushScriptObjectKey(L);
            lua_pushnil(L);
            lua_rawset(L, -3);
            ScriptManager::UnbindPropertySetTable(L, -1);
        }
        lua_pop(L, 1);
    }
    // The binding and the map entry stay, so the next PushTable makes a new table for the same
    // object. Without clear, the old table's cell still names this object as well.
    ScriptManager::Unref(mTableRef);
    mTableRef = -1;
}

void ScriptObject::Release(lua_State* L, bool tableOnTop)
{
    if (IsReleased()) {
        UpdateList();
        return;
    }
    ScriptManagerState& s = GetScriptManagerState();
    if (!L)
        L = s.mpMainState;
    // The metatable must be set while the table is still referenced; if the reference went first,
    // the userdata could be collected without it and the object would stay in the released list.
    // An object with no table has no userdata to collect, which is why FinishScriptObject frees
    // such an object directly.
    if (L && s.mpMainState && mTableRef != -1) {
        const int top = lua_gettop(L);
        if (!tableOnTop)
            PushMainRef(L, mTableRef);
        if (lua_istable(L, -1)) {
            ScriptManager::PushScriptObjectKey(L);
            lua_rawget(L, -2);
            if (CellOf(L, -1)) {
                PushMainRef(L, s.mCollectedMetaTableRef);
                lua_setmetatable(L, -2);
            }
        }
        lua_settop(L, top);
    }
    mFlags |= kFlagReleased;
    // With the entry gone, RetrieveScriptObject makes a fresh script object for the engine object,
    // while this one stays bound until it is collected or unbound.
    if (mpObject) {
        ObjectMap& map = GetObjectMap();
        auto it = map.find(mpObject);
        if (it != map.end() && it->second == this)
            map.erase(it);
    }
    UpdateList();
    ScriptManager::Unref(mTableRef);
    mTableRef = -1;
}

void ScriptObject::Clear()
{
    // CurrentList reads the list flags, so the removal must come before they are cleared.
    if (LinkedList<ScriptObject>* list = CurrentList())
        list->Remove(this);
    mFlags &= ~kListFlags;
    ScriptManager::Unref(mCoroutineRef);
    mCoroutineRef = -1;
    // Unbinding needs mTableRef to take "mProps" out of an agent's table, so it comes before the
    // table is let go.
    SetObject(nullptr, nullptr);
    if (mTableRef != -1) {
        if (lua_State* L = ScriptManager::GetState()) {
            Lua50::PushRef(L, mTableRef);
            if (lua_istable(L, -1)) {
                // The userdata stops naming this object too, in case a script took it out.
                ScriptManager::PushScriptObjectKey(L);
                lua_rawget(L, -2);
                if (ScriptObject** cell = CellOf(L, -1); cell && *cell == this)
                    *cell = nullptr;
                lua_pop(L, 1);
                ScriptManager::PushScriptObjectKey(L);
                lua_pushnil(L);
                lua_rawset(L, -3);
                ScriptManager::UnbindPropertySetTable(L, -1);
            }
            lua_pop(L, 1);
        }
        ScriptManager::Unref(mTableRef);
        mTableRef = -1;
    }
    // Wake-up callbacks bound to this object go with it, so none can call it once it is freed.
    DropWaits();
}

void ScriptObject::DropWaits()
{
    const ScriptFeatureHooks& hooks = GetScriptFeatureHooks();
    // The hooks receive only this object, so each field is cleared after its hook has run. A
    // second call finds both fields empty and does nothing.
    if (mpWaitedController) {
        if (hooks.mpDropControllerWait)
            hooks.mpDropControllerWait(this);
        mpWaitedController = nullptr;
    }
    if (mWaitedDialog != -1) {
        if (hooks.mpDropDialogWait)
            hooks.mpDropDialogWait(this);
        mWaitedDialog = -1;
    }
}

void ScriptObject::SetState(int32_t state)
{
    if (mState == state)
        return;
    mState = state;
    // The dead thread stays in the thread list; the flag tells the next clean-up that there is
    // something to end.
    if (state == kStateDead)
        GetScriptManagerState().mbThreadsToEnd = true;
    UpdateList();
}

void ScriptObject::UpdateList()
{
    // Released outranks the state. With target 0 (state none or symbol) the object stays in its
    // present list. For example, a sleeping thread with flags 0x200 that is released has 0x202,
    // gets target 0x400 and ends with 0x402.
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

void ScriptObject::SetSymbol(Symbol symbol)
{
    SetState(kStateSymbol);
    mSymbol = symbol;
    ScriptManagerState& s = GetScriptManagerState();
    // Covers a table that already exists; one made later gets the metatable in CreateTable, which
    // looks at the state.
    if (lua_State* L = s.mpMainState; L && mTableRef != -1) {
        Lua50::PushRef(L, mTableRef);
        Lua50::PushRef(L, s.mSymbolMetaTableRef);
        lua_setmetatable(L, -2);
        lua_pop(L, 1);
    }
}

void ScriptObject::Track()
{
    if (lua_State* L = ScriptManager::GetState()) {
        // The lasting effect is that the table now exists; keepBound prevents a release on the
        // way.
        PushTable(L, true);
        lua_pop(L, 1);
    }
}

void ScriptObject::ReportWrongType()
{
    // The text begins with a colon because LogScriptError puts the script position directly before
    // it.
    if (ScriptManager::GetCurrentScriptObject())
        LogScriptError(ScriptManager::GetCurrentThreadState(), ": ScriptObject is not of requested type.\n");
}

void ScriptObject::OnControllerEnd(PlaybackController*) { ScriptManager::WakeThread(this); }

void ScriptObject::OnDialogEnd(int) { ScriptManager::WakeThread(this); }

