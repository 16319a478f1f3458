#pragma once
// Fixed-size object pools: cells of one size handed out from large blocks, free cells kept in
// an intrusive list inside the cells, growth by whole blocks at the head of the block list and
// release by finding the block whose address range holds the cell.
//
// A block's cells are handed out in address order and chained into its free list as they are
// released, so a block touches no memory before its cells are asked for: the cells from the
// block's peak on have never been handed out and hold nothing yet. A cell that is free holds the
// next free cell and the marker, as every free cell of a fully chained block would.
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/memory/EngineHeap.h"

// Common base of all pools; every live pool is linked into one process-wide list.
class GPoolBase {
public:
    GPoolBase();
    virtual ~GPoolBase();

    virtual const char* GetName() const = 0;
    virtual int GetInitialCells() const = 0;
    virtual int GetGrowCells() const = 0;
    virtual int GetNumBlocks() const = 0;
    virtual int64_t GetTotalBytes() const = 0;
    virtual int64_t GetUsedBytes() const = 0;

    // The process-wide list of pools, in creation order.
    static GPoolBase* GetFirstPool();
    static int GetPoolCount();
    GPoolBase* GetNextPool() const { return mpNext; }

private:
    GPoolBase* mpPrev = nullptr;
    GPoolBase* mpNext = nullptr;
};

// One block of a pool: the header comes from the engine heap, the cells follow in storage.
struct GPoolBlock {
    GPoolBlock* mpPrev;
    GPoolBlock* mpNext;
    void* mpFreeHead;
    uint8_t mbOwnsStorage;
    int32_t mOpCount;
    int32_t mCellCount;
    int32_t mFreeCount;
    char* mpStorage;
    int32_t mPeak;
};

// The block list shared by every pool of one cell type.
struct GPoolBlockList {
    int mNumBlocks = 0;
    GPoolBlock* mpFirst = nullptr;
    GPoolBlock* mpLast = nullptr;
    // The block that held the cell looked for last: cells are released in runs from one block.
    mutable GPoolBlock* mpLastFound = nullptr;
};

constexpr uint32_t kGPoolFreeMarker = 0x12345678u;

// Cell types may say how a live element is released when its pool goes away (a mixer input
// drops its controller reference); the default releases nothing.
template <class T>
struct GPoolCellTraits {
    static constexpr bool kRawCells = std::is_trivially_default_constructible_v<T> &&
                                      std::is_trivially_destructible_v<T>;
    static constexpr size_t kClearBytes = sizeof(T);
    static void ReleaseLive(T*) {}
};

namespace GPoolDetail {
// Free-cell words: the next free cell in the first word, the marker in the second.
inline void* GetNextFree(void* cell)
{
    void* next;
    std::memcpy(&next, cell, sizeof(next));
    return next;
}
inline void SetNextFree(void* cell, void* next) { std::memcpy(cell, &next, sizeof(next)); }
inline uint32_t GetMarkWord(const void* cell)
{
    uintptr_t w;
    std::memcpy(&w, static_cast<const char*>(cell) + sizeof(void*), sizeof(w));
    return (uint32_t)w;
}
inline void SetMarkWord(void* cell, uintptr_t w)
{
    std::memcpy(static_cast<char*>(cell) + sizeof(void*), &w, sizeof(w));
}

GPoolBlock* CreateBlock(GPoolBlockList& list, int cellCount, size_t cellSize);
// Gives a block's storage and header back to the engine heap.
void FreeBlock(GPoolBlock* block, size_t cellSize);
void* AllocCell(GPoolBlockList& list, int growCells, size_t cellSize);
bool FreeCell(GPoolBlockList& list, void* cell, size_t cellSize);
GPoolBlock* FindBlock(const GPoolBlockList& list, const void* cell, size_t cellSize);
// Whether the address is the start of a cell of the block that is handed out.
bool IsCellInUse(const GPoolBlock& block, const void* cell, size_t cellSize);
} // namespace GPoolDetail

