#pragma once
// ScriptEnum: a value of an enumeration that scripts declare at run time: the current word.
// The named enumeration types share this layout; this is the static "ScriptEnum" type.
#include "core/string/String.h"
#include "core/TypeName.h"

class MetaClassDescription;
struct MetaOperationDescription;

class ScriptEnum {
public:
    bool operator==(const ScriptEnum& other) const { return mCurValue == other.mCurValue; }

    // One member, "mCurValue" (String).
    static void InitMetaClassDescription(MetaClassDescription& d);

    // A named enumeration type: a description from the engine heap with ScriptEnum's layout and
    // object functions, the type name `typeName` and the one member "mCurValue" whose value list
    // holds `values` in order; registered with RegisterType. The type registry owns it from then
    // on (it frees heap-made descriptions when it is emptied).
    static MetaClassDescription* CreateType(const String& typeName, const String* values, int count);
    // Marks ScriptEnum's description as a script enumeration (class flag 0x200) and installs the
    // operations of script enumerations (create animation mixer, equivalence, from and to text)
    // on it and on `type`, whose four operation records `records` provides.
    static void RegisterType(MetaClassDescription* type, MetaOperationDescription* records);

    String mCurValue;
};

QV_META_TYPE_NAME(ScriptEnum, "class ScriptEnum");
