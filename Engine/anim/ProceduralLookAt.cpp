/*
 * Describes the look-at animation and its angle constraints to the meta system. Each type fills
 * its own static member array and links it to its description; the animation measures offsets on a
 * live object, while the plain constraint struct uses offsetof.
 */
#include "anim/ProceduralLookAt.h"

#include <cstddef>

#include "anim/AnimatedValueDescriptions.h"
#include "meta/MetaMembers.h"

QV_META_OBJECT_IDENTITY_DEF(Procedural_LookAt)

namespace {
// Static storage, because the entries must outlive the call that fills them.
MetaMemberDescription sLookAtMembers[6];
MetaMemberDescription sConstraintMembers[6];
} // namespace

void Procedural_LookAt::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpObjectFunctions = Meta::ObjectFunctionsWithCast<Procedural_LookAt>();
    // The members lie behind the virtual table, so their offsets come from a probe object.
    Procedural_LookAt probe;
    // Gives the distance of a field from the start of the probe; only addresses matter here, not
    // the field values.
    auto at = [&](const void* field) { return Meta::FieldOffset(&probe, field); };
    // The cast yields the address of the Animation part, so the offset stays right wherever the
    // compiler places the base. The flag marks the entry as a base class rather than an ordinary
    // field.
    Meta::SetMember(sLookAtMembers[0], d, "Baseclass_Animation", at(static_cast<Animation*>(&probe)),
                    &::GetMetaClassDescription<Animation>, MemberFlag_BaseClass);
    Meta::SetMember(sLookAtMembers[1], d, "mHostNode", at(&probe.mHostNode), &::GetMetaClassDescription<String>);
    Meta::SetMember(sLookAtMembers[2], d, "mTargetAgent", at(&probe.mTargetAgent),
                    &::GetMetaClassDescription<String>);
    Meta::SetMember(sLookAtMembers[3], d, "mTargetNode", at(&probe.mTargetNode),
                    &::GetMetaClassDescription<String>);
    Meta::SetMember(sLookAtMembers[4], d, "mTargetOffset", at(&probe.mTargetOffset),
                    &::GetMetaClassDescription<Vector3>);
    Meta::SetMember(sLookAtMembers[5], d, "mbUsePrivateNode", at(&probe.mbUsePrivateNode),
                    &::GetMetaClassDescription<bool>);
    Meta::LinkMembers(d, sLookAtMembers, 6);
}

void Procedural_LookAt::Constraint::InitMetaClassDescription(MetaClassDescription& d)
{
    // Runs parallel to the offsets below: entry i of both must name the same field, or a value
    // would be reached under the wrong name.
    const char* const names[] = {"mMaxLeftRight", "mMinLeftRight", "mMaxUp",
                                 "mMinUp", "mLeftRightFixedOffsset", "mUpDownFixedOffsset"};
    const size_t offsets[] = {offsetof(Constraint, mMaxLeftRight),         offsetof(Constraint, mMinLeftRight),
                              offsetof(Constraint, mMaxUp),                offsetof(Constraint, mMinUp),
                              offsetof(Constraint, mLeftRightFixedOffsset), offsetof(Constraint, mUpDownFixedOffsset)};
    // One getter serves all six entries because each field is a float; a field of another type
    // could not go through this loop.
    for (int i = 0; i < 6; ++i)
        Meta::SetMember(sConstraintMembers[i], d, names[i], offsets[i], &::GetMetaClassDescription<float>);
    Meta::LinkMembers(d, sConstraintMembers, 6);
}
