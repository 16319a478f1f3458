#pragma once
// A texture resource, read from .d3dtx files.
#include "core/TypeName.h"

class MetaClassDescription;

class K5Texture {
public:
    // Type tag "d3dtx".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(K5Texture, "class K5Texture");
