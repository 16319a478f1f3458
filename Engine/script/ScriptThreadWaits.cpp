// Sleeping and waking script threads: timed sleeps, waits on playback controllers and dialogs,
// the end of a thread, and the script functions of the script-threads list.
//
// A thread sleeps for as many reasons as it was put to sleep; each wake takes one away and the
// last one resumes it at once. A wait hangs a wake-up callback bound to the thread on the
// controller's or the dialog instance's end callbacks; the callback goes when the thread wakes
// or ends. Hanging and taking off the callbacks belongs to the owners of controllers (anim:
// ScriptManager::SleepThreadOnController) and dialogs (dialog: WaitForDialogEnd).
#include "core/console/ConsoleBase.h"
#include "script/Lua50Compat.h"
#include "script/ScriptFunctionList.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"

void ScriptManager::EndThread(ScriptObject* thread)
{
    Unref(thread->mCoroutineRef);
    thread->mCoroutineRef = -1;
    thread->DropWaits();
    FinishScriptObject(thread);
}

void ScriptManager::SleepThread(ScriptObject* thread)
{
    if (!thread)
        return;
    if (thread->mFlags & ScriptObject::kFlagNoSleep)
        LogScriptError(GetCurrentThreadState(), "This thread is not allowed to sleep!\n");
    if (thread->mState == ScriptObject::kStateRunning)
        thread->mSleepTime = 0.0f;
    else if (thread->mState == ScriptObject::kStateSleeping && !(thread->mFlags & ScriptObject::kFlagTimedSleep))
        thread->mSleepTime = 0.0f;
    ++thread->mWaitCount;
    thread->SetState(ScriptObject::kStateSleeping);
}

void ScriptManager::SleepThreadFor(ScriptObject* thread, float seconds)
{
    if (!thread)
        return;
    SleepThread(thread);
    thread->mFlags |= ScriptObject::kFlagTimedSleep;
    thread->mSleepTime = seconds;
}

void ScriptManager::WakeThread(ScriptObject* thread)
{
    if (!thread || thread->mState != ScriptObject::kStateSleeping)
        return;
    if (--thread->mWaitCount > 0)
        return;
    thread->mWaitCount = 0;
    thread->DropWaits();
    thread->SetState(ScriptObject::kStateRunning);
    ResumeThread(thread);
}

int ScriptManager::Yield(lua_State* L) { return lua_yield(L, 0); }

void ScriptManager::SleepAllThreads()
{
    for (ScriptObject* thread : ScriptObject::GetThreadList().Walk())
        SleepThread(thread);
}

void ScriptManager::WakeAllThreads()
{
    for (ScriptObject* thread : ScriptObject::GetThreadList().Walk())
        WakeThread(thread);
}

// ---------------------------------------------------------------------------------------------
// Script functions. A thread argument is a script object's table; functions without parameters
// return any arguments they were given ahead of their results.

namespace {

// The thread of a thread argument, or null (reported): a script object that is no thread is
// not put to sleep or woken, so no engine object's script object ever joins the thread list.
ScriptObject* ThreadArgument(lua_State* L, int index)
{
    ScriptObject* object = ScriptManager::GetScriptObjectParameter(L, index, false);
    if (object && !object->IsThread()) {
        ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "Parameter is not a thread!\n";
        return nullptr;
    }
    return object;
}

} // namespace

QV_SCRIPT_FUNCTION(ScriptThreads, ThreadStart)
{
    if (!lua_isfunction(L, 1)) {
        ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "Parameter is not a function!\n";
        lua_settop(L, 0);
        return 0;
    }
    ScriptObject* thread = ScriptManager::StartThread(L, 1);
    lua_settop(L, 0);
    if (thread)
        thread->PushTable(L);
    else
        lua_pushnil(L);
    return 1;
}

QV_SCRIPT_FUNCTION(ScriptThreads, GetNumExecutingThreads)
{
    lua_pushnumber(L, ScriptObject::GetThreadList().GetCount());
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(ScriptThreads, GetCurrentThread)
{
    if (ScriptObject* current = ScriptManager::GetCurrentScriptObject())
        current->PushTable(L);
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(ScriptThreads, Yield)
{
    ScriptObject* current = ScriptManager::GetCurrentScriptObject();
    if (!current)
        return lua_gettop(L);
    if (current->mFlags & ScriptObject::kFlagNoSleep)
        LogScriptError(L, "This thread is not allowed to sleep!\n");
    return ScriptManager::Yield(L);
}

QV_SCRIPT_FUNCTION(ScriptThreads, Sleep)
{
    const float seconds = Lua50::ToFloat(L, 1);
    lua_settop(L, 0);
    ScriptObject* current = ScriptManager::GetCurrentScriptObject();
    if (!current)
        return 0;
    ScriptManager::SleepThreadFor(current, seconds);
    return ScriptManager::Yield(L);
}

QV_SCRIPT_FUNCTION(ScriptThreads, ThreadSleep)
{
    ScriptObject* thread = ThreadArgument(L, 1);
    lua_settop(L, 0);
    ScriptManager::SleepThread(thread);
    return 0;
}

QV_SCRIPT_FUNCTION(ScriptThreads, ThreadWake)
{
    ScriptObject* thread = ThreadArgument(L, 1);
    lua_settop(L, 0);
    ScriptManager::WakeThread(thread);
    return 0;
}

QV_SCRIPT_FUNCTION(ScriptThreads, ThreadSleepAll)
{
    ScriptManager::SleepAllThreads();
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(ScriptThreads, ThreadWakeAll)
{
    ScriptManager::WakeAllThreads();
    return lua_gettop(L);
}

QV_SCRIPT_FUNCTION(ScriptThreads, ThreadKill)
{
    const bool cleanUp = lua_gettop(L) == 2 && lua_toboolean(L, 2);
    ScriptObject* thread = ThreadArgument(L, 1);
    lua_settop(L, 0);
    if (!thread)
        return 0;
    thread->SetState(ScriptObject::kStateDead);
    if (cleanUp)
        ScriptManager::CleanUpThreads();
    return 0;
}

QV_SCRIPT_FUNCTION(ScriptThreads, ThreadIsRunning)
{
    const int count = lua_gettop(L);
    bool running = false;
    for (int i = 1; i <= count; ++i) {
        ScriptObject* thread = ScriptManager::GetScriptObjectParameter(L, i, false);
        if (thread && (thread->mState == ScriptObject::kStateRunning || thread->mState == ScriptObject::kStateSleeping))
            running = true;
    }
    lua_settop(L, 0);
    lua_pushboolean(L, running);
    return 1;
}

QV_SCRIPT_FUNCTION(ScriptThreads, ThreadIsSleeping)
{
    ScriptObject* thread = ScriptManager::GetScriptObjectParameter(L, 1, false);
    lua_settop(L, 0);
    lua_pushboolean(L, thread && thread->mState == ScriptObject::kStateSleeping);
    return 1;
}

QV_SCRIPT_FUNCTION(ScriptThreads, ThreadAllowSleep)
{
    ScriptObject* thread = ScriptManager::GetScriptObjectParameter(L, 1, false);
    const bool allow = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (thread) {
        if (allow)
            thread->mFlags &= ~ScriptObject::kFlagNoSleep;
        else
            thread->mFlags |= ScriptObject::kFlagNoSleep;
    }
    return 0;
}
