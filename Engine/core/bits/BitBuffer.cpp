/*
 * Manages a byte block that is either owned or borrowed, and reads bit fields from it. mbOwnsData
 * decides whether Release frees the bytes; copying, attaching and allocating call Release first,
 * so an owned block is not leaked when it is replaced.
 */
#include "core/bits/BitBuffer.h"

#include <cstring>

#include "core/memory/EngineHeap.h"

BitBuffer::BitBuffer(const BitBuffer& other) { *this = other; }

BitBuffer& BitBuffer::operator=(const BitBuffer& other)
{
    // Without this check, self-assignment of an owning buffer would free the bytes before copying
    // them.
    if (this == &other)
        return *this;
    Release();
    if (other.mbOwnsData) {
        if (Allocate(other.mSize) && other.mSize > 0)
            std::memcpy(mpData, other.mpData, (size_t)other.mSize);
    } else {
        Attach(other.mpData, other.mSize);
    }
    // Set last, because releasing owned bytes resets the position to 0.
    mBitPosition = other.mBitPosition;
    return *this;
}

void BitBuffer::Release()
{
    if (!mbOwnsData)
        return;
    EngineHeap::Free(mpData);
    mpData = nullptr;
    mSize = 0;
    mBitPosition = 0;
    mbOwnsData = false;
}

void BitBuffer::Attach(const void* pData, int32_t size)
{
    Release();
    mpData = static_cast<uint8_t*>(const_cast<void*>(pData));
    mSize = size;
    mbOwnsData = false;
}

bool BitBuffer::Allocate(int32_t bytes)
{
    Release();
    // Release leaves a view untouched, so its fields are cleared here.
    mpData = nullptr;
    mSize = 0;
    mbOwnsData = false;
    // Zero bytes succeeds with an empty buffer; a negative size fails.
    if (bytes <= 0)
        return bytes == 0;
    void* p = EngineHeap::Alloc((size_t)bytes);
    if (!p)
        return false;
    std::memset(p, 0, (size_t)bytes);
    mpData = static_cast<uint8_t*>(p);
    mSize = bytes;
    mbOwnsData = true;
    return true;
}

uint64_t BitBuffer::GetBitCount() const
{
    if (!mpData || mSize <= 0)
        return 0;
    return (uint64_t)mSize * 8;
}

uint32_t BitBuffer::ReadBits(uint32_t count)
{
    if (count > 32)
        count = 32;
    const uint64_t end = GetBitCount();
    uint64_t pos = mBitPosition;
    uint32_t result = 0;
    uint32_t done = 0;
    // Each pass stays within one byte. Reading 5 bits from position 6 takes 2 bits of byte 0 into
    // result bits 0 and 1, then 3 bits of byte 1 into bits 2 to 4.
    while (done < count) {
        uint32_t shift = (uint32_t)(pos & 7);
        uint32_t take = 8 - shift;
        if (take > count - done)
            take = count - done;
        // A byte outside the buffer contributes zero bits.
        if (pos < end) {
            uint32_t bits = ((uint32_t)mpData[pos >> 3] >> shift) & ((1u << take) - 1u);
            result |= bits << done;
        }
        done += take;
        pos += take;
    }
    mBitPosition += count;
    return result;
}

float BitBuffer::ReadFloat()
{
    uint32_t bits = ReadBits(32);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}
