#pragma once
// Style: the acting style of a character agent. Its module step exists, and the process-wide
// switch that keeps an agent's style-idle callbacks bound for the agent's whole life.
#include "core/container/Ptr.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class Style {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // The style-idle persistent-behaviour switch, false when the process starts. While it is
    // true, the style module binds an agent's "Style Idle" and "Style Guide" callbacks at set-up
    // and keeps them; while false, only while an animation with style values is applied.
    static void SetIdleUsePersistentBehavior(bool persistent) { sbIdleUsePersistentBehavior = persistent; }
    static bool GetIdleUsePersistentBehavior() { return sbIdleUsePersistentBehavior; }

private:
    static inline bool sbIdleUsePersistentBehavior = false;
};
