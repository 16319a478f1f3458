#pragma once
// A node-based dialog's reference to one of its lines: only the line's record id (0 for no line),
// resolved through the language databases whenever the text is wanted.
#include "core/string/String.h"
#include "core/TypeName.h"

class MetaClassDescription;

class LanguageResProxy {
public:
    // The text of the record that mID names; empty for id 0 and for an id no database holds.
    String GetText() const;

    // Member mID (unsigned long, stored as 32 bits); operations 4, 15 ObjectState and 23 ToString.
    static void InitMetaClassDescription(MetaClassDescription& d);

    unsigned long mID = 0;
};

QV_META_TYPE_NAME(LanguageResProxy, "class LanguageResProxy");
