#include "path/NavCam.h"

// Agents inheriting the module get nothing yet.
void NavCam::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
