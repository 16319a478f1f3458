#include "anim/Skeleton.h"

#include "meta/MetaClassDescription.h"
#include "script/ScriptTypeRegistration.h"

void Skeleton::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "skl"; }

namespace {
// Scripts store the script object of a skeleton cache entry into a Handle<Skeleton> key.
ScriptHandleKeyRegistration<Skeleton> sSkeletonHandleKeys;
} // namespace

int32_t Skeleton::FindEntryIndex(const Symbol& jointName) const { return mEntryNames.IndexOf(jointName); }
