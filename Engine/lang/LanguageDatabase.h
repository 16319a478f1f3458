#pragma once
// The game language database: the language resources of one language, read from .langdb files.
#include "core/TypeName.h"

class MetaClassDescription;

class LanguageDatabase {
public:
    // Type tag "langdb".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(LanguageDatabase, "class LanguageDatabase");
