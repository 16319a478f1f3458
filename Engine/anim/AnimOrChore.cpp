#include "anim/AnimOrChore.h"

#include "meta/MetaClassDescription.h"

void AnimOrChore::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= 0x4;
    d.mpFirstMember = nullptr;
}
