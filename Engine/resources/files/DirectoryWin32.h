#pragma once
// A folder of the platform's file system as a directory. Its path is stored lower-case and ends
// in a backslash; every operation builds the platform path as that path followed by the name it
// is given (OpenFile takes only the name's file-name part). Subfolders become child
// directories through Refresh and CreateDirectory; the base's scan mounts the archive and zip
// files of the folder.
#include "platform/os/OsFind.h"
#include "resources/files/FileSys_Directory.h"

class DirectoryWin32 : public FileSys_Directory {
public:
    // A failing platform call on removable media is tried again at most this often.
    static constexpr int kMaxRetries = 8;
    // Refresh builds subfolder children this many levels deep at most; deeper folders, and a
    // folder entered before by way of a link, get no children.
    static constexpr int kMaxFolderDepth = 64;

    DirectoryWin32();
    DirectoryWin32(const String& path, bool refresh);
    ~DirectoryWin32() override;

    void Refresh() override;
    FileInterface* OpenFile(const String& name, int mode) override;
    bool GetFileInfo(const String& name, FileInfo* out) override;
    bool MakeCurrent() override;
    Ptr<FileSys_Directory> CreateDirectory(const String& name) override;
    Ptr<FileSys_Directory> FindDirectory(const String& path) override;
    void CopyFile(const String& from, const String& to) override;
    void DeleteFile(const String& name) override;
    bool Exists(const String& name) override;
    void Clear() override;
    String FindFirstDirectory(const String& mask) override;
    String FindNextDirectory(const String& mask) override;
    String FindFirstFile(const String& mask) override;
    String FindNextFile(const String& mask) override;
    int GetFileAccess(const String& name) override;
    bool SetFileAccess(const String& name, int access) override;
    void EndFind() override;

    bool IsSearchOpen() const { return mhFind.IsOpen(); }

private:
    // One step of the search, each tried again while the media error lasts; the search closes
    // when the entries run out.
    bool FirstEntry(const String& pattern, os::FindData* entry);
    bool NextEntry(os::FindData* entry);

    // The search begun by FindFirstFile or FindFirstDirectory; a new one closes the old.
    os::FindSearch mhFind;
};
