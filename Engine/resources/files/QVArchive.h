#pragma once
// A resource archive (".qvarch") mounted as a directory: one file holding a directory of named
// entries and a data area with their bytes. The header and the data may be enciphered with the
// data cipher and compressed with zlib; a chunked data area is cut into chunks that are
// deciphered and inflated one at a time into a one-chunk cache. Names found here open as
// QVArchive_File objects whose reads come out of the data area.
//
// Every archive sits in one global list from construction to destruction. Global archives
// (global*.qvarch in the pack's "global\" folder) become the parents of the archives whose file
// names carry their suffix, and answer for every name those lack.
//
// The archive can also be written: the header back in the newest form, and the data area
// rebuilt with entries replaced, added or removed (the user archive, save games, screenshots).
// Every rebuild goes through the plain bytes of the data area, so chunked archives are chunked
// anew.
#include <cstdint>
#include <map>
#include <vector>

#include "core/bits/CodeTree.h"
#include "core/container/LinkedList.h"
#include "core/container/List.h"
#include "core/container/Map.h"
#include "core/container/Set.h"
#include "core/container/StdAllocator.h"
#include "core/string/String.h"
#include "platform/os/OsSync.h"
#include "core/cipher/Blowfish.h"
#include "resources/files/FileSys_Directory.h"

class DirectoryWin32;
class FileInterface;
class QVArchive_File;

class QVArchive : public FileSys_Directory, public ListNode<QVArchive, 0> {
public:
    // The newest form, the one the writer produces.
    static constexpr uint32_t kVersion = 8;
    // Data modes.
    static constexpr int32_t kDataPlain = 1;
    static constexpr int32_t kDataChunked = 2;
    static constexpr int32_t kDefaultChunkSize = 64; // KiB

    // Limits for what a file may claim before anything is allocated for it.
    static constexpr int32_t kMaxChunkSize = 16384;             // KiB: 16 MiB chunks
    static constexpr uint32_t kMaxHeaderSize = 64u << 20;       // a header body of 64 MiB
    // What a header may cost in memory: its body, and the folders and entries it lists kept in
    // their maps. An archive may claim kHeaderCostPerByte bytes for every byte of its file, at
    // least kMinHeaderCost and at most kMaxHeaderCost, so a small file that lists millions of
    // entries is refused before they are kept.
    static constexpr uint32_t kMaxEntries = 1u << 20; // entries, and folders, of one archive
    static constexpr int64_t kHeaderCostPerByte = 16;
    static constexpr int64_t kMinHeaderCost = int64_t(32) << 20;
    static constexpr int64_t kMaxHeaderCost = int64_t(512) << 20;
    // A chunk that does not inflate is read, deciphered and inflated this often in all.
    static constexpr int kChunkAttempts = 3;
    // Opening the archive file on removable media is tried again at most this often.
    static constexpr int kMaxOpenRetries = 8;

    // One entry's place in the data area, in plain bytes from the data start. The header
    // stores both as 32-bit words; they are held in 64 bits so that no sum with the data start
    // wraps, whatever the archive's size.
    struct FileInfo {
        uint32_t mReserved = 0;
        int64_t mOffset = 0;
        int64_t mSize = 0;
    };
    // Orders entries by offset (entries in data order).
    struct FileInfoCompare {
        bool operator()(const FileInfo& a, const FileInfo& b) const { return a.mOffset < b.mOffset; }
    };
    using EntryMap = std::multimap<String, FileInfo, std::less<String>, StdAllocator<std::pair<const String, FileInfo>>>;
    using ChunkSizes = std::vector<int32_t, StdAllocator<int32_t>>;

    // A progress callback: the fraction of the work done.
    using ProgressFunction = void (*)(float fraction);

    // A file queued for packing: its folder (an index into the folder array, -1 for none) and,
    // for a queued open file, the file itself.
    struct QueuedFile {
        int32_t mFolderIndex = -1;
        FileInterface* mpFile = nullptr;
    };

    // The pad size of the user archive "user.qvarch": the engine setting, 3145728 bytes unless
    // set otherwise; 0 or less pads nothing.
    static int32_t sUserArchivePadSize;

    QVArchive();
    ~QVArchive() override;

