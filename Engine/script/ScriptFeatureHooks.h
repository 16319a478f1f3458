#pragma once
// What the script layer does with the objects of the feature folders above it: agents (scene),
// playback controllers (anim) and dialogs (dialog). The owning folder fills its entries during
// static initialisation (a static object in one of its source files), so every program and test
// that links the engine has them without a start-up call. An entry left null does nothing (or
// gives the default written beside it), so the script layer works on its own.
#include "core/string/String.h"

class Agent;
class HandleObjectInfo;
class MetaClassDescription;
class ScriptObject;

struct ScriptFeatureHooks {
    // Agents (scene): the type description of agents. Default: no object is an agent.
    MetaClassDescription* (*mpGetAgentType)() = nullptr;
    // Agents: the agent's name, which input event tables carry. Default: the empty text.
    const String& (*mpGetAgentName)(Agent* agent) = nullptr;
    // Agents: the cache entry of the agent's property set, whose table an agent's table carries
    // as "mProps"; null when the agent has none.
    HandleObjectInfo* (*mpGetAgentProps)(Agent* agent) = nullptr;

    // Playback controllers (anim): the thread stops waiting for its waited controller: its
    // wake-up callbacks leave the controller's end callbacks and the thread's counted reference
    // is released. The caller then clears the field.
    void (*mpDropControllerWait)(ScriptObject* thread) = nullptr;
    // Playback controllers: deletes every controller nothing references (shutdown).
    void (*mpFreeUnreferencedControllers)() = nullptr;

    // Dialogs (dialog): the thread stops waiting for its waited dialog: its wake-up callbacks
    // leave the end callbacks of the dialog instance, when it still runs. The caller then clears
    // the id.
    void (*mpDropDialogWait)(ScriptObject* thread) = nullptr;
};

ScriptFeatureHooks& GetScriptFeatureHooks();
