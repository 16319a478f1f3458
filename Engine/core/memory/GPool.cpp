#include "core/memory/GPool.h"

// Under AddressSanitizer the memory of a cell that is not handed out reads as poisoned (a freed
// cell past its two pool words), so an object used after it went back to its pool is reported
// as it would be on the heap. The macros do nothing in other builds.
#include <sanitizer/asan_interface.h>

namespace {
struct PoolList {
    int mCount = 0;
    GPoolBase* mpHead = nullptr;
    GPoolBase* mpTail = nullptr;
};
PoolList& Pools()
{
    static PoolList sPools;
    return sPools;
}
} // namespace

GPoolBase::GPoolBase()
{
    PoolList& l = Pools();
    mpPrev = l.mpTail;
    if (l.mpTail)
        l.mpTail->mpNext = this;
    else
        l.mpHead = this;
    l.mpTail = this;
    ++l.mCount;
}

GPoolBase::~GPoolBase()
{
    PoolList& l = Pools();
    if (mpPrev)
        mpPrev->mpNext = mpNext;
    else
        l.mpHead = mpNext;
    if (mpNext)
        mpNext->mpPrev = mpPrev;
    else
        l.mpTail = mpPrev;
    --l.mCount;
}

GPoolBase* GPoolBase::GetFirstPool() { return Pools().mpHead; }
int GPoolBase::GetPoolCount() { return Pools().mCount; }

namespace GPoolDetail {

// The storage goes back to the heap unpoisoned, as the heap gave it.
void FreeBlock(GPoolBlock* block, size_t cellSize)
{
    ASAN_UNPOISON_MEMORY_REGION(block->mpStorage, (size_t)block->mCellCount * cellSize);
    if (block->mbOwnsStorage)
        EngineHeap::Free(block->mpStorage);
    EngineHeap::Free(block);
}

GPoolBlock* CreateBlock(GPoolBlockList& list, int cellCount, size_t cellSize)
{
    auto* b = static_cast<GPoolBlock*>(EngineHeap::Alloc(sizeof(GPoolBlock)));
    if (!b)
        return nullptr;
    std::memset(b, 0, sizeof(*b));
    b->mbOwnsStorage = 1;
    b->mCellCount = cellCount;
    b->mpStorage = static_cast<char*>(EngineHeap::Alloc((size_t)cellCount * cellSize));
    if (!b->mpStorage) {
        EngineHeap::Free(b);
        return nullptr;
    }
    ASAN_POISON_MEMORY_REGION(b->mpStorage, (size_t)cellCount * cellSize);
    // Every cell is free; none is chained yet (AllocCell hands them out from the peak on).
    b->mpFreeHead = nullptr;
    b->mFreeCount = cellCount;
    b->mpNext = list.mpFirst;
    if (list.mpFirst)
        list.mpFirst->mpPrev = b;
    else
        list.mpLast = b;
    list.mpFirst = b;
    ++list.mNumBlocks;
    return b;
}

void* AllocCell(GPoolBlockList& list, int growCells, size_t cellSize)
{
    // A block whose free list is empty serves the cells past its peak (a release of a cell
    // never handed out could make its count promise more than are left).
    GPoolBlock* b = list.mpFirst;
    while (b && (b->mFreeCount <= 0 || (!b->mpFreeHead && b->mPeak >= b->mCellCount)))
        b = b->mpNext;
    if (!b) {
        b = CreateBlock(list, growCells, cellSize);
        if (!b)
            return nullptr;
    }
    // Released cells first, last released first; then the next cell never handed out, which
    // comes in the same address order as a chain laid over the whole block at its creation.
    void* cell = b->mpFreeHead;
    if (cell) {
        b->mpFreeHead = GetNextFree(cell);
        // Released cells lie anywhere in the block: fetching the next one now hides its cache
        // miss behind the caller's work instead of stalling the next allocation on it.
        if (b->mpFreeHead)
            __builtin_prefetch(b->mpFreeHead, 1);
    } else
        cell = b->mpStorage + (size_t)b->mPeak * cellSize;
    ASAN_UNPOISON_MEMORY_REGION(cell, cellSize);
    SetMarkWord(cell, 0);
    --b->mFreeCount;
    ++b->mOpCount;
    int inUse = b->mCellCount - b->mFreeCount;
    if (inUse > b->mPeak)
        b->mPeak = inUse;
    return cell;
}

namespace {
bool BlockHolds(const GPoolBlock* b, uintptr_t addr, size_t cellSize)
{
    auto start = reinterpret_cast<uintptr_t>(b->mpStorage);
    return start <= addr && addr < start + (uintptr_t)b->mCellCount * cellSize;
}
} // namespace

GPoolBlock* FindBlock(const GPoolBlockList& list, const void* cell, size_t cellSize)
{
    auto addr = reinterpret_cast<uintptr_t>(cell);
    // A pool of many blocks releases its cells in runs from one block (a set's keys, a scene's
    // nodes): the block found last answers most releases without the walk.
    if (list.mpLastFound && BlockHolds(list.mpLastFound, addr, cellSize))
        return list.mpLastFound;
    for (GPoolBlock* b = list.mpFirst; b; b = b->mpNext) {
        if (BlockHolds(b, addr, cellSize)) {
            list.mpLastFound = b;
            return b;
        }
    }
    return nullptr;
}

bool IsCellInUse(const GPoolBlock& block, const void* cell, size_t cellSize)
{
    auto addr = reinterpret_cast<uintptr_t>(cell);
    if (!BlockHolds(&block, addr, cellSize))
        return false;
    const uintptr_t offset = addr - reinterpret_cast<uintptr_t>(block.mpStorage);
    return offset % cellSize == 0 && offset / cellSize < (uintptr_t)block.mPeak && GetMarkWord(cell) != kGPoolFreeMarker;
}

bool FreeCell(GPoolBlockList& list, void* cell, size_t cellSize)
{
    GPoolBlock* b = FindBlock(list, cell, cellSize);
    if (!b)
        return false;
    SetNextFree(cell, b->mpFreeHead);
    SetMarkWord(cell, kGPoolFreeMarker);
    ASAN_POISON_MEMORY_REGION(static_cast<char*>(cell) + 2 * sizeof(void*), cellSize - 2 * sizeof(void*));
    b->mpFreeHead = cell;
    ++b->mFreeCount;
    ++b->mOpCount;
    return true;
}

} // namespace GPoolDetail
