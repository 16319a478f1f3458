/*
 * Hands out stretches of one lazily allocated buffer by moving a used offset kept in the thread
 * memory record. Alloc advances the offset, SetMark rewinds it, and Lock exposes the space beyond
 * it without moving it. ScratchBuffer takes its mark before allocating and rewinds to it on
 * destruction, or uses the engine heap when Alloc fails.
 */
#include "core/memory/ScratchPool.h"

#include "core/memory/EngineHeap.h"
#include "core/thread/ThreadMemory.h"

namespace {

// Scratch work before start-up has named a current record uses the main record.
ThreadMemory& Record()
{
    ThreadMemory* r = ThreadMemory::GetCurrent();
    return r ? *r : ThreadMemory::GetMain();
}

bool EnsureBuffer(ThreadMemory& r)
{
    if (!r.mpScratchBuffer)
        r.mpScratchBuffer = static_cast<char*>(EngineHeap::Alloc(ScratchPool::kSize));
    return r.mpScratchBuffer != nullptr;
}

} // namespace

void* ScratchPool::Lock()
{
    ThreadMemory& r = Record();
    if (!EnsureBuffer(r))
        return nullptr;
    r.mbLocked = true;
    return r.mpScratchBuffer + r.mScratchUsed;
}

void ScratchPool::Unlock() { Record().mbLocked = false; }

bool ScratchPool::IsLocked() { return Record().mbLocked; }

void* ScratchPool::GetCurrent()
{
    ThreadMemory& r = Record();
    if (!EnsureBuffer(r))
        return nullptr;
    return r.mpScratchBuffer + r.mScratchUsed;
}

int32_t ScratchPool::GetFreeSize() { return kSize - Record().mScratchUsed; }

void* ScratchPool::Alloc(uint32_t size)
{
    ThreadMemory& r = Record();
    // Widening before adding 3 keeps sizes near 0xFFFFFFFF from wrapping to 0; a size of 5 becomes
    // 8.
    const uint64_t rounded = ((uint64_t)size + 3) & ~uint64_t(3);
    if ((uint64_t)r.mScratchUsed + rounded > (uint64_t)kSize)
        return nullptr;
    // Checked after the fit test, so an oversized request never creates the buffer.
    if (!EnsureBuffer(r))
        return nullptr;
    char* p = r.mpScratchBuffer + r.mScratchUsed;
    r.mScratchUsed += (int32_t)rounded;
    return p;
}

int32_t ScratchPool::GetMark() { return Record().mScratchUsed; }

void ScratchPool::SetMark(int32_t mark)
{
    // Marks come from GetMark; anything outside the region would point past it.
    if (mark >= 0 && mark <= kSize)
        Record().mScratchUsed = mark;
}

bool ScratchPool::IsAllocated() { return Record().mpScratchBuffer != nullptr; }

ScratchBuffer::ScratchBuffer(uint32_t size)
    : mpData(nullptr), mSize((int32_t)size), mMark(ScratchPool::GetMark())
{
    mpData = ScratchPool::Alloc(size);
    if (!mpData) {
        mpData = EngineHeap::Alloc(size);
        mMark = -1;
    }
}

ScratchBuffer::~ScratchBuffer()
{
    // Zero is a valid mark, left by a buffer taken at the region's start; only -1 means heap
    // memory.
    if (mMark >= 0)
        ScratchPool::SetMark(mMark);
    else
        EngineHeap::Free(mpData);
}
