/*
 * Starts and ends the process's one Lua state and hands out what is cached in it. Initialize first
 * runs Shutdown, then creates the memory pool and the state, fills the state through PrepareState
 * in a protected call, and finally runs the system script. PrepareState stores integer references
 * in the shared ScriptManagerState. They mean something only to the state that made them, so
 * teardown sets them back to -1. Code running on a coroutine reaches a cached value through the
 * main state, which pushes it and moves it across.
 */
#include "script/ScriptManager.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "propset/EnginePrefs.h"
#include "propset/PropertySet.h"
#include "resources/cache/CacheServices.h"
#include "resources/files/FileSysBase.h"
#include "resources/cache/ObjCacheMgr.h"
#include "script/InstructionGuard.h"
#include "script/LUAFunction.h"
#include "script/Lua50Compat.h"
#include "script/ScriptFeatureHooks.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptMemoryPool.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"
#include "script/ScriptSandbox.h"
#include "script/ScriptServices.h"

namespace {

// PrepareState stores the reference for name i at mKeyRefs[i], so the order must match the
// CachedKey enum. A name missing here would leave a null pointer at the end of the array.
const char* const kCachedKeyNames[ScriptManager::kCachedKeyCount] = {
    "__ScriptObject", "x", "y", "z", "w", "r", "g", "b", "a", "code", "type", "controller", "agent", "agentName",
    "yaw", "pitch", "min", "max",
};

// The bootstrap chunk: the definitions script threads and loads rely on, each line padded with
// blanks to one width. Frames of this chunk are recognised by its name, which starts with the
// first line: keep qvCreateCoroutine there.
constexpr int kBootstrapWidth = 52;
const char* const kBootstrapLines[] = {
    "function qvCreateCoroutine(func)",
    "    return coroutine.create(func)",
    "end",
    "function qvResumeCoroutine(func)",
    "    return coroutine.resume(func)",
    "end",
    "",
    "_qvbCollectGlobals = true",
    "function qvSetErrorOnGlobalCreation()",
    "    _qvbCollectGlobals = false",
    "end",
    "",
    "function qvDoSystemFile(file)",
    "    _qvbCollectGlobals = true",
    "    dofile(file)",
    "end",
};
constexpr size_t kBootstrapLineCount = sizeof(kBootstrapLines) / sizeof(kBootstrapLines[0]);
// 16 lines of 52 characters plus a newline each: 16 * 53 = 848. Adding or removing a line means
// changing this number too.
static_assert(kBootstrapLineCount * (kBootstrapWidth + 1) == 848, "the bootstrap chunk is 848 bytes");

const std::string& BootstrapChunk()
{
    static const std::string sText = [] {
        std::string text;
        for (const char* line : kBootstrapLines) {
            text += line;
            // "end" gets 49 blanks. A line longer than 52 characters would make this unsigned
            // subtraction wrap to a huge count, so no bootstrap line may exceed the width.
            text.append(kBootstrapWidth - std::strlen(line), ' ');
            text += '\n';
        }
        return text;
    }();
    return sText;
}

// Read once, during static initialisation; a later SetNativeLibrariesAllowed replaces the value.
// Only the exact text "1" turns it on.
bool sbNativeLibrariesAllowed = [] {
    const char* setting = std::getenv("QV_SCRIPT_NATIVE_LIBRARIES");
    return setting && std::strcmp(setting, "1") == 0;
}();

void ExecuteCommandForCache(const String& command) { ScriptManager::ExecuteCommand(command); }

// Makes a metatable registered under its name with one or two handlers; answers its reference.
int MakeMetaTable(lua_State* L, const char* name, const char* event, lua_CFunction handler,
                  const char* event2 = nullptr, lua_CFunction handler2 = nullptr)
{
    luaL_newmetatable(L, name);
    // Each handler holds the script-object key as its upvalue: the shared property-set handlers
    // read the object behind their table without looking the key up.
    ScriptManager::PushScriptObjectKey(L);
    lua_pushcclosure(L, handler, 1);
    lua_setfield(L, -2, event);
    if (event2) {
        ScriptManager::PushScriptObjectKey(L);
        lua_pushcclosure(L, handler2, 1);
        lua_setfield(L, -2, event2);
    }
    return Lua50::Ref(L);
}

// Takes the reference by address so that it can be reset: a second Shutdown then releases -1,
// which does nothing, instead of a slot that a newer state may be using.
void ReleaseRef(lua_State* L, int32_t& ref)
{
    Lua50::Unref(L, ref);
    ref = -1;
}

// Controllers that only script objects and threads held go once those have let go.
void FreeUnreferencedControllers()
{
    if (auto freeControllers = GetScriptFeatureHooks().mpFreeUnreferencedControllers)
        freeControllers();
}

} // namespace

