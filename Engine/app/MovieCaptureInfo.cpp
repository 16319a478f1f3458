/*
 * Fills in the type description of the capture settings: two members by name, offset and type
 * getter, then one operation.
 */
#include "app/MovieCaptureInfo.h"

#include <cstddef>

#include "meta/MetaShell.h"

namespace {
MetaMemberDescription sMembers[2];
MetaOperationDescription sOp4;
} // namespace

void MovieCaptureInfo::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sMembers[0], d, "mFPS", offsetof(MovieCaptureInfo, mFPS), &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[1], d, "mCType", offsetof(MovieCaptureInfo, mCType),
                    &GetMetaClassDescription<EnumCompressorType>);
    // The count must match the entries set above and the size of sMembers.
    Meta::LinkMembers(d, sMembers, 2);
    Meta::InstallOperation(d, sOp4, 4, &Meta::MetaOperation_SucceedNoEffect);
}
