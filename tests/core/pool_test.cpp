#include <gtest/gtest.h>

#include <set>

#include "core/container/Map.h"
#include "core/memory/GPool.h"
#include "core/memory/PoolAllocator.h"

namespace {
template <int N>
struct Cell {
    void* mWords[2];
};

struct Tracked {
    static inline int sLive = 0;
    Tracked() : mValue(7) { ++sLive; }
    ~Tracked() { --sLive; }
    void* mPad;
    int mValue;
};
// Counts the cells a pool releases as live when it goes away.
struct Counted {
    void* mWords[2];
};
int sReleasedLive = 0;
} // namespace

template <>
struct GPoolCellTraits<Counted> {
    static constexpr bool kRawCells = true;
    static constexpr size_t kClearBytes = sizeof(Counted);
    static void ReleaseLive(Counted*) { ++sReleasedLive; }
};

TEST(GPool, FreshPoolReportsOneBlock)
{
    GPool<Cell<1>, 8, 4> pool;
    const size_t cell = sizeof(Cell<1>);
    for (int i = 0; i < 3; ++i)
        ASSERT_NE(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.GetUsedBytes(), (int64_t)(3 * cell));
    EXPECT_EQ(pool.GetTotalBytes(), (int64_t)(8 * cell));
    EXPECT_EQ(pool.GetNumBlocks(), 1);
    EXPECT_EQ(pool.GetInitialCells(), 8);
    EXPECT_EQ(pool.GetGrowCells(), 4);
    EXPECT_EQ(pool.GetName(), nullptr);
}

TEST(GPool, GrowsByGrowCellsAndServesTheNewestBlockFirst)
{
    GPool<Cell<2>, 4, 2> pool;
    std::set<void*> first;
    for (int i = 0; i < 4; ++i)
        first.insert(pool.Alloc());
    EXPECT_EQ(pool.GetNumBlocks(), 1);
    void* fifth = pool.Alloc();
    EXPECT_EQ(pool.GetNumBlocks(), 2);
    EXPECT_EQ(pool.GetTotalBytes(), (int64_t)(6 * sizeof(Cell<2>)));
    EXPECT_EQ(first.count(fifth), 0u);
    EXPECT_EQ(pool.GetBlocks().mpFirst->mCellCount, 2);

    // Free one cell of the old block: the new block (head of the list) still serves first.
    void* old = *first.begin();
    EXPECT_TRUE(pool.Free(old));
    void* sixth = pool.Alloc();
    EXPECT_NE(sixth, old);
    EXPECT_EQ(first.count(sixth), 0u);
    // Now the new block is full, so the old block's freed cell is next.
    EXPECT_EQ(pool.Alloc(), old);
}

TEST(GPool, LastReleasedIsFirstReusedAndMarksFreeCells)
{
    GPool<Cell<3>, 4, 4> pool;
    auto* a = pool.Alloc();
    auto* b = pool.Alloc();
    EXPECT_EQ(GPoolDetail::GetMarkWord(a), 0u);
    EXPECT_TRUE(pool.Free(a));
    EXPECT_EQ(GPoolDetail::GetMarkWord(a), kGPoolFreeMarker);
    EXPECT_TRUE(pool.Free(b));
    EXPECT_EQ(pool.Alloc(), b);
    EXPECT_EQ(pool.Alloc(), a);
}

TEST(GPool, ReleaseIsDecidedByAddressRange)
{
    GPool<Cell<4>, 4, 4> pool;
    GPool<Cell<5>, 4, 4> other;
    const GPoolBlock* block = pool.GetBlocks().mpFirst;
    char* pastEnd = block->mpStorage + 4 * sizeof(Cell<4>);
    EXPECT_FALSE(pool.Free(pastEnd));
    void* foreign = other.Alloc();
    EXPECT_FALSE(pool.Free(foreign));
    EXPECT_TRUE(other.Free(foreign));
    EXPECT_EQ(block->mFreeCount, 4);
}

