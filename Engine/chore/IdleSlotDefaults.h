#pragma once
// The idle system's defaults: the transitions into, between and out of idles, and the priority of
// the idle that plays.
#include "core/TypeName.h"

class MetaClassDescription;

// One transition: the fade time in seconds (-1.0 for "not set") and its style (1 inherit, 2 cut,
// 3 linear fade, 4 smooth fade). Only the time is described and stored.
struct IdleTransitionSettings {
    float mTransitionTime = 0.25f;
    int mTransitionStyle = 4;

    // Member mTransitionTime; operation 4.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

struct IdleSlotDefaults {
    IdleTransitionSettings mTransitionInDefault;
    IdleTransitionSettings mTransitionDefault;
    IdleTransitionSettings mTransitionOutDefault;
    int mBasePriority = 100;

    // The three transitions and mBasePriority, in this order.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(IdleTransitionSettings, "struct IdleTransitionSettings");
QV_META_TYPE_NAME(IdleSlotDefaults, "struct IdleSlotDefaults");
