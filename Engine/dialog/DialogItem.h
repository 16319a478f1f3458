/*
 * Defines the playback modes as an integer with a table of names, which the shared enum set-up
 * turns into a type description.
 */
#pragma once
// An item of a classic dialog.
#include "meta/EnumType.h"

class DialogItem {
public:
    struct EnumPlaybackMode : EnumBase {
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumPlaybackMode";
        // Each name carries its number explicitly; a new value starts at 0, which is
        // sequential_looping.
        static constexpr MetaEnumValue kValues[] = {
            {"sequential_looping", 0}, {"sequential_repeat_final", 1}, {"sequential_die_off", 2},
            {"shuffle_repeat_all", 3}, {"shuffle_repeat_final", 4},    {"shuffle_die_off", 5},
            {"first_then_shuffle_repeat_remaining", 6}};
        static void InitMetaClassDescription(MetaClassDescription& d)
        {
            Meta::InitEnumDescription<EnumPlaybackMode>(d);
        }
    };
};

QV_META_TYPE_NAME(DialogItem::EnumPlaybackMode, "struct DialogItem::EnumPlaybackMode");
