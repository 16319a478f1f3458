#include "scene/Trigger.h"

// Agents inheriting the module get nothing yet.
void Trigger::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
