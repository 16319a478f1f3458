/*
 * Supplies the meta identity and object functions of the eye animation.
 */
#include "anim/ProceduralEyes.h"

QV_META_OBJECT_IDENTITY_DEF(ProceduralEyes)

void ProceduralEyes::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpObjectFunctions = Meta::ObjectFunctionsWithCast<ProceduralEyes>();
}
