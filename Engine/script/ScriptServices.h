#pragma once
// What the script manager needs of subsystems that sit beside it: the steps of shutting a
// script state down that belong to subtitles, dialogs, input, callbacks and the cursor, and the
// agents that input events name. Each owner fills its entries when it starts; an entry left
// null does nothing (or gives the default written beside it), so the script manager works on its
// own and in tests.
#include "core/string/String.h"
#include "script/LuaApi.h"

class Agent;

struct ScriptServices {
    // Shutdown: every live subtitle is detached from its playback controller.
    void (*mpDetachSubtitles)() = nullptr;
    // Shutdown: the classic dialog interface forgets its script callback reference.
    void (*mpForgetDialogCallback)() = nullptr;
    // Shutdown: every input mapper is deactivated.
    void (*mpDeactivateInputMappers)() = nullptr;
    // Shutdown: every engine callback that calls a script function forgets its function.
    void (*mpResetScriptCallbacks)() = nullptr;
    // Shutdown: the subtitle callback lists (created, destroyed, sequence begins, sequence
    // ends) are emptied.
    void (*mpClearSubtitleCallbacks)() = nullptr;
    // Shutdown: the script functions called when the cursor rolls onto or off an agent are
    // forgotten.
    void (*mpClearRolloverFunctions)() = nullptr;

    // Input events: pushes the table of the agent's script object. Default: nil.
    void (*mpPushAgent)(lua_State* L, Agent* agent) = nullptr;
    // Input events: the agent's name. Default: the empty text.
    String (*mpGetAgentName)(Agent* agent) = nullptr;
};

ScriptServices& GetScriptServices();
