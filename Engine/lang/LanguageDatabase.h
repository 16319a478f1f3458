#pragma once
// The game language database: the language resources of one language, read from .langdb files.
// One database is the game-wide one; the engine preferences name it ("Game Language Database").
#include "core/string/String.h"
#include "core/TypeName.h"
#include "resources/cache/Handle.h"

class MetaClassDescription;

class LanguageDatabase {
public:
    // Type tag "langdb".
    static void InitMetaClassDescription(MetaClassDescription& d);

    // Makes the named database the game-wide one and loads it; nothing when it already is.
    // Writes the preferences "Game Language" (the name without its extension) and "System
    // Language" (the user's language).
    static void SetGameLangDB(const String& name);
    // The game-wide database; empty when there is none. The handle may name a database that
    // cannot be loaded.
    static Handle<LanguageDatabase> GetGameLangDB();
    // When the game-wide database is loaded: its name leaves "Open Localizations", its cache
    // entry becomes purgeable again and there is no game-wide database any more.
    static void ReleaseGameLangDB();

    // What the engine does when the game-wide database is loaded or let go: it records the
    // language in the preferences, and closes the database's localization. The application
    // installs both; without them the database only changes.
    struct GameLangDBHooks {
        void (*mpLoaded)(const String& baseName) = nullptr;
        void (*mpReleased)(const String& baseName) = nullptr;
    };
    static GameLangDBHooks& GetGameLangDBHooks();
};

QV_META_TYPE_NAME(LanguageDatabase, "class LanguageDatabase");
