#pragma once
// The game language database: the language resources of one language, read from .langdb files.
#include "meta/MetaTypeName.h"
#include "resources/Handle.h"

class MetaClassDescription;

class LanguageDatabase {
public:
    // Type tag "langdb".
    static void InitMetaClassDescription(MetaClassDescription& d);

    // The game's current language database; empty while none is chosen.
    static Handle<LanguageDatabase>& GetGameLangDB();
    // When a database is loaded: clears its non-purgeable mark and empties the game-wide handle.
    static void ReleaseGameLangDB();
};

QV_META_TYPE_NAME(LanguageDatabase, "class LanguageDatabase");