    // Loads the archive file at path. Failure leaves an archive without entries.
    void Activate(const String& path);

    // Chunked data: makes the chunk holding position current; false when it cannot be had.
    [[nodiscard]] bool ReadChunk(int64_t position);
    // Reads from the read position (chunked) or the archive file's position (plain).
    [[nodiscard]] int Read(void* buffer, int count);
    int64_t Seek(int64_t position, int origin);
    bool PrefetchData(int64_t position, int size, int flag);

    // Global archives: loads every global*.qvarch of the pack's "global\" folder. Answers the
    // folder's directory, which the engine keeps in its list of global directories (it stays in
    // the file system's search list), or null when there were none.
    static DirectoryWin32* InitGlobalArchives(const String& packPath);
    // Shutdown: forgets every parent, deletes the global archives.
    static void ReleaseAll();
    static LinkedList<QVArchive, 0>& GetList();
    // The scan's back end for "*.qvarch" files.
    static FileSys_Directory* MountFromScan(const String& path, int mediaFlag);

    void OpenAccessLog();
    void CloseAccessLog();

    // Writing. WriteArchive and Save answer false when the file could not be written whole.
    [[nodiscard]] bool WriteArchive(FileInterface* output);
    [[nodiscard]] bool Save(FileInterface* source, ProgressFunction progress);
    void BuildArchive(const Map<String, String>& files);
    void RemoveFile(const String& name);
    void WriteChunk(FileInterface* source, FileInterface* output, ProgressFunction progress);
    bool QueueFile(const String& name, const String& path, bool replace);
    bool QueueFileInterface(FileInterface* file, bool replace);
    void WriteQueuedFiles(FileInterface* output, ProgressFunction progress);
    void CommitQueuedFiles(ProgressFunction progress);
    void AppendFileData(FileInterface* output, const String& name, const QueuedFile& queued);
    void DeleteFiles(const Set<String>& names);
    void Dump();
    // Opens a file given by its full path in the directory of its folder part; null when no
    // directory answers for the folder.
    static FileInterface* OpenFileByPath(const String& path, int mode);

    // Directory operations.
    void Refresh() override;
    FileInterface* OpenFile(const String& name, int mode) override;
    bool GetFileInfo(const String& name, FileSys_Directory::FileInfo* out) override;
    bool PrefetchFile(const String& name, int flag) override;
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
    void GetResourcePaths(Map<String, String>* out, const String& mask) override;
    void GetResourceNames(Set<String>* out, const String& mask) override;
    String GetPath() override;
    Ptr<FileSys_Directory> FindFile(const String& name) override;
    bool ResolveFileName(String& name) override;
    void AddChild(Ptr<FileSys_Directory> child, bool front) override;
    Set<String> GetChildPaths() override;
    bool CloseFile(FileInterface* file) override;
    void EndFind() override;

    // Header questions of the archive's files.
    bool HasDebugStrings() const { return !mbDebugStringsOmitted; }
    bool HasMemberBlocks() const { return !mbMemberBlocksOmitted; }
    SymbolCodeTree* GetSymbolCodeTree() const { return mpSymbolCodeTree; }

    os::CriticalSection* GetLock() { return &mLock; }
    // The archive's open files: each is registered while it reads from this archive, so that
    // an archive that goes detaches them instead of leaving them pointing at it.
    void AttachFile(QVArchive_File* file);
    void ForgetFile(QVArchive_File* file);
    int32_t GetChunkBytes() const { return mChunkSize * 1024; }

    // Fields, as a new archive has them.
    bool mbGlobal = false;
    bool mbEncrypted = false;
    QVArchive* mpParent = nullptr;
    int64_t mDataStart = 0;
    int64_t mDataSize = 0; // plain length of the data area (a 32-bit word in the file)
    int32_t mFormatWord = 2;
    int32_t mDataMode = kDataPlain;
    int32_t mReservedA = 0;
    int32_t mReservedB = 0;
    bool mbDebugStringsOmitted = false;
    bool mbMemberBlocksOmitted = false;
    int32_t mChunkSize = kDefaultChunkSize; // KiB
    ChunkSizes mChunkSizes;                 // stored length of every chunk
    int64_t mReadPosition = 0;              // data start + plain offset
    int64_t mCachedChunkStart = -1;         // same count; -1 none
    SymbolCodeTree* mpSymbolCodeTree = nullptr;
    Set<String> mFolders;   // full, lower case
    EntryMap mEntries;      // names as stored
    FileInterface* mpArchiveFile = nullptr;

