#pragma once
// The script manager: the engine's one script state and everything that lives as long as it:
// the registered script API, the cached references that value conversions use, the metatables
// of engine objects, the bootstrap definitions that script threads rely on, loading and running
// scripts, calls from engine code into scripts, and the routing of script output and errors to
// the console ("ScriptOutput" and "ScriptError"). It is a set of static operations over
// process-wide state, used from the main thread only.
//
// Every script load starts from a fresh state: a request is carried out by the next Update,
// which shuts the state down and starts a new one. The registration lists and the last loaded
// script name outlive states.
#include <cstdint>

#include "core/container/DCArray.h"
#include "core/container/Ptr.h"
#include "core/string/String.h"
#include "script/LuaApi.h"

class Agent;
class ScriptObject;

class ScriptManager {
public:
    // Cached key references, in the order start-up makes them.
    enum CachedKey : int {
        kKeyScriptObject,  // "__ScriptObject"
        kKeyX,
        kKeyY,
        kKeyZ,
        kKeyW,
        kKeyR,
        kKeyG,
        kKeyB,
        kKeyA,
        kKeyCode,
        kKeyType,
        kKeyController,
        kKeyAgent,
        kKeyAgentName,
        kKeyYaw,
        kKeyPitch,
        kKeyMin,
        kKeyMax,
        kCachedKeyCount
    };

    // The collector threshold that resumes and clean-ups set, in kilobytes: the script memory
    // pool's size (5 MB) less 1 MB.
    static constexpr int kCollectThresholdKb = 5 * 1024 - 1024;

    // ---- State -------------------------------------------------------------------------------
    // Shuts any state down and starts a fresh one.
    static void Initialize();
    // Ends all script threads and objects and closes the state; harmless without a state.
    static void Shutdown();
    static lua_State* GetState();
    static bool IsString(lua_State* L, int index);
    static const char* ToString(lua_State* L, int index);
    // Releases a reference of the main state's globals table; -1 and no state do nothing.
    static void Unref(int ref);
    static int GetXKeyRef();
    static int GetYKeyRef();
    static int GetZKeyRef();
    // Pushes a cached key onto L (read through the main state).
    static void PushCachedKey(lua_State* L, CachedKey key);
    static void PushScriptObjectKey(lua_State* L) { PushCachedKey(L, kKeyScriptObject); }
    // Runs the "LUA System File" preference's script when its enciphered file exists.
    static void RunSystemFile();

    // Whether scripts may load native libraries (loadlib, package.loadlib). Off unless the
    // environment setting QV_SCRIPT_NATIVE_LIBRARIES is "1"; takes effect at the next start.
    static void SetNativeLibrariesAllowed(bool allowed);
    static bool AreNativeLibrariesAllowed();

    // ---- Loading and running -----------------------------------------------------------------
    static void RequestScriptLoad(const String& name);
    static const String& GetPendingScriptName();
    // Runs the file in the current state; answers whether it loaded and ran.
    static bool DoLoad(const String& name);
    // Start-up: starts the state and loads the "Project Script" preference's script.
    static void LoadProjectScript();
    // The engine's chunk loader (dofile, loadfile, require): name.lenc, deciphered. Answers a
    // 5.0 status (0, 2 for a file error, or the parser's) with the chunk or a message pushed.
    static int LoadFile(lua_State* L, const char* name);
    // Runs one line of script text as a script thread; the values it gives as texts, or the
    // single text "FAILED" when it does not compile.
    static DCArray<String> ExecuteCommand(const String& text);
    static const String& GetLastLoadedScriptName();
    static void SetLastLoadedScriptName(const String& name);
    static bool GetRunCallbacksAsThreads();
    static void SetRunCallbacksAsThreads(bool asThreads);
    // Agent set-up callbacks: one reference per DoLoad, to its "OnSetupAgent" (nil included).
    static int GetAgentSetupCallbackCount();
    static int GetAgentSetupCallbackRef(int index);

