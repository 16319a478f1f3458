/*
 * Forwards each name to one installed function pointer, which starts out null.
 */
#include "rules/AgentPropsLookup.h"

namespace {
AgentPropsLookupFn sLookup = nullptr;
}

void SetAgentPropsLookup(AgentPropsLookupFn lookup) { sLookup = lookup; }

Handle<PropertySet> FindAgentProps(const String& agentName)
{
    return sLookup ? sLookup(agentName) : Handle<PropertySet>();
}
