#pragma once
// A skeleton resource: the bone hierarchy that animations drive, read from .skl files.
#include <cstdint>

#include "core/TypeName.h"
#include "core/container/DCArray.h"
#include "core/string/Symbol.h"

class MetaClassDescription;

class Skeleton {
public:
    // Type tag "skl".
    static void InitMetaClassDescription(MetaClassDescription& d);

    // The index of the joint of that name among the entries, -1 when there is none.
    int32_t FindEntryIndex(const Symbol& jointName) const;

    // The joint names in entry order.
    DCArray<Symbol> mEntryNames;
};

QV_META_TYPE_NAME(Skeleton, "class Skeleton");
