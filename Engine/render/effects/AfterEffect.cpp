/*
 * Describes the effect's single bool to the meta system by name and offset, and gives agent set-up
 * an empty body.
 */
#include "render/effects/AfterEffect.h"

#include <cstddef>

#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "meta/MetaValueDescriptions.h"

namespace {
MetaMemberDescription sAfterEffectMembers[1];
} // namespace

// Agents inheriting the module get nothing yet.
void AfterEffect::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}

void AfterEffect::InitMetaClassDescription(MetaClassDescription& d)
{
    // The offset is what locates the field inside an instance.
    Meta::SetMember(sAfterEffectMembers[0], d, "mSelectable", offsetof(AfterEffect, mSelectable), &GetMetaClassDescription<bool>);
    Meta::LinkMembers(d, sAfterEffectMembers, 1);
}
