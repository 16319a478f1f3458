#include "path/PathTo.h"

// Agents inheriting the module get nothing yet.
void PathTo::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
