/*
 * Attaches a Rollover to the node of an agent that uses the module, and finds it again later. Both
 * paths must use the same data name.
 */
#include "input/Rollover.h"

#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"

void Rollover::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    PropertySet* props = ModulePropsOfAgent(agent, moduleProps);
    // Without module properties the agent gets no Rollover, and Find later returns null for it.
    if (!props)
        return;
    Rollover* rollover = new Rollover();
    Handle<PropertySet> cursorProps;
    if (props->GetKeyValue<Handle<PropertySet>>(Symbol("Rollover Cursor Props"), cursorProps, true))
        rollover->SetCursorProps(cursorProps);
    agent->mpNode->AddObjData<Rollover>(rollover, GetDataName());
}

Rollover* Rollover::Find(const Agent* agent)
{
    if (!agent || !agent->mpNode)
        return nullptr;
    return agent->mpNode->GetObjData<Rollover>(GetDataName(), false);
}