TEST(GPool, ReleasesThatAlternateBetweenBlocksEachReachTheirOwnBlock)
{
    GPool<Cell<6>, 2, 2> pool;
    void* older[2] = {pool.Alloc(), pool.Alloc()};
    void* newer[2] = {pool.Alloc(), pool.Alloc()};
    const GPoolBlock* olderBlock = pool.GetBlocks().mpLast;
    const GPoolBlock* newerBlock = pool.GetBlocks().mpFirst;
    ASSERT_NE(olderBlock, newerBlock);
    EXPECT_TRUE(pool.Free(older[0]));
    EXPECT_TRUE(pool.Free(newer[0]));
    EXPECT_TRUE(pool.Free(older[1]));
    EXPECT_EQ(olderBlock->mFreeCount, 2);
    EXPECT_EQ(newerBlock->mFreeCount, 1);
    EXPECT_TRUE(pool.Free(newer[1]));
    EXPECT_EQ(newerBlock->mFreeCount, 2);
}

// A pool of a cell type that is made again after the first went away finds only its own blocks
// (under AddressSanitizer a look at a block of the pool that went away is reported).
TEST(GPool, APoolMadeAgainFindsOnlyItsOwnBlocks)
{
    {
        GPool<Cell<7>, 4, 4> first;
        EXPECT_TRUE(first.Free(first.Alloc()));
    }
    GPool<Cell<7>, 4, 4> again;
    void* cell = again.Alloc();
    EXPECT_TRUE(again.Free(cell));
    EXPECT_EQ(again.GetBlocks().mpFirst->mFreeCount, 4);
}

TEST(GPool, ObjectPoolsConstructAndDestroyOnRequest)
{
    GPool<Tracked, 2, 2> pool;
    Tracked* t = pool.Alloc(true);
    EXPECT_EQ(Tracked::sLive, 1);
    EXPECT_EQ(t->mValue, 7);
    EXPECT_TRUE(pool.Free(t, true));
    EXPECT_EQ(Tracked::sLive, 0);

    GPool<Cell<6>, 2, 2> raw;
    auto* c = raw.Alloc();
    c->mWords[0] = c;
    raw.Free(c);
    c = raw.Alloc(true);
    EXPECT_EQ(c->mWords[0], nullptr);
    EXPECT_EQ(c->mWords[1], nullptr);
}

TEST(GPool, PoolsLinkIntoOneListAndPeakIsKept)
{
    int before = GPoolBase::GetPoolCount();
    {
        GPool<Cell<7>, 4, 4> pool;
        EXPECT_EQ(GPoolBase::GetPoolCount(), before + 1);
        void* a = pool.Alloc();
        void* b = pool.Alloc();
        pool.Free(a);
        pool.Free(b);
        pool.Alloc();
        EXPECT_EQ(pool.GetBlocks().mpFirst->mPeak, 2);
        EXPECT_EQ(pool.GetBlocks().mpFirst->mOpCount, 5);
    }
    EXPECT_EQ(GPoolBase::GetPoolCount(), before);
}

