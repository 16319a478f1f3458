/*
 * Describes the idle defaults to the meta system in two levels: a transition exposes its fade
 * time, and the defaults expose three transitions plus a priority. The three transition members
 * share one transition description and differ only by name and offset.
 */
#include "chore/IdleSlotDefaults.h"

#include <cstddef>

#include "meta/MetaShell.h"

namespace {
MetaMemberDescription sTransitionMember;
MetaOperationDescription sTransitionOp4;
MetaMemberDescription sDefaultsMembers[4];
} // namespace

void IdleTransitionSettings::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sTransitionMember, d, "mTransitionTime", offsetof(IdleTransitionSettings, mTransitionTime),
                    &GetMetaClassDescription<float>);
    Meta::LinkMembers(d, &sTransitionMember, 1);
    Meta::InstallOperation(d, sTransitionOp4, 4, &Meta::MetaOperation_SucceedNoEffect);
}

void IdleSlotDefaults::InitMetaClassDescription(MetaClassDescription& d)
{
    // The undescribed style still takes up space: with 4-byte float and int a transition is 8
    // bytes, so the four offsets come out as 0, 8, 16 and 24.
    Meta::SetMember(sDefaultsMembers[0], d, "mTransitionInDefault", offsetof(IdleSlotDefaults, mTransitionInDefault),
                    &GetMetaClassDescription<IdleTransitionSettings>);
    Meta::SetMember(sDefaultsMembers[1], d, "mTransitionDefault", offsetof(IdleSlotDefaults, mTransitionDefault),
                    &GetMetaClassDescription<IdleTransitionSettings>);
    Meta::SetMember(sDefaultsMembers[2], d, "mTransitionOutDefault",
                    offsetof(IdleSlotDefaults, mTransitionOutDefault), &GetMetaClassDescription<IdleTransitionSettings>);
    Meta::SetMember(sDefaultsMembers[3], d, "mBasePriority", offsetof(IdleSlotDefaults, mBasePriority),
                    &GetMetaClassDescription<int>);
    Meta::LinkMembers(d, sDefaultsMembers, 4);
}
