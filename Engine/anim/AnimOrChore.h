#pragma once
// AnimOrChore: a reference to something to play that is either an animation or a chore.
#include "meta/MetaTypeName.h"

class MetaClassDescription;

class AnimOrChore {
public:
    bool operator==(const AnimOrChore&) const { return true; }

    // Class flag 4.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(AnimOrChore, "class AnimOrChore");
