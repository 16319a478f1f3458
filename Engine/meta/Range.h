#pragma once
// Range: a minimum and a maximum int, stored as two int32 values without a length block.
#include <cstdint>

#include "core/TypeName.h"

class MetaClassDescription;

struct Range {
    int32_t min = 0;
    int32_t max = 0;

    constexpr Range() = default;
    constexpr Range(int32_t inMin, int32_t inMax) : min(inMin), max(inMax) {}

    bool operator==(const Range& other) const { return min == other.min && max == other.max; }
    bool operator!=(const Range& other) const { return !(*this == other); }

    // Type description: members min, max (int), no length block.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Range, "class Range");
