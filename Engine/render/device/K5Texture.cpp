#include "render/device/K5Texture.h"

#include "meta/MetaClassDescription.h"

void K5Texture::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "d3dtx"; }
