#pragma once
// An input map: raw input events bound to script callbacks, read from .imap files.
#include "core/TypeName.h"

class MetaClassDescription;

class InputMapper {
public:
    // Type tag "imap".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(InputMapper, "class InputMapper");
