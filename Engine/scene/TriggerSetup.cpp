/*
 * Puts a trigger on each agent that inherits the trigger module and writes the property set that
 * supplies its default key values.
 */
#include "core/math/Color.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"
#include "scene/Trigger.h"

void Trigger::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!ModulePropsOfAgent(agent, moduleProps))
        return;
    Trigger* trigger = new Trigger();
    // Binding comes before AddObjData, so the trigger already holds its agent and the set's values
    // when it is attached to the node.
    trigger->SetAgent(agent);
    agent->mpNode->AddObjData<Trigger>(trigger, Symbol());
}

void Trigger::AddModuleKeys(PropertySet& set)
{
    set.SetKeyValue<bool>(Symbol("Game Selectable"), false);
    set.SetKeyValue<Color>(Symbol("Selection Color"), Color(1.0f, 0.25f, 0.25f, 1.0f));
    // With the minimum below, the default box is 1 wide, 0.25 high and 1 deep, centred in x and z
    // with its bottom at y = 0.
    set.SetKeyValue<Vector3>(Symbol("Extents Max"), Vector3(0.5f, 0.25f, 0.5f));
    set.SetKeyValue<Vector3>(Symbol("Extents Min"), Vector3(-0.5f, 0.0f, -0.5f));
    set.SetKeyValue<String>(Symbol("Trigger Entered Callback"), String());
    set.SetKeyValue<String>(Symbol("Trigger Exited Callback"), String());
    set.SetKeyValue<String>(Symbol("Trigger Target Name"), String());
    set.SetKeyValue<bool>(Symbol("Trigger Enabled"), true);
}

void Trigger::CreateModuleProps()
{
    // The file holds the parent by name: it is named whether or not the selectable module's
    // set can be loaded while this one is written.
    PropertySet set;
    set.mParentList.push_back(Handle<PropertySet>(String("module_selectable.prop")));
    AddModuleKeys(set);
    WriteModuleFile(String("module_trigger.prop"), set);
}
