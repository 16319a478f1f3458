#pragma once
// RenderObject_Mesh: the render object of an agent's mesh. So far it holds the record of the
// parameter interfaces bound for one triangle set, which the render queue reads, and the
// dim-selection drawing that the scene pass routine calls, which draws nothing yet; an observer
// installed by tests sees the agents it was called for.
#include "core/TypeName.h"
#include "core/container/Ptr.h"
#include "render/effects/K5EffectParameterInterface.h"
#include "resources/cache/Handle.h"

class Agent;
class PropertySet;

class RenderObject_Mesh {
public:
    // The parameter interfaces bound for one triangle set by kind (mInterfaces, counted) and the
    // serial each had when it was last bound (mSerials). Copies share the interfaces.
    struct TriangleSetInstance : public K5EffectInterfaceTable {
        // Makes the kind's interface when the slot is empty, gathers the block's values that the
        // used mask asks for and keeps the interface's serial for the kind.
        void BindInterface(int kind, const EffectParameterBlock& block, uint64_t usedMask);
        // The same, gathering for every parameter id.
        void BindInterfaceAll(int kind, const EffectParameterBlock& block);
    };

    // Its step of the agent module chain (scene/AgentModules.h): nothing is attached until the
    // module itself is built.
    static void SetupAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleProps);

    // Draws the agent dimmed for the selection pass.
    static void DrawDimSelectionDirect(Agent* agent);

    // Called with the agent on every dim-selection drawing; null (the default) calls nothing.
    static void SetDimSelectionObserver(void (*observer)(Agent* agent));
};

QV_META_TYPE_NAME(RenderObject_Mesh::TriangleSetInstance, "struct RenderObject_Mesh::TriangleSetInstance");
