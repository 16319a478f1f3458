#include "SceneSession.h"

#include <cstdio>
#include <cstdlib>

#include "FuzzEnvironment.h"
#include "app/GameLogic.h"
#include "propset/PropertySet.h"
#include "propset/RuntimeProperties.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/HandleObjectInfo.h"
#include "resources/cache/ObjCacheMgr.h"
#include "scene/AgentModuleProps.h"
#include "scene/SceneSubsystem.h"
#include "script/LUAFunction.h"
#include "script/ScriptFeatureHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace fuzz {

namespace {

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "SceneSession: %s\n", what);
    std::abort();
}

// A shallow copy of the globals table, kept in the registry; count is its number of entries.
int CopyGlobals(lua_State* L, int& count)
{
    lua_newtable(L);
    const int copy = lua_gettop(L);
    count = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        lua_pushvalue(L, -2);
        lua_insert(L, -2);
        lua_rawset(L, copy);
        ++count;
    }
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// Every global gets the value of the copy again. One walk of the globals clears the entries the
// copy lacks and puts back changed ones (clearing and changing existing entries is what a walk
// allows); most inputs change a few globals, so unchanged ones are only compared. Entries that
// went are put back by a walk of the copy, needed only when the first walk met fewer of them.
void RestoreGlobals(lua_State* L, int copyRef, int copyCount)
{
    lua_rawgeti(L, LUA_REGISTRYINDEX, copyRef);
    const int copy = lua_gettop(L);
    int kept = 0;
    lua_pushnil(L);
    while (lua_next(L, LUA_GLOBALSINDEX) != 0) {
        lua_pushvalue(L, -2);
        lua_rawget(L, copy);
        if (!lua_isnil(L, -1))
            ++kept;
        if (!lua_rawequal(L, -1, -2)) {
            lua_pushvalue(L, -3);
            lua_insert(L, -2);
            lua_rawset(L, LUA_GLOBALSINDEX);
            lua_pop(L, 1);
        } else {
            lua_pop(L, 2);
        }
    }
    if (kept < copyCount) {
        lua_pushnil(L);
        while (lua_next(L, copy) != 0) {
            lua_pushvalue(L, -2);
            lua_insert(L, -2);
            lua_rawset(L, LUA_GLOBALSINDEX);
        }
    }
    lua_pop(L, 1);
}

// The set an input finds in the cache before it loads anything.
void MakeInputSets() { GetGameLogicProps() = GetOrCreateRuntimePropertySet("game_logic.prop"); }

SceneSession* spSession = nullptr;

// libFuzzer ends by exit(): the kept sets go first, so that the leak check at exit finds only
// what an input left behind.
void ReleaseAtExit()
{
    if (spSession)
        spSession->ReleaseKeptSets();
}

} // namespace

void SceneSession::ReleaseKeptSets()
{
    for (KeptSet& kept : mKept)
        kept.mLock.Clear();
    for (HandleLock<Font>& font : mKeptFonts)
        font.Clear();
    ReleaseAgentModuleProps();
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAll();
}

SceneSession::SceneSession(const std::vector<NamedFile>& files, void (*startUp)())
{
    MemoryDirectory& directory = BeginInput();
    for (const auto& [name, bytes] : files)
        directory.Put(name, bytes);
    GetCacheServices() = CacheServices();
    new ObjCacheMgr; // the process's cache from now on, kept until the process ends
    for (const auto& [name, bytes] : files) {
        const String lower = name.LowerCaseCopy();
        if (lower.find(".prop") == name.size() - 5)
            mKept.push_back({name, HandleLock<PropertySet>(), false});
        else if (lower.find(".font") == name.size() - 5)
            mKeptFonts.emplace_back(name);
    }
    for (HandleLock<Font>& font : mKeptFonts)
        if (!font.GetHandleObjectPointer())
            Fail("a fixed font did not load");
    RegisterAgentModuleProps();
    Begin();
    spSession = this;
    std::atexit(&ReleaseAtExit);
    ScriptManager::Initialize();
    if (!ScriptManager::GetState())
        Fail("the script state could not be made");
    if (startUp)
        startUp();
    lua_State* L = ScriptManager::GetState();
    lua_settop(L, 0);
    // What start-up made stays for every input; a script object would end with the first one.
    // Its threads (the commands it ran) end now.
    if (ScriptObject::GetObjectList().GetHead())
        Fail("start-up left script objects");
    ScriptManager::FreeAllScriptObjects();
    mGlobalsRef = CopyGlobals(L, mGlobalsCount);
    ScriptManager::GarbageCollect(true);
}

void SceneSession::Begin()
{
    if (!mbInputSets)
        MakeInputSets();
    mbInputSets = true;
    for (KeptSet& kept : mKept) {
        if (!kept.mLock.GetHandleObjectInfo()) {
            kept.mLock = Handle<PropertySet>(kept.mName);
            kept.mLock.GetHandleObjectPointer();
        }
    }
}

void SceneSession::Reload(const String& name)
{
    for (KeptSet& kept : mKept)
        if (kept.mName.LowerCaseCopy() == name.LowerCaseCopy())
            kept.mbChanged = true;
}

void SceneSession::End()
{
    SceneSubsystem::Reset();

    // The script state as after start-up, in the order a shutdown ends things.
    ObjCacheMgr::ResetLoadingCallback();
    LUAFunction::ResetAll();
    ScriptManager::FreeAllScriptObjects();
    if (auto freeControllers = GetScriptFeatureHooks().mpFreeUnreferencedControllers)
        freeControllers();
    lua_State* L = ScriptManager::GetState();
    lua_settop(L, 0);
    RestoreGlobals(L, mGlobalsRef, mGlobalsCount);
    ScriptManager::GarbageCollect(true);

    // The cache as a new one but for the kept sets: every other object unloaded, nothing left of
    // the game-logic set; a changed kept set is unlocked and so unloaded too.
    for (KeptSet& kept : mKept) {
        if (kept.mbChanged)
            kept.mLock.Clear();
        kept.mbChanged = false;
    }
    SceneSubsystem::ReleaseReferenceLocks();
    PropertySet::ProcessPendingChanges();
    GetGameLogicProps().Clear();
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    cache->ClearNonPurgeableFlags();
    cache->UnloadAll();
    PropertySet::ProcessPendingChanges();
    HandleObjectInfo::DeleteUnreferenced();
    mbInputSets = false;
}

} // namespace fuzz
