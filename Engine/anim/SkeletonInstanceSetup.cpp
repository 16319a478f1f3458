#include "anim/SkeletonInstance.h"

// Agents inheriting the module get nothing yet.
void SkeletonInstance::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
