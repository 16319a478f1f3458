#pragma once
// Member-wise serialisation, version records and loading: the defaults of the Serialize,
// GetVersionInfo and Load operations, and the Serialize operations of the intrinsic types.
#include "meta/MetaOperations.h"

namespace Meta {
MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                     void* pUserData);
MetaOpResult MetaOperation_GetVersionInfo(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                          void* pUserData);
MetaOpResult MetaOperation_Load(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                void* pUserData);
void InstallIntrinsicSerialize();
// Symbol's Serialize: the 64-bit CRC, then a debug text (written empty, read only from files
// that hold debug texts).
MetaOpResult MetaOperation_SerializeSymbol(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                           void* pUserData);

// The object cache's loading callback, given its turn by every member-wise Serialize; set by the
// object cache.
extern void (*gpCallLoadingCallback)();
} // namespace Meta