ScriptManagerState& GetScriptManagerState()
{
    // Built on first call, so static initialisers in other source files can use it whatever order
    // they run in.
    static ScriptManagerState sState;
    return sState;
}

ScriptServices& GetScriptServices()
{
    static ScriptServices sServices;
    return sServices;
}

ScriptFeatureHooks& GetScriptFeatureHooks()
{
    static ScriptFeatureHooks sHooks;
    return sHooks;
}

// ---------------------------------------------------------------------------------------------
// Start-up and shutdown

// Steps of start-up that call the library, run protected so that an allocation failure ends
// start-up instead of the program.
int ScriptManager::PrepareState(lua_State* L)
{
    ScriptManagerState& s = GetScriptManagerState();
    Lua50::Options options;
    options.mpLoadFile = &ScriptManager::LoadFile;
    options.mbAllowNativeLibraries = sbNativeLibrariesAllowed;
    Lua50::OpenLibraries(L, options);
    ScriptSandbox::Open(L);

    // These come after OpenLibraries because they replace the standard "print" and "error";
    // opening the libraries later would put the standard ones back.
    lua_register(L, "_ALERT", ErrorHandler);
    lua_register(L, "print", Print);
    lua_register(L, "error", ErrorHandler);

    ScriptFunctionList::RegisterAllLists(L);

    // The keys must be cached before the metatables are made below, since MakeMetaTable pushes the
    // script-object key as an upvalue of its handlers.
    for (int i = 0; i < kCachedKeyCount; ++i) {
        lua_pushstring(L, kCachedKeyNames[i]);
        s.mKeyRefs[i] = Lua50::Ref(L);
    }
    lua_getfield(L, LUA_GLOBALSINDEX, "coroutine");
    lua_getfield(L, -1, "resume");
    s.mResumeRef = Lua50::Ref(L);
    lua_pop(L, 1);

    const std::string& bootstrap = BootstrapChunk();
    Lua50::DoString(L, bootstrap.c_str());

    s.mPropertySetMetaTableRef =
        MakeMetaTable(L, "PropertySetMetaTable", "__index", PropertySetIndex, "__newindex", PropertySetNewIndex);
    s.mSymbolMetaTableRef = MakeMetaTable(L, "SymbolMetaTable", "__eq", SymbolEquals);
    s.mCollectedMetaTableRef = MakeMetaTable(L, "GarbageCollectedScriptObjectMetaTable", "__gc", CollectScriptObject);
    ScriptSandbox::ProtectMetaTable(L, "GarbageCollectedScriptObjectMetaTable");

    // Drops whatever the steps above left behind, including the null light userdata that
    // lua_cpcall passes as the argument.
    lua_settop(L, 0);

    // These globals exist only once the bootstrap chunk has run. The references keep the original
    // functions even if a script later assigns something else to those names.
    lua_getfield(L, LUA_GLOBALSINDEX, "qvCreateCoroutine");
    s.mCreateCoroutineRef = Lua50::Ref(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "qvResumeCoroutine");
    s.mResumeCoroutineRef = Lua50::Ref(L);
    return 0;
}

