#pragma once
// LinearAllocator: the load context an animation hands to each of its value readers. It carries
// the meta stream being read and a bump allocator over the animation's one memory block, from
// which compressed tracks take their value arrays, tangent bytes and time streams. The
// allocator never hands out memory past the end of its block: a piece that does not fit answers
// null, logs, and leaves the offset as it was.
#include <cstdint>

class BitBuffer;
class MetaStream;

class LinearAllocator {
public:
    LinearAllocator() = default;
    LinearAllocator(MetaStream* pStream, void* pBlock, uint32_t blockSize)
        : mpStream(pStream), mpBlock(static_cast<char*>(pBlock)), mSize(blockSize)
    {
    }

    // The block base plus the current offset; the offset then advances by the size rounded up
    // to a multiple of 4. Null when the piece would reach past the end of the block.
    void* Allocate(uint32_t size);

    // Reads a piece stored as a length byte (255: a 16-bit length follows) and that many bytes
    // into the block, and attaches `bits` to it (not owned). A length beyond the bytes that
    // remain in the stream fails with a log line naming the caller and the piece, and a piece
    // that does not fit the block fails; either marks the stream failed. Nothing is attached on
    // failure.
    [[nodiscard]] bool ReadLengthPrefixed(BitBuffer& bits, const char* pCaller, const char* pPiece);

    // Bytes of the block not yet handed out.
    uint32_t GetRemaining() const { return mOffset < mSize ? mSize - mOffset : 0; }

    MetaStream* mpStream = nullptr;
    char* mpBlock = nullptr;
    uint32_t mOffset = 0;
    uint32_t mSize = 0;
};
