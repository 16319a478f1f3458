/*
 * Gives agents that use the selectable module their pick box, and writes the module's property
 * file with the default keys that box reads.
 */
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/AgentModuleProps.h"
#include "scene/AgentModules.h"
#include "scene/Node.h"
#include "scene/Selectable.h"

void Selectable::SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps)
{
    if (!ModulePropsOfAgent(agent, moduleProps))
        return;
    Selectable* selectable = new Selectable();
    // Binding also applies the values already in the agent's set.
    selectable->SetAgent(agent);
    // Triggers look it up under this same empty name; another would hide it from them.
    agent->mpNode->AddObjData<Selectable>(selectable, Symbol());
}

void Selectable::AddModuleKeys(PropertySet& set)
{
    set.SetKeyValue<Vector3>(Symbol("Extents Min"), Vector3(-0.5f, -0.5f, -0.5f));
    set.SetKeyValue<Vector3>(Symbol("Extents Max"), Vector3(0.5f, 0.5f, 0.5f));
    set.SetKeyValue<Color>(Symbol("Selection Color"), Color(1.0f, 1.0f, 0.0f, 1.0f));
    set.SetKeyValue<bool>(Symbol("Game Selectable"), true);
}

void Selectable::CreateModuleProps()
{
    PropertySet set;
    AddModuleKeys(set);
    WriteModuleFile(String("module_selectable.prop"), set);
}
