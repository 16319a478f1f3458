#pragma once
// Triggers: areas of a scene that call scripts when agents enter or leave them.
#include "core/container/Ptr.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class Trigger {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Steps every trigger once per frame; no trigger exists until scenes hold them.
    static void UpdateAll();
    // The agent leaves every other agent's trigger it is counted inside, without callbacks (it is
    // being destroyed). No trigger exists yet, so there is nothing to leave.
    static void RemoveAgentFromAll(Agent* agent);
    // Every trigger forgets the agents inside it, without callbacks (all scenes are being
    // removed). No trigger exists yet.
    static void ClearAll();
};
