#include "render/device/Font.h"

#include "meta/MetaClassDescription.h"

void Font::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "font"; }
