#pragma once
// A chore: agents, resources and blocks played together on one timeline, read from .chore files.
#include "core/TypeName.h"

class MetaClassDescription;

class Chore {
public:
    // Type tag "chore".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Chore, "class Chore");
