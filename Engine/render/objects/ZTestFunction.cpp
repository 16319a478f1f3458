/*
 * Registers the depth test with the meta system as a one-int record.
 */
#include "render/objects/ZTestFunction.h"

#include "meta/MetaShell.h"

void ZTestFunction::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMember;
    static MetaOperationDescription sOp4;
    Meta::InitOneIntRecord(d, sMember, "mZTestType", sOp4, false);
}
