#include "scene/Selectable.h"

// Agents inheriting the module get nothing yet.
void Selectable::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
