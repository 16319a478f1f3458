#pragma once
// The base of every place the file system finds files in: a folder on disk, a zip file, a
// resource archive. A directory has a path, a flags word and child directories; asked for a
// name it answers for itself first, then asks its children in order. The scan (MountArchives)
// mounts the archive and zip files of a folder as children. The virtual operations keep a
// fixed order.
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/container/List.h"
#include "core/container/Map.h"
#include "core/container/Ptr.h"
#include "core/container/Set.h"
#include "core/string/String.h"

class FileInterface;

class FileSys_Directory : public ListNode<FileSys_Directory> {
public:
    // Flag bits.
    static constexpr int kFlagRemovable = 0x2;    // failed platform calls retried on media errors
    static constexpr int kFlagMediaKind4 = 0x4;   // never retried
    static constexpr int kFlagDisabled = 0x8;     // finds no file, reports no names
    static constexpr int kFlagMediaKind64 = 0x40;

    // What GetFileInfo fills: the last-write and creation times, in 100-nanosecond units since
    // 1601-01-01 (UTC).
    struct FileInfo {
        uint64_t mLastWriteTime = 0;
        uint64_t mCreationTime = 0;
    };

    // Back ends of the scan. Each makes the directory of an archive or zip file found in a
    // folder, gives it the media flag and opens it; null when it cannot be made. Both receive
    // the file's full path, so that files of one name in different folders stay apart. A kind
    // without a back end is not mounted.
    using MountFunction = FileSys_Directory* (*)(const String& path, int mediaFlag);
    static MountFunction sMountArchive; // "*.qvarch"
    static MountFunction sMountZip;     // "*.zip"

    FileSys_Directory();
    FileSys_Directory(const FileSys_Directory&) = delete;
    FileSys_Directory& operator=(const FileSys_Directory&) = delete;

    virtual void Refresh();                                                      // 0
    virtual FileInterface* OpenFile(const String& name, int mode) = 0;           // 1
    virtual bool GetFileInfo(const String& name, FileInfo* out);                 // 2
    virtual bool PrefetchFile(const String& name, int flag);                     // 3
    virtual bool MakeCurrent() = 0;                                              // 4
    virtual Ptr<FileSys_Directory> CreateDirectory(const String& name) = 0;      // 5
    // The directory whose path equals the given one: itself or a descendant.
    virtual Ptr<FileSys_Directory> FindDirectory(const String& path) = 0;        // 6
    virtual void CopyFile(const String& from, const String& to) = 0;             // 7
    virtual void DeleteFile(const String& name) = 0;                             // 8
    // Whether the directory itself (not its children) holds the name.
    virtual bool Exists(const String& name) = 0;                                 // 9
    virtual void Clear();                                                        // 10
    virtual String FindFirstDirectory(const String& mask) = 0;                   // 11
    virtual String FindNextDirectory(const String& mask) = 0;                    // 12
    virtual String FindFirstFile(const String& mask) = 0;                        // 13
    virtual String FindNextFile(const String& mask) = 0;                         // 14
    // Bit 1 writeable, bit 2 readable.
    virtual int GetFileAccess(const String& name) = 0;                           // 15
    virtual bool SetFileAccess(const String& name, int access) = 0;              // 16
    virtual void MountArchives();                                                // 17
    virtual void GetResourcePaths(Map<String, String>* out, const String& mask); // 18
    virtual void GetResourceNames(Set<String>* out, const String& mask);         // 19
    virtual ~FileSys_Directory();                                                // 20
    virtual void Initialize(const String& path, bool refresh, int flags);        // 21
    virtual String GetPath();                                                    // 22
    virtual void SetPath(const String& path);                                    // 23
    virtual Ptr<FileSys_Directory> FindFile(const String& name);                 // 24
    virtual bool ResolveFileName(String& name);                                  // 25
    virtual void AddChild(Ptr<FileSys_Directory> child, bool front);             // 26
    virtual Set<String> GetChildPaths();                                         // 27
    virtual bool CloseFile(FileInterface* file);                                 // 28
    virtual bool AlwaysTrue(int32_t a, int32_t b, int32_t c);                    // 29
    virtual void SetFlags(int flags);                                            // 30
    virtual bool IsRemovable();                                                  // 31
    virtual bool IsMediaKind4();                                                 // 32
    virtual bool IsMediaKind64();                                                // 33
    virtual void SetDisabled(bool disabled, bool recursive, const String& match); // 34
    virtual bool IsDisabled();                                                   // 35
    virtual int GetMediaFlag();                                                  // 36
    virtual bool ShouldRetry();                                                  // 37
    virtual String GetName();                                                    // 38
    virtual void EndFind();                                                      // 39

    // The search behind FindFile and ResolveFileName: this directory, then its children in order.
    Ptr<FileSys_Directory> FindFileInTree(const String& name);

    const List<FileSys_Directory*>& GetChildren() const { return mChildren; }
    int32_t GetFlags() const { return mFlags; }

protected:
    // Inserts a child scanned from the key path: before the first child whose lower-cased path
    // is not less than the key, else at the back.
    void InsertSorted(FileSys_Directory* child, const String& key);
    bool HasChildWithPath(const String& path);

    List<FileSys_Directory*> mChildren; // owned, in search order
    int32_t mFlags = 0;
    String mPath; // lower-case
};
