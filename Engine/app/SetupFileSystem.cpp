// The game data at start-up: the pack folder beside the project path must exist; its "default"
// subfolder (or the pack folder itself) becomes the game data with its archives mounted, and the
// pack folder (or the project path) the project directory. Sub-projects, localization packs and
// the preference files are not set up yet: a chosen sub-project falls back to the pack folder.
#include "app/GameEngine.h"
#include "app/HardwareExits.h"
#include "platform/os/OsFileSystem.h"
#include "resources/DirectoryWin32.h"
#include "resources/FileSysBase.h"
#include "resources/QVArchive.h"

bool GameEngine::SetupFileSystem(const String& projectPath, bool)
{
    String pack = projectPath + "Pack\\";
    String projectDir = projectPath;
    if (!os::ChangeDirectory(pack.c_str()))
        ShowFatalError(2);

    if (DirectoryWin32* global = QVArchive::InitGlobalArchives(pack))
        AddOwnedDirectory(global);

    if ((GetResetCode() & kResetSubProjectMask) == 0) {
        const String defaultData = pack + "default\\";
        if (os::ChangeDirectory(defaultData.c_str())) {
            projectDir = pack;
            pack = defaultData;
        }
    }

    FileSysBase* fs = FileSysBase::Get();
    if (!fs)
        return true;
    auto* gameData = new DirectoryWin32();
    AddOwnedDirectory(gameData);
    gameData->Initialize(pack, true, 2);
    fs->SetDirectory(FileSysBase::kGameDataDirectory, gameData);
    fs->AddDirectory(gameData, true);
    fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);
    gameData->MountArchives();

    auto* project = new DirectoryWin32();
    AddOwnedDirectory(project);
    project->Initialize(projectDir, false, 0);
    fs->SetDirectory(FileSysBase::kProjectDirectory, project);
    fs->AddDirectory(project, false);
    return true;
}
