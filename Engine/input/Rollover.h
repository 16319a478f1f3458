#pragma once
// Rollover: what an agent shows while the cursor is over it. Only its module step exists so far.
#include "core/container/Ptr.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class Rollover {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);
};
