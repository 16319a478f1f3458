#pragma once
// One language resource of the game language database: a line with its id. Language resources
// are made only by their database, so the type description creates none (New answers null) and
// deletes none.
#include "core/TypeName.h"

class MetaClassDescription;

class LanguageResource {
public:
    // Type tag "langres"; the owner-created object functions.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(LanguageResource, "class LanguageResource");
