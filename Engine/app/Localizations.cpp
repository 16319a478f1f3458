// The game language and the localization packs. A pack is a folder inside the game data's
// "Localized\" folder, with everything below it; only the packs named in the preference
// "Open Localizations" are searched, and since the localized folder stands at the front of the
// search list their files win over the plain game data.
#include "meta/MetaContainerDescriptions.h"
#include "app/EnginePrefKeys.h"
#include "app/GameEngine.h"
#include "app/InstallLanguage.h"
#include "core/console/ConsoleBase.h"
#include "lang/LanguageDatabase.h"
#include "meta/MetaClassDescription.h"
#include "propset/PropertySet.h"
#include "resources/files/FileSysBase.h"
#include "platform/os/OsSystemInfo.h"

namespace {

PropertySet* Prefs() { return PropertySet::FromHandle(GameEngine::GetPrefs()); }

// "Open Localizations" as the preferences see it; empty when missing.
Set<String> OpenLocalizations(PropertySet& prefs)
{
    Set<String> names;
    prefs.GetKeyValue(Symbol(kPrefOpenLocalizations), names, true);
    return names;
}

String WithoutExtension(const String& name)
{
    String base = name;
    base.RemoveExtension();
    return base;
}

// The game-wide language database records its language in the preferences when it is loaded
// and closes its localization when it goes. Installed with the program, so that every way of
// starting the engine has them.
void LanguageLoaded(const String& baseName)
{
    if (PropertySet* prefs = Prefs()) {
        prefs->SetKeyValue(Symbol(kPrefGameLanguage), baseName);
        prefs->SetKeyValue(Symbol(kPrefSystemLanguage), String(os::GetUserLanguageName().c_str()));
    }
}

void LanguageReleased(const String& baseName) { GameEngine::SetLocalizationEnabled(baseName, false); }

const bool sLanguageHooksInstalled = [] {
    LanguageDatabase::GetGameLangDBHooks() = {&LanguageLoaded, &LanguageReleased};
    return true;
}();

} // namespace

void GameEngine::SelectLanguageFromRegistry()
{
    PropertySet* prefs = Prefs();
    FileSysBase* fs = FileSysBase::Get();
    if (!prefs || !fs)
        return;
    String language;
    if (!ReadInstallLanguage(&language) || language.empty())
        return;
    const String name = language + "." + GetMetaClassDescription<LanguageDatabase>()->mpExt;
    const char* tail = "\" to match system language setting \"";
    if (!fs->Exists(name)) {
        ConsoleOut(kConsoleLevelMessage) << "Warning, unable to find language database \"" << name << tail << language << "\".\n";
        return;
    }
    ConsoleOut(kConsoleLevelMessage) << "Enabling language database \"" << name << tail << language << "\".\n";
    LanguageDatabase::SetGameLangDB(name);
    prefs->SetKeyValue(Symbol(kPrefGameLanguageDatabase), name);
    SyncLocalizationsWithLanguage();
}

void GameEngine::SyncLocalizationsWithLanguage()
{
    PropertySet* prefs = Prefs();
    FileSysBase* fs = FileSysBase::Get();
    if (!prefs || !fs)
        return;
    String current;
    prefs->GetKeyValue(Symbol(kPrefGameLanguageDatabase), current, true);
    Set<String> databases;
    fs->GetResourceNames(&databases, "*.langdb");
    Set<String> names = OpenLocalizations(*prefs);
    // The current database's pack is opened, every other database's closed; names that are no
    // database's stay as they are. The comparison counts letter case.
    for (const String& database : databases) {
        if (database == current)
            names.insert(WithoutExtension(database));
        else
            names.erase(WithoutExtension(database));
    }
    for (const String& name : names)
        ConsoleOut(kConsoleLevelMessage) << name << "\n";
    prefs->SetKeyValue(Symbol(kPrefOpenLocalizations), names);
}

void GameEngine::SetLocalizationEnabled(const String& name, bool enable)
{
    PropertySet* prefs = Prefs();
    if (!prefs)
        return;
    Set<String> names = OpenLocalizations(*prefs);
    const String lower = name.LowerCaseCopy();
    if (enable)
        names.insert(lower);
    else
        names.erase(lower);
    prefs->SetKeyValue(Symbol(kPrefOpenLocalizations), names);
}

void GameEngine::UpdateLocalizations(const Set<String>& names)
{
    FileSysBase* fs = FileSysBase::Get();
    if (!fs)
        return;
    const String root = fs->GetDirectoryPath(FileSysBase::kGameDataDirectory) + "Localized\\";
    Ptr<FileSys_Directory> localized = fs->FindDirectory(root);
    if (!localized)
        return;
    // Every pack closes; the folder itself stays open.
    localized->SetDisabled(true, true, String());
    localized->SetDisabled(false, false, String());
    for (const String& name : names) {
        Ptr<FileSys_Directory> pack = localized->FindDirectory(root + name + "\\");
        if (!pack) {
            ConsoleOut(kConsoleLevelNotice) << "Failed to enable localization: \"" << name << "\"\n";
            continue;
        }
        pack->SetDisabled(false, true, String());
        pack->MountArchives();
        ConsoleOut(kConsoleLevelNotice) << "Enabled localization: \"" << name << "\"\n";
    }
}
