/*
 * Describes the mapper's two fields and two operations to the meta system, and defines a copy that
 * carries over only the actor set.
 */
#include "chore/ActorAgentMapper.h"

#include <cstddef>

#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/MetaShell.h"

namespace {

MetaMemberDescription sMembers[2];
MetaOperationDescription sOps[2];

} // namespace

// The cast to const void* steers the call away from PropertySet's copy constructor, so the map's
// entries are not copied.
ActorAgentMapper::ActorAgentMapper(const ActorAgentMapper& other)
    : mActorAgentMap(static_cast<const void*>(&other.mActorAgentMap)), mActionActors(other.mActionActors)
{
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void ActorAgentMapper::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "aam";
    Meta::SetMember(sMembers[0], d, "mActorAgentMap", offsetof(ActorAgentMapper, mActorAgentMap),
                    &GetMetaClassDescription<PropertySet>);
    Meta::SetMember(sMembers[1], d, "mActionActors", offsetof(ActorAgentMapper, mActionActors),
                    &GetMetaClassDescription<Set<String>>);
    // The count must match the number of entries filled in above.
    Meta::LinkMembers(d, sMembers, 2);
    sOps[0] = {4, &Meta::MetaOperation_SucceedNoEffect, nullptr};
    sOps[1] = {eMetaOpSetObjectName, &Meta::MetaOperation_SucceedNoEffect, nullptr};
    Meta::InstallOperations(d, sOps, 2);
}
#pragma GCC diagnostic pop
