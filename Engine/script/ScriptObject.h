#pragma once
// ScriptObject: the engine-side handle of what scripts hold as an object: an engine object (an
// agent, a resource cache entry, a playback controller, a container ...), a script thread or a
// symbol value. Scripts see it as a table whose "__ScriptObject" field is a userdata holding the
// object's address. There is at most one script object per engine object, found through a map
// from the engine object's address; its table is made when it is first pushed and is held by a
// reference.
//
// Objects take their cells from one pool and are always in exactly one of three lists: the
// object list, the thread list (threads that sleep, run or are dead) and the released list
// (objects handed to the script collector, freed when scripts drop their tables).
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Map.h"
#include "core/container/Ptr.h"
#include "core/memory/GPool.h"
#include "core/string/Symbol.h"
#include "script/LuaApi.h"

class MetaClassDescription;
class PlaybackController;

class ScriptObject : public ListNode<ScriptObject> {
public:
    static constexpr int32_t kStateNone = 1;
    static constexpr int32_t kStateSleeping = 2;
    static constexpr int32_t kStateRunning = 3;
    static constexpr int32_t kStateDead = 4;
    static constexpr int32_t kStateSymbol = 5;

    static constexpr uint32_t kFlagTimedSleep = 0x1;
    static constexpr uint32_t kFlagReleased = 0x2;
    static constexpr uint32_t kFlagCollected = 0x4;
    static constexpr uint32_t kFlagNoSleep = 0x80;
    static constexpr uint32_t kFlagInObjectList = 0x100;
    static constexpr uint32_t kFlagInThreadList = 0x200;
    static constexpr uint32_t kFlagInReleasedList = 0x400;
    static constexpr uint32_t kListFlags = kFlagInObjectList | kFlagInThreadList | kFlagInReleasedList;
    // The thread's coroutine is being started or resumed (it runs, or it started or woke the
    // thread that runs): a clean-up asked for by a script leaves it for the next one.
    static constexpr uint32_t kFlagOnResumeStack = 0x1000;

    using Pool = GPool<ScriptObject, 8192, 1024>;
    using ObjectMap = Map<void*, ScriptObject*>;

    // No table or coroutine, state 1; joins the object list.
    ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // Binds the object to an engine object (null unbinds): the old object's script reference
    // is dropped (meta operation 19) and its map entry removed, the new one's taken (18) and
    // entered. An agent's table loses its "mProps" when the agent is unbound.
    void SetObject(void* object, MetaClassDescription* type);

    // Pushes the table onto L, making it on first use; answers the stack height. Unless
    // keepBound, an object bound to a value of a script-owned type is released at once.
    int PushTable(lua_State* L, bool keepBound = false);
    // Makes the table: "__ScriptObject", and "mProps" for an agent; for a property set's cache
    // entry a metatable of its own whose handlers are bound to the table and its cell, the symbol
    // metatable for a symbol value.
    void CreateTable();
    // Forgets the table; with clear, a script that keeps it holds a plain table (a set's table
    // keeps the shared set handlers, which find no object in it).
    void DropTable(bool clear);
    // Hands the object to the script collector: its userdata gets the collected-object
    // metatable, the map entry goes (the binding stays) and the object moves to the released
    // list. With tableOnTop the table is the value on top of L.
    void Release(lua_State* L, bool tableOnTop);
    // Leaves its list, releases its references and unbinds; a table a script still holds loses
    // its "__ScriptObject" field and becomes a plain table.
    void Clear();

    // Sets the state when it differs and moves the object to the list the state belongs to.
    void SetState(int32_t state);
    void UpdateList();
    // State 5: a symbol value; its table gets the symbol metatable.
    void SetSymbol(Symbol symbol);
    // Pushes the table for the script function that tracks an object. Values cannot be watched
    // in this script library: nothing more happens.
    void Track();
    // While a script thread is current: "<position>: ScriptObject is not of requested type.".
    static void ReportWrongType();

    // Thread waits: the controller ended, the dialog ended; each wakes the thread. The owners of
    // controllers (anim) and dialogs (dialog) hang these on their end callbacks.
    void OnControllerEnd(PlaybackController* controller);
    void OnDialogEnd(int id);
    // Stops waiting for a controller and a dialog: the wake-up callbacks leave them and the
    // controller's reference is released (through the owners' hooks), the fields are cleared.
    void DropWaits();

    bool IsReleased() const { return (mFlags & kFlagReleased) != 0; }
    bool IsThread() const { return mState >= kStateSleeping && mState <= kStateDead; }

    // The pool, made on first use and kept until the program ends.
    static Pool& GetPool();
    static LinkedList<ScriptObject>& GetObjectList();
    static LinkedList<ScriptObject>& GetThreadList();
    static LinkedList<ScriptObject>& GetReleasedList();
    static ObjectMap& GetObjectMap();
    // Whether the address is a live script object: a cell of the pool in use. A userdata that
    // a script forged, or one whose object has gone, is not.
    static bool IsLive(const void* address);

    int32_t mTableRef = -1;
    int32_t mCoroutineRef = -1;
    int32_t mState = kStateNone;
    // What the thread waits for besides time. The controller is held by one counted reference,
    // which anim takes and releases (ScriptFeatureHooks); the dialog is an instance id.
    PlaybackController* mpWaitedController = nullptr;
    int32_t mWaitedDialog = -1;
    float mSleepTime = 0.0f;
    void* mpObject = nullptr;
    MetaClassDescription* mpType = nullptr;
    Symbol mSymbol;
    uint32_t mFlags = kFlagInObjectList;
    int32_t mWaitCount = 0;

private:
    LinkedList<ScriptObject>* CurrentList() const;
};
