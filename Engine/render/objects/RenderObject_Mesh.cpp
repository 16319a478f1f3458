#include "render/objects/RenderObject_Mesh.h"

namespace {
void (*sDimSelectionObserver)(Agent*) = nullptr;
} // namespace

void RenderObject_Mesh::DrawDimSelectionDirect(Agent* agent)
{
    if (sDimSelectionObserver)
        sDimSelectionObserver(agent);
}

void RenderObject_Mesh::SetDimSelectionObserver(void (*observer)(Agent* agent)) { sDimSelectionObserver = observer; }