    // ---- Calls into scripts ------------------------------------------------------------------
    // A reference to the global of that name; 0 without a state, for an empty name or for nil.
    static int GetFunctionRef(const String& name);
    static bool FunctionExists(const String& name);
    // Pushes the global and gives its stack index; false (nothing pushed) when not a function.
    static bool PushFunction(lua_State* L, const String& name, int* index);
    static void CallFunction(const String& name);
    static void CallFunction(const String& name, Ptr<ScriptObject> first, Ptr<ScriptObject> second);
    // A protected call with no arguments; answers its 5.0 status.
    static int CallFunctionNow(const String& name);
    static void CallFunctionRef(int ref, const String& text);
    static void CallFunctionRef(int ref, const String& text, const String& text2);
    static void CallInputHandler(lua_State* L, int ref, int code, int type, float x, float y, Agent* agent,
                                 int controller);
    static void CallInputHandlerMethod(lua_State* L, int code, int type, float x, float y, Agent* agent,
                                       int controller, int handlerRef, const String& method);
    // The function at `index` (its arguments above it) runs as a script thread when callbacks
    // run as threads, else by protected call. The stack is left as it was below the function.
    static void CallOrStartThread(lua_State* L, int index);
    // A protected call with all results, never a thread; answers its 5.0 status and leaves the
    // results (or the error value) on the stack.
    static int PCall(lua_State* L, int index);

    // The globals "_ALERT" and "error": every string argument is logged on "ScriptError".
    static int ErrorHandler(lua_State* L);
    // The global "print": one line on "ScriptOutput".
    static int Print(lua_State* L);
    // "source:line" of the calling script, skipping the bootstrap's frames; "K5 Call Thread\n"
    // when no script is on the stack.
    static String& GetScriptPosition(String& out, lua_State* L);

    // ---- Script threads ----------------------------------------------------------------------
    // Starts the function at `index` (its arguments above it) as a coroutine and runs it to its
    // first yield or end. Its values stay on L where the function was. Null when it could not be
    // started.
    static ScriptObject* StartThread(lua_State* L, int index);
    static void ResumeThread(ScriptObject* thread);
    // The per-frame step: a requested load (or the first start), then every running thread is
    // resumed, then dead threads are ended.
    static void Update();
    static void CleanUpThreads();
    static void EndThread(ScriptObject* thread);
    static lua_State* GetCurrentThreadState();
    static ScriptObject* GetCurrentScriptObject();

    // ---- Script objects ----------------------------------------------------------------------
    static ScriptObject* CreateScriptObject(void* object, class MetaClassDescription* type);
    static void FreeScriptObject(ScriptObject* object);
    static void FinishScriptObject(ScriptObject* object);
    static void FreeAllScriptObjects();
    static bool IsScriptObjectTable(lua_State* L, int index);
    // Hands the object to the script collector: its userdata gets the collected-object
    // metatable and the object moves to the released list; it is freed when scripts drop it.
    static void ReleaseScriptObject(ScriptObject* object);
    // The script object of a script-object table, or null.
    static ScriptObject* GetScriptObject(lua_State* L, int index);

    // ---- Metatable handlers ------------------------------------------------------------------
    // "__gc" of a released object's userdata: frees its script object.
    static int CollectScriptObject(lua_State* L);
    // "__eq" of symbol values.
    static int SymbolEquals(lua_State* L);
    // "__index" and "__newindex" of property-set tables. Until property values are converted
    // for scripts, a read gives nil and a write stores nothing.
    static int PropertySetIndex(lua_State* L);
    static int PropertySetNewIndex(lua_State* L);

    // ---- Memory ------------------------------------------------------------------------------
    // The state's allocation hooks (engine heap).
    static void* ScriptRealloc(void* block, size_t size);
    static void ScriptFree(void* block);

private:
    static int PrepareState(lua_State* L);
    static void* Alloc(void* ud, void* block, size_t oldSize, size_t newSize);
};
