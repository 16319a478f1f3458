#include "dialog/DialogResource.h"

#include "meta/MetaClassDescription.h"
#include "script/ScriptTypeRegistration.h"

void DialogResource::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "dlg"; }

namespace {
// Scripts store the script object of a dialog resource cache entry into a Handle<DialogResource> key.
ScriptHandleKeyRegistration<DialogResource> sDialogResourceHandleKeys;
} // namespace