void ScriptManager::Initialize()
{
    Shutdown();
    ScriptManagerState& s = GetScriptManagerState();

    CacheServices& cache = GetCacheServices();
    cache.mpExecuteCommand = &ExecuteCommandForCache;
    cache.mpRunCallbacksAsThreads = &s.mbRunCallbacksAsThreads;
    // Property values that scripts are handed by reference (containers, engine objects) must
    // not outlive their keys in the scripts' tables.
    PropertySet::ValueHolder::spValueGoing = &ScriptManager::ForgetObjectsInside;

    // The pool has to exist before the state does, because Alloc serves the state's very first
    // blocks from it.
    ScriptMemoryPool::Create();
    lua_State* L = Lua50::NewState(&ScriptManager::Alloc);
    if (!L) {
        ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "ScriptManager: the script state could not be created\n";
        return;
    }
    // Room for native functions that push without checking, from the start.
    lua_checkstack(L, 2 * ScriptFunctionList::kStackPromise);
    // Published before PrepareState runs, so that PushCachedKey finds the state and uses the
    // references just made rather than its no-state fallback.
    s.mpMainState = L;
    if (lua_cpcall(L, &ScriptManager::PrepareState, nullptr) != 0) {
        ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "ScriptManager: the script state could not be prepared: "
                                           << (lua_tostring(L, -1) ? lua_tostring(L, -1) : "") << "\n";
        // Nothing has run in it yet: the references it made go with it.
        Lua50::CloseState(L);
        s.mpMainState = nullptr;
        // Back to -1, so that the next Shutdown does not try to release references belonging to a
        // closed state.
        for (int32_t& ref : s.mKeyRefs)
            ref = -1;
        s.mResumeRef = s.mCreateCoroutineRef = s.mResumeCoroutineRef = -1;
        s.mPropertySetMetaTableRef = s.mSymbolMetaTableRef = s.mCollectedMetaTableRef = -1;
        return;
    }
    lua_settop(L, 0);
    s.mpCurrentThreadState = nullptr;
    s.mpCurrentScriptObject = nullptr;
    RunSystemFile();
}

void ScriptManager::RunSystemFile()
{
    lua_State* L = GetState();
    PropertySet* prefs = GetEnginePrefsSet();
    FileSysBase* fs = FileSysBase::Get();
    if (!L || !prefs || !fs)
        return;
    String file;
    if (!prefs->GetKeyValue<String>(Symbol("LUA System File"), file, true) || file.empty())
        return;
    // Only the copy gets the new extension. With a preference of "boot.lua", "boot.lenc" is looked
    // for but "boot.lua" is passed to the script, as LoadFile finds the enciphered file itself.
    String enciphered = file;
    enciphered.SetExtension("lenc");
    if (!fs->Exists(enciphered))
        return;
    const int top = lua_gettop(L);
    PushGlobalProtected(L, "qvDoSystemFile");
    lua_pushstring(L, file.c_str());
    if (lua_pcall(L, 1, 0, 0) != 0) {
        // The failed call left its error value on top. Inserting the handler beneath it makes that
        // value the handler's single argument.
        lua_pushcfunction(L, ErrorHandler);
        lua_insert(L, -2);
        lua_pcall(L, 1, 0, 0);
    }
    lua_settop(L, top);
}

