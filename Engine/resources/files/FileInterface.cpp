/*
 * Supplies the behaviour that file kinds inherit unless they override it: flag queries, the name,
 * the mutex and two whole-file operations. CompareContents and CopyTo are built on the virtual
 * seek, read, write and size calls, so they work across different kinds of file. Both rewind the
 * files they read and put the positions back afterwards. Neither takes the mutex, so a caller
 * sharing a file between threads must hold Lock around them.
 */
#include "resources/files/FileInterface.h"

#include <cstdint>
#include <cstring>
#include <optional>

#include "core/memory/EngineHeap.h"
#include "core/memory/ScratchPool.h"
#include "resources/files/MetaStreamFiles.h"

FileInterface::FileInterface() { InstallMetaStreamFiles(); }

FileInterface::~FileInterface() {}

FileInterface* FileInterface::Clone() { return nullptr; }
bool FileInterface::Prefetch(int64_t, int, int) { return false; }
bool FileInterface::Flush() { return false; }
String FileInterface::GetName() { return mName; }
void FileInterface::SetName(const String& name) { mName = name; }
void FileInterface::SetFlags(int flags) { mFlags = flags; }
bool FileInterface::IsRemovable() { return (mFlags & kFlagRemovable) != 0; }
bool FileInterface::IsMediaKind4() { return (mFlags & kFlagMediaKind4) != 0; }
bool FileInterface::IsMediaKind64() { return (mFlags & kFlagMediaKind64) != 0; }
bool FileInterface::IsArchiveMember() { return (mFlags & kFlagArchiveMember) != 0; }
bool FileInterface::IsZipMember() { return (mFlags & kFlagZipMember) != 0; }
bool FileInterface::IsReadable() { return (mFlags & kFlagReadable) != 0; }
bool FileInterface::IsWriteable() { return (mFlags & kFlagWriteable) != 0; }
bool FileInterface::HasDebugStrings() { return true; }
bool FileInterface::HasMemberBlocks() { return true; }
SymbolCodeTree* FileInterface::GetSymbolCodeTree() { return nullptr; }
void FileInterface::Lock() { mMutex.Wait(); }
void FileInterface::Unlock() { mMutex.Release(); }
bool FileInterface::ShouldRetry() { return false; }

bool FileInterface::CompareContents(FileInterface* other)
{
    if (!other)
        return false;
    const int64_t size = GetSize();
    if (size != other->GetSize())
        return false;
    // Needed for more than speed: a file read against itself would advance one shared position
    // twice per pass and compare different parts.
    if (other == this)
        return true;

    // Two halves of 8 KB from the scratch region, or from the engine heap while a bulk user
    // holds the region.
    constexpr int kHalf = 8192;
    // Declared out here so that the scratch buffer lives until the function returns, not just to
    // the end of the branch that fills it.
    std::optional<ScratchBuffer> scratch;
    char* pHeap = nullptr;
    char* pBuffer;
    if (!ScratchPool::IsLocked()) {
        scratch.emplace(uint32_t(2 * kHalf));
        pBuffer = static_cast<char*>(scratch->GetData());
    } else {
        pHeap = static_cast<char*>(EngineHeap::Alloc(2 * kHalf));
        pBuffer = pHeap;
    }
    if (!pBuffer)
        return false;
    char* const buffer[2] = {pBuffer, pBuffer + kHalf};
    const int64_t mine = GetPosition();
    const int64_t theirs = other->GetPosition();
    Seek(0, kSeekStart);
    other->Seek(0, kSeekStart);
    bool same = true;
    for (int64_t compared = 0; compared < size;) {
        const int a = Read(buffer[0], kHalf);
        const int b = other->Read(buffer[1], kHalf);
        // The order matters: once the first two tests pass, both counts are equal and positive, so
        // memcmp gets a valid size and the loop must advance. Files of 20000 bytes take passes of
        // 8192, 8192 and 3616. Two empty files skip the loop and count as equal.
        if (a != b || (a <= 0 && b <= 0) || std::memcmp(buffer[0], buffer[1], size_t(a)) != 0) {
            same = false;
            break;
        }
        compared += a;
    }
    Seek(mine, kSeekStart);
    other->Seek(theirs, kSeekStart);
    EngineHeap::Free(pHeap);
    return same;
}

int FileInterface::CopyTo(FileInterface* destination)
{
    if (!destination)
        return 0;
    const int64_t size = GetSize();
    // An empty file still reaches the destination as a write of zero bytes, and that write's
    // result is returned.
    if (size <= 0)
        return destination->Write(nullptr, 0);
    // One block of the whole file: a file too large for one write is not copied.
    if (size > INT32_MAX)
        return 0;
    char* block = static_cast<char*>(EngineHeap::Alloc(size_t(size)));
    if (!block)
        return 0;
    const int64_t position = GetPosition();
    Seek(0, kSeekStart);
    const int got = Read(block, int(size));
    // The position is restored even after a short read.
    Seek(position, kSeekStart);
    // Only what was read goes out: a short read must not copy uninitialised memory.
    const int written = destination->Write(block, got > 0 ? got : 0);
    EngineHeap::Free(block);
    return written;
}
