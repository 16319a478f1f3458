#include "render/objects/RenderObject_Text.h"

// Agents inheriting the module get nothing yet.
void RenderObject_Text::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
