#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/memory/EngineHeap.h"
#include "core/memory/Tlsf.h"
#include "platform/os/OsRandom.h"

namespace {

// A region from the engine heap with a pool made in it.
struct Region {
    explicit Region(size_t bytes)
        : mBytes(bytes), mpMem(static_cast<char*>(EngineHeap::Alloc(bytes)))
    {
        mPool = tlsf_create(mpMem, bytes);
    }
    ~Region() { EngineHeap::Free(mpMem); }
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    size_t PoolBytes() const { return (mBytes & ~size_t(7)) - kTlsfPoolOverhead; }
    char* FirstPayload() const { return mpMem + kTlsfPoolOverhead - kTlsfBlockOverhead; }
    bool Holds(const void* p, size_t n) const
    {
        auto* c = static_cast<const char*>(p);
        return c >= FirstPayload() && c + n <= FirstPayload() + PoolBytes();
    }

    size_t mBytes;
    char* mpMem;
    tlsf_pool mPool;
};

// A region whose pool is one block of exactly `poolBytes`. Pool sizes at the start of a size
// class (a power of two, say) can be taken whole by one request: the search rounds a request up
// to the next class start, so a pool in the middle of a class is only found by smaller ones.
constexpr size_t PoolOf(size_t poolBytes) { return kTlsfPoolOverhead + poolBytes; }

std::string CreateMessage(size_t bytes, bool* made)
{
    std::vector<char> mem(bytes + 16);
    char* aligned = mem.data() + (8 - reinterpret_cast<uintptr_t>(mem.data()) % 8) % 8;
    testing::internal::CaptureStdout();
    *made = tlsf_create(aligned, bytes) != nullptr;
    return testing::internal::GetCapturedStdout();
}

} // namespace

// The figures follow from 8-byte header words and alignment; a layout of 4-byte words has an
// overhead of 3180, a smallest block of 12 and regions from 3192 to 1073745004 bytes.
TEST(Tlsf, FiguresOfThe64BitLayout)
{
    EXPECT_EQ(tlsf_overhead(), 6264u);
    EXPECT_EQ(kTlsfMinRegion, 6288u);
    EXPECT_EQ(kTlsfMaxRegion, 1073748088u);
}

TEST(Tlsf, CreateRefusesRegionsOutsideTheLimitsWithAMessage)
{
    const std::string expected =
        "tlsf_create: Pool size must be between 6288 and 1073748088 bytes.\n";
    bool made = true;
    EXPECT_EQ(CreateMessage(kTlsfMinRegion - 1, &made), expected);
    EXPECT_FALSE(made);
    EXPECT_EQ(CreateMessage(0, &made), expected);
    EXPECT_FALSE(made);

    // The size check comes before the region is touched, so a small buffer serves.
    std::vector<uint64_t> small(16);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(small.data(), kTlsfMaxRegion + 8), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

    EXPECT_EQ(CreateMessage(kTlsfMinRegion, &made), "");
    EXPECT_TRUE(made);
}

