/*
 * Hands out pieces of one fixed block by moving an offset forward, and fills such pieces from the
 * meta stream for bit readers. Pieces are not freed one by one.
 */
#include "anim/LinearAllocator.h"

#include "core/bits/BitBuffer.h"
#include "core/console/ConsoleBase.h"
#include "meta/stream/MetaStream.h"

void* LinearAllocator::Allocate(uint32_t size)
{
    // The sum is taken in 64 bits, since offset 8 plus size 0xFFFFFFFF would wrap to 7 in 32 bits
    // and pass.
    if (!mpBlock || (uint64_t)mOffset + size > mSize) {
        ConsoleOut(kConsoleLevelMessage) << "LinearAllocator::Allocate: " << size << " bytes do not fit the " << GetRemaining()
                      << " bytes left in the block\n";
        return nullptr;
    }
    void* p = mpBlock + mOffset;
    // Offset 4 and size 5 give 9, rounded up to 12. In a block of 10 bytes the next line caps that
    // at 10.
    uint64_t next = ((uint64_t)mOffset + size + 3) & ~(uint64_t)3;
    mOffset = next > mSize ? mSize : (uint32_t)next;
    return p;
}

bool LinearAllocator::ReadLengthPrefixed(BitBuffer& bits, const char* pCaller, const char* pPiece)
{
    // Detaching first leaves the reader empty on every failure path.
    bits.Attach(nullptr, 0);
    if (!mpStream)
        return false;
    MetaStream& stream = *mpStream;
    uint8_t shortLength = 0;
    if (stream.ReadData(&shortLength, 1) != 1)
        return false;
    uint32_t length = shortLength;
    if (shortLength == 255) {
        uint8_t b[2];
        if (stream.ReadData(b, 2) != 2)
            return false;
        // Low byte first: 0x2C, 0x01 gives 300.
        length = (uint32_t)b[0] | ((uint32_t)b[1] << 8);
    }
    // Checked before Allocate, so a bad length takes nothing from the block.
    if (length > stream.GetRemainingBytes()) {
        stream.SetFailed();
        ConsoleOut(kConsoleLevelMessage) << pCaller << ": (\"" << stream.mName << "\") " << pPiece << " of " << length
                      << " bytes does not fit the " << stream.GetRemainingBytes() << " bytes that remain\n";
        return false;
    }
    void* pBytes = nullptr;
    if (length > 0) {
        pBytes = Allocate(length);
        if (!pBytes) {
            stream.SetFailed();
            return false;
        }
        if (stream.ReadData(pBytes, length) != length)
            return false;
    }
    // A zero length succeeds with a null pointer and takes no block space.
    bits.Attach(pBytes, (int32_t)length);
    return true;
}
