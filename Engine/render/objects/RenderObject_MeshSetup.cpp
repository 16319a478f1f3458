#include "render/objects/RenderObject_Mesh.h"

// Agents inheriting the module get nothing yet.
void RenderObject_Mesh::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}
