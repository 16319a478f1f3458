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

void RenderObject_Mesh::TriangleSetInstance::BindInterface(int kind, const EffectParameterBlock& block,
                                                           uint64_t usedMask)
{
    K5EffectParameterInterface* parameters = K5EffectParameterInterface::Create(*this, kind);
    if (!parameters)
        return;
    parameters->GatherValues(block, usedMask);
    mSerials[kind] = parameters->GetSerial();
}

void RenderObject_Mesh::TriangleSetInstance::BindInterfaceAll(int kind, const EffectParameterBlock& block)
{
    BindInterface(kind, block, effect_parameters::kAll);
}
