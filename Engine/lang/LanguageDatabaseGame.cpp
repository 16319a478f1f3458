// The game-wide language database.
#include "lang/LanguageDatabase.h"

#include "app/EnginePrefKeys.h"
#include "app/GameEngine.h"
#include "propset/PropertySet.h"
#include "platform/os/OsSystemInfo.h"

namespace {

// The game-wide database is kept by name: a handle kept across the object cache's lifetime
// would outlive the cache entries it refers to.
String& GameLangDBName()
{
    static String* sName = new String;
    return *sName;
}

String BaseName(const String& name)
{
    String base = name;
    base.RemoveExtension();
    return base;
}

} // namespace

void LanguageDatabase::SetGameLangDB(const String& name)
{
    if (!GameLangDBName().empty() && GameLangDBName().EqualsNoCase(name))
        return;
    ReleaseGameLangDB();
    GameLangDBName() = name;
    Handle<LanguageDatabase> database = GetGameLangDB();
    HandleObjectInfo* entry = database.GetHandleObjectInfo();
    if (!entry || !database.GetHandleObjectPointer())
        return;
    entry->SetNonPurgeable(true);
    if (PropertySet* prefs = PropertySet::FromHandle(GameEngine::GetPrefs())) {
        prefs->SetKeyValue(Symbol(kPrefGameLanguage), BaseName(name));
        prefs->SetKeyValue(Symbol(kPrefSystemLanguage), String(os::GetUserLanguageName().c_str()));
    }
}

Handle<LanguageDatabase> LanguageDatabase::GetGameLangDB()
{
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
    GameEngine::SetLocalizationEnabled(BaseName(database.GetObjectName()), false);
    entry->SetNonPurgeable(false);
    GameLangDBName().clear();
}
