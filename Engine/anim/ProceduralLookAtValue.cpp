/*
 * Describes the look-at rotation value to the meta system, with a serialise operation that does no
 * work. The eye value returns the same description, so the two cannot be told apart by it.
 */
#include "anim/ProceduralLookAtValue.h"

#include "anim/AnimatedValueDescriptions.h"

namespace {
MetaMemberDescription sLookAtMembers[1];
MetaOperationDescription sLookAtOps[1];
} // namespace

MetaClassDescription* Procedural_LookAt_Value::GetMetaClassDescription()
{
    return ::GetMetaClassDescription<Procedural_LookAt_Value>();
}

MetaOpResult Procedural_LookAt_Value::MetaOperation_Serialize(void*, MetaClassDescription*, MetaMemberDescription*,
                                                              void*)
{
    // Reports success without touching the stream, so the value takes up no bytes and the caller
    // carries on.
    return eMetaOp_Succeed;
}

void Procedural_LookAt_Value::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpObjectFunctions = Meta::AnimatedValueObjectFunctions<Procedural_LookAt_Value, AnimationValueInterfaceBase>::Get();
    sLookAtOps[0] = {eMetaOpSerialize, &MetaOperation_Serialize, nullptr};
    Meta::InstallOperations(d, sLookAtOps, 1);
    // A live object is needed to measure where the base part lies within the value.
    Procedural_LookAt_Value probe;
    Meta::SetOnlyBaseMember(d, sLookAtMembers[0], "Baseclass_AnimatedValueInterface<Quaternion>",
                            Meta::BaseOffset<Procedural_LookAt_Value, AnimatedValueInterface<Quaternion>>(probe),
                            &::GetMetaClassDescription<AnimatedValueInterface<Quaternion>>);
}

MetaClassDescription* Procedural_Eyes_Value::GetMetaClassDescription()
{
    // Names the look-at type on purpose: the eye value has no description of its own to return.
    return ::GetMetaClassDescription<Procedural_LookAt_Value>();
}
