#pragma once
// The alignment of a text object: a horizontal bit (1 "Left Justified", 2 "Centered", 4 "Right
// Justified"), a vertical bit (8 "Top", 16 "Middle", 32 "Bottom"), or 0 ("None").
#include "core/TypeName.h"

class MetaClassDescription;

struct TextAlignmentType {
    int mAlignmentType = 0;

    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(TextAlignmentType, "struct TextAlignmentType");
