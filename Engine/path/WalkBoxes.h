#pragma once
// The walk boxes of a scene: the triangles agents walk on, read from .wbox files.
#include "core/TypeName.h"

class MetaClassDescription;

class WalkBoxes {
public:
    // Type tag "wbox".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(WalkBoxes, "class WalkBoxes");