TEST(Tlsf, CreateRefusesAMisalignedRegion)
{
    std::vector<uint64_t> mem(kTlsfMinRegion / 8 + 2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tlsf_create(reinterpret_cast<char*>(mem.data()) + 4, kTlsfMinRegion), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tlsf_create: Memory must be aligned to 8 bytes.\n");
}

TEST(Tlsf, SmallestPoolHasOneSmallestBlock)
{
    Region r(kTlsfMinRegion);
    ASSERT_EQ(r.mPool, r.mpMem);
    void* p = tlsf_malloc(r.mPool, 1);
    ASSERT_EQ(p, r.FirstPayload());
    EXPECT_EQ(tlsf_block_size(p), kTlsfBlockSizeMin);
    EXPECT_EQ(tlsf_malloc(r.mPool, 1), nullptr);
    tlsf_free(r.mPool, p);
    EXPECT_EQ(tlsf_malloc(r.mPool, kTlsfBlockSizeMin + 1), nullptr);
    EXPECT_EQ(tlsf_malloc(r.mPool, kTlsfBlockSizeMin), p);
}

TEST(Tlsf, RequestSizesAreAdjusted)
{
    Region r(PoolOf(64 * 1024));
    struct Case {
        size_t request;
        size_t block; // 0: no block
    };
    const Case cases[] = {
        {0, 0},           {kTlsfBlockSizeMax, 0}, {~size_t(0), 0}, {1, 24}, {13, 24},
        {24, 24},         {25, 32},               {127, 128},      {128, 128}, {1000, 1000},
        {1001, 1008},
    };
    for (const Case& c : cases) {
        void* p = tlsf_malloc(r.mPool, c.request);
        if (c.block == 0) {
            EXPECT_EQ(p, nullptr) << c.request;
            continue;
        }
        ASSERT_NE(p, nullptr) << c.request;
        EXPECT_EQ(tlsf_block_size(p), c.block) << c.request;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kTlsfAlignSize, 0u);
        EXPECT_TRUE(r.Holds(p, c.block));
        tlsf_free(r.mPool, p);
    }
    EXPECT_EQ(tlsf_block_size(nullptr), 0u);
    tlsf_free(r.mPool, nullptr);
    // A request larger than the pool fails and leaves the pool whole.
    EXPECT_EQ(tlsf_malloc(r.mPool, r.PoolBytes() + 1), nullptr);
    EXPECT_EQ(tlsf_malloc(r.mPool, r.PoolBytes()), r.FirstPayload());
}

// Blocks a, b, c, d are consecutive; d keeps the rest of the pool apart. Whatever the order of
// release, the freed neighbours become one block that a single request of their joint size
// (sizes plus the headers between them) gets back at a's address.
TEST(Tlsf, FreedNeighboursCoalesce)
{
    const std::vector<std::vector<int>> orders = {
        {0, 1}, {1, 0}, {0, 2, 1}, {2, 0, 1}, {1, 2, 0}, {0, 1, 2},
    };
    for (const std::vector<int>& order : orders) {
        Region r(PoolOf(16 * 1024));
        void* blocks[4];
        for (void*& b : blocks)
            b = tlsf_malloc(r.mPool, 64);
        for (int i = 1; i < 4; ++i)
            ASSERT_EQ(static_cast<char*>(blocks[i]), static_cast<char*>(blocks[i - 1]) + 64 + 8);
        for (int i : order)
            tlsf_free(r.mPool, blocks[i]);
        const size_t joint = order.size() * 64 + (order.size() - 1) * kTlsfBlockOverhead;
        void* p = tlsf_malloc(r.mPool, joint);
        EXPECT_EQ(p, blocks[0]);
        EXPECT_EQ(tlsf_block_size(p), joint);
    }
}

// Free blocks of one size share a list. Taking its head (an allocation) and then merging blocks
// away from the front, the middle and the end of that list (their neighbours freed) must leave
// the lists sound and the blocks handed out untouched; in the end the pool is whole again.
TEST(Tlsf, ListsStaySoundWhenHeadsAreTakenAndOthersMergedAway)
{
    Region r(PoolOf(16 * 1024));
    constexpr int kPairs = 6;
    char* listed[kPairs]; // 48-byte blocks, freed into one list
    void* guards[kPairs]; // 64-byte blocks between them
    for (int i = 0; i < kPairs; ++i) {
        listed[i] = static_cast<char*>(tlsf_malloc(r.mPool, 48));
        guards[i] = tlsf_malloc(r.mPool, 64);
    }
    void* rest = tlsf_malloc(r.mPool, 512); // keeps the pool's free tail apart
    for (char* p : listed)
        tlsf_free(r.mPool, p); // the list now reads 5, 4, 3, 2, 1, 0
    ASSERT_EQ(tlsf_malloc(r.mPool, 48), listed[5]);
    ASSERT_EQ(tlsf_malloc(r.mPool, 48), listed[4]);
    std::memset(listed[5], 0x5A, 48);
    std::memset(listed[4], 0xA5, 48);

    tlsf_free(r.mPool, guards[3]); // merges listed[3], the list's head now
    tlsf_free(r.mPool, guards[1]); // merges listed[1] (in the middle) and listed[2]
    tlsf_free(r.mPool, guards[0]); // merges listed[0], the last, and the block before
    for (int i = 0; i < 48; ++i) {
        ASSERT_EQ((unsigned char)listed[5][i], 0x5A);
        ASSERT_EQ((unsigned char)listed[4][i], 0xA5);
    }
    // listed[0] to listed[2] with guards 0 and 1 between them; listed[3] with guard 3.
    const size_t joint = 3 * 48 + 2 * 64 + 4 * kTlsfBlockOverhead;
    void* first = tlsf_malloc(r.mPool, joint);
    EXPECT_EQ(first, listed[0]);
    void* second = tlsf_malloc(r.mPool, 48 + 64 + kTlsfBlockOverhead);
    EXPECT_EQ(second, listed[3]);

    for (void* p : {first, second, (void*)listed[4], (void*)listed[5], guards[2], guards[4], guards[5], rest})
        tlsf_free(r.mPool, p);
    EXPECT_EQ(tlsf_malloc(r.mPool, r.PoolBytes()), r.FirstPayload());
}