TEST(GPool, CellsNeverHandedOutAreNeitherLiveNorReleased)
{
    sReleasedLive = 0;
    {
        GPool<Counted, 64, 16> pool;
        const GPoolBlock& block = *pool.GetBlocks().mpFirst;
        // Cells come in address order from a fresh block.
        Counted* cells[3];
        for (int i = 0; i < 3; ++i) {
            cells[i] = pool.Alloc();
            EXPECT_EQ(reinterpret_cast<char*>(cells[i]), block.mpStorage + i * sizeof(Counted));
        }
        EXPECT_TRUE(pool.Free(cells[1]));
        struct Case {
            const void* address;
            bool inUse;
        };
        const Case cases[] = {
            {cells[0], true},
            {cells[1], false},                                        // released
            {block.mpStorage + 3 * sizeof(Counted), false},           // never handed out
            {block.mpStorage + 63 * sizeof(Counted), false},          // the last cell
            {reinterpret_cast<char*>(cells[2]) + 1, false},           // inside a cell
            {block.mpStorage + 64 * sizeof(Counted), false},          // past the block
        };
        for (const Case& c : cases)
            EXPECT_EQ(GPoolDetail::IsCellInUse(block, c.address, sizeof(Counted)), c.inUse) << c.address;
        // The released cell comes back first, then the next one never handed out.
        EXPECT_EQ(pool.Alloc(), cells[1]);
        EXPECT_EQ(reinterpret_cast<char*>(pool.Alloc()), block.mpStorage + 3 * sizeof(Counted));
        EXPECT_TRUE(pool.Free(cells[0]));
    }
    // Cells 1, 2 and 3 were live when the pool went; the 60 it never handed out were not.
    EXPECT_EQ(sReleasedLive, 3);
}

#if defined(__SANITIZE_ADDRESS__)
#define QV_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_TEST_ASAN 1
#endif
#endif

#ifdef QV_TEST_ASAN
namespace {
struct Payload {
    void* mWords[2];
    int mValue[6];
};
} // namespace

// Under AddressSanitizer a released cell reads as poisoned past its two pool words, and a cell
// handed out again reads as any live object.
TEST(GPoolDeathTest, ACellUsedAfterItsReleaseIsReported)
{
    GPool<Payload, 4, 4> pool;
    Payload* cell = pool.Alloc(true);
    cell->mValue[0] = 1;
    ASSERT_TRUE(pool.Free(cell));
    EXPECT_DEATH(
        {
            volatile int v = cell->mValue[0];
            (void)v;
        },
        "use-after-poison");
    Payload* again = pool.Alloc(true);
    ASSERT_EQ(again, cell);
    again->mValue[5] = 2;
    EXPECT_EQ(again->mValue[5], 2);
}
#endif

namespace {
struct Node {
    void* mWords[5];
};
} // namespace

TEST(PoolAllocator, SingleElementsComeFromAPoolAndArraysFromTheHeap)
{
    PoolAllocator<Node> alloc;
    Node* first = alloc.allocate(1);
    Node* second = alloc.allocate(1);
    Node* array = alloc.allocate(3);
    const GPoolBlockList& blocks = GPoolBlocksOf<Node>();
    EXPECT_NE(GPoolDetail::FindBlock(blocks, first, sizeof(Node)), nullptr);
    EXPECT_EQ(second, first + 1) << "cells made one after another lie one after another";
    EXPECT_EQ(GPoolDetail::FindBlock(blocks, array, sizeof(Node)), nullptr);
    alloc.deallocate(array, 3);
    alloc.deallocate(first, 1);
    EXPECT_EQ(alloc.allocate(1), first) << "a released node is the next one handed out";
    alloc.deallocate(first, 1);
    alloc.deallocate(second, 1);
}

TEST(PoolAllocator, AMapOfManyNodesKeepsItsElementsAcrossPoolBlocks)
{
    Map<int, int, std::less<int>, PoolAllocator<std::pair<const int, int>>> map;
    constexpr int kCount = 40000;  // more nodes than one pool block holds
    for (int i = kCount - 1; i >= 0; --i)
        map[i] = i * 3;
    for (auto it = map.begin(); it != map.end();)
        it = it->first % 2 ? map.erase(it) : std::next(it);
    ASSERT_EQ(map.size(), (size_t)kCount / 2);
    int expected = 0;
    for (const auto& [key, value] : map) {
        ASSERT_EQ(key, expected);
        ASSERT_EQ(value, expected * 3);
        expected += 2;
    }
    auto copy = map;
    map.clear();
    EXPECT_EQ(copy.size(), (size_t)kCount / 2);
    EXPECT_EQ(copy.Find(kCount - 2) ? *copy.Find(kCount - 2) : -1, (kCount - 2) * 3);
}
