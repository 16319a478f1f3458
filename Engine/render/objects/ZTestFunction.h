#pragma once
// The depth test of a render object: 0 to 7 stand for never, less, equal, less-or-equal, greater,
// not-equal, greater-or-equal and always; 3 (less-or-equal) by default.
#include "core/TypeName.h"

class MetaClassDescription;

struct ZTestFunction {
    int mZTestType = 3;

    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(ZTestFunction, "struct ZTestFunction");
