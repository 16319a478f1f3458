#pragma once
// The look-at animation: turns a host node towards a target agent's node within the angle limits
// of its constraints.
#include "anim/Animation.h"
#include "core/math/Vector3.h"
#include "core/string/String.h"

class Procedural_LookAt : public Animation {
public:
    // Angle limits in degrees and fixed offsets of one look-at.
    struct Constraint {
        float mMaxLeftRight = 30.0f;
        float mMinLeftRight = -30.0f;
        float mMaxUp = 35.0f;
        float mMinUp = -20.0f;
        float mLeftRightFixedOffsset = 0.0f;
        float mUpDownFixedOffsset = 0.0f;

        // The six float members in this order.
        static void InitMetaClassDescription(MetaClassDescription& d);
    };

    Procedural_LookAt() = default;
    Procedural_LookAt(const Procedural_LookAt&) = default;
    QV_META_OBJECT_IDENTITY_DECL();

    // Base member "Baseclass_Animation", then mHostNode, mTargetAgent, mTargetNode, mTargetOffset
    // and mbUsePrivateNode.
    static void InitMetaClassDescription(MetaClassDescription& d);

    String mHostNode;
    String mTargetAgent;
    String mTargetNode;
    Vector3 mTargetOffset;
    bool mbUsePrivateNode = false;
};

QV_META_TYPE_NAME(Procedural_LookAt, "class Procedural_LookAt");
QV_META_TYPE_NAME(Procedural_LookAt::Constraint, "struct Procedural_LookAt::Constraint");
