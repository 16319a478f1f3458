/*
 * Gives the description of a language resource its file extension and its object functions.
 */
#include "lang/LanguageResource.h"

#include "meta/MetaObjectFunctionTables.h"

void LanguageResource::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "langres";
    d.mpObjectFunctions = Meta::OwnerCreatedObjectFunctions<LanguageResource>();
}
