#include "input/Rollover.h"

// Agents inheriting the module get nothing yet.
void Rollover::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
