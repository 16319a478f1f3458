/*
 * Describes style guides to the meta system and defines their object-identity functions.
 */
#include "chore/StyleGuide.h"

QV_META_OBJECT_IDENTITY_DEF(StyleGuide)

void StyleGuide::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "style";
    d.mpObjectFunctions = Meta::ObjectFunctionsWithCast<StyleGuide>();
}
