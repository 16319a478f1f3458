// The tool and user directories, and the directories the engine object owns.
#include <string>

#include "app/GameEngine.h"
#include "core/console/ConsoleBase.h"
#include "platform/os/OsFileSystem.h"
#include "platform/os/OsPath.h"
#include "platform/registry/Registry.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileSysBase.h"

namespace {

// The maker's folder in the user's documents, where every game keeps its user folder.
const char kMakerFolder[] = "Quorvane Games\\";
// The per-user part of the registry is kept in the user folder.
const char kUserRegistryFile[] = "user.registry";

String WithSeparator(String path)
{
    if (path.empty() || path.back() != '\\')
        path += '\\';
    return path;
}

} // namespace

DirectoryWin32* GameEngine::NewOwnedDirectory()
{
    if (!Get())
        return nullptr;
    DirectoryWin32* directory = new DirectoryWin32();
    AddOwnedDirectory(directory);
    return directory;
}

void GameEngine::AddOwnedDirectory(FileSys_Directory* directory)
{
    if (GameEngine* engine = Get(); engine && directory)
        engine->mOwnedDirectories.push_back(directory);
}

bool GameEngine::SetupToolDirectory(const String& path)
{
    DirectoryWin32* directory = NewOwnedDirectory();
    if (!directory)
        return true;
    directory->Initialize(path, false, 0);
    // The file layer names the folder in lower case: look-ups start from its spelling on disk.
    os::KeepResolvedFolderSpelling(directory->GetPath().c_str());
    if (FileSysBase* fs = FileSysBase::Get()) {
        fs->AddDirectory(directory, true);
        fs->SetDirectory(FileSysBase::kToolDirectory, directory);
    }
    return true;
}

bool GameEngine::SetupUserDirectory(const String& projectPath)
{
    DirectoryWin32* directory = NewOwnedDirectory();
    if (!directory)
        return true;

    std::string documents;
    String path;
    if (os::GetDocumentsFolder(&documents)) {
        path = WithSeparator(String(documents.c_str()));
    } else {
        // Without a documents folder the user files stay beside the game.
        path = WithSeparator(projectPath);
        ConsoleOut(kConsoleLevelMessage) << "SetupUserDirectory: no documents folder, user files are kept in \"" << path << "\"\n";
    }
    path += kMakerFolder;
    os::MakeDirectory(path.c_str()); // an existing folder is fine

    // The project folder's own name: the project path ends in a backslash, which goes first.
    String project = projectPath;
    const size_t lastSeparator = project.rfind('\\');
    if (lastSeparator != String::npos)
        project.resize(lastSeparator);
    const String name = project.FileName();
    if (!name.empty()) {
        path += name + "\\";
        os::MakeDirectory(path.c_str());
    }

    // The file layer keeps folder paths in lower case and matches them in any case: the folder
    // keeps the spelling given here, so a sibling that differs only in case never stands in.
    os::KeepFolderSpelling(path.c_str());
    directory->Initialize(path, false, FileSys_Directory::kFlagMediaKind4);
    if (FileSysBase* fs = FileSysBase::Get()) {
        fs->AddDirectory(directory, true);
        fs->SetDirectory(FileSysBase::kUserDirectory, directory);
    }
    reg::SetUserStoreFile(std::string(path.c_str()) + kUserRegistryFile);
    return true;
}

void GameEngine::ReleaseFileSystem()
{
    GameEngine* engine = Get();
    if (!engine)
        return;
    // The root forgets each directory itself, also when another root is the current one.
    if (engine->mpFileSys) {
        engine->mpFileSys->ReleaseDirectories();
        for (FileSys_Directory* directory : engine->mOwnedDirectories)
            engine->mpFileSys->ForgetDirectory(directory);
    }
    for (FileSys_Directory* directory : engine->mOwnedDirectories)
        delete directory;
    engine->mOwnedDirectories.clear();
    delete engine->mpFileSys;
    engine->mpFileSys = nullptr;
}
