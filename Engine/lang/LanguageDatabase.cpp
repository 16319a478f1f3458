/*
 * Sets "langdb" as the extension in the language database's class description.
 */
#include "lang/LanguageDatabase.h"

#include "meta/MetaClassDescription.h"

void LanguageDatabase::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "langdb"; }
