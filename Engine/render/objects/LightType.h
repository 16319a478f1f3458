#pragma once
// The kind of a light: 0 directional, 1 point, 2 ambient.
#include "core/TypeName.h"

class MetaClassDescription;

struct LightType {
    int mLightType = 0;

    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(LightType, "struct LightType");
