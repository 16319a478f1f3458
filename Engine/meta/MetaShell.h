#pragma once
// Helpers for the small descriptions that start-up registration gives the types of other
// subsystems: static operation records, operation 4 and the records of one int member.
#include <cstdint>

#include "meta/MetaMembers.h"
#include "meta/MetaObjectFunctionTables.h"

namespace Meta {

// Operation 4 of several small types: does nothing and answers success.
MetaOpResult MetaOperation_SucceedNoEffect(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                           void* pUserData);

// Fills a static operation record and links it into the description. A record already linked
// keeps its link, so calling this again changes nothing.
inline void InstallOperation(MetaClassDescription& d, MetaOperationDescription& record, int32_t id, MetaOperation fn)
{
    record.mId = id;
    record.mpOpFn = fn;
    d.InstallSpecializedMetaOperation(&record);
}

// The same on T's description, through one static record for each type and id.
template <class T, int32_t Id>
void InstallOperation(MetaOperation fn)
{
    static MetaOperationDescription sRecord;
    InstallOperation(*GetMetaClassDescription<T>(), sRecord, Id, fn);
}

// A record whose one int member lies at its start: the member, operation 4 and, when asked, the
// object functions of the 4-byte values (NewZeroedWord, CopyWord, ...).
void InitOneIntRecord(MetaClassDescription& d, MetaMemberDescription& member, const char* name,
                      MetaOperationDescription& op4, bool wordObjectFunctions);

} // namespace Meta