TEST(Tlsf, FreeMergesWithTheRestOfThePool)
{
    Region r(PoolOf(16 * 1024));
    void* a = tlsf_malloc(r.mPool, 100);
    void* b = tlsf_malloc(r.mPool, 200);
    tlsf_free(r.mPool, b); // joins the free tail
    tlsf_free(r.mPool, a); // joins that block again
    EXPECT_EQ(tlsf_malloc(r.mPool, r.PoolBytes()), a);
}

TEST(Tlsf, ReallocGrowsInPlaceIntoAFreeNeighbour)
{
    Region r(PoolOf(16 * 1024));
    char* a = static_cast<char*>(tlsf_malloc(r.mPool, 64));
    void* b = tlsf_malloc(r.mPool, 256);
    void* guard = tlsf_malloc(r.mPool, 64);
    std::memset(a, 0x5A, 64);
    tlsf_free(r.mPool, b);

    // Exactly the joint size of a and its free neighbour: no tail is left.
    char* grown = static_cast<char*>(tlsf_realloc(r.mPool, a, 64 + 8 + 256));
    EXPECT_EQ(grown, a);
    EXPECT_EQ(tlsf_block_size(grown), 64u + 8 + 256);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(grown[i], 0x5A);

    // Shrinking splits off the tail as a free block that can be taken again.
    EXPECT_EQ(tlsf_realloc(r.mPool, grown, 100), grown);
    EXPECT_EQ(tlsf_block_size(grown), 104u);
    void* tail = tlsf_malloc(r.mPool, 64 + 256 - 104);
    EXPECT_EQ(static_cast<char*>(tail), grown + 104 + 8);
    tlsf_free(r.mPool, guard);
}

TEST(Tlsf, ReallocGrowingPartlyIntoANeighbourLeavesTheRestFree)
{
    Region r(PoolOf(16 * 1024));
    char* a = static_cast<char*>(tlsf_malloc(r.mPool, 64));
    void* b = tlsf_malloc(r.mPool, 256);
    void* guard = tlsf_malloc(r.mPool, 64);
    tlsf_free(r.mPool, b);
    EXPECT_EQ(tlsf_realloc(r.mPool, a, 128), a);
    EXPECT_EQ(tlsf_block_size(a), 128u);
    // The rest of b's block is free and sits right after a.
    EXPECT_EQ(tlsf_malloc(r.mPool, 256 - 64 - 8), a + 128 + 8);
    tlsf_free(r.mPool, guard);
}

