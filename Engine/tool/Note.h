#pragma once
// An authoring note: a named list of entries attached to content while it is built. Notes carry
// unique ids, both as the generator of their entries' ids and as owners of an id of their own.
#include "core/container/DCArray.h"
#include "core/container/Ptr.h"
#include "core/string/String.h"
#include "core/uid/UID.h"
#include "core/TypeName.h"

class Note : public UID::Generator, public UID::Owner {
public:
    // One entry of a note.
    class Entry {};

    Note() = default;
    Note(const Note&) = default;
    virtual ~Note() = default;

    // Type tag "note". Base members "Baseclass_UID::Generator" and "Baseclass_UID::Owner", then
    // mEntries (not serialised) and mName; operations 20 Serialize, 4 and 32.
    static void InitMetaClassDescription(MetaClassDescription& d);

    DCArray<Ptr<Entry>> mEntries;
    String mName;
};

QV_META_TYPE_NAME(Note, "class Note");
QV_META_TYPE_NAME(Note::Entry, "class Note::Entry");
