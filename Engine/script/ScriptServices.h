#pragma once
// What the script manager needs of subsystems that sit beside or above it: the steps of shutting
// a script state down that belong to subtitles, dialogs, input and the cursor, the frame clock,
// the scenes' agents by name, and the engine's preferences. Each owner fills its entries when it
// starts; an entry left null does nothing (or gives the default written beside it), so the
// script manager works on its own and in tests.
#include "core/string/String.h"
#include "propset/PropertySet.h"
#include "script/LuaApi.h"

class Agent;

struct ScriptServices {
    // Shutdown: every live subtitle is detached from its playback controller.
    void (*mpDetachSubtitles)() = nullptr;
    // Shutdown: the classic dialog interface forgets its script callback reference.
    void (*mpForgetDialogCallback)() = nullptr;
    // Shutdown: every input mapper is deactivated.
    void (*mpDeactivateInputMappers)() = nullptr;
    // Shutdown: the subtitle callback lists (created, destroyed, sequence begins, sequence
    // ends) are emptied.
    void (*mpClearSubtitleCallbacks)() = nullptr;
    // Shutdown: the script functions called when the cursor rolls onto or off an agent are
    // forgotten.
    void (*mpClearRolloverFunctions)() = nullptr;

    // Frame clock: the frame's time step in seconds, by which timed sleeps count down.
    // Default: 0 (timed sleeps do not elapse).
    float (*mpGetFrameTime)() = nullptr;

    // Scenes: the agent of that name (names compare without regard to case), by which script
    // functions take an agent named by a text. Default: no agent is found by name.
    Agent* (*mpFindAgent)(const String& name) = nullptr;
};

ScriptServices& GetScriptServices();

