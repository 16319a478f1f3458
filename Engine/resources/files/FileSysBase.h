#pragma once
// The engine's one file-system object. Every file the engine reads or writes is named by a
// resource name (a bare file name or a path) and opened here. It keeps four fixed directories
// (user, project, game data, tool), a search list of directories and a working directory.
// Reading resolves a name by asking the directories of the search list in order; writing goes
// to the directory that the name's path names, else to the game-data directory.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/Ptr.h"
#include "core/container/Set.h"
#include "core/string/String.h"
#include "core/thread/TlsPtr.h"
#include "resources/files/FileSys_Directory.h"

class FileInterface;
class MetaClassDescription;

class FileSysBase {
public:
    // The indexes of the fixed directories.
    enum DirectoryIndex : int {
        kUserDirectory = 0,
        kProjectDirectory = 1,
        kGameDataDirectory = 2,
        kToolDirectory = 3,
        kDirectoryCount = 4,
    };

    // The source kind of OpenFile: where a file that is read may come from. Directories pass their
    // media flag, which opens from any directory as every value but kSourceArchiveOnly does.
    enum SourceKind : int {
        kSourceAnyDirectory = 1,
        kSourceArchiveOnly = 6,  // only from a resource archive
    };

    struct ThreadData {
        int32_t mLastError = 0; // the recorded platform error
        int32_t mErrorKind = 1;
        Ptr<FileSys_Directory> mpWorkingDirectory;
    };

    FileSysBase();
    virtual ~FileSysBase();
    FileSysBase(const FileSysBase&) = delete;
    FileSysBase& operator=(const FileSysBase&) = delete;

    // The one file system, or null while there is none.
    static FileSysBase* Get();

    // Fixed directories and the search list.
    void SetDirectory(int index, FileSys_Directory* directory);
    Ptr<FileSys_Directory> GetDirectory(int index);
    String GetDirectoryPath(int index);
    void AddDirectory(FileSys_Directory* directory, bool front);
    void RemoveDirectory(FileSys_Directory* directory);
    void ReleaseDirectories();
    LinkedList<FileSys_Directory>& GetSearchList() { return mSearchList; }

    // Working directory.
    bool SetWorkingDirectory(FileSys_Directory* directory);
    bool SetWorkingDirectory(int index);
    bool SetWorkingDirectory(const String& path);
    Ptr<FileSys_Directory> GetWorkingDirectory();
    void StoreWorkingDirectory(FileSys_Directory* directory);
    String GetWorkingDirectoryPath();
    String FindFirst(const String& mask);
    String FindNext(const String& mask);

    // Names.
    Ptr<FileSys_Directory> FindDirectory(const String& path);
    Ptr<FileSys_Directory> FindFileDirectory(const String& name);
    bool Exists(const String& name);
    bool IsPathName(String& name);
    void GetResourceNames(Set<String>* out, const String& mask);
    void GetResourceNamesOfType(Set<String>* out, MetaClassDescription* type);
    Ptr<FileSys_Directory> CreatePath(const String& path);

    // Files.
    [[nodiscard]] FileInterface* OpenFile(const String& name, int mode, SourceKind sourceKind);
    [[nodiscard]] FileInterface* OpenFileByMode(const char* name, const char* mode);
    // Opens a loose file that a directory keeps open for itself (an archive or zip file) by its
    // full path, through the folder that holds it: the directory whose path is the path's
    // folder part, else the file on disk directly; never another folder's file of the same name
    // through the search list. A bare name, which has no folder, is found through the search
    // list. The file keeps no directory: closing it never calls into a folder that may be gone.
    [[nodiscard]] static FileInterface* OpenOwnFile(const String& path, int mode, int mediaFlag);
    // Closes and deletes the file through the directory that opened it. Needs no file-system
    // object: a file that outlives the file system still closes as its directory would.
    static bool CloseFile(FileInterface* file);
    bool CloseFileAndClear(FileInterface*& file);
    bool DeleteFile(const String& name);
    bool CopyFile(const String& from, const String& to);
    int GetFileAccess(const String& name);
    bool SetWriteable(const String& name, int access);
    bool PrefetchFile(const String& name, int flag);

    // Errors.
    void RecordWindowsError(int kind);
    static bool IsMediaError();
    ThreadData* GetThreadData() { return mThreadData.Get(); }

    // Called by a directory that is being destroyed: it leaves the search list and the fixed
    // directories, and when it is the working directory the game-data directory takes its place.
    void ForgetDirectory(FileSys_Directory* directory);

private:
    bool IsInSearchList(FileSys_Directory* directory);
    void UpdateAllowedRoots();

    Ptr<FileSys_Directory> mDirectories[kDirectoryCount];
    LinkedList<FileSys_Directory> mSearchList;
    TlsPtr<ThreadData> mThreadData;
};
