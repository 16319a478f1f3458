#include "chore/Style.h"

// Agents inheriting the module get nothing yet.
void Style::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
