#include "anim/LinearAllocator.h"

#include "core/console/ConsoleBase.h"

void* LinearAllocator::Allocate(uint32_t size)
{
    if (!mpBlock || (uint64_t)mOffset + size > mSize) {
        ConsoleOut(0) << "LinearAllocator::Allocate: " << size << " bytes do not fit the " << GetRemaining()
                      << " bytes left in the block\n";
        return nullptr;
    }
    void* p = mpBlock + mOffset;
    uint64_t next = ((uint64_t)mOffset + size + 3) & ~(uint64_t)3;
    mOffset = next > mSize ? mSize : (uint32_t)next;
    return p;
}
