#pragma once
// A mesh resource: triangle sets, bone palettes and vertex data, read from .d3dmesh files.
#include "core/TypeName.h"

class MetaClassDescription;

class D3DMesh {
public:
    // Type tag "d3dmesh".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(D3DMesh, "class D3DMesh");
