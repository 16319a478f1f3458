#pragma once
// AfterEffect: the screen after-effect an agent carries, object data of the agent's node. Its
// one member says whether the agent takes part in the dim-selection picture.
#include "core/TypeName.h"
#include "core/container/Ptr.h"
#include "resources/cache/Handle.h"

class Agent;
class MetaClassDescription;
class PropertySet;

class AfterEffect {
public:
    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // "mSelectable".
    static void InitMetaClassDescription(MetaClassDescription& d);

    void SetSelectable(bool selectable) { mSelectable = selectable; }

    bool mSelectable = false;
};

QV_META_TYPE_NAME(AfterEffect, "class AfterEffect");
