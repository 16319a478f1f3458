#pragma once
// SceneInstData: the scene module data of a scene's own agent.
#include "core/container/Ptr.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class SceneInstData {
public:
    // Its step of the agent module chain (scene/AgentModules.h).
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);
    // Writes "module_scene.prop", the scene module's keys and defaults (WriteModulePropFiles).
    static void CreateModuleProps();
};