void ScriptManager::Shutdown()
{
    ScriptManagerState& s = GetScriptManagerState();
    ScriptServices& services = GetScriptServices();
    if (ObjCacheMgr::Get())
        ObjCacheMgr::ResetLoadingCallback();
    if (services.mpDetachSubtitles)
        services.mpDetachSubtitles();
    if (services.mpForgetDialogCallback)
        services.mpForgetDialogCallback();
    // This is script text, so it has to run while the state is still open.
    ExecuteCommand("InputMapperDeactivateAll()");
    if (services.mpDeactivateInputMappers)
        services.mpDeactivateInputMappers();
    LUAFunction::ResetAll();
    if (services.mpClearSubtitleCallbacks)
        services.mpClearSubtitleCallbacks();
    if (services.mpClearRolloverFunctions)
        services.mpClearRolloverFunctions();
    FreeAllScriptObjects();
    FreeUnreferencedControllers();

    if (lua_State* L = s.mpMainState) {
        for (int32_t& ref : s.mKeyRefs)
            ReleaseRef(L, ref);
        ReleaseRef(L, s.mResumeRef);
        ReleaseRef(L, s.mCreateCoroutineRef);
        ReleaseRef(L, s.mResumeCoroutineRef);
        ReleaseRef(L, s.mPropertySetMetaTableRef);
        ReleaseRef(L, s.mSymbolMetaTableRef);
        ReleaseRef(L, s.mCollectedMetaTableRef);
        // The list owns these references. Only the count is cleared; the array itself stays
        // allocated.
        for (int32_t i = 0; i < s.mAgentSetupCount; ++i)
            Lua50::Unref(L, s.mpAgentSetupRefs[i]);
        s.mAgentSetupCount = 0;
        // Closing runs "__gc" of every remaining userdata: released objects are freed here.
        Lua50::CloseState(L);
    }
    // Cleared only after closing, so that "__gc" handlers running during the close still get the
    // state from GetState.
    s.mpMainState = nullptr;
    s.mpCurrentThreadState = nullptr;
    s.mpCurrentScriptObject = nullptr;

    LinkedList<ScriptObject>& released = ScriptObject::GetReleasedList();
    // Takes the head each time, so the loop relies on clearing or freeing an object to unlink it
    // from the list.
    while (ScriptObject* object = released.GetHead()) {
        object->Clear();
        ScriptObject::GetPool().Free(object, true);
    }
    // Runs a second time because objects freed since the first call may have held the last
    // reference to a controller.
    FreeUnreferencedControllers();
}

lua_State* ScriptManager::GetState() { return GetScriptManagerState().mpMainState; }

bool ScriptManager::IsString(lua_State* L, int index) { return lua_isstring(L, index) != 0; }

const char* ScriptManager::ToString(lua_State* L, int index) { return lua_tostring(L, index); }

// Callers may release a reference after shutdown: without a state, nothing happens.
void ScriptManager::Unref(int ref)
{
    if (lua_State* L = GetState())
        Lua50::Unref(L, ref);
}

int ScriptManager::GetXKeyRef() { return GetScriptManagerState().mKeyRefs[kKeyX]; }
int ScriptManager::GetYKeyRef() { return GetScriptManagerState().mKeyRefs[kKeyY]; }
int ScriptManager::GetZKeyRef() { return GetScriptManagerState().mKeyRefs[kKeyZ]; }

// The references live in the main state's globals table, so the value is pushed there and then
// moved to L. Both stacks need a free slot. Without a state the plain string is pushed, which is
// the same key to a script table.
void ScriptManager::PushCachedKey(lua_State* L, CachedKey key)
{
    lua_State* main = GetState();
    if (!main) {
        lua_pushstring(L, kCachedKeyNames[key]);
        return;
    }
    Lua50::PushRef(main, GetScriptManagerState().mKeyRefs[key]);
    if (L != main)
        lua_xmove(main, L, 1);
}

void ScriptManager::SetNativeLibrariesAllowed(bool allowed) { sbNativeLibrariesAllowed = allowed; }
bool ScriptManager::AreNativeLibrariesAllowed() { return sbNativeLibrariesAllowed; }

// Pushes exactly one value in every case, nil when there is no state, so callers can count on the
// stack height.
void PushMainRef(lua_State* L, int ref)
{
    lua_State* main = ScriptManager::GetState();
    if (!main) {
        lua_pushnil(L);
        return;
    }
    Lua50::PushRef(main, ref);
    if (L != main)
        lua_xmove(main, L, 1);
}

// Adds no newline: the text must bring its own, or the next message continues on the same line.
void LogScriptError(lua_State* L, const char* text)
{
    String position;
    ScriptManager::GetScriptPosition(position, L);
    ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << position << text;
}