TEST(Tlsf, ReallocMovesWhenTheNeighbourIsUsedOrTooSmall)
{
    for (bool neighbourFree : {false, true}) {
        Region r(PoolOf(16 * 1024));
        char* a = static_cast<char*>(tlsf_malloc(r.mPool, 64));
        void* b = tlsf_malloc(r.mPool, 32);
        void* guard = tlsf_malloc(r.mPool, 64);
        for (int i = 0; i < 64; ++i)
            a[i] = (char)i;
        if (neighbourFree)
            tlsf_free(r.mPool, b);

        char* moved = static_cast<char*>(tlsf_realloc(r.mPool, a, 500));
        ASSERT_NE(moved, nullptr);
        EXPECT_NE(moved, a);
        EXPECT_GE(tlsf_block_size(moved), 500u);
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(moved[i], (char)i);
        // a's block went back to the pool (joined with b when b was free).
        EXPECT_EQ(tlsf_malloc(r.mPool, neighbourFree ? 64 + 8 + 32 : 64), a);
        tlsf_free(r.mPool, guard);
    }
}

TEST(Tlsf, ReallocFailureKeepsTheOldBlock)
{
    Region r(PoolOf(256));
    char* a = static_cast<char*>(tlsf_malloc(r.mPool, 64));
    std::memset(a, 7, 64);
    void* rest = tlsf_malloc(r.mPool, r.PoolBytes() - 64 - 8);
    ASSERT_NE(rest, nullptr);

    EXPECT_EQ(tlsf_realloc(r.mPool, a, 128), nullptr);        // no room
    EXPECT_EQ(tlsf_realloc(r.mPool, a, kTlsfBlockSizeMax), nullptr); // no such block
    EXPECT_EQ(tlsf_block_size(a), 64u);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(a[i], 7);

    tlsf_free(r.mPool, rest);
    EXPECT_EQ(tlsf_realloc(r.mPool, a, 0), nullptr); // frees
    EXPECT_EQ(tlsf_malloc(r.mPool, r.PoolBytes()), a);
}

TEST(Tlsf, ReallocOfNullAllocates)
{
    Region r(PoolOf(16 * 1024));
    void* p = tlsf_realloc(r.mPool, nullptr, 40);
    EXPECT_EQ(p, r.FirstPayload());
    EXPECT_EQ(tlsf_block_size(p), 40u);
}

// A pool of the largest size has a block of 0x40000000 bytes, one past the last size class:
// it must land in the last list and serve the largest request.
TEST(Tlsf, LargestPoolServesTheLargestRequest)
{
    Region r(kTlsfMaxRegion);
    ASSERT_NE(r.mpMem, nullptr);
    ASSERT_NE(r.mPool, nullptr);
    void* all = tlsf_malloc(r.mPool, kTlsfBlockSizeMax - 1);
    ASSERT_EQ(all, r.FirstPayload());
    EXPECT_EQ(tlsf_block_size(all), kTlsfBlockSizeMax);
    EXPECT_EQ(tlsf_malloc(r.mPool, 1), nullptr);
    tlsf_free(r.mPool, all);

    void* small = tlsf_malloc(r.mPool, 100);
    EXPECT_EQ(small, r.FirstPayload());
    EXPECT_EQ(tlsf_malloc(r.mPool, kTlsfBlockSizeMax - 1), nullptr);
    tlsf_free(r.mPool, small);
    EXPECT_NE(tlsf_malloc(r.mPool, kTlsfBlockSizeMax - 1), nullptr);
}

namespace {

// Bookkeeping of the live blocks of one pool: each block is filled with a byte of its own and
// checked for alignment, bounds, overlap and intact contents.
class Reference {
public:
    explicit Reference(size_t regionBytes) : mRegion(regionBytes) {}

    void Allocate(size_t size)
    {
        void* p = tlsf_malloc(mRegion.mPool, size);
        if (p)
            Add(p, size);
    }

    void Release(size_t index)
    {
        auto it = Nth(index);
        Verify(it);
        tlsf_free(mRegion.mPool, it->first);
        mLive.erase(it);
    }

