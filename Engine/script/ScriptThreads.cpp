// Script threads: coroutines of the one script state, each held by a ScriptObject in the thread
// list. Here are starting a thread, resuming it, the per-frame step and ending threads.
#include <string>

#include "core/console/ConsoleBase.h"
#include "script/InstructionGuard.h"
#include "script/Lua50Compat.h"
#include "script/ScriptManager.h"
#include "script/ScriptManagerState.h"
#include "script/ScriptObject.h"
#include "script/ScriptServices.h"

namespace {

// Marks a thread as being started or resumed for as long as the mark lives; a thread resumed
// again from inside its own run keeps the mark of the outer run.
class ResumeMark {
public:
    explicit ResumeMark(ScriptObject* thread)
        : mpThread(thread), mbWasMarked((thread->mFlags & ScriptObject::kFlagOnResumeStack) != 0)
    {
        thread->mFlags |= ScriptObject::kFlagOnResumeStack;
    }
    ~ResumeMark()
    {
        if (!mbWasMarked)
            mpThread->mFlags &= ~ScriptObject::kFlagOnResumeStack;
    }
    ResumeMark(const ResumeMark&) = delete;
    ResumeMark& operator=(const ResumeMark&) = delete;

private:
    ScriptObject* mpThread;
    bool mbWasMarked;
};

// Whether a resume of the coroutine would run it: it is new or yielded, not finished, failed or
// running.
bool IsResumable(lua_State* co)
{
    if (!co)
        return false;
    if (lua_status(co) == LUA_YIELD)
        return true;
    lua_Debug ar;
    return lua_status(co) == 0 && lua_getstack(co, 0, &ar) == 0 && lua_gettop(co) > 0;
}

// The innermost script position of a failed coroutine ("chunk:line"), whose frames stay until it
// is collected; empty when no script function was running.
std::string FailurePosition(lua_State* co)
{
    lua_Debug ar;
    for (int level = 0; lua_getstack(co, level, &ar); ++level) {
        lua_getinfo(co, "Sl", &ar);
        if (ar.currentline > 0)
            return std::string(ar.short_src) + ":" + std::to_string(ar.currentline);
    }
    return std::string();
}

// A thread that fails ends as one that finishes does; its error and where it happened go to the
// log as any other script error does. Most messages already begin with the position.
void ReportThreadError(lua_State* L, int messageIndex, lua_State* co)
{
    const char* message = lua_type(L, messageIndex) == LUA_TSTRING || lua_type(L, messageIndex) == LUA_TNUMBER
                              ? lua_tostring(L, messageIndex)
                              : nullptr;
    const std::string position = FailurePosition(co);
    std::string text = message ? message : "(error object is not a string)";
    if (!position.empty() && text.compare(0, position.size() + 1, position + ":") != 0)
        text = position + ": " + text;
    ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << text.c_str() << "\n";
}

} // namespace

ScriptObject* ScriptManager::StartThread(lua_State* L, int index)
{
    ScriptManagerState& s = GetScriptManagerState();
    lua_State* main = s.mpMainState;
    if (!L || !main)
        return nullptr;
    lua_State* const previousState = s.mpCurrentThreadState;
    ScriptObject* const previousObject = s.mpCurrentScriptObject;
    const int top = lua_gettop(L);
    const int arguments = top - index;

    // The coroutine, made by the bootstrap's qvCreateCoroutine.
    PushMainRef(L, s.mCreateCoroutineRef);
    lua_pushvalue(L, index);
    if (lua_pcall(L, 1, 1, 0) != 0) {
        lua_pushcfunction(L, ErrorHandler);
        lua_insert(L, -2);
        lua_pcall(L, 1, 0, 0);
        lua_settop(L, top);
        return nullptr;
    }
    lua_State* co = lua_tothread(L, -1);
    if (!co) {
        lua_settop(L, top);
        return nullptr;
    }

    // Starting a thread clears the main state's debug hooks; the guard is armed again.
    InstructionGuard::ClearHooks(main);

    ScriptObject* thread = CreateScriptObject(nullptr, nullptr);
    if (!thread) {
        lua_settop(L, top);
        return nullptr;
    }
    thread->SetState(ScriptObject::kStateRunning);
    lua_pushvalue(L, -1);
    thread->mCoroutineRef = Lua50::Ref(L);

    // coroutine.resume, the coroutine and copies of the arguments take the place of the
    // function and its arguments; values below the function stay the caller's.
    PushMainRef(L, s.mResumeRef);
    lua_insert(L, -2);
    s.mpCurrentThreadState = co;
    for (int i = 1; i <= arguments; ++i)
        lua_pushvalue(L, index + i);
    for (int i = 0; i <= arguments; ++i)
        lua_remove(L, index);

    s.mpCurrentScriptObject = thread;
    int status;
    {
        ResumeMark mark(thread);
        status = lua_pcall(L, 1 + arguments, LUA_MULTRET, 0);
    }
    if (status != 0) {
        s.mpCurrentThreadState = nullptr;
        s.mpCurrentScriptObject = nullptr;
        thread->SetState(ScriptObject::kStateDead);
        lua_settop(L, index - 1);
        return nullptr;
    }
    // A first run that failed is reported now; the thread ends at its next resume.
    if (!lua_toboolean(L, index))
        ReportThreadError(L, index + 1, co);
    // The resume status goes; what the thread yielded or returned stays for the caller.
    lua_remove(L, index);
    s.mpCurrentThreadState = previousState;
    s.mpCurrentScriptObject = previousObject;
    return thread;
}

