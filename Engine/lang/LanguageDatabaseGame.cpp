// The game-wide language database.
#include "lang/LanguageDatabase.h"

#include "resources/cache/ObjCacheMgr.h"

namespace {

// The game-wide database is kept by name: a handle kept across the object cache's lifetime
// would outlive the cache entries it refers to.
String& GameLangDBName()
{
    // Allocated once and never deleted, so no destructor at process exit can take the name away
    // from late callers.
    static String* sName = new String;
    return *sName;
}

// Works on a copy, so the caller's name keeps its extension: "english.langdb" gives "english".
String BaseName(const String& name)
{
    String base = name;
    base.RemoveExtension();
    return base;
}

} // namespace

LanguageDatabase::GameLangDBHooks& LanguageDatabase::GetGameLangDBHooks()
{
    static GameLangDBHooks sHooks;
    return sHooks;
}

void LanguageDatabase::SetGameLangDB(const String& name)
{
    if (!GameLangDBName().empty() && GameLangDBName().EqualsNoCase(name))
        return;
    // Must run before the name is overwritten, because the release finds the old database through
    // that name.
    ReleaseGameLangDB();
    GameLangDBName() = name;
    Handle<LanguageDatabase> database = GetGameLangDB();
    HandleObjectInfo* entry = database.GetHandleObjectInfo();
    if (!entry || !database.GetHandleObjectPointer())
        return;
    // Keeps the cache from purging the database while it is the game-wide one; ReleaseGameLangDB
    // takes this back.
    entry->SetNonPurgeable(true);
    if (GetGameLangDBHooks().mpLoaded)
        GetGameLangDBHooks().mpLoaded(BaseName(name));
}

Handle<LanguageDatabase> LanguageDatabase::GetGameLangDB()
{
    // Without an object cache a named handle cannot be resolved, so callers get an empty one.
    if (GameLangDBName().empty() || !ObjCacheMgr::Get())
        return Handle<LanguageDatabase>();
    return Handle<LanguageDatabase>(GameLangDBName());
}

void LanguageDatabase::ReleaseGameLangDB()
{
    Handle<LanguageDatabase> database = GetGameLangDB();
    HandleObjectInfo* entry = database.GetHandleObjectInfo();
    if (!entry || !database.GetHandleObjectPointer())
        return;
    // The hook runs while the entry is still non-purgeable and the name still set, so
    // GetGameLangDB continues to return the old database inside it.
    if (GetGameLangDBHooks().mpReleased)
        GetGameLangDBHooks().mpReleased(BaseName(database.GetObjectName()));
    entry->SetNonPurgeable(false);
    GameLangDBName().clear();
}
