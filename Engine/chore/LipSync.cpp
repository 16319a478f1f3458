#include "chore/LipSync.h"

// Agents inheriting the module get nothing yet.
void LipSync::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
