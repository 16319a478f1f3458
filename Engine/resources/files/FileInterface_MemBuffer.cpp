/*
 * Reads and writes go straight to a caller's block, which is neither copied nor freed here and
 * must outlive its use. Available turns the file position into an offset in the block and limits
 * the count for both directions. Seek may leave the position outside the block; transfers then
 * move nothing.
 */
#include "resources/files/FileInterface_MemBuffer.h"

#include <climits>
#include <cstring>

namespace {
int32_t Saturate(int64_t v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int32_t(v);
}
} // namespace

FileInterface_MemBuffer::FileInterface_MemBuffer() {}

void FileInterface_MemBuffer::SetBuffer(void* buffer, int size, int bufferStart)
{
    mpBuffer = static_cast<char*>(buffer);
    mSize = size;
    mBufferStart = bufferStart;
}

bool FileInterface_MemBuffer::Open(const String&, int, int) { return false; }
bool FileInterface_MemBuffer::Close() { return false; }

int64_t FileInterface_MemBuffer::Seek(int64_t offset, int origin)
{
    // Offsets beyond 32 bits are saturated first, so that no sum below overflows.
    const int64_t step = Saturate(offset);
    // Offsets from the end count backwards: with a size of 100, an offset of 10 gives 90. An
    // unknown origin changes nothing.
    if (origin == kSeekStart)
        mPosition = int32_t(step);
    else if (origin == kSeekCurrent)
        mPosition = Saturate(int64_t(mPosition) + step);
    else if (origin == kSeekEnd)
        mPosition = Saturate(int64_t(mSize) - step);
    return mPosition;
}

int64_t FileInterface_MemBuffer::GetPosition() { return mPosition; }
int64_t FileInterface_MemBuffer::GetSize() { return mSize; }

int FileInterface_MemBuffer::Available(int count) const
{
    // For a block of 100 bytes starting at position 1000, position 1090 gives a start of 90, and a
    // count of 20 is cut to 10.
    const int64_t start = int64_t(mPosition) - mBufferStart;
    if (!mpBuffer || count <= 0 || start < 0 || start >= mSize)
        return 0;
    return int(count < mSize - start ? count : mSize - start);
}

// Accesses stay inside the block: a read or write that would run past it moves only the
// bytes that lie in it.
int FileInterface_MemBuffer::Read(void* buffer, int count)
{
    const int n = buffer ? Available(count) : 0;
    if (n > 0)
        std::memcpy(buffer, mpBuffer + (mPosition - mBufferStart), size_t(n));
    mPosition += n;
    return n;
}

int FileInterface_MemBuffer::Write(const void* buffer, int count)
{
    // A null buffer moves no bytes and leaves the position alone.
    const int n = buffer ? Available(count) : 0;
    if (n > 0)
        std::memcpy(mpBuffer + (mPosition - mBufferStart), buffer, size_t(n));
    mPosition += n;
    return n;
}

bool FileInterface_MemBuffer::Flush() { return false; }
bool FileInterface_MemBuffer::ShouldRetry() { return false; }
