// The program entry: starts the engine on a game-data folder, mounts it in the file system,
// lists the resources it finds and shuts down.
#include <cstring>
#include <string>

#include "app/GameEngine.h"
#include "core/console/ConsoleBase.h"
#include "core/container/Set.h"
#include "core/string/String.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/DirectoryZip.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"

int main(int argc, char** argv)
{
    std::string dataDir = "demo";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-data") == 0)
            dataDir = argv[++i];
    }
    GameEngine::Init();
    ConsoleOut(kConsoleLevelMessage) << "GameApp: engine started\n";

    int result = 0;
    {
        FileSysBase fileSys;
        String gameDataPath(os::ToEnginePath(os::GetCurrentDirectory() + "/" + dataDir).c_str());
        if (gameDataPath.empty() || gameDataPath.back() != '\\')
            gameDataPath += '\\';
        DirectoryWin32 gameData(gameDataPath, true);
        fileSys.SetDirectory(FileSysBase::kGameDataDirectory, &gameData);
        fileSys.AddDirectory(&gameData, false);
        FileSys_Directory::sMountArchive = &QVArchive::MountFromScan;
        DirectoryZip::InstallMountHook();
        gameData.MountArchives();

        Set<String> names;
        fileSys.GetResourceNames(&names, "*");
        ConsoleOut(kConsoleLevelMessage) << "GameApp: " << (int)names.size() << " resources in the game data\n";
        for (const String& name : names)
            ConsoleOut(kConsoleLevelNotice) << "  " << name << "\n";
        if (names.empty()) {
            ConsoleOut(kConsoleLevelMessage) << "GameApp: no game data found in \"" << gameDataPath << "\"\n";
            result = 1;
        }
        fileSys.RemoveDirectory(&gameData);
        fileSys.ReleaseDirectories();
    }
    ConsoleOut(kConsoleLevelMessage) << "GameApp: shutting down\n";
    GameEngine::Shutdown();
    return result;
}