    void Resize(size_t index, size_t size)
    {
        auto it = Nth(index);
        Verify(it);
        const Live old = it->second;
        void* p = tlsf_realloc(mRegion.mPool, it->first, size);
        if (!p) {
            Verify(it); // the old block stays
            return;
        }
        mLive.erase(it);
        const size_t kept = std::min(old.mSize, size);
        for (size_t i = 0; i < kept; ++i)
            ASSERT_EQ(static_cast<unsigned char*>(p)[i], old.mFill) << "resize lost data";
        Add(p, size);
    }

    void ReleaseAllInRandomOrder()
    {
        while (!mLive.empty())
            Release((size_t)os::Rand() % mLive.size());
    }

    // After everything is freed the whole pool is one block again.
    void ExpectWhole()
    {
        void* p = tlsf_malloc(mRegion.mPool, mRegion.PoolBytes());
        EXPECT_EQ(p, mRegion.FirstPayload());
        EXPECT_EQ(tlsf_block_size(p), mRegion.PoolBytes());
        tlsf_free(mRegion.mPool, p);
    }

    size_t Count() const { return mLive.size(); }

private:
    struct Live {
        size_t mSize;
        unsigned char mFill;
    };
    using Map = std::map<char*, Live>;

    Map::iterator Nth(size_t index)
    {
        auto it = mLive.begin();
        std::advance(it, (long)index);
        return it;
    }

    void Add(void* p, size_t size)
    {
        char* c = static_cast<char*>(p);
        const size_t block = tlsf_block_size(p);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % kTlsfAlignSize, 0u);
        ASSERT_GE(block, size);
        ASSERT_GE(block, kTlsfBlockSizeMin);
        ASSERT_TRUE(mRegion.Holds(p, block));
        auto next = mLive.lower_bound(c);
        if (next != mLive.end()) {
            ASSERT_LE(c + block, next->first) << "overlaps the next live block";
        }
        if (next != mLive.begin()) {
            auto prev = std::prev(next);
            ASSERT_LE(prev->first + tlsf_block_size(prev->first), c) << "overlaps the previous";
        }
        const unsigned char fill = (unsigned char)(++mFillCounter | 1);
        std::memset(p, fill, size);
        mLive[c] = {size, fill};
    }

    void Verify(Map::iterator it)
    {
        const unsigned char* c = reinterpret_cast<unsigned char*>(it->first);
        for (size_t i = 0; i < it->second.mSize; ++i)
            ASSERT_EQ(c[i], it->second.mFill) << "block contents changed";
    }

    Region mRegion;
    Map mLive;
    unsigned mFillCounter = 0;
};

size_t RandomSize()
{
    switch (os::Rand() % 8) {
    case 0:
        return 1 + (size_t)os::Rand() % 16384; // large
    case 1:
    case 2:
        return 1 + (size_t)os::Rand() % 2048; // medium
    default:
        return 1 + (size_t)os::Rand() % 256; // script-sized
    }
}

} // namespace

// Two pools at once, so that blocks of one never touch the other; sizes from 1 byte to 16 KiB
// mixed with resizes, then everything freed in random order.
TEST(Tlsf, RandomWorkloadLeavesTheWholePoolAllocatable)
{
    for (uint32_t seed : {1u, 7u, 12345u, 0xC0FFEEu}) {
        SCOPED_TRACE(seed);
        os::SRand(seed);
        Reference pools[2] = {Reference(PoolOf(256 * 1024)), Reference(PoolOf(96 * 1024) + 3)};
        for (int round = 0; round < 3; ++round) {
            for (int step = 0; step < 4000; ++step) {
                Reference& ref = pools[os::Rand() % 2];
                const int op = os::Rand() % 10;
                if (op < 5 || ref.Count() == 0)
                    ref.Allocate(RandomSize());
                else if (op < 8)
                    ref.Release((size_t)os::Rand() % ref.Count());
                else
                    ref.Resize((size_t)os::Rand() % ref.Count(), RandomSize());
                if (testing::Test::HasFatalFailure())
                    return;
            }
            for (Reference& ref : pools) {
                ref.ReleaseAllInRandomOrder();
                ref.ExpectWhole();
            }
        }
    }
}
