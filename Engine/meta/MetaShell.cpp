/*
 * Sets up the description of a record with one int at offset 0, including an operation 4 that
 * answers success.
 */
#include "meta/MetaShell.h"

namespace Meta {

MetaOpResult MetaOperation_SucceedNoEffect(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOp_Succeed;
}

void InitOneIntRecord(MetaClassDescription& d, MetaMemberDescription& member, const char* name,
                      MetaOperationDescription& op4, bool wordObjectFunctions)
{
    SetMember(member, d, name, 0, &GetMetaClassDescription<int>);
    LinkMembers(d, &member, 1);
    // Without this, PerformOperation would answer eMetaOp_Fail for id 4.
    InstallOperation(d, op4, 4, &MetaOperation_SucceedNoEffect);
    if (wordObjectFunctions)
        d.mpObjectFunctions = WordObjectFunctions();
}

} // namespace Meta
