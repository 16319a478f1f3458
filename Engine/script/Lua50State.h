#pragma once
// What the 5.0-behaviour layer keeps per state: held as the user pointer of the state's
// allocator, so every thread of the state reaches it without a table lookup. Only states made
// with Lua50::NewState have it.
#include <cstdint>

#include "script/LuaApi.h"

namespace Lua50 {

struct StateData {
    // The collector threshold last set, in kilobytes; -1 before the first.
    int mGcThresholdKb = -1;
    // The threshold the last collection chose (twice what it left), in kilobytes; 0 before the
    // first.
    int mGcCollectedThresholdKb = 0;
    // Set once a script gave some thread of the state a debug hook of its own.
    bool mbScriptHooks = false;
    // Resumes of coroutines running inside one another, and where the outermost one began on
    // the machine stack (Lua50Compat.cpp bounds both).
    int mResumeDepth = 0;
    uintptr_t mResumeStackBase = 0;
};

inline StateData* GetStateData(lua_State* L)
{
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<StateData*>(ud);
}

} // namespace Lua50
