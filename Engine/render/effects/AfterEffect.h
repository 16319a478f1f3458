#pragma once
// AfterEffect: the screen after-effect an agent carries. Only its module step exists so far.
#include "core/TypeName.h"
#include "core/container/Ptr.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class AfterEffect {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Whether the dim-selection effect leaves the agent undimmed.
    bool mSelectable = false;
};

QV_META_TYPE_NAME(AfterEffect, "class AfterEffect");
