#pragma once
// The process-wide state of the script manager, shared by its source files. All references are
// references of the main state's globals table; -1 means none.
#include <cstdint>

#include "core/string/String.h"
#include "script/LuaApi.h"
#include "script/ScriptManager.h"

class ScriptObject;

struct ScriptManagerState {
    lua_State* mpMainState = nullptr;
    lua_State* mpCurrentThreadState = nullptr;
    ScriptObject* mpCurrentScriptObject = nullptr;
    bool mbRunCallbacksAsThreads = true;
    // A thread died since the last clean-up walked the thread list.
    bool mbThreadsToEnd = false;
    String mPendingScriptName;
    String mLastLoadedScriptName;

    int32_t mKeyRefs[ScriptManager::kCachedKeyCount];
    int32_t mResumeRef = -1;
    int32_t mCreateCoroutineRef = -1;
    int32_t mResumeCoroutineRef = -1;
    int32_t mPropertySetMetaTableRef = -1;
    int32_t mSymbolMetaTableRef = -1;
    int32_t mCollectedMetaTableRef = -1;

    // Agent set-up callback references: grows to twice its capacity when full, to 8 at first.
    int32_t mAgentSetupCount = 0;
    int32_t mAgentSetupCapacity = 0;
    int32_t* mpAgentSetupRefs = nullptr;

    ScriptManagerState()
    {
        for (int32_t& ref : mKeyRefs)
            ref = -1;
    }
};

ScriptManagerState& GetScriptManagerState();

// The script manager's log channels.
constexpr const char* kScriptErrorChannel = "ScriptError";
constexpr const char* kScriptOutputChannel = "ScriptOutput";

// Pushes the global of that name onto L through its metamethods, inside a protected call: an
// error a script's metamethod raises gives nil.
void PushGlobalProtected(lua_State* L, const char* name);

// Pushes onto L the value of a reference of the main state (nil without a state or for -1).
void PushMainRef(lua_State* L, int ref);

// "<position of L><text>" on "ScriptError".
void LogScriptError(lua_State* L, const char* text);
