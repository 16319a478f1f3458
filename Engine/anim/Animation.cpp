#include "anim/Animation.h"

#include "script/ScriptTypeRegistration.h"

QV_META_OBJECT_IDENTITY_DEF(Animation)

void Animation::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mpExt = "anm";
    d.mpObjectFunctions = Meta::ObjectFunctionsWithCast<Animation>();
}

namespace {
// Scripts store the script object of a animation cache entry into a Handle<Animation> key.
ScriptHandleKeyRegistration<Animation> sAnimationHandleKeys;
} // namespace
