#pragma once
// AfterEffect: the agent module through which an agent takes part in the screen effects. Its one
// setting, "Selectable", says whether the dim-selection effect leaves the agent undimmed. Agents
// inheriting "module_after_effect.prop" get one, attached to their node; every live one is in
// one global list in creation order.
#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"

class Agent;
class MetaClassDescription;
class PropertySet;

class AfterEffect : public ListNode<AfterEffect> {
public:
    // Its step of the agent module chain (scene/AgentModules.h): an agent whose runtime set
    // inherits the module gets an AfterEffect bound to it and attached to its node.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);
    // The module key with its default: "Selectable" false.
    static void AddModuleKeys(PropertySet& set);
    // Authoring: writes "module_after_effect.prop" with the module key.
    static void CreateModuleProps();
    // Type description: mSelectable.
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Joins the tail of the global list.
    AfterEffect();
    AfterEffect(const AfterEffect&) = delete;
    AfterEffect& operator=(const AfterEffect&) = delete;
    // Removes its key callbacks from the agent's runtime set, leaves the list, lets the agent go.
    ~AfterEffect();

    // Binds the "Selectable" key callback on the agent's runtime set and applies its value.
    void SetAgent(const Ptr<Agent>& agent);
    void SetSelectable(bool selectable) { mSelectable = selectable; }

    static LinkedList<AfterEffect>& GetList();

    Ptr<Agent> mpAgent;
    bool mSelectable = false;
};

QV_META_TYPE_NAME(AfterEffect, "class AfterEffect");
