#pragma once
// BitBuffer: a byte buffer addressed by bit position. Bit n is bit (n mod 8) of byte n div 8, and
// values of any width up to 32 bits are read least significant bit first. The buffer either owns
// its bytes (allocated here from the engine heap) or refers to a caller's bytes.
//
// Reads never touch memory outside the buffer: bits past its end read as 0 and the position still
// advances, so a caller that walks past the end can tell by IsPastEnd().
#include <cstdint>

class BitBuffer {
public:
    BitBuffer() = default;
    // A copy of an owning buffer gets bytes of its own; a copy of a view refers to the same bytes.
    BitBuffer(const BitBuffer& other);
    BitBuffer& operator=(const BitBuffer& other);
    ~BitBuffer() { Release(); }

    // Refers to the given bytes without owning them. Owned bytes are freed first, which zeroes
    // every field; otherwise the bit position is kept.
    void Attach(const void* pData, int32_t size);
    // Owns a zero-filled block of the given size from the engine heap (freeing owned bytes
    // first). False when the heap has no room; the buffer is then empty.
    bool Allocate(int32_t bytes);
    // Frees owned bytes and zeroes every field; a view is left as it is.
    void Release();

    void SetBitPosition(uint32_t position) { mBitPosition = position; }
    uint32_t GetBitPosition() const { return mBitPosition; }

    // Reads count bits (0 to 32) from the bit position, the first bit read becoming bit 0 of the
    // result, and advances by count.
    uint32_t ReadBits(uint32_t count);
    // The 32 bits at the bit position as a float.
    float ReadFloat();

    // The number of bits the buffer holds, and whether a read went beyond them.
    uint64_t GetBitCount() const;
    bool IsPastEnd() const { return mBitPosition > GetBitCount(); }

    uint8_t* mpData = nullptr;
    int32_t mSize = 0;
    uint32_t mBitPosition = 0;
    bool mbOwnsData = false;
};