void ScriptManager::ResumeThread(ScriptObject* thread)
{
    ScriptManagerState& s = GetScriptManagerState();
    lua_State* L = s.mpMainState;
    if (!L || !thread)
        return;
    Lua50::HoldGCBudget(L, GetCollectThresholdKb());
    const int top = lua_gettop(L);
    Lua50::PushRef(L, s.mResumeCoroutineRef);
    Lua50::PushRef(L, thread->mCoroutineRef);

    lua_State* const previousState = s.mpCurrentThreadState;
    ScriptObject* const previousObject = s.mpCurrentScriptObject;
    lua_State* const co = lua_tothread(L, -1);
    const bool resumable = IsResumable(co);
    s.mpCurrentThreadState = co;
    s.mpCurrentScriptObject = thread;
    int status;
    {
        ResumeMark mark(thread);
        status = lua_pcall(L, 1, LUA_MULTRET, 0);
    }
    s.mpCurrentThreadState = previousState;
    s.mpCurrentScriptObject = previousObject;

    if (status != 0) {
        s.mpCurrentThreadState = nullptr;
        s.mpCurrentScriptObject = nullptr;
        ConsoleOut(kConsoleLevelMessage, kScriptErrorChannel) << "Thread retired abnormally.\n";
        thread->SetState(ScriptObject::kStateDead);
    } else if (!lua_toboolean(L, top + 1)) {
        // Finished in its previous run, or failed in this one (which is reported).
        if (resumable)
            ReportThreadError(L, top + 2, co);
        s.mpCurrentThreadState = nullptr;
        s.mpCurrentScriptObject = nullptr;
        thread->SetState(ScriptObject::kStateDead);
    }
    lua_settop(L, top);
}

void ScriptManager::Update()
{
    ScriptManagerState& s = GetScriptManagerState();
    if (!s.mPendingScriptName.empty()) {
        const String name = s.mPendingScriptName;
        s.mPendingScriptName = String();
        Initialize();
        DoLoad(name);
    } else if (!s.mpMainState) {
        Initialize();
    }
    const ScriptServices& services = GetScriptServices();
    const float frameTime = services.mpGetFrameTime ? services.mpGetFrameTime() : 0.0f;
    // Threads started during the walk are visited in the same walk.
    for (ScriptObject* thread : ScriptObject::GetThreadList().Walk()) {
        if (thread->mState == ScriptObject::kStateSleeping && (thread->mFlags & ScriptObject::kFlagTimedSleep)) {
            thread->mSleepTime -= frameTime;
            if (thread->mSleepTime <= 0.0f) {
                thread->mSleepTime = 0.0f;
                thread->mFlags &= ~ScriptObject::kFlagTimedSleep;
                WakeThread(thread);
            }
        } else if (thread->mState == ScriptObject::kStateRunning) {
            ResumeThread(thread);
        }
    }
    CleanUpThreads();
}

void ScriptManager::CleanUpThreads()
{
    // Only a clean-up after a thread died walks the list: a frame of sleeping threads costs
    // nothing here.
    ScriptManagerState& s = GetScriptManagerState();
    if (s.mbThreadsToEnd) {
        s.mbThreadsToEnd = false;
        for (ScriptObject* thread : ScriptObject::GetThreadList().Walk()) {
            if (thread->mState != ScriptObject::kStateDead)
                continue;
            // A thread that is running (or started or woke the one that runs) is ended by the
            // next clean-up: its object must outlive its run.
            if (thread->mFlags & ScriptObject::kFlagOnResumeStack)
                s.mbThreadsToEnd = true;
            else
                EndThread(thread);
        }
    }
    if (lua_State* L = GetState())
        Lua50::HoldGCBudget(L, GetCollectThresholdKb());
}

lua_State* ScriptManager::GetCurrentThreadState() { return GetScriptManagerState().mpCurrentThreadState; }

ScriptObject* ScriptManager::GetCurrentScriptObject() { return GetScriptManagerState().mpCurrentScriptObject; }
