#include "anim/AnimOrChore.h"

#include "anim/AnimatedValueDescriptions.h"

namespace {
MetaMemberDescription sMembers[2];
}

void AnimOrChore::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= 0x4;
    AnimOrChore probe;
    Meta::SetMember(sMembers[0], d, "mhAnim", Meta::FieldOffset(&probe, &probe.mhAnim),
                    &GetMetaClassDescription<Handle<Animation>>);
    Meta::SetMember(sMembers[1], d, "mhChore", Meta::FieldOffset(&probe, &probe.mhChore),
                    &GetMetaClassDescription<Handle<Chore>>);
    Meta::LinkMembers(d, sMembers, 2);
}
