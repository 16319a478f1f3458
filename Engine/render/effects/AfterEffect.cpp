#include "render/effects/AfterEffect.h"

// Agents inheriting the module get nothing yet.
void AfterEffect::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
