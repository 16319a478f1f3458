#pragma once
// The kind of a light: 0 directional (its direction from its agent's rotation), 1 point (its
// position and range), 2 ambient (its colour only). Selection knows no other value.
#include "core/TypeName.h"

class MetaClassDescription;

struct LightType {
    enum : int {
        kDirectional = 0,
        kPoint = 1,
        kAmbient = 2,
    };

    int mLightType = 0;

    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(LightType, "struct LightType");
