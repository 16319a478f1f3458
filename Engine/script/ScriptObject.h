#pragma once
// ScriptObject: the engine-side handle of what scripts hold as an object: an engine object, a
// script thread or a symbol value. Scripts see it as a table whose "__ScriptObject" field is a
// userdata holding the object's address. Objects take their cells from one pool and are always in
// exactly one of three lists: the object list, the thread list (threads that sleep, run or are
// dead) and the released list (objects handed to the script collector).
//
// Here is what the script manager's start-up, loading and shutdown use: the lists, the states,
// the table and clearing. Binding to engine objects is plain here (no map, no meta operations).
#include <cstdint>

#include "anim/PlaybackController.h"
#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/memory/GPool.h"
#include "core/string/Symbol.h"
#include "script/LuaApi.h"

class MetaClassDescription;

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

    using Pool = GPool<ScriptObject, 8192, 1024>;

    // No table or coroutine, state 1; joins the object list.
    ScriptObject();
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // Sets the state when it differs and moves the object to the list the state belongs to.
    void SetState(int32_t state);
    void UpdateList();
    // Leaves its list, releases its references and unbinds; a table a script still holds loses
    // its "__ScriptObject" field and becomes a plain table.
    void Clear();
    // Pushes the object's table onto L, making it on first use; answers the stack height.
    int PushTable(lua_State* L);
    void CreateTable();

    // The pool, made on first use and kept until the program ends.
    static Pool& GetPool();
    static LinkedList<ScriptObject>& GetObjectList();
    static LinkedList<ScriptObject>& GetThreadList();
    static LinkedList<ScriptObject>& GetReleasedList();

    int32_t mTableRef = -1;
    int32_t mCoroutineRef = -1;
    int32_t mState = kStateNone;
    Ptr<PlaybackController> mpWaitedController;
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
