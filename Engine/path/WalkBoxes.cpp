#include "path/WalkBoxes.h"

#include "meta/MetaClassDescription.h"
#include "script/ScriptTypeRegistration.h"

void WalkBoxes::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "wbox"; }

namespace {
// Scripts store the script object of a walk boxes cache entry into a Handle<WalkBoxes> key.
ScriptHandleKeyRegistration<WalkBoxes> sWalkBoxesHandleKeys;
} // namespace
