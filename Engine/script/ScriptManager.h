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
#include "core/math/Color.h"
#include "core/math/Polar.h"
#include "core/math/TRange.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "resources/cache/Handle.h"
#include "script/LuaApi.h"
#include "script/ScriptObject.h"

class Agent;
class ContainerInterface;
class MetaClassDescription;
class PlaybackController;
class PropertySet;
class Scene;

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
    // Appends a reference (of the main state's globals table) to the agent set-up callbacks; the
    // list owns it from then on and releases it at shutdown.
    static void AddAgentSetupCallback(int ref);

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
    // The per-frame step: a requested load (or the first start), then the walk over the threads
    // (timed sleeps count down by the frame time and wake, running threads are resumed), then
    // dead threads are ended.
    static void Update();
    static void CleanUpThreads();
    static void EndThread(ScriptObject* thread);
    // One more reason for the thread to sleep: it is not resumed until every reason has woken
    // it. A thread that may not sleep is reported, and sleeps.
    static void SleepThread(ScriptObject* thread);
    static void SleepThreadFor(ScriptObject* thread, float seconds);
    // Sleeps until the controller's end callbacks run; without a controller, until woken.
    // Defined by anim, which owns controllers (anim/PlaybackControllerScript.cpp).
    static void SleepThreadOnController(ScriptObject* thread, PlaybackController* controller);
    // Takes one reason away; when none is left the thread's waits are dropped and it is resumed
    // at once. Nothing unless the thread is sleeping.
    static void WakeThread(ScriptObject* thread);
    // What a script function returns to yield its thread with no results.
    static int Yield(lua_State* L);
    static void SleepAllThreads();
    static void WakeAllThreads();
    static lua_State* GetCurrentThreadState();
    static ScriptObject* GetCurrentScriptObject();

    // ---- Script objects ----------------------------------------------------------------------
    // A new script object from the pool, bound to the engine object (which may be null).
    static ScriptObject* CreateScriptObject(void* object, MetaClassDescription* type);
    // The engine object's script object, made on first use; null for a null object.
    static ScriptObject* RetrieveScriptObject(void* object, MetaClassDescription* type);
    // The script object of the handle's cache entry; null for an empty handle.
    static ScriptObject* RetrieveScriptObject(const HandleBase& handle);
    // The agent's script object (the agent type comes from ScriptFeatureHooks); null for none.
    static ScriptObject* RetrieveAgentScriptObject(Agent* agent);
    static ScriptObject* RetrieveContainerScriptObject(ContainerInterface* container);
    // The engine object's script object, or null; nothing is made.
    static ScriptObject* FindScriptObject(const void* object);
    // Pushes the table of the handle's script object; the stack height, 0 when nothing was
    // pushed.
    static int PushScriptObject(lua_State* L, const HandleBase& handle);
    // Clears the object and returns it to the pool (the engine object it stands for goes).
    static void FreeScriptObject(ScriptObject* object);
    // The end of a thread's object: an object with a table goes to the script collector, one
    // without is freed.
    static void FinishScriptObject(ScriptObject* object);
    static void FreeAllScriptObjects();
    // A table whose "__ScriptObject" field is a userdata.
    static bool IsScriptObjectTable(lua_State* L, int index);
    // The script object of a script-object table, or null; nothing is logged.
    static ScriptObject* GetScriptObject(lua_State* L, int index);
    static ScriptObject::Pool& GetScriptObjectPool();
    // Script objects that stand for a value, or for anything inside the elements of a container
    // value, let go of it before it is destroyed or rebuilt: a script that kept such a table then
    // holds an object that stands for nothing. With valueStays the value's own objects stay (it
    // is rebuilt in place).
    static void ForgetObjectsInside(void* value, MetaClassDescription* type, bool valueStays);
    // The same for the elements of a container that is about to change: elements may move or go.
    static void ForgetElementObjects(ContainerInterface* container);

    // ---- Values ------------------------------------------------------------------------------
    // Pushes one value: the script form of the engine value (nil without value or type).
    // Answers the stack height.
    static int PushValue(lua_State* L, const void* value, MetaClassDescription* type);
    // Whether PushValue hands values of the type to scripts by reference (a script object bound
    // to the value itself: containers, controllers and other engine objects) rather than as a
    // copy or through a resource's entry.
    static bool IsPushedByReference(MetaClassDescription* type);
    // A new table each; answer its stack index.
    static int PushVector3(lua_State* L, const Vector3& value);
    static int PushVector2(lua_State* L, const Vector2& value);
    static int PushColor(lua_State* L, const Color& value);
    static int PushPolar(lua_State* L, const Polar& value);
    static int PushRange(lua_State* L, const TRange<float>& value);
    // Pushes the key's value (parents searched), or nil.
    static void PushPropertyValue(lua_State* L, PropertySet* set, Symbol key);
    static void PushHandlePropertyValue(lua_State* L, const Handle<PropertySet>& set, Symbol key);

    // ---- Parameters --------------------------------------------------------------------------
    // Messages go to "ScriptError" and begin with the script position of L. A reader that
    // fails leaves its output as it was and answers false.
    // The script object of a script-object table; null for nil (no message) and otherwise with
    // the reason (unless quiet, for a table without a script object).
    static ScriptObject* GetScriptObjectParameter(lua_State* L, int index, bool quiet = false);
    static bool GetColorParameter(lua_State* L, int index, Color& out);
    // The colour argument of the script functions whose colour starts as (0, 0, 0, 1): a colour
    // table read over that preset, except that alpha stays 1 when the table has no a (or a nil
    // one); not a table, the preset with GetColorParameter's message.
    static Color GetColorArgument(lua_State* L, int index);
    static bool GetVector2Parameter(lua_State* L, int index, Vector2& out);
    // A string in the Vector3 text form, or a table (a number is reported).
    static bool GetVector3Parameter(lua_State* L, int index, Vector3& out);
    static bool GetPolarParameter(lua_State* L, int index, Polar& out);
    static bool GetRangeParameter(lua_State* L, int index, TRange<float>& out);
    // A text (or number) hashed, or a symbol value; else the empty symbol.
    static Symbol GetSymbolParameter(lua_State* L, int index);
    // A resource name (its type from its extension) or the script object of a cache entry.
    static HandleBase GetHandleParameter(lua_State* L, int index);
    // A resource name, given T's extension (or the one passed), or the script object of a
    // cache entry of T's type; an entry of another type gives an empty handle.
    template <class T>
    static Handle<T> GetHandleParameter(lua_State* L, int index, const char* extension = nullptr);
    // As GetHandleParameter for any resource type; the name keeps its extension. The pointer
    // does not count as a handle.
    static Ptr<HandleObjectInfo> GetHandleObjectInfoParameter(lua_State* L, int index);
    // A scene name, the script object of a scene's cache entry or of an agent. Defined by scene
    // (scene/AgentScript.cpp).
    static Ptr<Scene> GetSceneParameter(lua_State* L, int index);

    // ---- Property sets and symbols -----------------------------------------------------------
    // "__index" and "__newindex" of property-set tables: the keys of the set behind the table.
    // Each set's table gets handlers of its own, which hold the table and its object's cell and so
    // find the object without reading the table's "__ScriptObject" field; the shared handlers (and
    // a table's own when called with another table or once its object has gone) read the field.
    static int PropertySetIndex(lua_State* L);
    static int PropertySetNewIndex(lua_State* L);
    // Gives the table at index a metatable of its own with handlers bound to it and to the cell of
    // its "__ScriptObject" field; without such a field, the shared property-set metatable.
    static void BindPropertySetTable(lua_State* L, int table);
    // Whether the table at index has property-set handlers (its own or the shared ones).
    static bool HasPropertySetHandlers(lua_State* L, int table);
    // A table whose own handlers are bound to it gets the shared ones back: once the table has
    // lost its object, reads report and answer as for any table without one.
    static void UnbindPropertySetTable(lua_State* L, int table);
    // Converts the script value at index to the key's type and stores it.
    static void SetPropertyValue(lua_State* L, PropertySet* set, Symbol key, int index);
    static void SetHandlePropertyValue(lua_State* L, const Handle<PropertySet>& set, Symbol key, int index);
    // "__eq" of symbol values.
    static int SymbolEquals(lua_State* L);
    // "__gc" of a released object's userdata: frees its script object.
    static int CollectScriptObject(lua_State* L);

    // ---- Memory ------------------------------------------------------------------------------
    // The state's allocation hooks: blocks below 4096 bytes from the script memory pool while it
    // has room, others from the engine heap; a block once in the heap stays there.
    static void* ScriptRealloc(void* block, size_t size);
    static void ScriptFree(void* block);
    // With now, a full collection; otherwise the heap is held to the budget, the pool size less
    // 1 MB, or to the threshold the last collection chose when that is higher
    // (Lua50::HoldGCBudget).
    static void GarbageCollect(bool now);
    // The collector budget that resumes and clean-ups hold the heap to, in kilobytes.
    static int GetCollectThresholdKb();

    // The allocator of the script state: ScriptRealloc, and ScriptFree for a size of 0. While a
    // script runs, growth past the script memory cap (ScriptSandbox.h) fails.
    static void* Alloc(void* ud, void* block, size_t oldSize, size_t newSize);

private:
    static int PrepareState(lua_State* L);
    // The handle a parameter names: a text with the extension given (none: the name's own)
    // for the type (none: the type of the name's extension), or a script object's cache entry
    // of that type (any type when none is given).
    static HandleBase ReadHandleParameter(lua_State* L, int index, MetaClassDescription* type, const char* extension);
};

template <class T>
Handle<T> ScriptManager::GetHandleParameter(lua_State* L, int index, const char* extension)
{
    MetaClassDescription* type = GetMetaClassDescription<T>();
    HandleBase read = ReadHandleParameter(L, index, type, extension ? extension : type->mpExt);
    Handle<T> handle;
    handle.SetObjectInfo(read.GetHandleObjectInfo());
    return handle;
}
