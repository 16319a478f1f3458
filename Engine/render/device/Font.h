#pragma once
// A font resource: glyph pages and metrics, read from .font files.
#include "core/TypeName.h"

class MetaClassDescription;

class Font {
public:
    // Type tag "font".
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Font, "class Font");
