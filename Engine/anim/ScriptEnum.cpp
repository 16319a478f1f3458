#include "anim/ScriptEnum.h"

#include <cstddef>

#include "meta/MetaMembers.h"

namespace {
MetaMemberDescription sMembers[1];
}

void ScriptEnum::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sMembers[0], d, "mCurValue", offsetof(ScriptEnum, mCurValue), &GetMetaClassDescription<String>);
    Meta::LinkMembers(d, sMembers, 1);
}
