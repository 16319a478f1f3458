#pragma once
// The script-side description of Polar: members mR, mTheta, mPhi (float) and only operation 9,
// Equivalence. Include this header wherever the Polar description is requested.
#include "core/math/Polar.h"
#include "meta/MetaClassDescriptionGetter.h"

QV_META_TYPE_NAME(Polar, "class Polar");

template <>
struct MetaTypeRegistration<Polar> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d);
};
