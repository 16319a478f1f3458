#include "audio/FootSteps.h"

// Agents inheriting the module get nothing yet.
void FootSteps::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
