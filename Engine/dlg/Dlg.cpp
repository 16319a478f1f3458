/*
 * Describes Dlg to the type system: its extension and object functions.
 */
#include "dlg/Dlg.h"

QV_META_OBJECT_IDENTITY_DEF(Dlg)

void Dlg::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "dlog";
    d.mpObjectFunctions = Meta::ObjectFunctionsWithCast<Dlg>();
}
