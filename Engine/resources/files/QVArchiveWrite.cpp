// Writing of resource archives: the header in the newest form, the chunked data area, and the
// rebuilds that replace, add and remove entries. Every rebuild assembles the new plain data
// area in a temporary file of the tool directory, chunks it anew when the archive is chunked,
// and rewrites the archive file with Save.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "core/memory/ScratchPool.h"
#include "core/thread/ScopedCriticalSection.h"
#include "resources/files/DummyFile.h"
#include "resources/files/FileInterface.h"
#include "resources/files/FileInterface_MemBuffer.h"
#include "resources/files/FileSysBase.h"
#include "resources/files/QVArchive.h"
#include "resources/files/QVArchive_File.h"

namespace {

// Names that are open at the same moment have to differ. SavePlainData reads temp.data or
// uncompressed_temp.data while it writes compressed_temp.data, and WriteQueuedFiles fills
// uncompress_data.temp while data.temp is still open as its output.
constexpr const char* kTempData = "temp.data";
constexpr const char* kChunkedTemp = "compressed_temp.data";
constexpr const char* kUncompressedTemp = "uncompressed_temp.data";
constexpr const char* kQueuePlainTemp = "uncompress_data.temp";
constexpr const char* kQueueTemp = "data.temp";

// Stores the low byte first whatever the machine's byte order: 0x01020304 becomes the bytes 04 03
// 02 01.
void PutU32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

bool WriteU32(FileInterface* file, uint32_t value)
{
    uint8_t word[4];
    PutU32(word, value);
    return file->Write(word, 4) == 4;
}

// A count of zero or less succeeds without touching the file, so empty folder names and empty
// headers need no special case at the callers. A short write counts as failure.
bool WriteBytes(FileInterface* file, const void* data, int32_t count)
{
    return count <= 0 || file->Write(data, count) == count;
}

// A block for copying: from the scratch region unless a bulk user holds it, else from the
// engine heap.
class CopyBlock {
public:
    static constexpr uint32_t kSize = 256 * 1024;

    // The choice between scratch and heap is made once, here. If the heap has no room, Get answers
    // null, so users test it before copying.
    CopyBlock()
    {
        if (!ScratchPool::IsLocked()) {
            mScratch.emplace(kSize);
            mpData = static_cast<uint8_t*>(mScratch->GetData());
        } else {
            mpHeap = static_cast<uint8_t*>(EngineHeap::Alloc(kSize));
            mpData = mpHeap;
        }
    }
    ~CopyBlock() { EngineHeap::Free(mpHeap); }
    // Copying is ruled out because two objects would hold the same heap block and both destructors
    // would free it.
    CopyBlock(const CopyBlock&) = delete;
    CopyBlock& operator=(const CopyBlock&) = delete;

