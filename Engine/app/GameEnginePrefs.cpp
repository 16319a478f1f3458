// The preferences: the set the running program reads and writes ("prefs.prop" in the object
// cache), whose parent is the game preferences (the user's "prefs.prop" file, cached as
// "game_prefs.prop"), whose parents are the "prefs_" sets. A key is read from the set, then
// its parents depth-first; so a value written while running wins over the user's file, and the
// user's file over the "prefs_" files.
#include "app/AudioFactors.h"
#include "app/EnginePrefKeys.h"
#include "app/GameEngine.h"
#include "app/PrefKeyCallback.h"
#include "app/PrefsFile.h"
#include "core/math/Vector2.h"
#include "dialog/DialogSystem.h"
#include "dlg/DlgChild.h"
#include "lang/LanguageDatabase.h"
#include "propset/PropertySet.h"
#include "resources/files/FileSysBase.h"

namespace {

const String kPrefsName("prefs.prop");
const String kGamePrefsName("game_prefs.prop");
const String kToolPrefsName("tool_prefs.prop");

template <class T, class F>
void AddCallback(PropertySet& prefs, const String& key, F function)
{
    prefs.AddKeyCallback(Symbol(key), new PrefKeyCallback<T>(function));
}

void MarkNonPurgeable(const String& name)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (cache && cache->ExistCachedObject(name))
        cache->FindCachedObject(name)->SetNonPurgeable(true);
}

// Sets the keys of a "prefs_" set itself, so that they act as defaults below the user's values.
void SetPrefsSetDefaults(const char* setName, void (*addKeys)(PropertySet&))
{
    Handle<PropertySet> handle{String(setName)};
    if (PropertySet* set = PropertySet::FromHandle(handle))
        addKeys(*set);
}

} // namespace

void GameEngine::CreatePrefs()
{
    GameEngine* engine = Get();
    if (!engine || !engine->mhPrefs.IsEmpty())
        return;
    PropertySet* prefs = new PropertySet;
    Ptr<HandleObjectInfo> entry = engine->mObjCacheMgr.AddCachedObject(kPrefsName, prefs);
    engine->mhPrefs.SetObjectInfo(entry);
    entry->SetNonPurgeable(true);
    entry->ModifyLockCount(1);
    entry->EnsureIsLoaded();
    prefs->mPropertyFlags.Set(PropertySet::eCannotSerialize);
}

void GameEngine::ReleasePrefs()
{
    GameEngine* engine = Get();
    if (!engine || engine->mhPrefs.IsEmpty())
        return;
    engine->mhPrefs.GetHandleObjectInfo()->ModifyLockCount(-1);
    engine->mhPrefs.Clear();
}

Handle<PropertySet> GameEngine::GetGamePrefs() { return Get() ? Get()->mhGamePrefs : Handle<PropertySet>(); }

void GameEngine::LoadPrefs()
{
    PropertySet* prefs = PropertySet::FromHandle(GetPrefs());
    if (!prefs)
        return;
    AddAudioFactorCallbacks(*prefs);
    AddCallback<String>(*prefs, kPrefGameLanguageDatabase, &LanguageDatabase::SetGameLangDB);
    AddCallback<bool>(*prefs, kPrefChoreFilterIncludesNonskeleton, &GameEngine::SetChoreFilterIncludesNonskeleton);
    AddCallback<Set<String>>(*prefs, kPrefOpenLocalizations, &GameEngine::UpdateLocalizations);
    AddCallback<bool>(*prefs, kPrefDialogDebuggingMode, &DialogSystem::SetDebuggingMode);
    AddCallback<Handle<PropertySet>>(*prefs, kPrefChoicePresentationProperties, &DlgChoice::SetPresentationProperties);

    String database;
    if (prefs->GetKeyValue(Symbol(kPrefGameLanguageDatabase), database, true))
        LanguageDatabase::SetGameLangDB(database);
    SelectLanguageFromRegistry();

    MarkNonPurgeable(kToolPrefsName);
    MarkNonPurgeable(kGamePrefsName);

    // Defaults below the user's own values.
    SetPrefsSetDefaults(kGameWindowPrefsName, &AddGameWindowPrefsKeys);
    SetPrefsSetDefaults(kGeneralPrefsName, &AddGeneralPrefsKeys);

    prefs->CallAllCallbacks();
}

void GameEngine::AddGameWindowPrefsKeys(PropertySet& set)
{
    set.SetKeyValue<Vector2>(Symbol(kPrefFullscreenSize), Vector2(1024.0f, 768.0f));
}

void GameEngine::AddGeneralPrefsKeys(PropertySet& set) { set.SetKeyValue<bool>(Symbol(kPrefEnableSubtitles), false); }

bool GameEngine::SavePrefs(bool)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (!cache || !cache->ExistCachedObject(kGamePrefsName))
        return false;
    Handle<PropertySet> gamePrefsHandle(cache->FindCachedObject(kGamePrefsName));
    PropertySet* gamePrefs = PropertySet::FromHandle(gamePrefsHandle);
    if (!gamePrefs)
        return false;
    // Only the keys that the user's file or a "prefs_" file defines are saved.
    gamePrefs->ImportFrom(PropertySet::FromHandle(GetPrefs()), false, false, gamePrefsHandle);

    FileSysBase* fs = FileSysBase::Get();
    if (!fs || !fs->Exists(kPrefsName))
        return false;
    String path = kPrefsName;
    if (!fs->IsPathName(path))
        return false;
    return WritePropertySetFile(*gamePrefs, path);
}

void GameEngine::SetSubProject(const String& name)
{
    FileSysBase* fs = FileSysBase::Get();
    Ptr<FileSys_Directory> project = fs ? fs->GetDirectory(FileSysBase::kProjectDirectory) : nullptr;
    if (!project)
        return;
    String full = project->GetPath() + name;
    full.ForwardSlashesToBackslashes();
    // Subfolders are counted in the order the folder search gives them, as the file-system
    // set-up of the next start counts them.
    int position = 0;
    for (String path = project->FindFirstDirectory("*.*"); !path.empty(); path = project->FindNextDirectory("*.*")) {
        ++position;
        if (!path.EqualsNoCase(full))
            continue;
        project->EndFind();
        // Only the first 15 subfolders fit the reset code; a later one changes nothing.
        SetResetSubProject(position);
        return;
    }
}
