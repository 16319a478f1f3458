/*
 * Describes the light type to the meta system as a record of one integer.
 */
#include "render/objects/LightType.h"

#include "meta/MetaShell.h"

void LightType::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMember;
    static MetaOperationDescription sOp4;
    Meta::InitOneIntRecord(d, sMember, "mLightType", sOp4, true);
}
