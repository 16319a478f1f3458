#pragma once
// A skeleton resource: the bone hierarchy that animations drive, read from .skl files.
#include "core/TypeName.h"

class MetaClassDescription;

class Skeleton {
public:
    // Type tag "skl".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Skeleton, "class Skeleton");
