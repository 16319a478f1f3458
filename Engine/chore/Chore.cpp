#include "chore/Chore.h"

#include "meta/MetaClassDescription.h"
#include "script/ScriptTypeRegistration.h"

void Chore::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "chore"; }

namespace {
// Scripts store the script object of a chore cache entry into a Handle<Chore> key.
ScriptHandleKeyRegistration<Chore> sChoreHandleKeys;
} // namespace
