// The game-wide language database handle.
#include "lang/LanguageDatabase.h"

Handle<LanguageDatabase>& LanguageDatabase::GetGameLangDB()
{
    // Never destroyed: the handle may still name an entry when the process ends.
    static Handle<LanguageDatabase>* sGameLangDB = new Handle<LanguageDatabase>;
    return *sGameLangDB;
}

void LanguageDatabase::ReleaseGameLangDB()
{
    Handle<LanguageDatabase>& handle = GetGameLangDB();
    if (handle.IsEmpty() || !handle.IsLoaded())
        return;
    handle.GetHandleObjectInfo()->SetNonPurgeable(false);
    handle.Clear();
}
