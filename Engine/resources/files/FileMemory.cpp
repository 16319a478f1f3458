/*
 * Keeps a file in memory as a table of equal-sized blocks, so that it grows without moving the
 * data already written. The position divided by the block size picks the table entry, and the
 * remainder is the offset in that block. Write extends the table through EnsureEntries and fills
 * empty entries with TakeBlock; Close hands the blocks to a spare list shared by the memory files.
 * A mutex guards that list, but a file's own table, size and position have no lock here.
 */
#include "resources/files/FileMemory.h"

#include <climits>
#include <cstring>
#include <mutex>

#include "core/memory/EngineHeap.h"

namespace {

// Blocks of memory files that closed, kept for the next ones (up to a bound): a file written
// again and again (a save, the preferences) then fills memory the process already has, instead
// of the system handing it fresh pages every time, each with a fault on first touch. The bound,
// 4 MB, holds a save of ten thousand runtime sets (about 2.4 MB).
constexpr int kMaxSpareBlocks = 64;
std::mutex gSpareMutex;
char* gSpareBlocks[kMaxSpareBlocks];
int gSpareCount = 0;

// Takes the spare block given back last, with its old bytes still in it. The heap is called
// outside the lock, so other threads do not wait for an allocation.
char* TakeBlock()
{
    {
        std::lock_guard<std::mutex> lock(gSpareMutex);
        if (gSpareCount > 0)
            return gSpareBlocks[--gSpareCount];
    }
    return static_cast<char*>(EngineHeap::Alloc(FileMemory::kBlockSize));
}

void GiveBackBlock(char* block)
{
    if (!block)
        return;
    {
        std::lock_guard<std::mutex> lock(gSpareMutex);
        // With 64 blocks already spare, the next one goes back to the heap, so the list can't grow
        // beyond its array.
        if (gSpareCount < kMaxSpareBlocks) {
            gSpareBlocks[gSpareCount++] = block;
            return;
        }
    }
    EngineHeap::Free(block);
}

} // namespace

FileMemory::FileMemory() { mFlags = kFlagReadable | kFlagWriteable; }

FileMemory::~FileMemory()
{
    // Close gives back the blocks but keeps the table, which a file that is written again reuses.
    // The table is freed here.
    Close();
    EngineHeap::Free(mBlocks.mpStorage);
    mBlocks.mpStorage = nullptr;
    mBlocks.mCapacity = 0;
}

bool FileMemory::Open(const String&, int, int) { return true; }

bool FileMemory::Close()
{
    for (int i = 0; i < mBlocks.mSize; ++i) {
        GiveBackBlock(mBlocks.mpStorage[i]);
        mBlocks.mpStorage[i] = nullptr;
    }
    mBlocks.mSize = 0;
    mPosition = 0;
    mSize = 0;
    return true;
}

bool FileMemory::EnsureEntries(int count)
{
    if (count > mBlocks.mCapacity) {
        // Doubling keeps table copies rare as the file grows: a capacity of 16 and a count of 40
        // lead to 64. If the allocation fails, the old table and its blocks are untouched.
        int capacity = mBlocks.mCapacity ? mBlocks.mCapacity : kInitialBlockEntries;
        while (capacity < count)
            capacity *= 2;
        char** storage = static_cast<char**>(EngineHeap::Alloc(sizeof(char*) * size_t(capacity)));
        if (!storage)
            return false;
        if (mBlocks.mSize)
            std::memcpy(storage, mBlocks.mpStorage, sizeof(char*) * size_t(mBlocks.mSize));
        // Freed after the copy, since the block pointers exist nowhere else.
        EngineHeap::Free(mBlocks.mpStorage);
        mBlocks.mpStorage = storage;
        mBlocks.mCapacity = capacity;
    }
    // New entries start as null; Write allocates the block when it first reaches the entry.
    while (mBlocks.mSize < count)
        mBlocks.mpStorage[mBlocks.mSize++] = nullptr;
    return true;
}

