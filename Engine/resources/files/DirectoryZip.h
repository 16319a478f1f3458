#pragma once
// A zip file as a directory. Load indexes the zip's members by their lower-case file names (the
// folders inside the zip only go into a set of folder paths); a member found here opens as a
// FileZip, inflated as it is read. Zips are read with minizip through the file system's own
// files (ZipFileIO.h). Members are read through a pool of handles on the zip, each with its own
// open file, opened together on the first member that is opened and kept until the directory
// goes. The pool is locked: members may be opened and closed from any thread (the audio threads
// stream from zips).
#include <cstdint>

#include <minizip/unzip.h>

#include "core/container/Map.h"
#include "core/container/Set.h"
#include "platform/os/OsSync.h"
#include "resources/files/FileSys_Directory.h"

class FileZip;

class DirectoryZip : public FileSys_Directory {
public:
    // Members that can be open at once.
    static constexpr int kPoolSize = 8;
    // Longest member name taken from the zip; longer names are cut.
    static constexpr int kMaxNameLength = 1024;

    // Where a member lies in the zip.
    struct zipFileInfo {
        unz_file_pos mFilePos = {}; // place in the central directory and number of the member
        uint32_t mUncompressedSize = 0;
    };

    DirectoryZip();
    ~DirectoryZip() override;

    // The scan's back end: a zip directory for a zip file found in a folder, loaded from its
    // full path. A zip that cannot be read is mounted all the same and holds no members.
    static FileSys_Directory* Mount(const String& name, int mediaFlag);
    // Makes the directory scan mount zip files as zip directories.
    static void InstallMountHook();

    // Indexes the zip; false (with a log line) when it cannot be read as a zip.
    [[nodiscard]] bool Load(const String& zipPath);

    FileInterface* OpenFile(const String& name, int mode) override;
    bool GetFileInfo(const String& name, FileInfo* out) override;
    bool PrefetchFile(const String& name, int flag) override;
    bool MakeCurrent() override;
    Ptr<FileSys_Directory> CreateDirectory(const String& name) override;
    Ptr<FileSys_Directory> FindDirectory(const String& path) override;
    void CopyFile(const String& from, const String& to) override;
    void DeleteFile(const String& name) override;
    bool Exists(const String& name) override;
    String FindFirstDirectory(const String& mask) override;
    String FindNextDirectory(const String& mask) override;
    String FindFirstFile(const String& mask) override;
    String FindNextFile(const String& mask) override;
    int GetFileAccess(const String& name) override;
    bool SetFileAccess(const String& name, int access) override;
    void MountArchives() override;
    void GetResourcePaths(Map<String, String>* out, const String& mask) override;
    void GetResourceNames(Set<String>* out, const String& mask) override;
    Ptr<FileSys_Directory> FindFile(const String& name) override;
    bool ResolveFileName(String& name) override;
    Set<String> GetChildPaths() override;

    // The pool: a free handle for a member file, opening the pool first when it is not open;
    // null when every handle is taken or the zip cannot be opened. A released handle is free.
    unzFile AcquireHandle(FileZip* user);
    void ReleaseHandle(unzFile handle);

    const Set<String>& GetFolders() const { return mFolders; }
    int GetFreeHandleCount();
    bool IsPoolOpen();

private:
    struct PoolHandle {
        unzFile mHandle = nullptr;
        FileZip* mpUser = nullptr; // the member file using it; null when free
    };

    // The zip's path: the directory's path without its final backslash.
    String GetZipPath();
    bool OpenPool();
    void ClosePool();
    void Unload();

    unzFile mIndexHandle = nullptr;
    Map<String, zipFileInfo, std::less<String>> mMembers;
    Map<String, zipFileInfo, std::less<String>>::iterator mSearchPosition;
    Set<String> mFolders;
    // Guards the pool: the handles, their users and whether the pool is open.
    os::CriticalSection mPoolLock;
    PoolHandle mPool[kPoolSize];
    bool mbPoolOpen = false;
};
