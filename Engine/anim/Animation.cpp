#include "anim/Animation.h"

QV_META_OBJECT_IDENTITY_DEF(Animation)

void Animation::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "anm";
    d.mpObjectFunctions = Meta::ObjectFunctionsWithCast<Animation>();
}