template <class T>
GPoolBlockList& GPoolBlocksOf()
{
    static GPoolBlockList sList;
    return sList;
}

template <class T, int initialCells, int growCells>
class GPool : public GPoolBase {
    static_assert(sizeof(T) >= 2 * sizeof(void*), "a pool cell holds at least two words");

public:
    static constexpr size_t kCellSize = sizeof(T);

    GPool() { GPoolDetail::CreateBlock(GPoolBlocksOf<T>(), initialCells, kCellSize); }

    ~GPool() override
    {
        GPoolBlockList& list = GPoolBlocksOf<T>();
        list.mpLastFound = nullptr;
        while (GPoolBlock* b = list.mpFirst) {
            list.mpFirst = b->mpNext;
            if (list.mpFirst)
                list.mpFirst->mpPrev = nullptr;
            else
                list.mpLast = nullptr;
            --list.mNumBlocks;
            // Cells past the peak were never handed out.
            for (int i = 0; i < b->mPeak; ++i) {
                void* cell = b->mpStorage + (size_t)i * kCellSize;
                if (GPoolDetail::GetMarkWord(cell) != kGPoolFreeMarker) {
                    GPoolCellTraits<T>::ReleaseLive(static_cast<T*>(cell));
                    GPoolDetail::SetNextFree(cell, b->mpFreeHead);
                    GPoolDetail::SetMarkWord(cell, kGPoolFreeMarker);
                    b->mpFreeHead = cell;
                    ++b->mFreeCount;
                }
            }
            GPoolDetail::FreeBlock(b, kCellSize);
        }
    }

    // A cell; with the flag set a raw cell is cleared and an object is constructed in it.
    T* Alloc(bool init = false)
    {
        void* cell = GPoolDetail::AllocCell(GPoolBlocksOf<T>(), growCells, kCellSize);
        if (!cell)
            return nullptr;
        if (init) {
            if constexpr (GPoolCellTraits<T>::kRawCells)
                std::memset(cell, 0, GPoolCellTraits<T>::kClearBytes);
            else
                return new (cell) T();
        }
        return static_cast<T*>(cell);
    }

    // True when a block of this pool held the address and took the cell back.
    bool Free(void* cell, bool destroy = false)
    {
        GPoolBlockList& list = GPoolBlocksOf<T>();
        if (!GPoolDetail::FindBlock(list, cell, kCellSize))
            return false;
        if (destroy) {
            // Objects run their destructor; raw cells release what their type says they hold.
            if constexpr (GPoolCellTraits<T>::kRawCells)
                GPoolCellTraits<T>::ReleaseLive(static_cast<T*>(cell));
            else
                static_cast<T*>(cell)->~T();
        }
        return GPoolDetail::FreeCell(list, cell, kCellSize);
    }

    bool Owns(const void* cell) const { return GPoolDetail::FindBlock(GPoolBlocksOf<T>(), cell, kCellSize) != nullptr; }

    const char* GetName() const override { return nullptr; }
    int GetInitialCells() const override { return initialCells; }
    int GetGrowCells() const override { return growCells; }
    int GetNumBlocks() const override { return GPoolBlocksOf<T>().mNumBlocks; }
    int64_t GetTotalBytes() const override
    {
        int64_t total = 0;
        for (GPoolBlock* b = GPoolBlocksOf<T>().mpFirst; b; b = b->mpNext)
            total += (int64_t)b->mCellCount * (int64_t)kCellSize;
        return total;
    }
    int64_t GetUsedBytes() const override
    {
        int64_t used = 0;
        for (GPoolBlock* b = GPoolBlocksOf<T>().mpFirst; b; b = b->mpNext)
            used += (int64_t)(b->mCellCount - b->mFreeCount) * (int64_t)kCellSize;
        return used;
    }

    const GPoolBlockList& GetBlocks() const { return GPoolBlocksOf<T>(); }
};