    uint8_t* Get() const { return mpData; }

private:
    std::optional<ScratchBuffer> mScratch;
    uint8_t* mpHeap = nullptr;
    uint8_t* mpData = nullptr;
};

// Reads until count bytes arrived or the source ends.
int ReadFully(FileInterface* source, uint8_t* buffer, int count)
{
    int total = 0;
    while (total < count) {
        const int got = source->Read(buffer + total, count - total);
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

Ptr<FileSys_Directory> ToolDirectory()
{
    FileSysBase* fs = FileSysBase::Get();
    return fs ? fs->GetDirectory(FileSysBase::kToolDirectory) : nullptr;
}

String GameDataPath()
{
    FileSysBase* fs = FileSysBase::Get();
    return fs ? fs->GetDirectoryPath(FileSysBase::kGameDataDirectory).LowerCaseCopy() : String();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Files of the tool directory and plain copies

FileInterface* QVArchive::OpenToolFile(const char* name, int mode)
{
    Ptr<FileSys_Directory> tool = ToolDirectory();
    if (!tool)
        return nullptr;
    FileInterface* file = tool->OpenFile(name, mode);
    if (file)
        file->SetDirectory(tool);
    return file;
}

bool QVArchive::CloseToolFile(FileInterface* file)
{
    if (!file)
        return false;
    FileSysBase::CloseFile(file);
    return true;
}

void QVArchive::DeleteToolFile(const char* name)
{
    if (Ptr<FileSys_Directory> tool = ToolDirectory())
        tool->DeleteFile(name);
}

// The path is split into folder and file name: the file system picks the directory that answers
// for the folder, and that directory opens the bare name. Save uses this to open the archive's own
// file for writing.
FileInterface* QVArchive::OpenFileByPath(const String& path, int mode)
{
    FileSysBase* fs = FileSysBase::Get();
    Ptr<FileSys_Directory> d = fs ? fs->FindDirectory(path.FilePath()) : nullptr;
    if (!d) {
        ConsoleOut() << "QVArchive::OpenFileByPath: no directory holds \"" << path << "\"\n";
        return nullptr;
    }
    FileInterface* file = d->OpenFile(path.FileName(), mode);
    if (file)
        file->SetDirectory(d);
    return file;
}

// Copies count plain bytes of the data area from offset on, through the archive's reads, so
// that chunked archives come out inflated.
bool QVArchive::FitsRewrite(const char* caller, int64_t dataSize)
{
    // The rebuilds pass offsets and counts as int32_t, so 2147483647 bytes is the largest data
    // area they can address. One byte more is refused before a caller has changed anything.
    if (dataSize <= INT32_MAX)
        return true;
    ConsoleOut() << caller << ": \"" << mPath << "\" is too large to be rebuilt; it is left as it is\n";
    return false;
}

// Moves the archive's shared read position, so the caller must hold the lock; the rebuilds in this
// class do. Copying 600000 bytes takes three rounds of 262144, 262144 and 75712 bytes.
bool QVArchive::CopyPlain(FileInterface* output, int32_t offset, int32_t count)
{
    if (count <= 0)
        return true;
    CopyBlock block;
    if (!block.Get())
        return false;
    // Positions count from the start of the archive file plus the plain offset, hence the data
    // start is added even for chunked data.
    Seek(mDataStart + offset, FileInterface::kSeekStart);
    while (count > 0) {
        const int want = count < int32_t(CopyBlock::kSize) ? count : int32_t(CopyBlock::kSize);
        // A short read is a failure here and is not continued, since the range asked for is
        // expected to lie inside the data area.
        const int got = Read(block.Get(), want);
        if (got != want || !WriteBytes(output, block.Get(), got))
            return false;
        count -= got;
    }
    return true;
}

// Copies from wherever the source stands, so callers seek to its start first. False can leave part
// of the bytes in the output; the caller must then give up the output or not refer to those bytes.
bool QVArchive::CopyFrom(FileInterface* source, FileInterface* output, int32_t count)
{
    if (count <= 0)
        return true;
    CopyBlock block;
    if (!block.Get())
        return false;
    while (count > 0) {
        const int want = count < int32_t(CopyBlock::kSize) ? count : int32_t(CopyBlock::kSize);
        const int got = ReadFully(source, block.Get(), want);
        if (got != want || !WriteBytes(output, block.Get(), got))
            return false;
        count -= got;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The header

bool QVArchive::WriteHeaderBody(FileInterface* output)
{
    const String gameData = GameDataPath();
    bool ok = WriteU32(output, uint32_t(mFolders.size()));
    for (const String& folder : mFolders) {
        String relative = folder.LowerCaseCopy();
        // Folders are held in full but stored relative to the game data folder, so the archive
        // does not depend on where the game lies. With game data in "c:/game/data/", the folder
        // "c:/game/data/ui/" is stored as "ui/". A folder elsewhere keeps its full path.
        if (!gameData.empty() && relative.StartsWith(gameData))
            relative.erase(0, gameData.size());
        ok = ok && WriteU32(output, uint32_t(relative.size())) && WriteBytes(output, relative.data(), int32_t(relative.size()));
    }
    // Reset so that the loop below can find the furthest entry end. A chunked archive keeps its
    // value, because WriteChunk has already counted the plain bytes.
    if (!IsChunked())
        mDataSize = 0;
    ok = ok && WriteU32(output, uint32_t(mEntries.size()));
    for (const auto& [name, info] : mEntries) {
        // Offsets and sizes are 32-bit words in the header: an entry beyond them is never
        // written wrapped.
        if (info.mOffset < 0 || info.mSize < 0 || info.mOffset + info.mSize > int64_t(UINT32_MAX))
            return false;
        const String lower = name.LowerCaseCopy();
        ok = ok && WriteU32(output, uint32_t(lower.size())) && WriteBytes(output, lower.data(), int32_t(lower.size())) &&
             WriteU32(output, info.mReserved) && WriteU32(output, uint32_t(info.mOffset)) &&
             WriteU32(output, uint32_t(info.mSize));
        // The maximum of the ends is taken, not the sum of the sizes, because entries may share
        // bytes or leave gaps. Entries at 0 with 100 bytes and at 40 with 20 bytes give a data
        // size of 100.
        if (!IsChunked())
            mDataSize = std::max(mDataSize, info.mOffset + info.mSize);
    }
    return ok;
}

// Writes the preamble, the optional symbol tree and the header body, and leaves the output
// standing where the data area must begin. Save calls this with the lock already held, so the lock
// has to admit its owner again.
bool QVArchive::WriteArchive(FileInterface* output)
{
    ScopedCriticalSection guard(&mLock);
    if (!output)
        return false;

    // Measured first, then built in one block of the exact size.
    DummyFile counter;
    // This pass only counts bytes. The second pass must produce exactly as many, which is why
    // folders and entries may not change between the two and the lock is held throughout.
    WriteHeaderBody(&counter);
    const int32_t headerSize = counter.mCount;
    ScratchBuffer block{uint32_t(headerSize)};
    uint8_t* body = static_cast<uint8_t*>(block.GetData());
    if (!body) {
        ConsoleOut() << "QVArchive::WriteArchive: no memory for a header of " << headerSize << " bytes\n";
        return false;
    }
    FileInterface_MemBuffer memory;
    memory.SetBuffer(body, headerSize, 0);
    WriteHeaderBody(&memory);
    // The cipher works on blocks of 8 bytes, so a tail of up to 7 bytes stays plain: of a
    // 1003-byte body the first 1000 bytes are enciphered. This happens before the compression
    // below, so a reader has to inflate first and decipher second, the reverse of the order for
    // data chunks.
    if (mbEncrypted)
        GetCipher().Encrypt(body, unsigned(headerSize - headerSize % 8));

    // The order and width of these words are the file format, and a reader depends on both. The
    // chunk count stands directly before the stored chunk lengths because it tells how many words
    // follow.
    bool ok = WriteU32(output, kVersion) && WriteU32(output, mbEncrypted ? 1 : 0) &&
              WriteU32(output, uint32_t(mFormatWord)) && WriteU32(output, uint32_t(mDataMode)) &&
              WriteU32(output, uint32_t(mChunkSizes.size()));
    for (int32_t stored : mChunkSizes)
        ok = ok && WriteU32(output, uint32_t(stored));
    // The data size is final only because WriteHeaderBody has already run; written earlier, a
    // plain archive would record a stale value.
    ok = ok && WriteU32(output, uint32_t(mDataSize)) && WriteU32(output, 0) && WriteU32(output, uint32_t(mReservedB)) &&
         WriteU32(output, mbDebugStringsOmitted ? 1 : 0) && WriteU32(output, mbMemberBlocksOmitted ? 1 : 0) &&
         WriteU32(output, uint32_t(mChunkSize));
    const uint8_t hasTree = mpSymbolCodeTree ? 1 : 0;
    ok = ok && output->Write(&hasTree, 1) == 1;
    if (mpSymbolCodeTree)
        ok = ok && mpSymbolCodeTree->WriteTable(output);
    // This is the plain length of the body. A chunked archive adds the packed length after it,
    // since inflating needs both.
    ok = ok && WriteU32(output, uint32_t(headerSize));

    if (IsChunked()) {
        // An enciphered body hardly shrinks: the packed block has room for zlib's worst case.
        uLongf packedSize = compressBound(uLong(headerSize));
        // packedSize goes into compress2 as the room available and comes back as the length used,
        // so the value written below is the real packed length.
        uint8_t* packed = static_cast<uint8_t*>(EngineHeap::Alloc(packedSize));
        const bool compressed = packed && compress2(packed, &packedSize, body, uLong(headerSize), 9) == Z_OK;
        if (!compressed)
            ConsoleOut() << "QVArchive::WriteArchive: the header of \"" << mPath << "\" could not be compressed\n";
        ok = ok && compressed && WriteU32(output, uint32_t(packedSize)) && WriteBytes(output, packed, int32_t(packedSize));
        EngineHeap::Free(packed);
    } else {
        ok = ok && WriteBytes(output, body, headerSize);
    }
    // Entry offsets count from here, so the data area must be written directly behind the header
    // with nothing in between.
    mDataStart = output->GetPosition();
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Saving

bool QVArchive::Save(FileInterface* source, ProgressFunction progress)
{
    ScopedCriticalSection guard(&mLock);
    if (!source || !FitsRewrite("QVArchive::Save", source->GetSize()))
        return false;
    // The archive's read handle is given up before the same path is opened for writing.
    CloseArchiveFile();
    FileInterface* output = OpenFileByPath(mPath, FileInterface::kModeWrite);
    if (!output) {
        // The file is as it was: the archive reads it again instead of the changed directory.
        ConsoleOut() << "QVArchive::Save: \"" << mPath << "\" cannot be written\n";
        Activate(mPath);
        return false;
    }

    // A chunked archive copies its whole stored data area but records the plain length, which
    // WriteChunk has set; a plain archive's data size is recomputed from its entries.
    int32_t copyBytes = source->GetSize();
    // Only a first value: WriteArchive replaces it with the furthest entry end.
    if (!IsChunked())
        mDataSize = copyBytes;
    bool ok = WriteArchive(output);
    // Bytes behind the last entry are dropped. With entries ending at 150 and a source of 200
    // bytes, 150 are copied, which matches the length the header has just recorded.
    if (!IsChunked())
        copyBytes = mDataSize;

    {
        CopyBlock block;
        ok = ok && block.Get();
        int32_t remaining = copyBytes;
        while (ok && remaining > 0) {
            const int want = remaining < int32_t(CopyBlock::kSize) ? remaining : int32_t(CopyBlock::kSize);
            int got = ReadFully(source, block.Get(), want);
            if (got != want) {
                // The data area keeps the length the header gives it.
                ConsoleOut() << "QVArchive::Save: the data of \"" << mPath << "\" ended early\n";
                // The missing part is filled with zeros, because the buffer still holds bytes of
                // an earlier round or of another user. The save still counts as failed.
                std::memset(block.Get() + got, 0, size_t(want - got));
                ok = false;
            }
            if (!WriteBytes(output, block.Get(), want)) {
                ok = false;
                break;
            }
            remaining -= want;
            if (progress && copyBytes > 0)
                progress(1.0f - float(remaining) / float(copyBytes));
        }

        // The padding lies behind the data area and is not part of the data size in the header.
        // With a pad size of 3145728, a file of 3000000 bytes gets 145728 zeros; a file that is
        // already larger is left at its length.
        if (mPath.FileName() == "user.qvarch" && sUserArchivePadSize > 0 && block.Get()) {
            output->Flush();
            output->Seek(0, FileInterface::kSeekEnd);
            int32_t pad = sUserArchivePadSize - output->GetSize();
            if (pad < 0)
                ConsoleOut() << "******** Archive is bigger than pad size!\n";
            std::memset(block.Get(), 0, CopyBlock::kSize);
            while (pad > 0) {
                const int n = pad < int32_t(CopyBlock::kSize) ? pad : int32_t(CopyBlock::kSize);
                if (!WriteBytes(output, block.Get(), n)) {
                    ok = false;
                    break;
                }
                pad -= n;
            }
        }
    }
    FileSysBase::CloseFile(output);
    if (!ok) {
        // What the file holds now decides what the archive answers.
        ConsoleOut() << "QVArchive::Save: \"" << mPath << "\" was not written whole\n";
        Activate(mPath);
        return false;
    }
    // The chunk table is rebuilt after the reopening, from the new data start and the new stored
    // lengths. Reads before that would look for chunks at their old places.
    mpArchiveFile = FileSysBase::OpenOwnFile(mPath, FileInterface::kModeRead, GetMediaFlag());
    UpdateChunkTable();
    mReadPosition = mDataStart;
    return mpArchiveFile != nullptr;
}

// The callers have already changed the entries to fit the new data, so when a temporary file or
// the chunking fails, Activate loads the old entries back from the untouched archive file. A plain
// archive saves the file as it is; a chunked one goes through WriteChunk and a second temporary
// file.
bool QVArchive::SavePlainData(const char* plainName)
{
    if (!IsChunked()) {
        FileInterface* data = OpenToolFile(plainName, FileInterface::kModeRead);
        if (!data) {
            ConsoleOut() << "QVArchive::SavePlainData: no temporary file in the tool directory\n";
            Activate(mPath);
            return false;
        }
        const bool ok = Save(data, nullptr);
        CloseToolFile(data);
        return ok;
    }

    FileInterface* plain = OpenToolFile(plainName, FileInterface::kModeRead);
    FileInterface* chunked = OpenToolFile(kChunkedTemp, FileInterface::kModeWrite);
    if (!plain || !chunked) {
        CloseToolFile(plain);
        CloseToolFile(chunked);
        ConsoleOut() << "QVArchive::SavePlainData: no temporary files in the tool directory\n";
        Activate(mPath);
        return false;
    }
    const int32_t plainSize = plain->GetSize();
    WriteChunk(plain, chunked, nullptr);
    // Both files are closed before the chunked one is opened again for reading.
    CloseToolFile(plain);
    CloseToolFile(chunked);
    // WriteChunk has no result of its own. It adds to the data size after each chunk it has
    // written, so a sum equal to the source's size means that the whole source went through.
    FileInterface* data = mDataSize == plainSize ? OpenToolFile(kChunkedTemp, FileInterface::kModeRead) : nullptr;
    if (!data) {
        // The archive file is untouched; the archive reads it again.
        ConsoleOut() << "QVArchive::SavePlainData: the data of \"" << mPath << "\" could not be chunked\n";
        Activate(mPath);
        return false;
    }
    const bool ok = Save(data, nullptr);
    CloseToolFile(data);
    return ok;
}

// Cuts the source, which must stand at its start, into chunks of equal plain length with a shorter
// last one, and refills the chunk sizes and the data size that the header will carry. At 64 KiB,
// 150000 bytes become chunks of 65536, 65536 and 18928 plain bytes. Failure shows as a data size
// below the source's size.
void QVArchive::WriteChunk(FileInterface* source, FileInterface* output, ProgressFunction progress)
{
    const int32_t chunkBytes = GetChunkBytes();
    mChunkSizes.clear();
    mDataSize = 0;
    if (!source || !output)
        return;
    const int32_t total = source->GetSize();
    uint8_t* plain = static_cast<uint8_t*>(EngineHeap::Alloc(size_t(chunkBytes)));
    uint8_t* packed = static_cast<uint8_t*>(EngineHeap::Alloc(size_t(chunkBytes)));
    if (!plain || !packed) {
        EngineHeap::Free(plain);
        EngineHeap::Free(packed);
        ConsoleOut() << "QVArchive::WriteChunk: no memory for chunks of " << chunkBytes << " bytes\n";
        return;
    }
    int32_t remaining = total;
    while (remaining > 0) {
        // Reported before the chunk is done, so the fraction starts at 0 and stays below 1 here.
        if (progress)
            progress(float(total - remaining) / float(total));
        const int want = remaining < chunkBytes ? remaining : chunkBytes;
        const int n = ReadFully(source, plain, want);
        if (n != want) {
            ConsoleOut() << "QVArchive::WriteChunk: the source of \"" << mPath << "\" ended early\n";
            break;
        }
        // A chunk is stored raw exactly when its stored length equals its plain length: it is
        // compressed only when that makes it shorter.
        uLongf packedLength = uLongf(n - 1);
        uint8_t* stored = plain;
        int32_t storedLength = n;
        // With room for n - 1 bytes, zlib reports an error instead of a result that saves nothing,
        // and the chunk stays raw. A single byte skips the attempt because it would leave no room
        // at all.
        if (n > 1 && compress2(packed, &packedLength, plain, uLong(n), 9) == Z_OK && packedLength < uLongf(n)) {
            stored = packed;
            storedLength = int32_t(packedLength);
        }
        // Enciphering comes after compressing, since enciphered bytes hardly shrink. It works in
        // place and may overwrite the plain buffer, which the next round refills. A stored length
        // of 1003 has 1000 bytes enciphered and 3 left as they are.
        if (mbEncrypted)
            GetCipher().Encrypt(stored, unsigned(storedLength - storedLength % 8));
        if (!WriteBytes(output, stored, storedLength)) {
            ConsoleOut() << "QVArchive::WriteChunk: the chunks of \"" << mPath << "\" could not be written\n";
            break;
        }
        mChunkSizes.push_back(storedLength);
        mDataSize += n;
        remaining -= n;
    }
    EngineHeap::Free(plain);
    EngineHeap::Free(packed);
}

// ---------------------------------------------------------------------------------------------
// Rebuilds

void QVArchive::BuildArchive(const Map<String, String>& files)
{
    ScopedCriticalSection guard(&mLock);
    FileSysBase* fs = FileSysBase::Get();
    if (!fs || !FitsRewrite("QVArchive::BuildArchive", mDataSize))
        return;

    // Entries to replace, in data order; new names, in source-name order.
    struct Replacement {
        // The iterator stays valid through the rebuild because no entry is erased and inserting
        // into a multimap does not disturb it.
        EntryMap::iterator mEntry;
        String mSource;
    };
    std::vector<Replacement, StdAllocator<Replacement>> replacements;
    std::vector<std::pair<String, String>, StdAllocator<std::pair<String, String>>> additions;
    for (const auto& [source, entryName] : files) {
        auto it = mEntries.find(entryName.LowerCaseCopy());
        if (it == mEntries.end()) {
            additions.emplace_back(source, entryName);
            continue;
        }
        // Two sources for one entry: the first in source-name order is taken.
        const bool taken = std::any_of(replacements.begin(), replacements.end(),
                                       [&](const Replacement& r) { return r.mEntry == it; });
        if (!taken)
            replacements.push_back({it, source});
    }
    // The copy below runs forward through the old data once, so replacements must come by rising
    // offset. Those at equal offsets keep their source-name order.
    std::stable_sort(replacements.begin(), replacements.end(), [](const Replacement& a, const Replacement& b) {
        return a.mEntry->second.mOffset < b.mEntry->second.mOffset;
    });

    // The archive is disabled from here on, so each return below has to enable it again.
    SetDisabled(true, true, String());
    FileInterface* temp = OpenToolFile(kTempData, FileInterface::kModeWrite);
    if (!temp) {
        ConsoleOut() << "QVArchive::BuildArchive: \"" << kTempData << "\" cannot be created\n";
        SetDisabled(false, true, String());
        return;
    }

    struct Change {
        int32_t mOldOffset;
        int32_t mDelta;
        EntryMap::iterator mEntry;
        int32_t mNewSize;
    };
    std::vector<Change, StdAllocator<Change>> changes;
    bool ok = true;
    // The position in the old data area up to which bytes were copied or replaced. It moves by old
    // sizes, while the temporary file's position moves by new ones.
    int32_t pos = 0;
    for (const Replacement& r : replacements) {
        const FileInfo info = r.mEntry->second;
        if (info.mOffset < pos)
            continue; // shares bytes with an entry already replaced
        ok = ok && CopyPlain(temp, pos, info.mOffset - pos);
        // Only the file name of the source is used; its folder is ignored and the file system
        // looks through its directories.
        FileInterface* source = fs->OpenFile(r.mSource.FileName(), FileInterface::kModeRead, FileSysBase::kSourceAnyDirectory);
        int64_t newSize = info.mSize;
        if (!source) {
            ConsoleOut() << "QVArchive::BuildArchive: \"" << r.mSource << "\" cannot be opened; \"" << r.mEntry->first
                         << "\" is kept\n";
            // The old bytes are copied in place of the missing source. newSize still holds the old
            // size, so the change recorded below has a delta of 0 and moves nothing.
            ok = ok && CopyPlain(temp, info.mOffset, info.mSize);
        } else {
            newSize = source->GetSize();
            source->Seek(0, FileInterface::kSeekStart);
            // The rewritten data area stays within 32-bit offsets, as the archive's own are.
            ok = ok && newSize >= 0 && temp->GetPosition() + newSize <= INT32_MAX && CopyFrom(source, temp, (int32_t)newSize);
            fs->CloseFile(source);
        }
        changes.push_back({(int32_t)info.mOffset, (int32_t)(newSize - info.mSize), r.mEntry, (int32_t)newSize});
        pos = (int32_t)(info.mOffset + info.mSize);
    }
    // Copies what follows the last replaced entry; without replacements this is the whole old data
    // area.
    if (pos < mDataSize)
        ok = ok && CopyPlain(temp, pos, mDataSize - pos);

    std::vector<std::pair<String, FileInfo>, StdAllocator<std::pair<String, FileInfo>>> added;
    for (const auto& [sourceName, entryName] : additions) {
        FileInterface* source = fs->OpenFile(sourceName.FileName(), FileInterface::kModeRead, FileSysBase::kSourceAnyDirectory);
        if (!source) {
            ConsoleOut() << "QVArchive::BuildArchive: \"" << sourceName << "\" cannot be opened\n";
            continue;
        }
        FileInfo info;
        // The temporary file holds the data area from its first byte, so its position is directly
        // the new entry's offset.
        info.mOffset = temp->GetPosition();
        info.mSize = source->GetSize();
        source->Seek(0, FileInterface::kSeekStart);
        ok = ok && info.mSize >= 0 && int64_t(info.mOffset) + info.mSize <= INT32_MAX &&
             CopyFrom(source, temp, info.mSize);
        fs->CloseFile(source);
        // Entries carry bare lower-case names; a folder in the wanted name is dropped.
        String name = entryName.LowerCaseCopy().FileName();
        added.emplace_back(name, info);
    }
    CloseToolFile(temp);

    if (!ok) {
        ConsoleOut() << "QVArchive::BuildArchive: the new data of \"" << mPath << "\" could not be written\n";
        SetDisabled(false, true, String());
        return;
    }

    // Every entry after a replaced one moves by the size changes before it.
    for (auto& [name, info] : mEntries) {
        int32_t shift = 0;
        // The shift is summed first and applied once, so old offsets are compared with old
        // offsets. With entries at 0, 100 and 150, growing the first from 100 to 130 bytes gives a
        // delta of 30 and offsets 0, 130 and 180. The replaced entry itself does not move, as the
        // comparison is strict.
        for (const Change& c : changes) {
            if (c.mOldOffset < info.mOffset)
                shift += c.mDelta;
        }
        info.mOffset += shift;
    }
    for (const Change& c : changes)
        c.mEntry->second.mSize = c.mNewSize;
    // Added after the shifting, because their offsets already refer to the new data area and would
    // otherwise be moved a second time.
    for (const auto& [name, info] : added)
        mEntries.emplace(name, info);
    ++mGeneration;

    // A failed save is logged where it fails, and the archive reads its file again.
    (void)SavePlainData(kTempData);
    DeleteToolFile(kTempData);
    if (IsChunked())
        DeleteToolFile(kChunkedTemp);
    SetDisabled(false, true, String());
}

// Cuts one entry's bytes out of the data area. Where several entries have the name, one of them
// goes. Removing 50 bytes at offset 100 from 400 copies the ranges 0 to 100 and 150 to 400,
// leaving 350.
void QVArchive::RemoveFile(const String& name)
{
    ScopedCriticalSection guard(&mLock);
    auto it = mEntries.find(name);
    if (it == mEntries.end() || !FitsRewrite("QVArchive::RemoveFile", mDataSize))
        return;
    SetDisabled(true, true, String());
    FileInterface* temp = OpenToolFile(kTempData, FileInterface::kModeWrite);
    if (!temp) {
        SetDisabled(false, true, String());
        return;
    }
    const FileInfo removed = it->second;
    const int32_t end = removed.mOffset + removed.mSize;
    const bool ok = CopyPlain(temp, 0, removed.mOffset) && CopyPlain(temp, end, mDataSize - end);
    CloseToolFile(temp);
    if (!ok) {
        ConsoleOut() << "QVArchive::RemoveFile: the new data of \"" << mPath << "\" could not be written\n";
        SetDisabled(false, true, String());
        return;
    }

    // Entries change only once the temporary data is complete; the returns above leave them alone.
    mEntries.erase(it);
    mDataSize -= removed.mSize;
    for (auto& [entryName, info] : mEntries) {
        if (info.mOffset > removed.mOffset)
            info.mOffset -= removed.mSize;
    }
    ++mGeneration;
    // A failed save is logged where it fails, and the archive reads its file again.
    (void)SavePlainData(kTempData);
    SetDisabled(false, true, String());
}

// A file opened for reading is simply closed. A written one is closed in the tool directory,
// packed by BuildArchive, which replaces or adds the entry, and then deleted there.
bool QVArchive::CloseFile(FileInterface* file)
{
    if (!file)
        return true;
    if (!file->IsWriteable()) {
        // An archive file deletes itself when closed, unless its archive went before.
        if (auto* entry = dynamic_cast<QVArchive_File*>(file)) {
            // Must be read before Close, because the object may no longer exist afterwards.
            const bool deletesItself = entry->mpArchive != nullptr;
            file->Close();
            if (!deletesItself)
                delete file;
        } else {
            file->Close();
            delete file;
        }
        return true;
    }

    // A file written for the archive is packed into it under the name it was given.
    ScopedCriticalSection guard(&mLock);
    // Copied while the file is still open, since the name is needed for packing and deleting after
    // the file has been closed.
    const String name = file->GetName();
    String entryName;
    if (const String* wanted = mWrittenFiles.Find(name))
        entryName = *wanted;
    if (entryName.empty())
        entryName = name.FileName();
    Ptr<FileSys_Directory> tool = ToolDirectory();
    if (!tool) {
        file->Close();
        delete file;
        return true;
    }
    file->SetDirectory(tool);
    tool->CloseFile(file);
    // BuildArchive finds the source by searching the directories, so the tool directory is enabled
    // for that time and then put back to its former state.
    const bool wasDisabled = tool->IsDisabled();
    tool->SetDisabled(false, true, String());
    Map<String, String> pair;
    pair.emplace(name, entryName);
    BuildArchive(pair);
    tool->SetDisabled(wasDisabled, true, String());
    tool->DeleteFile(name.FileName());
    return true;
}

// ---------------------------------------------------------------------------------------------
// The queue

bool QVArchive::QueueFile(const String& name, const String& path, bool replace)
{
    ScopedCriticalSection guard(&mLock);
    const bool queued = mQueue.Find(name) != nullptr;
    if (!replace && queued)
        return false;
    String folder = path.LowerCaseCopy();
    const String gameData = GameDataPath();
    if (!gameData.empty()) {
        const size_t at = folder.find(gameData);
        if (at != String::npos)
            folder.erase(at, gameData.size());
    }
    auto found = std::find(mQueueFolders.begin(), mQueueFolders.end(), folder);
    // Taken before the insertion, which may invalidate the iterator. For a new folder it equals
    // the old element count, which is the index the folder is about to get.
    int32_t index = int32_t(found - mQueueFolders.begin());
    if (found == mQueueFolders.end()) {
        // Grows by at least 10 places and otherwise doubles: 0 to 10, 10 to 20, 20 to 40.
        if (mQueueFolders.size() == mQueueFolders.capacity())
            mQueueFolders.reserve(mQueueFolders.size() + std::max<size_t>(mQueueFolders.size(), 10));
        mQueueFolders.push_back(folder);
    }
    mQueue[name] = QueuedFile{index, nullptr};
    // A name queued again keeps its place: it is packed once.
    if (!queued)
        mQueueOrder.push_back(name);
    return true;
}

// Queues an open file without taking ownership. The pointer is used when the queue is written and
// is not closed then, so the caller must keep the file alive until that point. The folder index of
// -1 means that no folder is recorded.
bool QVArchive::QueueFileInterface(FileInterface* file, bool replace)
{
    if (!file)
        return false;
    ScopedCriticalSection guard(&mLock);
    const String name = file->GetName();
    const bool queued = mQueue.Find(name) != nullptr;
    if (!replace && queued)
        return false;
    mQueue[name] = QueuedFile{-1, file};
    if (!queued)
        mQueueOrder.push_back(name);
    return true;
}

// Appends one queued file to the plain data and records its entry. The map allows equal names, so
// packing a name that is already held adds a second entry beside the first.
void QVArchive::AppendFileData(FileInterface* output, const String& name, const QueuedFile& queued)
{
    ScopedCriticalSection guard(&mLock);
    if (!output)
        return;
    const String lower = name.LowerCaseCopy();
    const String fileName = lower.FileName();
    FileInterface* source = queued.mpFile;
    bool loose = false;
    if (!source) {
        FileSysBase* fs = FileSysBase::Get();
        Ptr<FileSys_Directory> d = fs ? fs->FindDirectory(lower.FilePath()) : nullptr;
        if (d && (source = d->OpenFile(fileName, FileInterface::kModeRead)) != nullptr) {
            source->SetDirectory(d);
            // Marks a source opened here, which must be closed at the end; a queued open file
            // stays with its owner.
            loose = true;
        }
    }
    if (!source) {
        ConsoleOut() << "QVArchive::AppendFileData: \"" << name << "\" cannot be opened\n";
        return;
    }

    // Seeking to the end answers the size, so the position has to be set back before the copy.
    const int32_t size = source->Seek(0, FileInterface::kSeekEnd);
    source->Seek(0, FileInterface::kSeekStart);
    FileInfo info;
    info.mOffset = output->GetPosition();
    info.mSize = size;
    // The entry is added only after a complete copy. Bytes of a copy that broke off stay in the
    // output without an entry, and the next file still gets a correct offset because that is read
    // from the output's position.
    if (size >= 0 && int64_t(info.mOffset) + size <= INT32_MAX && CopyFrom(source, output, size)) {
        mEntries.emplace(fileName, info);
        ++mGeneration;
        ConsoleOut() << "Added: " << "\"" << fileName << "\"" << " to archive.\n";
        if (queued.mFolderIndex >= 0 && size_t(queued.mFolderIndex) < mQueueFolders.size())
            mFolders.insert(GameDataPath() + mQueueFolders[size_t(queued.mFolderIndex)]);
    } else {
        ConsoleOut() << "QVArchive::AppendFileData: \"" << name << "\" could not be copied\n";
    }
    if (loose)
        FileSysBase::CloseFile(source);
}

// Writes the present data and then the queued files to output. A plain archive does so directly; a
// chunked one collects plain bytes in a temporary file first, because the old last chunk may be
// partly filled and the chunk borders have to be set anew.
void QVArchive::WriteQueuedFiles(FileInterface* output, ProgressFunction progress)
{
    ScopedCriticalSection guard(&mLock);
    if (!output)
        return;
    FileInterface* plain = output;
    if (IsChunked()) {
        plain = OpenToolFile(kQueuePlainTemp, FileInterface::kModeWrite);
        if (!plain) {
            ConsoleOut() << "QVArchive::WriteQueuedFiles: \"" << kQueuePlainTemp << "\" cannot be created\n";
            return;
        }
    }

    // The present data area comes first, so that the entries already held keep their places.
    if (!mEntries.empty() && !CopyPlain(plain, 0, mDataSize)) {
        ConsoleOut() << "QVArchive::WriteQueuedFiles: the data of \"" << mPath << "\" could not be copied\n";
        if (plain != output)
            CloseToolFile(plain);
        return;
    }

    const size_t count = mQueueOrder.size();
    size_t done = 0;
    for (const String& name : mQueueOrder) {
        ++done;
        if (progress)
            progress(float(done) / float(count));
        const QueuedFile* queued = mQueue.Find(name);
        if (queued && (mDataMode == kDataPlain || mDataMode == kDataChunked))
            AppendFileData(plain, name, *queued);
    }

    if (IsChunked()) {
        CloseToolFile(plain);
        FileInterface* reread = OpenToolFile(kQueuePlainTemp, FileInterface::kModeRead);
        if (reread) {
            // Also sets the chunk sizes and the data size, which Save then records in the header.
            WriteChunk(reread, output, progress);
            CloseToolFile(reread);
        }
        DeleteToolFile(kQueuePlainTemp);
    }
    // Names whose file could not be opened or copied leave the queue as well. The early returns
    // above keep it.
    mQueue.clear();
    mQueueOrder.clear();
}

// Packs the queue into a temporary file and saves the archive from it. Closing and reopening turns
// the written file into a source that stands at its start.
void QVArchive::CommitQueuedFiles(ProgressFunction progress)
{
    ScopedCriticalSection guard(&mLock);
    FileInterface* data = OpenToolFile(kQueueTemp, FileInterface::kModeWrite);
    if (!data) {
        ConsoleOut() << "QVArchive::CommitQueuedFiles: \"" << kQueueTemp << "\" cannot be created\n";
        return;
    }
    // The callback runs through its range more than once: for packing, for chunking if the archive
    // is chunked, and again in Save.
    WriteQueuedFiles(data, progress);
    CloseToolFile(data);
    data = OpenToolFile(kQueueTemp, FileInterface::kModeRead);
    if (data) {
        // A failed save is logged by Save.
        (void)Save(data, progress);
        CloseToolFile(data);
    }
    DeleteToolFile(kQueueTemp);
}

// Keeps the entries whose stored names are not in the set and lays them out afresh in name order,
// without gaps. If entries of 100, 50 and 20 bytes remain, they land at 0, 100 and 150. Entries
// that shared bytes get a copy each.
void QVArchive::DeleteFiles(const Set<String>& names)
{
    ScopedCriticalSection guard(&mLock);
    if (!FitsRewrite("QVArchive::DeleteFiles", mDataSize))
        return;
    FileInterface* temp = OpenToolFile(kUncompressedTemp, FileInterface::kModeWrite);
    if (!temp)
        return;
    EntryMap kept;
    bool ok = true;
    for (const auto& [name, info] : mEntries) {
        if (names.find(name) != names.end())
            continue;
        FileInfo moved;
        moved.mOffset = temp->GetPosition();
        moved.mSize = info.mSize;
        ok = ok && CopyPlain(temp, info.mOffset, info.mSize);
        kept.emplace(name, moved);
    }
    const int32_t plainSize = temp->GetPosition();
    CloseToolFile(temp);
    if (!ok) {
        ConsoleOut() << "QVArchive::DeleteFiles: the new data of \"" << mPath << "\" could not be written\n";
        return;
    }
    // The new entries take over only when all their bytes were copied; until here the archive
    // still answers from the old ones.
    mEntries.swap(kept);
    mDataSize = plainSize;
    ++mGeneration;
    // A failed save is logged where it fails, and the archive reads its file again.
    (void)SavePlainData(kUncompressedTemp);
    SetDisabled(false, true, String());
}

void QVArchive::Dump()
{
    ConsoleOut() << "ARCHIVE DUMP\n";
    // The entry map is sorted by name, so this set puts the entries into data order. It compares
    // offsets alone, so entries at the same offset are listed once.
    std::set<FileInfo, FileInfoCompare, StdAllocator<FileInfo>> ordered;
    for (const auto& [name, info] : mEntries)
        ordered.insert(info);
    for (const FileInfo& info : ordered) {
        ConsoleOut() << "offset: " << info.mOffset << "\n";
        ConsoleOut() << "size: " << info.mSize << "\n";
    }
    ConsoleOut() << "Total DataSize = " << mDataSize << "\n";
}
