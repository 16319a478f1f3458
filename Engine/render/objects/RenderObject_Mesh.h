#pragma once
// RenderObject_Mesh: the render object of an agent's mesh. Only the dim-selection drawing that the
// scene pass routine calls exists so far, and it draws nothing yet; an observer installed by tests
// sees the agents it was called for.
#include "core/container/Ptr.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class RenderObject_Mesh {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Draws the agent dimmed for the selection pass.
    static void DrawDimSelectionDirect(Agent* agent);

    // Called with the agent on every dim-selection drawing; null (the default) calls nothing.
    static void SetDimSelectionObserver(void (*observer)(Agent* agent));
};
