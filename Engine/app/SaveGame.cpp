#include "app/SaveGame.h"

#include <cstddef>

#include "meta/MetaMembers.h"

namespace {
MetaMemberDescription sAgentInfoMembers[6];
} // namespace

void SaveGame::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "save"; }

void SaveGame::AgentInfo::InitMetaClassDescription(MetaClassDescription& d)
{
    MetaMemberDescription* m = sAgentInfoMembers;
    Meta::SetMember(m[0], d, "mAgentName", offsetof(AgentInfo, mAgentName), &GetMetaClassDescription<String>);
    Meta::SetMember(m[1], d, "mPosition", offsetof(AgentInfo, mPosition), &GetMetaClassDescription<Vector3>);
    Meta::SetMember(m[2], d, "mQuaternion", offsetof(AgentInfo, mQuaternion), &GetMetaClassDescription<Quaternion>);
    Meta::SetMember(m[3], d, "mbAttached", offsetof(AgentInfo, mbAttached), &GetMetaClassDescription<bool>);
    Meta::SetMember(m[4], d, "mAttachedToAgent", offsetof(AgentInfo, mAttachedToAgent),
                    &GetMetaClassDescription<String>);
    Meta::SetMember(m[5], d, "mAttachedToNode", offsetof(AgentInfo, mAttachedToNode), &GetMetaClassDescription<Symbol>);
    Meta::LinkMembers(d, m, 6);
}
