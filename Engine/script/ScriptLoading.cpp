// Loading scripts, running script text, calls from engine code into scripts, and the routing of
// script output and errors to the console.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "core/memory/ScratchPool.h"
#include "propset/EnginePrefs.h"
#include "propset/PropertySet.h"
#include "core/cipher/Blowfish.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"
#include "script/Lua50Compat.h"
#include "script/ScriptFeatureHooks.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"
#include "script/ScriptServices.h"

namespace {

// The cipher is set up on the first call and the same object is handed out afterwards, so loading
// many scripts does the set-up once.
const Blowfish& ScriptCipher()
{
    static Blowfish sCipher;
    static bool sbReady = false;
    if (!sbReady) {
        sCipher.Init();
        sbReady = true;
    }
    return sCipher;
}

// Runs under lua_pcall with the name as its one argument. The lookup may call a metamethod of the
// globals table, and an error raised there has to end in that pcall, not in the engine code that
// asked.
int GetGlobalField(lua_State* L)
{
    lua_gettable(L, LUA_GLOBALSINDEX);
    return 1;
}

int GetTableField(lua_State* L)
{
    lua_gettable(L, 1);
    return 1;
}

// Pushes t[key] for the table at `table` through its metamethods, inside a protected call; an
// error gives nil.
void PushFieldProtected(lua_State* L, int table, const char* key)
{
    lua_pushcfunction(L, GetTableField);
    // The function is already on the stack here, so the table index has to be absolute: -1 would
    // name the function just pushed.
    lua_pushvalue(L, table);
    lua_pushstring(L, key);
    if (lua_pcall(L, 2, 1, 0) != 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// The raw lookup bypasses the metamethods of the globals table, so an undefined name gives a plain
// nil. The name is a single key: "a.b" is looked up as it stands, not as field b of a.
void PushRawGlobal(lua_State* L, const String& name)
{
    lua_pushlstring(L, name.c_str(), name.size());
    lua_rawget(L, LUA_GLOBALSINDEX);
}

// The text of the value at index as the global "tostring" gives it ("" when that fails).
String ToText(lua_State* L, int index)
{
    PushGlobalProtected(L, "tostring");
    // As the function is pushed first, index must be absolute. The call leaves one value whether
    // it succeeds or fails, a result or an error message, and the single pop below removes either.
    lua_pushvalue(L, index);
    String text;
    if (lua_pcall(L, 1, 1, 0) == 0) {
        size_t size = 0;
        if (const char* s = lua_tolstring(L, -1, &size))
            text = String(s, size);
    }
    lua_pop(L, 1);
    return text;
}

// Builds the input event table: code, type, x, y, controller, agent, agentName.
void PushInputEvent(lua_State* L, int code, int type, float x, float y, Agent* agent, int controller)
{
    lua_newtable(L);
    // pushValue must push exactly one value: the raw set expects the value on top, the key below
    // it and the event table at -3.
    auto set = [L](ScriptManager::CachedKey key, auto pushValue) {
        ScriptManager::PushCachedKey(L, key);
        pushValue();
        lua_rawset(L, -3);
    };
    set(ScriptManager::kKeyCode, [&] { lua_pushnumber(L, code); });
    set(ScriptManager::kKeyType, [&] { lua_pushnumber(L, type); });
    set(ScriptManager::kKeyX, [&] { lua_pushnumber(L, x); });
    set(ScriptManager::kKeyY, [&] { lua_pushnumber(L, y); });
    set(ScriptManager::kKeyController, [&] { lua_pushnumber(L, controller); });
    set(ScriptManager::kKeyAgent, [&] {
        // Storing nil leaves the field out of the table, so a handler reads agent as nil when
        // there is no script object. The agentName field is set in either case, to the empty text
        // if need be.
        if (ScriptObject* object = ScriptManager::RetrieveAgentScriptObject(agent))
            object->PushTable(L);
        else
            lua_pushnil(L);
    });
    set(ScriptManager::kKeyAgentName, [&] {
        auto getName = GetScriptFeatureHooks().mpGetAgentName;
        if (agent && getName) {
            const String& name = getName(agent);
            lua_pushlstring(L, name.c_str(), name.size());
        } else {
            lua_pushliteral(L, "");
        }
    });
}

void AppendAgentSetupRef(ScriptManagerState& s, int ref)
{
    // The storage doubles when it is full: 8 refs at first, then 16, then 32. If growing fails,
    // the array and its count stay as they were and the ref is not recorded.
    if (s.mAgentSetupCount == s.mAgentSetupCapacity) {
        const int32_t capacity = s.mAgentSetupCapacity == 0 ? 8 : s.mAgentSetupCapacity * 2;
        int32_t* storage = static_cast<int32_t*>(EngineHeap::Realloc(s.mpAgentSetupRefs, sizeof(int32_t) * capacity));
        if (!storage)
            return;
        s.mpAgentSetupRefs = storage;
        s.mAgentSetupCapacity = capacity;
    }
    s.mpAgentSetupRefs[s.mAgentSetupCount++] = ref;
}

} // namespace

// Leaves exactly one value on the stack in every outcome: the global, or nil in place of the error
// message. Callers can therefore test or call the top slot without checking a status.
void PushGlobalProtected(lua_State* L, const char* name)
{
    lua_pushcfunction(L, GetGlobalField);
    lua_pushstring(L, name);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        lua_pop(L, 1);
        lua_pushnil(L);
    }
}

// ---------------------------------------------------------------------------------------------
// Loading

void ScriptManager::RequestScriptLoad(const String& name) { GetScriptManagerState().mPendingScriptName = name; }

const String& ScriptManager::GetPendingScriptName() { return GetScriptManagerState().mPendingScriptName; }

bool ScriptManager::DoLoad(const String& name)
{
    ScriptManagerState& s = GetScriptManagerState();
    lua_State* L = s.mpMainState;
    int status = Lua50::kErrRun;
    if (L) {
        const int top = lua_gettop(L);
        status = Lua50::DoFile(L, name.c_str(), &ScriptManager::LoadFile);
        lua_settop(L, top);

        // The value the global has after this load is kept as a ref of its own, so a later script
        // that defines the same global does not replace the earlier callback.
        PushGlobalProtected(L, "OnSetupAgent");
        AppendAgentSetupRef(s, Lua50::Ref(L));

        // If the global is missing, the pcall fails on calling nil, and the settop after it drops
        // the message.
        PushGlobalProtected(L, "qvSetErrorOnGlobalCreation");
        lua_pcall(L, 0, 0, 0);
        lua_settop(L, top);
    }
    if (status != Lua50::kOk) {
        ConsoleOut(kConsoleLevelMessage, kScriptOutputChannel) << "ScriptManager::DoLoad:\"" << name << "\" failed to load.\n";
        return false;
    }
    // Set only after a successful load, so a failed one leaves the previous name in place.
    s.mLastLoadedScriptName = name;
    return true;
}

void ScriptManager::LoadProjectScript()
{
    PropertySet* prefs = GetEnginePrefsSet();
    const Symbol key("Project Script");
    if (!prefs || !prefs->ExistKey(key, true))
        return;
    String name;
    prefs->GetKeyValue<String>(key, name, true);
    // Without the preference key the function has already returned and nothing is initialized.
    // With the key but an empty name, the script system is initialized and no script is loaded.
    Initialize();
    if (!name.empty())
        DoLoad(name);
}

// Leaves one value above the caller's stack, the compiled chunk or an error message, and returns
// the matching status. The chunk is only compiled here, not run.
int ScriptManager::LoadFile(lua_State* L, const char* name)
{
    // The chunk carries the name the caller asked for, not the one with the "lenc" extension, so
    // script errors and positions show the requested name. The "@" tells Lua that the name is a
    // file name.
    lua_pushfstring(L, "@%s", name);
    const int chunkName = lua_gettop(L);

    FileSysBase* fs = FileSysBase::Get();
    String enciphered(name);
    enciphered.SetExtension("lenc");
    // Cleared first, so that an error number left by some earlier call is not reported as the
    // reason this file could not be opened.
    errno = 0;
    FileInterface* file = fs ? fs->OpenFile(enciphered, FileInterface::kModeRead, FileSysBase::kSourceAnyDirectory) : nullptr;
    // A script too large for one read counts as one that cannot be read.
    const int64_t fileSize = file ? file->GetSize() : -1;
    // From here on a negative size means failure. A failed allocation or a short read sets it to
    // -1 too, so all failures meet in one branch below while the buffer is still released.
    int size = fileSize > INT32_MAX ? -1 : int(fileSize);
    // A file the file system does not find leaves no error number: it is a missing file.
    int error = errno ? errno : ENOENT;

    char* buffer = nullptr;
    bool fromScratch = false;
    if (file && size > 0) {
        // The scratch pool is used only when nobody holds it and the whole file fits; otherwise
        // the heap supplies the buffer. fromScratch remembers which one it was, because each is
        // released in its own way.
        if (!ScratchPool::IsLocked() && ScratchPool::GetFreeSize() >= size)
            buffer = static_cast<char*>(ScratchPool::Lock());
        fromScratch = buffer != nullptr;
        if (!buffer)
            buffer = static_cast<char*>(EngineHeap::Alloc((size_t)size));
        if (!buffer) {
            error = ENOMEM;
            size = -1;
        } else if (file->Read(buffer, size) != size) {
            error = EIO;
            size = -1;
        }
    }
    if (file)
        fs->CloseFile(file);

    int status = Lua50::kErrFile;
    if (size < 0) {
        lua_pushfstring(L, "cannot read %s: %s", name, std::strerror(error));
    } else {
        // Whole 8-byte blocks are enciphered; a shorter tail is stored as it is.
        if (size > 0)
            ScriptCipher().Decrypt(buffer, (unsigned)size & ~7u);
        // An empty file has no buffer and is compiled as the empty text, which is a valid chunk.
        // For a file of 21 bytes, 16 have been deciphered by now and the last 5 are passed on as
        // read. The buffer must stay until this call returns.
        status = Lua50::LoadBuffer(L, buffer ? buffer : "", (size_t)size, lua_tostring(L, chunkName));
    }
    if (fromScratch)
        ScratchPool::Unlock();
    else if (buffer)
        EngineHeap::Free(buffer);
    lua_remove(L, chunkName);
    return status;
}

DCArray<String> ScriptManager::ExecuteCommand(const String& text)
{
    DCArray<String> results;
    ScriptManagerState& s = GetScriptManagerState();
    // A command issued while a script thread is running uses that thread's state, otherwise the
    // main one.
    lua_State* L = s.mpCurrentThreadState ? s.mpCurrentThreadState : s.mpMainState;
    if (!L)
        return results;
    // The text is first tried as an expression, so that its values can be returned: "1 + 1"
    // compiles as "return 1 + 1". A statement such as "x = 5" does not compile that way and is
    // then compiled unchanged.
    const String command = "return " + text;
    const int top = lua_gettop(L);
    PushGlobalProtected(L, "loadstring");
    lua_pushlstring(L, command.c_str(), command.size());
    if (lua_pcall(L, 1, 1, 0) != 0 || !lua_isfunction(L, -1)) {
        lua_settop(L, top);
        PushGlobalProtected(L, "loadstring");
        lua_pushlstring(L, text.c_str(), text.size());
        lua_pcall(L, 1, 1, 0);
    }
    if (lua_isfunction(L, -1)) {
        ScriptObject* thread = StartThread(L, lua_gettop(L));
        // Takes whatever StartThread has left above the original top. ToText leaves the stack
        // balanced, so the top does not move while the loop runs.
        for (int i = top + 1; i <= lua_gettop(L); ++i)
            results.Add(ToText(L, i));
        // A thread that has given values is finished with, as is any thread when callbacks do not
        // run as threads. Only one without values, in the threaded mode, is left alone.
        if (thread && (results.GetSize() > 0 || !s.mbRunCallbacksAsThreads))
            thread->SetState(ScriptObject::kStateDead);
    } else {
        ConsoleOut(kConsoleLevelMessage) << "Command \"" << text << "\" failed to compile.\n";
        results.Add("FAILED");
    }
    lua_settop(L, top);
    return results;
}

void ScriptManager::AddAgentSetupCallback(int ref) { AppendAgentSetupRef(GetScriptManagerState(), ref); }

const String& ScriptManager::GetLastLoadedScriptName() { return GetScriptManagerState().mLastLoadedScriptName; }

void ScriptManager::SetLastLoadedScriptName(const String& name)
{
    GetScriptManagerState().mLastLoadedScriptName = name;
}

bool ScriptManager::GetRunCallbacksAsThreads() { return GetScriptManagerState().mbRunCallbacksAsThreads; }

void ScriptManager::SetRunCallbacksAsThreads(bool asThreads)
{
    GetScriptManagerState().mbRunCallbacksAsThreads = asThreads;
}

int ScriptManager::GetAgentSetupCallbackCount() { return GetScriptManagerState().mAgentSetupCount; }

int ScriptManager::GetAgentSetupCallbackRef(int index)
{
    ScriptManagerState& s = GetScriptManagerState();
    // An index outside the recorded callbacks gives -1.
    return index >= 0 && index < s.mAgentSetupCount ? s.mpAgentSetupRefs[index] : -1;
}

// ---------------------------------------------------------------------------------------------
// Calls into scripts

int ScriptManager::GetFunctionRef(const String& name)
{
    lua_State* L = GetState();
    if (!L || name.empty())
        return 0;
    PushRawGlobal(L, name);
    // A missing function is only logged here; the nil found then becomes LUA_REFNIL, which is
    // returned as 0, the same answer as for an empty name.
    if (!lua_isfunction(L, -1))
        ConsoleOut(kConsoleLevelMessage) << "Lua Function " << name << " can not be found!\n";
    const int ref = Lua50::Ref(L);
    return ref == LUA_REFNIL ? 0 : ref;
}

bool ScriptManager::FunctionExists(const String& name)
{
    lua_State* L = GetState();
    if (!L || name.empty())
        return false;
    PushRawGlobal(L, name);
    const bool exists = lua_isfunction(L, -1);
    lua_pop(L, 1);
    return exists;
}

// On success the function stays on top of the stack and index, if given, receives its slot; the
// caller pushes the arguments above it. On failure the stack is as it was before the call.
bool ScriptManager::PushFunction(lua_State* L, const String& name, int* index)
{
    PushRawGlobal(L, name);
    if (lua_isfunction(L, -1)) {
        if (index)
            *index = lua_gettop(L);
        return true;
    }
    ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "Function \"" << name << "\" does not exist.\n";
    lua_pop(L, 1);
    return false;
}

void ScriptManager::CallFunction(const String& name)
{
    lua_State* L = GetState();
    int index = 0;
    if (L && PushFunction(L, name, &index))
        CallOrStartThread(L, index);
}

void ScriptManager::CallFunction(const String& name, Ptr<ScriptObject> first, Ptr<ScriptObject> second)
{
    lua_State* L = GetState();
    int index = 0;
    if (!L || !PushFunction(L, name, &index))
        return;
    // A null object pushes nothing, not nil: with first null, second arrives as the function's
    // first argument.
    if (first)
        first->PushTable(L);
    if (second)
        second->PushTable(L);
    CallOrStartThread(L, index);
}

// Calls directly even when callbacks are set to run as threads, so the function has ended and its
// status is known on return. Its results are dropped. A missing function gives the run error
// status as well.
int ScriptManager::CallFunctionNow(const String& name)
{
    lua_State* L = GetState();
    int index = 0;
    if (!L || !PushFunction(L, name, &index))
        return Lua50::kErrRun;
    const int status = PCall(L, index);
    lua_settop(L, index - 1);
    return status;
}

void ScriptManager::CallFunctionRef(int ref, const String& text)
{
    lua_State* L = GetState();
    if (!L)
        return;
    Lua50::PushRef(L, ref);
    // The slot is noted before the arguments are pushed, since everything above it is counted as
    // an argument.
    const int index = lua_gettop(L);
    lua_pushlstring(L, text.c_str(), text.size());
    CallOrStartThread(L, index);
}

void ScriptManager::CallFunctionRef(int ref, const String& text, const String& text2)
{
    lua_State* L = GetState();
    if (!L)
        return;
    Lua50::PushRef(L, ref);
    const int index = lua_gettop(L);
    lua_pushlstring(L, text.c_str(), text.size());
    lua_pushlstring(L, text2.c_str(), text2.size());
    CallOrStartThread(L, index);
}

void ScriptManager::CallInputHandler(lua_State* L, int ref, int code, int type, float x, float y, Agent* agent,
                                     int controller)
{
    if (!L)
        return;
    Lua50::PushRef(L, ref);
    const int index = lua_gettop(L);
    PushInputEvent(L, code, type, x, y, agent, controller);
    CallOrStartThread(L, index);
}

void ScriptManager::CallInputHandlerMethod(lua_State* L, int code, int type, float x, float y, Agent* agent,
                                           int controller, int handlerRef, const String& method)
{
    if (!L)
        return;
    const int top = lua_gettop(L);
    Lua50::PushRef(L, handlerRef);
    // The handler lies at top + 1 and its method at top + 2. The handler is then pushed again as
    // the first argument, so the call works like handler:method(event). With top at 3, the slots
    // are 4 for the handler, 5 for the method, 6 for self and 7 for the event.
    PushFieldProtected(L, top + 1, method.c_str());
    const int index = lua_gettop(L);
    lua_pushvalue(L, top + 1);
    PushInputEvent(L, code, type, x, y, agent, controller);
    CallOrStartThread(L, index);
    // CallOrStartThread clears the stack only from the method upwards, so the handler below it is
    // removed here.
    lua_settop(L, top);
}

// Expects the function at index and its arguments above it, up to the top. Afterwards the
// function, the arguments and any results or error message are gone, so callers that need results
// or a status use PCall instead.
void ScriptManager::CallOrStartThread(lua_State* L, int index)
{
    if (GetScriptManagerState().mbRunCallbacksAsThreads)
        StartThread(L, index);
    else
        PCall(L, index);
    lua_settop(L, index - 1);
}

int ScriptManager::PCall(lua_State* L, int index)
{
    // With the function in slot 5 and the top at 7 there are 2 arguments. The call puts all
    // results, or one error message, in place of the function and arguments, starting at index.
    const int arguments = lua_gettop(L) - index;
    return Lua50::StatusFrom51(lua_pcall(L, arguments, LUA_MULTRET, 0));
}

// ---------------------------------------------------------------------------------------------
// Output and errors

int ScriptManager::ErrorHandler(lua_State* L)
{
    const int count = lua_gettop(L);
    for (int i = 1; i <= count; ++i) {
        // The type is compared exactly because lua_isstring also accepts numbers; values that are
        // not strings are skipped.
        if (lua_type(L, i) == LUA_TSTRING)
            ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << lua_tostring(L, i) << "\n";
    }
    return 0;
}

// Joins the arguments without a separator, so print("a", 1) writes "a1". Script object tables do
// not go through tostring: a symbol gives a fixed text and other objects add nothing.
int ScriptManager::Print(lua_State* L)
{
    const int count = lua_gettop(L);
    lua_getfield(L, LUA_GLOBALSINDEX, "tostring");
    // An absolute slot is needed, because the line buffer may keep pieces of text on the stack
    // while the loop runs, which shifts relative indices.
    const int tostring = lua_gettop(L);
    luaL_Buffer line;
    luaL_buffinit(L, &line);
    for (int i = 1; i <= count; ++i) {
        if (IsScriptObjectTable(L, i)) {
            // A symbol keeps no text of its own: its text is the empty text.
            ScriptObject* object = GetScriptObject(L, i);
            if (object && object->mState == ScriptObject::kStateSymbol)
                luaL_addstring(&line, "symbol: \"\"");
            continue;
        }
        lua_pushvalue(L, tostring);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        if (!lua_isstring(L, -1))
            return luaL_error(L, "'tostring' must return a string to 'print'");
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    ConsoleOut(kConsoleLevelMessage, kScriptOutputChannel) << lua_tostring(L, -1) << "\n";
    return 0;
}

// Walks up the call stack from the caller of the running function and takes the first position
// whose source does not mention qvCreateCoroutine. With a null state, or when no level is left,
// out receives the fixed text at the end.
String& ScriptManager::GetScriptPosition(String& out, lua_State* L)
{
    lua_Debug ar;
    for (int level = 1; L && lua_getstack(L, level, &ar); ++level) {
        lua_getinfo(L, "Snl", &ar);
        // LUA_IDSIZE covers the short source name with its ending zero; the colon and the longest
        // int, "-2147483648", need 12 of the 16 extra bytes.
        char position[LUA_IDSIZE + 16];
        std::snprintf(position, sizeof(position), "%s:%d", ar.short_src, ar.currentline);
        if (std::strstr(position, "qvCreateCoroutine"))
            continue;
        out = position;
        return out;
    }
    out = "K5 Call Thread\n";
    return out;
}
