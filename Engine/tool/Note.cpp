/*
 * Describes Note to the meta system: two bases, the entries and the name as members, and handlers
 * for three operations.
 */
#include "tool/Note.h"

#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaShell.h"
#include "meta/stream/MetaSerialize.h"

namespace {

// Static storage, so the records outlive the call that fills them; another member needs a larger
// array and a higher count in LinkMembers.
MetaMemberDescription sMembers[4];
MetaOperationDescription sOps[3];

template <class M>
size_t OffsetIn(const Note& probe, const M& member)
{
    return (size_t)(reinterpret_cast<const char*>(&member) - reinterpret_cast<const char*>(&probe));
}

} // namespace

void Note::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "note";
    // A real object is needed because offsetof cannot name a base: casting to the second base
    // shifts the address, and OffsetIn returns that shift in bytes.
    Note probe;
    Meta::SetMember(sMembers[0], d, "Baseclass_UID::Generator", OffsetIn(probe, static_cast<UID::Generator&>(probe)),
                    &::GetMetaClassDescription<UID::Generator>, MemberFlag_BaseClass);
    Meta::SetMember(sMembers[1], d, "Baseclass_UID::Owner", OffsetIn(probe, static_cast<UID::Owner&>(probe)),
                    &::GetMetaClassDescription<UID::Owner>, MemberFlag_BaseClass);
    Meta::SetMember(sMembers[2], d, "mEntries", OffsetIn(probe, probe.mEntries),
                    &::GetMetaClassDescription<DCArray<Ptr<Entry>>>, MemberFlag_NotSerialized);
    Meta::SetMember(sMembers[3], d, "mName", OffsetIn(probe, probe.mName), &::GetMetaClassDescription<String>);
    Meta::LinkMembers(d, sMembers, 4);
    Meta::InstallOperation(d, sOps[0], eMetaOpSerialize, &Meta::MetaOperation_Serialize);
    Meta::InstallOperation(d, sOps[1], 4, &Meta::MetaOperation_SucceedNoEffect);
    Meta::InstallOperation(d, sOps[2], eMetaOpDlgTextExport, &Meta::MetaOperation_SucceedNoEffect);
}
