#pragma once
// Procedural eyes: an animation that moves an agent's eyes towards a target.
#include "anim/Animation.h"

class ProceduralEyes : public Animation {
public:
    ProceduralEyes() = default;
    ProceduralEyes(const ProceduralEyes&) = default;
    QV_META_OBJECT_IDENTITY_DECL();

    // CastToConcreteObject through the two virtual operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(ProceduralEyes, "class ProceduralEyes");
