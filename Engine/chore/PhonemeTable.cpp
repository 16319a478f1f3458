/*
 * Describes phoneme entries and the table that maps symbols to them, and supplies the table's own
 * serialize and set-name operations. The serialize handler delegates to the general member-wise
 * one and narrows its answer; the set-name handler writes straight into the table's name field.
 */
#include "chore/PhonemeTable.h"

#include <cstddef>

#include "meta/MetaContainerDescriptions.h"
#include "meta/MetaMembers.h"
#include "meta/stream/MetaSerialize.h"

namespace {

MetaMemberDescription sEntryMembers[2];
MetaMemberDescription sTableMembers[2];
MetaOperationDescription sTableOps[2];

} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void PhonemeTable::PhonemeEntry::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sEntryMembers[0], d, "mAnimation", offsetof(PhonemeEntry, mAnimation),
                    &GetMetaClassDescription<AnimOrChore>);
    Meta::SetMember(sEntryMembers[1], d, "mRelativePriority", offsetof(PhonemeEntry, mRelativePriority),
                    &GetMetaClassDescription<int>);
    Meta::LinkMembers(d, sEntryMembers, 2);
}

void PhonemeTable::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "ptable";
    Meta::SetMember(sTableMembers[0], d, "mName", offsetof(PhonemeTable, mName), &GetMetaClassDescription<String>,
                    0x20);
    Meta::SetMember(sTableMembers[1], d, "mAnimations", offsetof(PhonemeTable, mAnimations),
                    &GetMetaClassDescription<Map<Symbol, PhonemeEntry>>);
    Meta::LinkMembers(d, sTableMembers, 2);
    // Both handlers are static members because the operation entry takes a plain function pointer;
    // the table to work on arrives as pObj.
    sTableOps[0] = {eMetaOpSerialize, &PhonemeTable::MetaOperation_Serialize, nullptr};
    sTableOps[1] = {eMetaOpSetObjectName, &PhonemeTable::MetaOperation_SetObjectName, nullptr};
    Meta::InstallOperations(d, sTableOps, 2);
}
#pragma GCC diagnostic pop

MetaOpResult PhonemeTable::MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                   MetaMemberDescription* pMember, void* pUserData)
{
    // Any result other than success becomes failure, so callers see just two outcomes.
    return Meta::MetaOperation_Serialize(pObj, pDesc, pMember, pUserData) == eMetaOp_Succeed ? eMetaOp_Succeed
                                                                                              : eMetaOp_Fail;
}

MetaOpResult PhonemeTable::MetaOperation_SetObjectName(void* pObj, MetaClassDescription*, MetaMemberDescription*,
                                                       void* pUserData)
{
    // pUserData must point at a String. If either pointer is null the name stays as it was, and
    // the answer is still success.
    if (pObj && pUserData)
        static_cast<PhonemeTable*>(pObj)->mName = *static_cast<const String*>(pUserData);
    return eMetaOp_Succeed;
}
