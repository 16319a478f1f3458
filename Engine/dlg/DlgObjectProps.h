#pragma once
// Property sets that a node-based dialog attaches to its objects.
#include "core/TypeName.h"

class MetaClassDescription;

class DlgObjectProps {
public:
    // Class flag 0x8.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(DlgObjectProps, "class DlgObjectProps");
