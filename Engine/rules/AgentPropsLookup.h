#pragma once
// How logic items reach an agent's property set by the agent's name. The scene code installs the
// lookup once agents exist; until then, and after SetAgentPropsLookup(nullptr), there is no such
// agent and the answer is an empty handle.
#include "core/string/String.h"
#include "propset/PropertySet.h"

using AgentPropsLookupFn = Handle<PropertySet> (*)(const String& agentName);

// Installs the lookup; null restores the default.
void SetAgentPropsLookup(AgentPropsLookupFn lookup);

// The handle of the named agent's own property set, or an empty handle when there is no such
// agent.
Handle<PropertySet> FindAgentProps(const String& agentName);
