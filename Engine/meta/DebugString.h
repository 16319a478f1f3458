#pragma once
// DebugString: a text that travels in meta streams only as a placeholder. It is written as the
// empty string and, when read, the stored text is dropped. It has two descriptions that both stand
// in the registry: the one its getter answers, and a second one built beside it at start-up by the
// intrinsic ToString installer; only the first receives FromString.
#include "core/string/String.h"
#include "meta/MetaClassDescriptionGetter.h"

class DebugString : public String {
public:
    DebugString() = default;
    DebugString(const String& text) : String(text) {}

    // Serialize, ConvertFrom (from String) and ObjectState.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(DebugString, "class DebugString");

namespace Meta {
// The second description of DebugString, built on first call like any getter's.
MetaClassDescription* GetSecondDebugStringDescription();
} // namespace Meta
