#pragma once
// The rotation values of the procedural look-at and eye animations. They compute their value
// from the scene while they play, so nothing of them is stored: their Serialize reads and writes
// nothing. The eye value shares the look-at value's description.
#include "anim/AnimatedValueInterface.h"
#include "core/math/Quaternion.h"
#include "meta/MetaOperation.h"

class Procedural_LookAt_Value : public AnimatedValueInterface<Quaternion> {
public:
    MetaClassDescription* GetMetaClassDescription() override;

    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);
    // One member, "Baseclass_AnimatedValueInterface<Quaternion>"; Serialize.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

class Procedural_Eyes_Value : public AnimatedValueInterface<Quaternion> {
public:
    // The description of Procedural_LookAt_Value.
    MetaClassDescription* GetMetaClassDescription() override;
};

QV_META_TYPE_NAME(Procedural_LookAt_Value, "class Procedural_LookAt_Value");
