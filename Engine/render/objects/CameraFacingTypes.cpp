/*
 * Describes the facing mode to the meta system as a one-int record.
 */
#include "render/objects/CameraFacingTypes.h"

#include "meta/MetaShell.h"

void CameraFacingTypes::InitMetaClassDescription(MetaClassDescription& d)
{
    // Static, so both descriptions outlive this call.
    static MetaMemberDescription sMember;
    static MetaOperationDescription sOp4;
    Meta::InitOneIntRecord(d, sMember, "mCameraFacingType", sOp4, true);
}
