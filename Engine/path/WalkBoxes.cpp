#include "path/WalkBoxes.h"

#include "meta/MetaClassDescription.h"

void WalkBoxes::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "wbox"; }
