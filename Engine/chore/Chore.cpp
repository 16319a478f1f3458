#include "chore/Chore.h"

#include "meta/MetaClassDescription.h"

void Chore::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "chore"; }
