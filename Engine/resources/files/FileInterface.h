#pragma once
// An open file, whatever holds it: a loose file on disk, a file in memory, a view onto a
// caller's memory block, an archive entry, a zip member or a counting sink. Directories open
// files and the file-system root hands them out and closes them; the meta stream reads and
// writes every engine file through this interface. The virtual operations keep a fixed order.
// Positions and sizes are 64-bit, so files of 2 GB and more (large archives) read as any other;
// a single read or write moves at most an int's worth of bytes.
#include <cstdint>

#include "core/container/Ptr.h"
#include "core/string/String.h"
#include "platform/os/OsSync.h"

class FileSys_Directory;
class SymbolCodeTree;

class FileInterface {
public:
    // Open modes.
    static constexpr int kModeWrite = 1;       // create for writing, an existing file is emptied
    static constexpr int kModeRead = 2;        // open an existing file for reading
    static constexpr int kModeWriteAtEnd = 4;  // open for writing at the end, created when missing
    // Create a new file for writing that is to replace another in one step (FileReplacement.h):
    // a stale file or link of the name is removed first and nothing is written through a link.
    static constexpr int kModeWriteFresh = 8;

    // Seek origins.
    static constexpr int kSeekStart = 0;
    static constexpr int kSeekCurrent = 1;
    static constexpr int kSeekEnd = 2;

    // Flag bits.
    static constexpr int kFlagPlain = 0x1;          // from the opening directory's media flag
    static constexpr int kFlagRemovable = 0x2;      // failed platform calls may be retried
    static constexpr int kFlagMediaKind4 = 0x4;
    static constexpr int kFlagReadable = 0x10;
    static constexpr int kFlagWriteable = 0x20;
    static constexpr int kFlagMediaKind64 = 0x40;
    static constexpr int kFlagArchiveMember = 0x100;
    static constexpr int kFlagZipMember = 0x200;

    FileInterface();
    FileInterface(const FileInterface&) = delete;
    FileInterface& operator=(const FileInterface&) = delete;

    virtual ~FileInterface();                                       // 0
    [[nodiscard]] virtual bool Open(const String& name, int mode, int flags) = 0; // 1
    virtual bool Close() = 0;                                       // 2
    virtual FileInterface* Clone();                                 // 3
    virtual int64_t Seek(int64_t offset, int origin) = 0;           // 4
    virtual int64_t GetPosition() = 0;                              // 5
    virtual int64_t GetSize() = 0;                                  // 6
    virtual bool Prefetch(int64_t offset, int size, int flag);      // 7
    [[nodiscard]] virtual int Read(void* buffer, int count) = 0;                  // 8
    virtual int Write(const void* buffer, int count) = 0;           // 9
    // Writes what the file holds through to its medium; false when that fails or the kind
    // cannot (only loose files can).
    virtual bool Flush();                                           // 10
    virtual String GetName();                                       // 11
    virtual void SetName(const String& name);                       // 12
    virtual void SetFlags(int flags);                               // 13
    virtual bool IsRemovable();                                     // 14
    virtual bool IsMediaKind4();                                    // 15
    virtual bool IsMediaKind64();                                   // 16
    virtual bool IsArchiveMember();                                 // 17
    virtual bool IsZipMember();                                     // 18
    virtual bool IsReadable();                                      // 19
    virtual bool IsWriteable();                                     // 20
    virtual bool HasDebugStrings();                                 // 21
    virtual bool HasMemberBlocks();                                 // 22
    virtual SymbolCodeTree* GetSymbolCodeTree();                    // 23
    virtual void Lock();                                            // 24
    virtual void Unlock();                                          // 25
    virtual bool CompareContents(FileInterface* other);             // 26
    virtual int CopyTo(FileInterface* destination);                 // 27
    virtual bool ShouldRetry();                                     // 28

    void SetDirectory(FileSys_Directory* directory) { mpDirectory = directory; }
    Ptr<FileSys_Directory> GetDirectory() const { return mpDirectory; }

    int32_t mFlags = 0;
    String mName;
    os::Mutex mMutex;
    // The directory that opened the file; null for files that no directory opened.
    Ptr<FileSys_Directory> mpDirectory;
};
