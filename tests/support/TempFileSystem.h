#pragma once
// Temporary folders for tests, and a file system on one: a root object whose game-data
// directory (and search list) is the folder itself, with helpers to place and read files there.
#include <memory>
#include <string>
#include <vector>

#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileSysBase.h"

namespace test {

// A fresh folder "/tmp/<prefix>_XXXXXX", removed with all it holds (read-only entries included)
// when the object goes. mPath is empty when the folder could not be made. Engine code makes
// folders current (the game data, a script's choice): when the process's current folder lies in
// this one as it goes, the folder current when it was made becomes current again, so that later
// tests of the process never run in a folder that is gone.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Engine form (backslashes) of a path below the folder.
    String EnginePath(const std::string& relative = "") const;
    // Text files below the folder: written whole, read whole ("" when missing).
    void Put(const std::string& relative, const std::string& text) const;
    std::string Get(const std::string& relative) const;

    std::string mPath;

private:
    std::string mPrevious;
};

class TempFileSystem {
public:
    TempFileSystem();
    ~TempFileSystem();

    // Engine form (backslashes) of a path below the folder; "" is the folder with a trailing '\'.
    String EnginePath(const std::string& relative = "") const;
    std::string HostPath(const std::string& relative) const { return mFolder.mPath + "/" + relative; }
    void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> ReadFile(const std::string& relative) const;
    bool FileExists(const std::string& relative) const;
    // A subfolder, added to the search list behind the game-data folder.
    DirectoryWin32* AddFolder(const std::string& relative);

    TempFolder mFolder{"qv_fs"}; // first made, last removed
    std::unique_ptr<FileSysBase> mpFileSys;
    std::unique_ptr<DirectoryWin32> mpGameData;
    std::vector<std::unique_ptr<DirectoryWin32>> mFolders;
};

} // namespace test
