/*
 * Supplies the default load step and the type description for the abstract root of the animated
 * values. Loading fetches the object's address and description through virtual calls, so a derived
 * type is read as its own type. The description's member offsets are measured on a small concrete
 * subclass.
 */
#include "anim/AnimationValueInterfaceBase.h"

#include "anim/LinearAllocator.h"
#include "anim/AnimatedValueDescriptions.h"
#include "meta/MetaOperations.h"
#include "meta/MetaShell.h"

void AnimationValueInterfaceBase::SerializeIn(LinearAllocator* pContext)
{
    if (!pContext || !pContext->mpStream)
        return;
    // Address and description must belong to the same type: with several base classes, this need
    // not be the start of the object, and member offsets would then land in the wrong place.
    Meta::PerformOperation(GetObjectPointer(), GetMetaClassDescription(), nullptr, eMetaOpSerialize,
                           pContext->mpStream);
}

MetaClassDescription* AnimationValueInterfaceBase::GetMetaClassDescription()
{
    // The leading :: reaches the global template, which the member of the same name hides here.
    return ::GetMetaClassDescription<AnimationValueInterfaceBase>();
}

namespace {

// The class is abstract: New answers null, Construct and CopyConstruct do nothing; Delete and
// Destroy reach the object's own destructor.
void* NewNothing() { return nullptr; }
void ConstructNothing(void*) {}
void CopyConstructNothing(void*, const void*) {}
using BaseFunctions = Meta::AnimatedValueObjectFunctions<AnimationValueInterfaceBase, AnimationValueInterfaceBase>;
const MetaObjectFunctions kBaseFunctions{&NewNothing,           &BaseFunctions::Delete, &ConstructNothing,
                                         &CopyConstructNothing, &BaseFunctions::Destroy,
                                         &BaseFunctions::CastToConcreteObject};

// A concrete object to measure member offsets on.
struct BaseProbe final : AnimationValueInterfaceBase {
    MetaClassDescription* GetValueClassDescription() override { return nullptr; }
};

MetaMemberDescription sMembers[2];
MetaOperationDescription sOps[1];

} // namespace

void AnimationValueInterfaceBase::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpObjectFunctions = &kBaseFunctions;
    BaseProbe probe;
    // Measuring from the base pointer gives offsets relative to the base part, whatever the probe
    // adds around it.
    const AnimationValueInterfaceBase* base = &probe;
    Meta::SetMember(sMembers[0], d, "mName", Meta::FieldOffset(base, &base->mName), &::GetMetaClassDescription<Symbol>);
    Meta::SetMember(sMembers[1], d, "mFlags", Meta::FieldOffset(base, &base->mFlags), &::GetMetaClassDescription<int>);
    Meta::LinkMembers(d, sMembers, 2);
    sOps[0] = {34, &Meta::MetaOperation_SucceedNoEffect, nullptr};
    Meta::InstallOperations(d, sOps, 1);
}