    // The queue of files to pack.
    Map<String, QueuedFile> mQueue;
    List<String> mQueueOrder;
    std::vector<String, StdAllocator<String>> mQueueFolders; // relative to the game data
    // Written files to the entry names they are to get.
    Map<String, String> mWrittenFiles;

private:
    // Activation steps; each logs why it refuses the file.
    [[nodiscard]] bool ReadPreamble(uint32_t& version, uint32_t& headerSize, uint32_t& packedSize);
    [[nodiscard]] bool ReadHeaderBody(uint32_t version, uint32_t headerSize, uint32_t packedSize);
    bool ParseHeaderBody(const uint8_t* body, uint32_t size);
    bool CheckDataArea(uint32_t version);
    // The memory the header of the open archive file may cost, and what a body of bodySize
    // bytes listing the given folders and entries costs.
    int64_t HeaderBudget() const;
    static int64_t HeaderCost(uint32_t bodySize, uint64_t folders, uint64_t entries);
    // Logs why the file is refused and leaves an archive without entries; answers false.
    bool Fail(const char* reason);
    void ResetHeader();
    void FindParent();
    void CloseArchiveFile();
    // Recomputes where each chunk is stored and forgets the cached chunk.
    void UpdateChunkTable();

    // The entry of a lower-case name nearest to the archive file's position, or null.
    const FileInfo* FindEntry(const String& lowerName);
    const Blowfish& GetCipher();

    // Data-area rebuilding through plain bytes. Archives are read at any size, but rebuilt only
    // while their data area stays below 2 GB; a larger one is refused with a line (false).
    bool FitsRewrite(const char* caller, int64_t dataSize);
    FileInterface* OpenToolFile(const char* name, int mode);
    bool CloseToolFile(FileInterface* file);
    void DeleteToolFile(const char* name);
    bool CopyPlain(FileInterface* output, int32_t offset, int32_t count);
    bool CopyFrom(FileInterface* source, FileInterface* output, int32_t count);
    // Turns a finished plain data file into the new data area and rewrites the archive.
    [[nodiscard]] bool SavePlainData(const char* plainName);
    bool WriteHeaderBody(FileInterface* output);

    // Plain length of chunk index of a data area of dataSize bytes.
    int32_t ChunkPlainLength(int32_t index, int64_t dataSize) const;
    bool IsChunked() const { return mDataMode == kDataChunked; }

    os::CriticalSection mLock;
    // Where each chunk of the open archive file lies, fixed when the file is (re)opened, so
    // that the writers may refill the stored chunk sizes before the archive is saved.
    struct ChunkSlot {
        int64_t mStart = 0;  // file position
        int32_t mStored = 0; // stored length
    };
    std::vector<ChunkSlot, StdAllocator<ChunkSlot>> mChunkTable;
    int64_t mChunkTableDataSize = 0; // plain length of the data area the table covers
    int32_t mCachedChunkLength = 0;  // plain length of the cached chunk
    uint8_t* mpChunkBuffer = nullptr;
    int32_t mChunkBufferSize = 0;
    // Stored bytes of a chunk before deciphering and inflating; each archive has its own, so
    // chunk loads of two archives never share a buffer.
    uint8_t* mpStagingBuffer = nullptr;
    int32_t mStagingSize = 0;
    Blowfish mCipher;
    bool mbCipherReady = false;
    // Bumped whenever the entries change, so that a file search under way ends.
    uint32_t mGeneration = 0;

    // The file search: the archive being walked, its generation and the next entry.
    QVArchive* mpSearchArchive = nullptr;
    uint32_t mSearchGeneration = 0;
    EntryMap::iterator mSearchIt;

    FileInterface* mpAccessLog = nullptr;
    int32_t mAccessLogCount = 0;

    std::vector<QVArchive_File*, StdAllocator<QVArchive_File*>> mOpenFiles;
};
