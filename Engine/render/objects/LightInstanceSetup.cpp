#include "render/objects/LightInstance.h"

// Agents inheriting the module get nothing yet.
void LightInstance::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
