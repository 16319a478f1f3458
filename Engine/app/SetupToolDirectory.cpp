// The tool directory: the start directory as a root of the file system (index 3), searched first
// until the other roots are added in front of it.
#include "app/GameEngine.h"
#include "resources/DirectoryWin32.h"
#include "resources/FileSysBase.h"

bool GameEngine::SetupToolDirectory(const String& path)
{
    FileSysBase* fs = FileSysBase::Get();
    if (!fs)
        return true;
    auto* directory = new DirectoryWin32();
    AddOwnedDirectory(directory);
    directory->Initialize(path, false, 0);
    fs->AddDirectory(directory, true);
    fs->SetDirectory(FileSysBase::kToolDirectory, directory);
    return true;
}
