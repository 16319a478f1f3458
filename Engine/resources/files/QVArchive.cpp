/*
 * Mounts an archive file as a read-only directory. Activate opens the file, reads its preamble and
 * header into the folder and entry tables, checks them against the size of the file and picks a
 * global archive as parent. OpenFile then hands out files that carry a start and a size, while
 * Seek and Read serve the bytes, inflating chunked data one chunk at a time into a shared buffer.
 * Names missing here are looked up along the parent chain. A static list links the archives, and
 * mLock guards the read position, the buffers and the list of open files.
 */
#include "resources/files/QVArchive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ScopedCriticalSection.h"
#include "resources/files/DirectoryWin32.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive_File.h"

namespace {

// The scan mounts real archives as soon as this file is part of the program.
const bool gMountHookInstalled = [] {
    // Set only while the hook is empty, so one that was installed earlier stays in place.
    if (!FileSys_Directory::sMountArchive)
        FileSys_Directory::sMountArchive = &QVArchive::MountFromScan;
    return true;
}();

uint32_t GetU32(const uint8_t* p)
{
    // Puts the value together low byte first, so it needs no alignment and does not depend on the
    // byte order of the host: the bytes 01 02 00 00 give 513.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool ReadU32(FileInterface* file, uint32_t& value)
{
    uint8_t word[4];
    // A short read leaves value untouched and answers false, so a caller can tell a missing word
    // from a stored zero.
    if (file->Read(word, 4) != 4)
        return false;
    value = GetU32(word);
    return true;
}

int64_t BytesLeft(FileInterface* file)
{
    // Held at zero because ReadPreamble converts the result to unsigned, where a negative count
    // would become a huge limit.
    const int64_t left = int64_t(file->GetSize()) - file->GetPosition();
    return left > 0 ? left : 0;
}

// A cursor over the deciphered header body; every read is checked against what remains.
struct BodyReader {
    const uint8_t* mpAt;
    uint32_t mLeft;

    bool U32(uint32_t& value)
    {
        if (mLeft < 4)
            return false;
        value = GetU32(mpAt);
        mpAt += 4;
        mLeft -= 4;
        return true;
    }
    bool Bytes(uint32_t count, const char*& out)
    {
        // Count is compared with what is left instead of being added to the pointer, so a length
        // near 4 GB cannot wrap. The result points into the body without a terminator: it must be
        // used with its length and only while the body lives.
        if (count > mLeft)
            return false;
        out = reinterpret_cast<const char*>(mpAt);
        mpAt += count;
        mLeft -= count;
        return true;
    }
};

// Grows a heap block to at least size bytes; false when memory ran out.
bool EnsureBlock(uint8_t*& block, int32_t& capacity, int32_t size)
{
    if (block && capacity >= size)
        return true;
    // The old bytes are not carried over, so callers must refill the block. When the allocation
    // fails, block is null and capacity 0, and the next call tries again instead of trusting the
    // old size.
    EngineHeap::Free(block);
    block = static_cast<uint8_t*>(EngineHeap::Alloc(size_t(size)));
    capacity = block ? size : 0;
    return block != nullptr;
}

// Whether following the parents from start reaches target.
bool ChainReaches(const QVArchive* start, const QVArchive* target)
{
    // The start itself counts as reached. The walk ends only at a null parent, so it relies on
    // chains without loops; FindParent keeps them so by asking here before it links.
    for (const QVArchive* a = start; a; a = a->mpParent) {
        if (a == target)
            return true;
    }
    return false;
}

} // namespace

int32_t QVArchive::sUserArchivePadSize = 3145728;

LinkedList<QVArchive, 0>& QVArchive::GetList()
{
    // Never destroyed: archives may outlive the end of static destruction order.
    static LinkedList<QVArchive, 0>* sList = new LinkedList<QVArchive, 0>();
    return *sList;
}

// An archive is listed from construction on, before it has a path or entries, so code that walks
// the list can meet an empty one.
QVArchive::QVArchive() { GetList().AddTail(this); }

QVArchive::~QVArchive()
{
    CloseAccessLog();
    // Nothing may keep pointing here: children fall back to no parent, searches end, and open
    // files are detached. A file that a child archive handed out for this parent's entry is
    // closed through the parent from now on.
    for (QVArchive* a = GetList().GetHead(); a; a = LinkedList<QVArchive, 0>::Next(a)) {
        if (a->mpParent == this)
            a->mpParent = nullptr;
        if (a->mpSearchArchive == this)
            a->mpSearchArchive = nullptr;
        // This archive is still linked, since it leaves the list only at the very end; its own
        // files are dealt with below.
        if (a == this)
            continue;
        ScopedCriticalSection guard(&a->mLock);
        for (QVArchive_File* file : a->mOpenFiles) {
            if (file->GetDirectory() == this)
                file->SetDirectory(a);
        }
    }
    {
        ScopedCriticalSection guard(&mLock);
        // The file objects are not deleted here. They outlive the archive with both pointers
        // cleared.
        for (QVArchive_File* file : mOpenFiles) {
            file->mpArchive = nullptr;
            file->SetDirectory(nullptr);
        }
        mOpenFiles.clear();
    }
    delete mpSymbolCodeTree;
    mpSymbolCodeTree = nullptr;
    EngineHeap::Free(mpChunkBuffer);
    EngineHeap::Free(mpStagingBuffer);
    CloseArchiveFile();
    GetList().Remove(this);
}

FileSys_Directory* QVArchive::MountFromScan(const String& path, int mediaFlag)
{
    // Null means only that memory ran out. An archive that fails to activate is still returned,
    // with no entries and no open file. The flags are set first because Activate passes the media
    // flag when it opens the file.
    QVArchive* archive = new (std::nothrow) QVArchive();
    if (!archive)
        return nullptr;
    archive->SetFlags(mediaFlag);
    archive->Activate(path);
    return archive;
}

void QVArchive::CloseArchiveFile()
{
    // The member is cleared before the close, so the archive never points to a file that is going
    // away.
    FileInterface* file = mpArchiveFile;
    mpArchiveFile = nullptr;
    FileSysBase::CloseFile(file);
}

const Blowfish& QVArchive::GetCipher()
{
    // The key setup is put off until something has to be deciphered. The flag has no lock of its
    // own; the callers in this file already hold mLock.
    if (!mbCipherReady) {
        mCipher.Init();
        mbCipherReady = true;
    }
    return mCipher;
}

void QVArchive::AttachFile(QVArchive_File* file)
{
    // Both halves of the link are made under one lock. The destructor needs the list to find the
    // files it must detach.
    ScopedCriticalSection guard(&mLock);
    file->mpArchive = this;
    mOpenFiles.push_back(file);
}

void QVArchive::ForgetFile(QVArchive_File* file)
{
    ScopedCriticalSection guard(&mLock);
    auto it = std::find(mOpenFiles.begin(), mOpenFiles.end(), file);
    if (it != mOpenFiles.end())
        mOpenFiles.erase(it);
}

// ---------------------------------------------------------------------------------------------
// Activation

void QVArchive::ResetHeader()
{
    // These are the values that hold for versions whose preamble lacks a field, since ReadPreamble
    // overwrites only what the version carries. A version 4 file, for example, keeps both
    // "omitted" flags false.
    mbEncrypted = false;
    mDataStart = 0;
    mDataSize = 0;
    mFormatWord = 2;
    mDataMode = kDataPlain;
    mReservedA = 0;
    mReservedB = 0;
    mbDebugStringsOmitted = false;
    mbMemberBlocksOmitted = false;
    mChunkSize = kDefaultChunkSize;
    mChunkSizes.clear();
    mReadPosition = 0;
    delete mpSymbolCodeTree;
    mpSymbolCodeTree = nullptr;
    mFolders.clear();
    mEntries.clear();
    // Tells a running search, here or in a child archive, that its iterator into mEntries is dead;
    // FindNextFile compares the number before it touches the iterator.
    ++mGeneration;
    mChunkTable.clear();
    mChunkTableDataSize = 0;
    // No chunk starts at -1, so the next ReadChunk has to load one.
    mCachedChunkStart = -1;
}

bool QVArchive::Fail(const char* reason)
{
    // Always answers false, so a check can end with "return Fail(...)". Tables and file are
    // dropped together, which leaves an empty archive and not a half-read one; the path and the
    // place in the list stay.
    ConsoleOut() << "QVArchive::Activate: \"" << mPath << "\" " << reason << "\n";
    ResetHeader();
    CloseArchiveFile();
    return false;
}

void QVArchive::Activate(const String& path)
{
    // May be called again on an archive already in use: the old file, tables and parent are
    // dropped before the new path is opened, so a failure leaves nothing of the former archive to
    // be found.
    ScopedCriticalSection guard(&mLock);
    SetPath(path);
    CloseArchiveFile();
    ResetHeader();
    mpParent = nullptr;

    // The archive's own file, by its full path: an archive of the same name in another folder
    // is another archive.
    FileInterface* file = FileSysBase::OpenOwnFile(path, FileInterface::kModeRead, GetMediaFlag());
    // One first try and at most kMaxOpenRetries more; ShouldRetry is asked only after a failure
    // and can end the loop early.
    for (int retry = 0; !file && retry < kMaxOpenRetries && ShouldRetry(); ++retry)
        file = FileSysBase::OpenOwnFile(path, FileInterface::kModeRead, GetMediaFlag());
    if (!file) {
        ConsoleOut() << "Failed to open archive: " << "\"" << mPath << "\"" << "." << "\n";
        return;
    }
    mpArchiveFile = file;

    uint32_t version = 0;
    uint32_t headerSize = 0;
    uint32_t packedSize = 0;
    // The order matters: the preamble yields the header sizes, the body yields mDataStart and the
    // entries, and CheckDataArea needs both. A step that fails has already gone through Fail, so
    // there is nothing to undo here.
    if (!ReadPreamble(version, headerSize, packedSize) || !ReadHeaderBody(version, headerSize, packedSize) ||
        !CheckDataArea(version))
        return;
    UpdateChunkTable();
    FindParent();
}

bool QVArchive::ReadPreamble(uint32_t& version, uint32_t& headerSize, uint32_t& packedSize)
{
    FileInterface* f = mpArchiveFile;
    uint32_t first = 0;
    if (!ReadU32(f, first))
        return Fail("is too short to hold a preamble");
    // A first word below 1 is the header size of the oldest form, whose header holds no counts.
    if (int32_t(first) < 1)
        return Fail("has the oldest archive form, which is not supported");
    // A later version is read by the newest layout known here. Words with the top bit set do not
    // get this far, because the signed test above takes them as negative. Each version adds its
    // fields after those of the older ones, so the tests below must keep the order of the file.
    version = first > kVersion ? kVersion : first;

    uint32_t v = 0;
    if (!ReadU32(f, v))
        return Fail("ends inside its preamble");
    mbEncrypted = v != 0;
    if (version >= 2) {
        if (!ReadU32(f, v))
            return Fail("ends inside its preamble");
        mFormatWord = int32_t(v);
    }
    if (version >= 3) {
        uint32_t count = 0;
        if (!ReadU32(f, v) || !ReadU32(f, count))
            return Fail("ends inside its preamble");
        if (v != uint32_t(kDataPlain) && v != uint32_t(kDataChunked))
            return Fail("names an unknown data mode");
        mDataMode = int32_t(v);
        // Checked before the resize, so a false count cannot claim more memory than the file could
        // fill. The product needs 64 bits: 0x40000000 times 4 would wrap to 0 in 32.
        if (uint64_t(count) * 4 > uint64_t(BytesLeft(f)))
            return Fail("claims more chunk sizes than the file holds");
        mChunkSizes.resize(count);
        if (count) {
            std::vector<uint8_t, StdAllocator<uint8_t>> words(size_t(count) * 4);
            if (f->Read(words.data(), int(count * 4)) != int(count * 4))
                return Fail("ends inside its chunk sizes");
            for (uint32_t i = 0; i < count; ++i)
                mChunkSizes[i] = int32_t(GetU32(&words[size_t(i) * 4]));
        }
        if (!ReadU32(f, v))
            return Fail("ends inside its preamble");
        mDataSize = int64_t(v);
    }
    if (version >= 4) {
        uint32_t b = 0;
        if (!ReadU32(f, v) || !ReadU32(f, b))
            return Fail("ends inside its preamble");
        mReservedA = int32_t(v);
        mReservedB = int32_t(b);
    }
    if (version >= 5) {
        // These two default to "omitted" when the file delivers nothing for them.
        mbDebugStringsOmitted = ReadU32(f, v) ? v != 0 : true;
        mbMemberBlocksOmitted = ReadU32(f, v) ? v != 0 : true;
    }
    if (version >= 7) {
        if (!ReadU32(f, v))
            return Fail("ends inside its preamble");
        // Zero must be kept out because positions are later divided by the chunk size, and the
        // upper bound limits the buffers that ReadChunk allocates.
        if (v < 1 || v > uint32_t(kMaxChunkSize))
            return Fail("claims an impossible chunk size");
        mChunkSize = int32_t(v);
    }
    if (version >= 8) {
        uint8_t hasTree = 0;
        if (f->Read(&hasTree, 1) != 1)
            return Fail("ends inside its preamble");
        if (hasTree) {
            // The tree belongs to the archive at once, so when its table cannot be read, Fail
            // frees it through ResetHeader.
            mpSymbolCodeTree = new (std::nothrow) SymbolCodeTree();
            if (!mpSymbolCodeTree || !mpSymbolCodeTree->ReadTable(f))
                return Fail("holds a symbol code table that cannot be read");
        }
    }
    if (!ReadU32(f, headerSize))
        return Fail("ends before its header size");
    // Stays 0 for a header stored unpacked. ReadHeaderBody works out the same condition for
    // itself, and the two must stay alike or the file would be read out of step.
    packedSize = 0;
    if (version >= 6 && IsChunked() && !ReadU32(f, packedSize))
        return Fail("ends before its packed header size");
    return true;
}

bool QVArchive::ReadHeaderBody(uint32_t version, uint32_t headerSize, uint32_t packedSize)
{
    FileInterface* f = mpArchiveFile;
    const bool packed = version >= 6 && IsChunked();
    const int64_t left = BytesLeft(f);
    if (headerSize > kMaxHeaderSize)
        return Fail("claims an impossible header size");
    // A packed size of 100 bytes, for example, allows a header of at most 103264 bytes.
    if (packed) {
        // zlib cannot inflate a stream to more than about 1032 times its length.
        if (packedSize > left || uint64_t(headerSize) > uint64_t(packedSize) * 1032 + 64)
            return Fail("claims a packed header that does not fit the file");
    } else if (headerSize > left) {
        return Fail("claims a header longer than the file");
    }

    // The counts are not known yet, so only the body is charged here; ParseHeaderBody repeats the
    // test as it learns each count.
    if (HeaderCost(headerSize, 0, 0) > HeaderBudget())
        return Fail("claims a header larger than its size can account for");

    ScratchBuffer body(headerSize);
    uint8_t* pBody = static_cast<uint8_t*>(body.GetData());
    if (!pBody)
        return Fail("has a header too large for memory");
    if (packed) {
        // A packed size of 0 still asks for one byte, so a null result can only mean that memory
        // ran out.
        uint8_t* pPacked = static_cast<uint8_t*>(EngineHeap::Alloc(packedSize ? packedSize : 1));
        if (!pPacked)
            return Fail("has a header too large for memory");
        uLongf length = headerSize;
        const bool read = f->Read(pPacked, int(packedSize)) == int(packedSize);
        // uncompress takes length as the room available and returns the bytes written. A stream
        // that holds less than the header size still gives Z_OK, so the length must be compared
        // too.
        const bool inflated =
            read && uncompress(pBody, &length, pPacked, uLong(packedSize)) == Z_OK && length == headerSize;
        EngineHeap::Free(pPacked);
        if (!inflated)
            return Fail("holds a packed header that does not inflate");
    } else if (f->Read(pBody, int(headerSize)) != int(headerSize)) {
        return Fail("ends inside its header");
    }

    // The cipher works on blocks of 8 bytes and a shorter tail is left as stored: of 45 bytes, 40
    // are deciphered and 5 are not. A packed header is inflated first and deciphered afterwards,
    // the reverse of the order in ReadChunk.
    if (mbEncrypted)
        GetCipher().Decrypt(pBody, headerSize - headerSize % 8);
    if (!ParseHeaderBody(pBody, headerSize))
        return false;
    // The file now stands just behind the stored header, packed or not, and the data area begins
    // there. Parsing works on the copy in memory and does not move the file.
    mDataStart = f->GetPosition();
    return true;
}

bool QVArchive::ParseHeaderBody(const uint8_t* body, uint32_t size)
{
    BodyReader r{body, size};
    FileSysBase* fs = FileSysBase::Get();
    // Folder names in the header are relative to the game-data folder. Without a file system the
    // prefix is empty and they stay relative.
    const String gameData = fs ? fs->GetDirectoryPath(FileSysBase::kGameDataDirectory) : String();

    uint32_t folderCount = 0;
    // A folder takes at least the 4 bytes of its name length, so 40 bytes left allow at most 10
    // folders. A false count is refused here, before the loop starts.
    if (!r.U32(folderCount) || folderCount > r.mLeft / 4)
        return Fail("holds a folder count that does not fit its header");
    if (folderCount > kMaxEntries)
        return Fail("lists more folders than an archive may hold");
    if (HeaderCost(size, folderCount, 0) > HeaderBudget())
        return Fail("lists more folders than its size can account for");
    for (uint32_t i = 0; i < folderCount; ++i) {
        uint32_t length = 0;
        const char* name = nullptr;
        if (!r.U32(length) || !r.Bytes(length, name))
            return Fail("holds a folder name that runs past its header");
        String folder = gameData + String(name, length);
        // FindDirectory looks folders up by a lowered path, so they must be stored lowered.
        folder.ToLower();
        mFolders.insert(folder);
    }

    // An entry takes at least a name length, the reserved word, an offset and a size.
    uint32_t entryCount = 0;
    if (!r.U32(entryCount) || entryCount > r.mLeft / 16)
        return Fail("holds an entry count that does not fit its header");
    if (entryCount > kMaxEntries)
        return Fail("lists more entries than an archive may hold");
    if (HeaderCost(size, folderCount, entryCount) > HeaderBudget())
        return Fail("lists more entries than its size can account for");
    for (uint32_t i = 0; i < entryCount; ++i) {
        uint32_t length = 0;
        const char* name = nullptr;
        uint32_t reserved = 0;
        uint32_t offset = 0;
        uint32_t entrySize = 0;
        // The chain reads the fields in file order and stops at the first one that does not fit.
        // The reserved word is read only to step over it.
        if (!r.U32(length) || !r.Bytes(length, name) || !r.U32(reserved) || !r.U32(offset) || !r.U32(entrySize))
            return Fail("holds an entry that runs past its header");
        FileInfo info;
        // Offsets count from the start of the data area, in plain bytes; OpenFile adds mDataStart
        // to them.
        info.mOffset = int64_t(offset);
        info.mSize = int64_t(entrySize);
        mEntries.emplace(String(name, length), info);
    }
    return true;
}

bool QVArchive::CheckDataArea(uint32_t version)
{
    // This counts stored bytes, whereas mDataSize counts plain ones. The two can be compared
    // directly only when the data is not chunked.
    const int64_t stored = int64_t(mpArchiveFile->GetSize()) - mDataStart;
    if (stored < 0)
        return Fail("ends before its data area");
    // The oldest versions carry no data size: the data area runs to the end of the file.
    if (version < 3)
        mDataSize = stored;

    if (IsChunked()) {
        const int64_t chunkBytes = GetChunkBytes();
        // Rounds up so that a partly filled last chunk counts: 150000 plain bytes in chunks of
        // 65536 make 3.
        const int64_t chunks = (int64_t(mDataSize) + chunkBytes - 1) / chunkBytes;
        if (chunks != int64_t(mChunkSizes.size()))
            return Fail("holds a chunk count that does not match its data size");
        // A chunk stored at its plain length is raw; any other stored size up to the chunk size
        // is a zlib stream, which may be longer than the plain bytes it holds.
        int64_t total = 0;
        for (int32_t s : mChunkSizes) {
            // The upper bound also protects ReadChunk, whose buffers hold exactly one chunk size.
            if (s < 1 || s > chunkBytes)
                return Fail("holds a chunk whose stored size does not fit the chunk size");
            total += s;
        }
        if (total > stored)
            return Fail("holds chunks that run past the end of the file");
    } else if (mDataSize > stored) {
        return Fail("claims a data area longer than the file");
    }

    // Entry offsets are plain in both forms, so one test serves both. An entry may end exactly at
    // mDataSize, which lets an empty one lie at the very end.
    for (const auto& [name, info] : mEntries) {
        if (info.mOffset + info.mSize > mDataSize)
            return Fail("holds an entry that lies beyond its data area");
    }
    return true;
}

int64_t QVArchive::HeaderBudget() const
{
    // The allowance grows with the file, so a small file cannot make the archive build huge
    // tables. The lower bound leaves room for tiny archives and the upper one caps big ones.
    const int64_t scaled = int64_t(mpArchiveFile ? mpArchiveFile->GetSize() : 0) * kHeaderCostPerByte;
    return std::clamp(scaled, kMinHeaderCost, kMaxHeaderCost);
}

int64_t QVArchive::HeaderCost(uint32_t bodySize, uint64_t folders, uint64_t entries)
{
    // A map node holds its value and about four words of links; the names' bytes are counted
    // with the body that holds them.
    constexpr int64_t kNode = 4 * int64_t(sizeof(void*));
    constexpr int64_t kFolderCost = int64_t(sizeof(String)) + kNode;
    constexpr int64_t kEntryCost = int64_t(sizeof(EntryMap::value_type)) + kNode;
    // An estimate of memory, not of bytes in the file. On a 64-bit platform the links come to 32
    // bytes a node, so 1000 folders cost 32000 bytes and 1000 String objects on top of the body.
    return int64_t(bodySize) + int64_t(folders) * kFolderCost + int64_t(entries) * kEntryCost;
}

int32_t QVArchive::ChunkPlainLength(int32_t index, int64_t dataSize) const
{
    const int64_t chunkBytes = GetChunkBytes();
    // With chunks of 65536 and 150000 bytes of data, indexes 0 and 1 give 65536, index 2 gives
    // 18928 and index 3 gives 0.
    const int64_t rest = dataSize - int64_t(index) * chunkBytes;
    if (rest <= 0)
        return 0;
    return int32_t(rest < chunkBytes ? rest : chunkBytes);
}

void QVArchive::UpdateChunkTable()
{
    mChunkTable.clear();
    mChunkTableDataSize = 0;
    mCachedChunkStart = -1;
    mCachedChunkLength = 0;
    if (!IsChunked())
        return;
    // Chunks lie back to back, so each start is a running sum: data at 1000 with stored sizes 300,
    // 500 and 200 gives starts 1000, 1300 and 1800.
    int64_t position = mDataStart;
    mChunkTable.reserve(mChunkSizes.size());
    for (int32_t stored : mChunkSizes) {
        mChunkTable.push_back({position, stored});
        position += stored;
    }
    // ReadChunk and PrefetchData take this as the end of the data; it stays 0 for an archive
    // without chunks.
    mChunkTableDataSize = mDataSize;
}

void QVArchive::FindParent()
{
    ConsoleOut() << "Looking for globals for " << mPath << "\n";
    const String own = mPath.FileName();
    for (QVArchive* a = GetList().GetHead(); a; a = LinkedList<QVArchive, 0>::Next(a)) {
        // A global archive never becomes its own parent, nor a parent of its own parents.
        if (!a->mbGlobal || a == this)
            continue;
        const String name = a->mPath.FileName();
        // Cuts off the six letters of "global"; the rest, extension included, must occur in this
        // archive's own name. So global_a.qvarch leaves "_a.qvarch", which level_a.qvarch
        // contains, while global.qvarch leaves ".qvarch" and fits any name with that extension.
        const String suffix = name.size() > 6 ? String(name.substr(6)) : String();
        ConsoleOut() << "Checking global archive with suffix " << suffix << "...\n";
        if (own.Contains(suffix) && !ChainReaches(a, this)) {
            ConsoleOut() << "Match! Setting as parent...\n";
            // The first match ends the search, and new archives join at the tail, so the global
            // archive made earliest wins.
            mpParent = a;
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Reading

bool QVArchive::ReadChunk(int64_t position)
{
    // Read calls this with the lock already held, so the lock must be re-entrant. On success the
    // chunk buffer holds the chunk around position, and the two mCachedChunk fields say where it
    // starts and how long it is.
    ScopedCriticalSection guard(&mLock);
    if (!IsChunked() || !mpArchiveFile)
        return false;
    const int32_t chunkBytes = GetChunkBytes();
    // Positions here count as if the data area were stored plain. With mDataStart 1000 and chunks
    // of 65536, position 70000 is offset 69000, which lies in chunk 1, and that chunk starts at
    // 66536.
    const int64_t plainOffset = position - mDataStart;
    if (plainOffset < 0 || plainOffset >= mChunkTableDataSize)
        return false;
    const int32_t index = int32_t(plainOffset / chunkBytes);
    const int64_t chunkStart = mDataStart + int64_t(index) * chunkBytes;
    // Further reads inside the same chunk end here without touching the file.
    if (chunkStart == mCachedChunkStart)
        return true;
    if (index >= int32_t(mChunkTable.size()))
        return false;
    const ChunkSlot slot = mChunkTable[size_t(index)];
    const int32_t plain = ChunkPlainLength(index, mChunkTableDataSize);
    if (slot.mStored < 1 || slot.mStored > chunkBytes)
        return false;

    // A chunk stored at its plain length is raw: it is read straight into the chunk buffer. Any
    // other stored size is a zlib stream that must inflate to exactly the plain length; it may be
    // longer than the plain bytes (an incompressible short last chunk).
    const bool raw = slot.mStored == plain;
    // Both blocks are sized for a full chunk, not for this one, so they can be used again for the
    // next. The staging block is not made until a compressed chunk turns up.
    if (!EnsureBlock(mpChunkBuffer, mChunkBufferSize, chunkBytes) ||
        (!raw && !EnsureBlock(mpStagingBuffer, mStagingSize, chunkBytes)))
        return false;
    // The attempts below overwrite the chunk buffer, so the cache is declared empty first.
    // Otherwise a failed load would leave the old start paired with damaged bytes, and the next
    // call would take them as good.
    mCachedChunkStart = -1;
    uint8_t* target = raw ? mpChunkBuffer : mpStagingBuffer;
    for (int attempt = 0; attempt < kChunkAttempts; ++attempt) {
        // Each attempt seeks anew, because the one before has moved the file.
        mpArchiveFile->Seek(slot.mStart, FileInterface::kSeekStart);
        if (mpArchiveFile->Read(target, slot.mStored) != slot.mStored)
            continue;
        // Here deciphering comes before inflating, as the cipher was laid over the stored bytes.
        // Of 1003 stored bytes the last 3 are left as they are.
        if (mbEncrypted)
            GetCipher().Decrypt(target, unsigned(slot.mStored - slot.mStored % 8));
        if (!raw) {
            uLongf length = uLongf(plain);
            if (uncompress(mpChunkBuffer, &length, mpStagingBuffer, uLong(slot.mStored)) != Z_OK ||
                length != uLongf(plain))
                continue;
        }
        mCachedChunkStart = chunkStart;
        mCachedChunkLength = plain;
        return true;
    }
    ConsoleOut() << "QVArchive::ReadChunk: chunk " << index << " of \"" << mPath << "\" could not be read after "
                 << kChunkAttempts << " attempts\n";
    return false;
}

int QVArchive::Read(void* buffer, int count)
{
    ScopedCriticalSection guard(&mLock);
    if (!buffer || count <= 0)
        return 0;
    if (!IsChunked())
        return mpArchiveFile ? mpArchiveFile->Read(buffer, count) : 0;

    uint8_t* out = static_cast<uint8_t*>(buffer);
    int total = 0;
    // Each round copies what one chunk can give. With chunks of 65536, a read of 1000 bytes at
    // offset 65000 takes 536 from chunk 0 and 464 from chunk 1. The end of the data or an
    // unreadable chunk stops the loop, so the result can be less than count.
    while (total < count && ReadChunk(mReadPosition)) {
        const int32_t inChunk = int32_t(mReadPosition - mCachedChunkStart);
        const int32_t available = mCachedChunkLength - inChunk;
        const int32_t n = available < count - total ? available : count - total;
        std::memcpy(out + total, mpChunkBuffer + inChunk, size_t(n));
        total += n;
        mReadPosition += n;
    }
    return total;
}

int64_t QVArchive::Seek(int64_t position, int origin)
{
    ScopedCriticalSection guard(&mLock);
    // A position in chunked data is a plain one with no direct counterpart in the file, so it is
    // kept in mReadPosition and checked only when ReadChunk turns it into a chunk.
    if (IsChunked()) {
        if (origin == FileInterface::kSeekStart)
            mReadPosition = position;
        return mReadPosition;
    }
    return mpArchiveFile ? mpArchiveFile->Seek(position, origin) : 0;
}

bool QVArchive::PrefetchData(int64_t position, int size, int flag)
{
    ScopedCriticalSection guard(&mLock);
    if (!mpArchiveFile)
        return false;
    // The request must name a place in the archive file, so the plain position is exchanged for
    // the stored start of the chunk that holds it.
    if (IsChunked()) {
        const int64_t plainOffset = position - mDataStart;
        if (plainOffset < 0 || plainOffset >= mChunkTableDataSize)
            return false;
        const size_t index = size_t(plainOffset / GetChunkBytes());
        if (index >= mChunkTable.size())
            return false;
        position = mChunkTable[index].mStart;
    }
    return mpArchiveFile->Prefetch(position, size, flag);
}

// ---------------------------------------------------------------------------------------------
// Entries

const QVArchive::FileInfo* QVArchive::FindEntry(const String& lowerName)
{
    auto [first, last] = mEntries.equal_range(lowerName);
    if (first == last)
        return nullptr;
    // Among equal names, the entry nearest to where the archive file stands.
    const int64_t here = (mpArchiveFile ? int64_t(mpArchiveFile->GetPosition()) : 0) - mDataStart;
    auto best = first;
    // If the file stands at offset 5000 and a name has copies at 1000 and 5200, the distances are
    // 4000 and 200 and the second copy is taken. On a tie the earlier one stays.
    int64_t bestDistance = std::llabs(int64_t(first->second.mOffset) - here);
    for (auto it = std::next(first); it != last && bestDistance != 0; ++it) {
        const int64_t distance = std::llabs(int64_t(it->second.mOffset) - here);
        if (distance < bestDistance) {
            best = it;
            bestDistance = distance;
        }
    }
    // Points into the map, so it is good only until the entries are reset; the callers in this
    // file use it under mLock.
    return &best->second;
}

FileInterface* QVArchive::OpenFile(const String& name, int mode)
{
    if (IsDisabled())
        return nullptr;
    ScopedCriticalSection guard(&mLock);
    // Writing is refused before the lookup, so such a request never reaches the parent either.
    if (mode == FileInterface::kModeWrite || mode == FileInterface::kModeWriteFresh)
        return nullptr;
    const FileInfo* info = FindEntry(name.LowerCaseCopy());
    // The parent makes the file itself, so the file is attached to the parent and its start counts
    // from the parent's data. This archive's lock is held meanwhile, which means locks are taken
    // from child to parent.
    if (!info)
        return mpParent ? mpParent->OpenFile(name, mode) : nullptr;

    QVArchive_File* file = new (std::nothrow) QVArchive_File();
    if (!file)
        return nullptr;
    // An entry's file only takes its name and flags: opening it cannot fail.
    (void)file->Open(name, mode, GetMediaFlag());
    AttachFile(file);
    file->mStart = mDataStart + info->mOffset;
    file->mSize = info->mSize;
    // The file knows where to be closed even before the file system hands it out.
    file->SetDirectory(this);
    // One name per line, flushed at once so that the log keeps up with the opens. A file found in
    // a parent is logged by the parent, not here.
    if (mpAccessLog) {
        mpAccessLog->Write(name.c_str(), int(name.size()));
        mpAccessLog->Write("\n", 1);
        mpAccessLog->Flush();
    }
    return file;
}

bool QVArchive::PrefetchFile(const String& name, int flag)
{
    if (IsDisabled())
        return false;
    ScopedCriticalSection guard(&mLock);
    const FileInfo* info = FindEntry(name.LowerCaseCopy());
    if (!info)
        return mpParent ? mpParent->PrefetchFile(name, flag) : false;
    // PrefetchData takes an int, so the size is capped: 3000000000 becomes 2147483647 and does not
    // turn negative.
    return PrefetchData(mDataStart + info->mOffset, int(std::min<int64_t>(info->mSize, INT32_MAX)), flag);
}

Ptr<FileSys_Directory> QVArchive::FindFile(const String& name)
{
    if (IsDisabled())
        return nullptr;
    const String lower = name.LowerCaseCopy();
    for (QVArchive* a = this; a && !a->IsDisabled(); a = a->mpParent) {
        // Answers this archive even when a parent holds the entry, because OpenFile here passes
        // the request on. A disabled parent ends the walk, just as its OpenFile would give
        // nothing.
        if (a->mEntries.find(lower) != a->mEntries.end())
            return this;
    }
    return nullptr;
}

bool QVArchive::ResolveFileName(String& name)
{
    if (IsDisabled())
        return false;
    const String mask = name.LowerCaseCopy();
    for (QVArchive* a = this; a && !a->IsDisabled(); a = a->mpParent) {
        for (const auto& [entry, info] : a->mEntries) {
            // Nearer archives come first, and within one archive the first fitting entry in map
            // order wins. The name is changed only on a match.
            if (mask.MatchSearchMask(entry)) {
                name = entry;
                return true;
            }
        }
    }
    return false;
}

Ptr<FileSys_Directory> QVArchive::FindDirectory(const String& path)
{
    if (IsDisabled())
        return nullptr;
    const String lower = path.LowerCaseCopy();
    for (QVArchive* a = this; a; a = a->mpParent) {
        if (lower == a->mPath + "\\")
            return a;
        // A parent's folder is answered with this archive, so lookups in it still start here and
        // go down the chain; only an archive's own path names that archive itself.
        if (a->mFolders.find(lower) != a->mFolders.end())
            return this;
    }
    return nullptr;
}

String QVArchive::FindFirstFile(const String& mask)
{
    if (IsDisabled())
        return String();
    ScopedCriticalSection guard(&mLock);
    // The state of the search lives in the archive, so there is one search at a time and starting
    // another drops the first.
    mpSearchArchive = this;
    mSearchGeneration = mGeneration;
    mSearchIt = mEntries.begin();
    return FindNextFile(mask);
}

String QVArchive::FindNextFile(const String& mask)
{
    if (IsDisabled())
        return String();
    ScopedCriticalSection guard(&mLock);
    const String lowerMask = mask.LowerCaseCopy();
    while (mpSearchArchive) {
        // Entries changed under the walk: it ends rather than follow a stale position.
        if (mpSearchArchive->mGeneration != mSearchGeneration) {
            mpSearchArchive = nullptr;
            break;
        }
        if (mSearchIt == mpSearchArchive->mEntries.end()) {
            // When one archive is used up the walk goes on in its parent. Generation and iterator
            // must change together, since both belong to the archive being walked. A name held by
            // both archives comes out twice.
            mpSearchArchive = mpSearchArchive->mpParent;
            if (mpSearchArchive) {
                mSearchGeneration = mpSearchArchive->mGeneration;
                mSearchIt = mpSearchArchive->mEntries.begin();
            }
            continue;
        }
        String name = mSearchIt->first;
        // Moved on before the test, so that the next call starts behind a match.
        ++mSearchIt;
        name.ToLower();
        if (lowerMask.MatchSearchMask(name))
            return name;
    }
    return String();
}

void QVArchive::EndFind()
{
    // Without a search archive the iterator is not looked at again, so it can stay as it is.
    ScopedCriticalSection guard(&mLock);
    mpSearchArchive = nullptr;
}

void QVArchive::GetResourceNames(Set<String>* out, const String& mask)
{
    if (!out || IsDisabled())
        return;
    ScopedCriticalSection guard(&mLock);
    for (QVArchive* a = this; a; a = a->mpParent) {
        // Names are added to what the set already holds, and one that occurs in a parent too
        // appears once.
        for (const auto& [name, info] : a->mEntries) {
            if (mask.MatchSearchMask(name))
                out->insert(name);
        }
    }
}

void QVArchive::GetResourcePaths(Map<String, String>*, const String&) { ScopedCriticalSection guard(&mLock); }

// ---------------------------------------------------------------------------------------------
// Directory operations with nothing to do in an archive

void QVArchive::Refresh() {}
bool QVArchive::GetFileInfo(const String&, FileSys_Directory::FileInfo*) { return false; }
bool QVArchive::MakeCurrent() { return true; }
Ptr<FileSys_Directory> QVArchive::CreateDirectory(const String&) { return nullptr; }
void QVArchive::CopyFile(const String&, const String&) { ScopedCriticalSection guard(&mLock); }
void QVArchive::DeleteFile(const String& name) { RemoveFile(name); }

bool QVArchive::Exists(const String&)
{
    ScopedCriticalSection guard(&mLock);
    return false;
}

void QVArchive::Clear() {}

String QVArchive::FindFirstDirectory(const String&)
{
    ScopedCriticalSection guard(&mLock);
    // An empty name ends a search, so a walk over directories finds none inside an archive.
    return String();
}

String QVArchive::FindNextDirectory(const String&)
{
    ScopedCriticalSection guard(&mLock);
    return String();
}

int QVArchive::GetFileAccess(const String&)
{
    ScopedCriticalSection guard(&mLock);
    return 2;
}

bool QVArchive::SetFileAccess(const String&, int)
{
    ScopedCriticalSection guard(&mLock);
    return false;
}

// With the trailing backslash the archive reads as a folder; FindDirectory compares against the
// same form.
String QVArchive::GetPath() { return mPath + "\\"; }
void QVArchive::AddChild(Ptr<FileSys_Directory>, bool) {}
Set<String> QVArchive::GetChildPaths() { return Set<String>(); }

// ---------------------------------------------------------------------------------------------
// Global archives

DirectoryWin32* QVArchive::InitGlobalArchives(const String& packPath)
{
    FileSysBase* fs = FileSysBase::Get();
    const String path = packPath + "global\\";
    DirectoryWin32* directory = new (std::nothrow) DirectoryWin32();
    if (!directory)
        return nullptr;
    directory->Initialize(path, false, 2);
    ConsoleOut() << "InitGlobalArchives: path is " << path << "\n";
    // At the front: the game-data and localized folders, added after it, come before it, and
    // the user, tool and project folders after it.
    if (fs)
        fs->AddDirectory(directory, true);

    // The names are gathered first: activation opens files, which must not disturb the search.
    List<String> names;
    for (String name = directory->FindFirstFile("global*.qvarch"); !name.empty();
         name = directory->FindNextFile("global*.qvarch"))
        names.push_back(name);
    directory->EndFind();

    for (const String& name : names) {
        ConsoleOut() << "Found global archive: " << name << "\n";
        // Nothing here keeps the pointer. The archive is reached through the list, and ReleaseAll
        // deletes it by its mbGlobal mark.
        QVArchive* archive = new (std::nothrow) QVArchive();
        if (!archive)
            continue;
        // Activation looks for a parent among the archives already marked global, so one found
        // later can take an earlier one as its parent.
        archive->Activate(directory->GetName() + name);
        archive->mbGlobal = true;
    }

    if (!names.empty()) {
        ConsoleOut() << "Found global archives...adding global directory\n";
        return directory;
    }
    ConsoleOut() << "No global archives found\n";
    // The file system must let go of the folder before it is deleted, or it would keep a dangling
    // pointer.
    if (fs)
        fs->RemoveDirectory(directory);
    delete directory;
    return nullptr;
}

void QVArchive::ReleaseAll()
{
    LinkedList<QVArchive, 0>& list = GetList();
    // Archives that are not global survive this call, so they lose their parents before the first
    // delete.
    for (QVArchive* a = list.GetHead(); a; a = LinkedList<QVArchive, 0>::Next(a))
        a->mpParent = nullptr;
    auto walk = list.Walk();
    // Each delete unlinks the archive from this same list, so stepping on with Next from a deleted
    // one would read freed memory.
    for (QVArchive* a : walk) {
        if (a->mbGlobal)
            delete a;
    }
}

// ---------------------------------------------------------------------------------------------
// Access log

void QVArchive::OpenAccessLog()
{
    ScopedCriticalSection guard(&mLock);
    CloseAccessLog();
    // Counted even when no log can be opened. With the count at 3, level.qvarch logs to
    // level_3.txt.
    ++mAccessLogCount;
    FileSysBase* fs = FileSysBase::Get();
    Ptr<FileSys_Directory> user = fs ? fs->GetDirectory(FileSysBase::kUserDirectory) : nullptr;
    if (!user)
        return;
    String name = mPath.FileName();
    name.RemoveExtension();
    name += "_" + String(int(mAccessLogCount)) + ".txt";
    // The log is a loose file closed on its own: the user folder may go before the archive.
    mpAccessLog = user->OpenFile(name, FileInterface::kModeWrite);
    if (mpAccessLog)
        mpAccessLog->SetDirectory(nullptr);
}

void QVArchive::CloseAccessLog()
{
    ScopedCriticalSection guard(&mLock);
    // OpenFile writes to the log whenever the pointer is set, so it is cleared under the lock
    // before the file is closed.
    FileInterface* log = mpAccessLog;
    mpAccessLog = nullptr;
    FileSysBase::CloseFile(log);
}
