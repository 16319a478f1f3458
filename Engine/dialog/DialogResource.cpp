#include "dialog/DialogResource.h"

#include "meta/MetaClassDescription.h"

void DialogResource::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "dlg"; }
