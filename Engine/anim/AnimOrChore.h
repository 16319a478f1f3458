#pragma once
// AnimOrChore: a reference to something to play that is either an animation or a chore: a pair
// of resource handles of which at most one is set.
#include "anim/Animation.h"
#include "chore/Chore.h"
#include "resources/cache/Handle.h"

class AnimOrChore {
public:
    bool operator==(const AnimOrChore& other) const { return mhAnim == other.mhAnim && mhChore == other.mhChore; }

    // Members "mhAnim" and "mhChore" (each stored as its resource name); class flag 4.
    static void InitMetaClassDescription(MetaClassDescription& d);

    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;
};

QV_META_TYPE_NAME(AnimOrChore, "class AnimOrChore");
