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

// The object cache's loading callback, given its turn by every member-wise Serialize; set by the
// object cache.
extern void (*gpCallLoadingCallback)();
} // namespace Meta