int64_t FileMemory::Seek(int64_t offset, int origin)
{
    // Offsets from the end count backwards: with a size of 100, an offset of 30 gives 70 and one
    // of 200 gives 0. Relative offsets beyond 32 bits go directly to the nearer limit, so the sums
    // can't overflow.
    int64_t position = mPosition;
    if (origin == kSeekStart)
        position = offset;
    else if (origin == kSeekCurrent)
        position = offset > INT_MAX || offset < INT_MIN ? (offset < 0 ? 0 : int64_t(mSize)) : position + offset;
    else if (origin == kSeekEnd)
        position = offset > INT_MAX || offset < INT_MIN ? (offset > 0 ? 0 : int64_t(mSize)) : int64_t(mSize) - offset;
    if (position < 0)
        position = 0;
    // Keeping the position within the size means that a later Write starts at or before the end
    // and leaves no gap of unset bytes.
    if (position > mSize)
        position = mSize;
    mPosition = int32_t(position);
    return mPosition;
}

int64_t FileMemory::GetPosition() { return mPosition; }
int64_t FileMemory::GetSize() { return mSize; }

int FileMemory::Read(void* buffer, int count)
{
    if (!buffer || count <= 0)
        return 0;
    char* out = static_cast<char*>(buffer);
    int done = 0;
    while (done < count && mPosition / kBlockSize < mBlocks.mSize && mPosition < mSize) {
        const int index = mPosition / kBlockSize;
        const int offset = mPosition % kBlockSize;
        // The piece is the smallest of three amounts. With 100 bytes left in the block, 250 still
        // wanted and 80 left in the file, 80 are copied and the loop ends.
        int piece = kBlockSize - offset;
        if (piece > count - done)
            piece = count - done;
        if (piece > mSize - mPosition)
            piece = mSize - mPosition;
        if (const char* block = mBlocks.mpStorage[index])
            std::memcpy(out + done, block + offset, size_t(piece));
        done += piece;
        mPosition += piece;
    }
    return done;
}

int FileMemory::Write(const void* buffer, int count)
{
    if (!buffer || count <= 0)
        return 0;
    // Positions are 32-bit: a write stops at the largest one.
    if (count > INT_MAX - mPosition)
        count = INT_MAX - mPosition;
    const char* in = static_cast<const char*>(buffer);
    // Most writes are a few bytes into the block already there at the position.
    const int first = mPosition / kBlockSize;
    // A count that exactly fills the block still fits here; the position then stands at the start
    // of the next entry.
    if (first < mBlocks.mSize && mBlocks.mpStorage[first] && count <= kBlockSize - mPosition % kBlockSize) {
        std::memcpy(mBlocks.mpStorage[first] + mPosition % kBlockSize, in, size_t(count));
        mPosition += count;
        if (mPosition > mSize)
            mSize = mPosition;
        return count;
    }
    int done = 0;
    if (EnsureEntries(mPosition / kBlockSize + 1)) {
        while (done < count) {
            const int index = mPosition / kBlockSize;
            const int offset = mPosition % kBlockSize;
            int piece = kBlockSize - offset;
            if (piece > count - done)
                piece = count - done;
            if (!EnsureEntries(index + 1))
                break;
            char*& block = mBlocks.mpStorage[index];
            // When no block can be had, the bytes copied so far stay in the file and their number
            // is returned.
            if (!block && !(block = TakeBlock()))
                break;
            std::memcpy(block + offset, in + done, size_t(piece));
            done += piece;
            mPosition += piece;
        }
    }
    // Overwriting bytes inside the file leaves the size alone; it grows just when the position
    // passes the old end.
    if (mPosition > mSize)
        mSize = mPosition;
    // Every byte is reported written unless the heap ran out.
    return done;
}

bool FileMemory::Flush() { return false; }

int FileMemory::CopyTo(FileInterface* destination)
{
    if (!destination || mBlocks.mSize == 0)
        return 0;
    // Works block by block, so unlike the inherited version it needs no second buffer of the whole
    // file and does not move this file's position.
    int copied = 0;
    const int last = mBlocks.mSize - 1;
    for (int i = 0; i < last; ++i) {
        if (const char* block = mBlocks.mpStorage[i]) {
            copied += destination->Write(block, kBlockSize);
        } else {
            destination->Seek(kBlockSize, kSeekCurrent);
            copied += kBlockSize;
        }
    }
    if (const char* block = mBlocks.mpStorage[last]) {
        // The last block is usually part full: with two full blocks before it and a size 10 bytes
        // beyond them, 10 bytes are written.
        int bytes = mSize - kBlockSize * last;
        if (bytes > kBlockSize)
            bytes = kBlockSize;
        if (bytes > 0)
            copied += destination->Write(block, bytes);
    }
    // Equal to the size when the destination took everything.
    return copied;
}

bool FileMemory::ShouldRetry() { return false; }
