#include "anim/Skeleton.h"

#include "meta/MetaClassDescription.h"

void Skeleton::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "skl"; }
