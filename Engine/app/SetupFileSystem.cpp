// The file-system set-up of start-up: finds the game data below the pack folder, sets up the
// game-data, localized and project directories, loads the global archives, mounts the archives
// of the game data and builds the game preferences from the user's "prefs.prop" and the
// "prefs_" files.
//
// Folders, for the project path P: the pack folder P\Pack\ with its global archives in
// "global\"; the game data in its "default\" folder, or in its n-th subfolder when the reset
// code chooses sub-project n, or the pack folder itself when that folder is missing; the
// "Localized\" folder of the game data with one pack per subfolder. Search order afterwards:
// localized, game data, global archives, user, tool, project.
#include "app/EnginePrefKeys.h"
#include "app/GameEngine.h"
#include "app/InstallLanguage.h"
#include "app/PrefsFile.h"
#include "core/console/ConsoleBase.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySet.h"
#include "meta/stream/MetaStream.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/DirectoryZip.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"

namespace {

const String kPrefsFile("prefs.prop");
const String kGamePrefsName("game_prefs.prop");
const String kPrefsSetMask("prefs_*");

// The n-th subfolder of the folder (counted from 1) in the order the folder search gives them,
// as a full path ending in a backslash; empty when there are fewer. GameEngine::SetSubProject
// counts the same way.
String NthSubfolder(const String& folder, int n)
{
    DirectoryWin32 search;
    search.Initialize(folder, false, 0);
    int count = 0;
    for (String path = search.FindFirstDirectory("*.*"); !path.empty(); path = search.FindNextDirectory("*.*")) {
        if (++count == n)
            return path;
    }
    return String();
}

// The install language test of the created preferences: true when the install language is
// known and is not exactly "english".
bool SubtitlesForInstallLanguage()
{
    String language;
    return ReadInstallLanguage(&language) && language != "english";
}

// Writes a new "prefs.prop" into the user folder with the two keys a first start needs.
void CreatePrefsFile(FileSysBase& fs)
{
    ConsoleOut(kConsoleLevelMessage) << "Creating preferences!\n";
    fs.SetWriteable(kPrefsFile, 1);
    PropertySet prefs;
    prefs.SetKeyValue(Symbol(kPrefWindowed), GameEngine::WasSpaceHeldAtStart());
    prefs.SetKeyValue(Symbol(kPrefEnableSubtitles), SubtitlesForInstallLanguage());
    if (!WritePropertySetFile(prefs, fs.GetDirectoryPath(FileSysBase::kUserDirectory) + kPrefsFile))
        ConsoleOut(kConsoleLevelMessage) << "Unable to write \"" << kPrefsFile << "\"\n";
}

// Reads "prefs.prop" wherever the file search finds it; a file that cannot be opened or read
// leaves the set empty.
void ReadGamePrefs(PropertySet& set)
{
    MetaStream stream;
    if (!stream.Open(kPrefsFile, eMetaStream_Read, 0))
        return;
    const MetaOpResult read =
        Meta::PerformOperation(&set, GetMetaClassDescription<PropertySet>(), nullptr, eMetaOpSerialize, &stream);
    stream.Close();
    if (read != eMetaOp_Succeed) {
        ConsoleOut(kConsoleLevelMessage) << "Unable to read \"" << kPrefsFile << "\", the preferences start empty\n";
        set.Clear();
    }
}

// The "prefs_" sets become parents of the game preferences, in the order the file search
// finds them; a set that is already among their parents is not added again.
void AddPrefsSetParents(FileSysBase& fs, PropertySet& gamePrefs)
{
    if (Ptr<FileSys_Directory> folder = fs.FindFileDirectory(String(GameEngine::kGameWindowPrefsName)))
        fs.SetWorkingDirectory(folder.Get());
    // The names are gathered first: loading a set opens files, which moves the search.
    List<String> names;
    for (String name = fs.FindFirst(kPrefsSetMask); !name.empty(); name = fs.FindNext(kPrefsSetMask))
        names.push_back(name);
    for (const String& name : names) {
        Handle<PropertySet> set(name.FileName());
        if (PropertySet::FromHandle(set) && !gamePrefs.IsMyParent(set, true))
            gamePrefs.AddParent(set, false);
    }
}

void SetUpPrefs(GameEngine& engine, FileSysBase& fs)
{
    if (!fs.Exists(kPrefsFile) || GameEngine::WasSpaceHeldAtStart())
        CreatePrefsFile(fs);

    PropertySet* gamePrefs = new PropertySet;
    ReadGamePrefs(*gamePrefs);
    engine.mhGamePrefs.SetObjectInfo(engine.mObjCacheMgr.AddCachedObject(kGamePrefsName, gamePrefs));

    AddPrefsSetParents(fs, *gamePrefs);
    if (PropertySet* prefs = PropertySet::FromHandle(engine.mhPrefs))
        prefs->AddParent(engine.mhGamePrefs, false);
}

} // namespace

bool GameEngine::SetupFileSystem(const String& projectPath, bool withPrefs)
{
    GameEngine* engine = Get();
    FileSysBase* fs = FileSysBase::Get();
    if (!engine || !fs)
        return true;
    // The scan of a folder mounts its archives and zip files.
    FileSys_Directory::sMountArchive = &QVArchive::MountFromScan;
    DirectoryZip::InstallMountHook();

    String pack = projectPath + "Pack\\";
    String projectDir = projectPath;
    if (!os::ChangeDirectory(pack.c_str()))
        ShowFatalError(2);
    if (DirectoryWin32* globals = QVArchive::InitGlobalArchives(pack))
        AddOwnedDirectory(globals);

    const int subProject = int(GetResetCode() & 0xF);
    if (subProject == 0) {
        const String defaultData = pack + "default\\";
        if (os::ChangeDirectory(defaultData.c_str())) {
            projectDir = pack;
            pack = defaultData;
        }
    } else {
        const String chosen = NthSubfolder(pack, subProject);
        if (!chosen.empty()) {
            projectDir = pack;
            pack = chosen;
        }
    }

    DirectoryWin32* gameData = NewOwnedDirectory();
    gameData->Initialize(pack, true, FileSys_Directory::kFlagRemovable);
    // The file layer names the folder in lower case: look-ups start from its spelling on disk.
    os::KeepResolvedFolderSpelling(gameData->GetPath().c_str());
    fs->SetDirectory(FileSysBase::kGameDataDirectory, gameData);
    fs->AddDirectory(gameData, true);
    fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);

    // Every localization pack starts disabled; the folder itself is searched first.
    const String localized = fs->GetDirectoryPath(FileSysBase::kGameDataDirectory) + "Localized\\";
    if (Ptr<FileSys_Directory> folder = gameData->FindDirectory(localized)) {
        folder->SetDisabled(true, true, String());
        folder->SetDisabled(false, false, String());
        fs->AddDirectory(folder.Get(), true);
    }
    gameData->MountArchives();

    if (withPrefs)
        SetUpPrefs(*engine, *fs);

    DirectoryWin32* project = NewOwnedDirectory();
    project->Initialize(projectDir, false, 0);
    os::KeepResolvedFolderSpelling(project->GetPath().c_str());
    fs->SetDirectory(FileSysBase::kProjectDirectory, project);
    fs->AddDirectory(project, false);
    return true;
}
