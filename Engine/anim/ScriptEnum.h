#pragma once
// ScriptEnum: a value of an enumeration that scripts declare at run time: the current word.
// The named enumeration types share this layout; this is the static "ScriptEnum" type.
#include "core/string/String.h"
#include "core/TypeName.h"

class MetaClassDescription;

class ScriptEnum {
public:
    bool operator==(const ScriptEnum& other) const { return mCurValue == other.mCurValue; }

    // One member, "mCurValue" (String).
    static void InitMetaClassDescription(MetaClassDescription& d);

    String mCurValue;
};

QV_META_TYPE_NAME(ScriptEnum, "class ScriptEnum");
