#pragma once
// A classic dialog resource: dialogs, branches, items and exchanges, read from .dlg files.
#include "core/TypeName.h"

class MetaClassDescription;

class DialogResource {
public:
    // Type tag "dlg".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(DialogResource, "class DialogResource");
