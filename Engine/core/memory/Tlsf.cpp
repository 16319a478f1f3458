#include "core/memory/Tlsf.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The allocator's steps are small and called from few places: folded into their callers they
// cost no calls and the class indices stay in registers. The general allocation and release
// are kept out of line, so that the short paths of tlsf_malloc and tlsf_free need few registers.
#define QV_TLSF_INLINE [[gnu::always_inline]] inline

constexpr int kSlIndexCountLog2 = 5;
constexpr int kSlIndexCount = 1 << kSlIndexCountLog2; // 32 second-level lists per class
constexpr int kFlIndexShift = 7;                       // blocks below 128 bytes: first level 0
constexpr int kFlIndexCount = 24;

constexpr size_t kFreeBit = 1;     // this block is free
constexpr size_t kPrevFreeBit = 2; // the previous physical block is free
constexpr size_t kFlagBits = kFreeBit | kPrevFreeBit;

// A block header. The previous-block link lies in the last word of the previous block's
// payload and is valid only while that block is free; the free-list links lie in this block's
// own payload and exist only while it is free. The payload starts after the size word.
struct BlockHeader {
    BlockHeader* mpPrevPhys;
    size_t mSize;
    BlockHeader* mpNextFree;
    BlockHeader* mpPrevFree;
};

constexpr size_t kPayloadOffset = offsetof(BlockHeader, mSize) + sizeof(size_t);
static_assert(kTlsfBlockOverhead == sizeof(size_t));
static_assert(kTlsfBlockSizeMin == sizeof(BlockHeader) - sizeof(BlockHeader*));
static_assert(kTlsfAlignSize == alignof(BlockHeader));

// The pool's control structure, at the start of the region.
struct Control {
    uint32_t mFlBitmap;
    uint32_t mSlBitmap[kFlIndexCount];
    BlockHeader* mpBlocks[kFlIndexCount][kSlIndexCount];
};

// The first block's previous-block word falls on the control structure's last word, then come
// its size word and, after the pool bytes, the end sentinel's size word.
static_assert(kTlsfPoolOverhead == sizeof(Control) + 2 * kTlsfBlockOverhead);

// Empty lists point here. Shared by every pool; its links point to itself and are never
// written, so pools used on different threads never touch common memory.
BlockHeader sNullBlock = {nullptr, 0, &sNullBlock, &sNullBlock};

inline size_t BlockSize(const BlockHeader* b) { return b->mSize & ~kFlagBits; }
inline void SetBlockSize(BlockHeader* b, size_t size)
{
    b->mSize = size | (b->mSize & kFlagBits);
}
inline bool IsFree(const BlockHeader* b) { return (b->mSize & kFreeBit) != 0; }

inline BlockHeader* FromPtr(void* p)
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(p) - kPayloadOffset);
}
inline void* ToPtr(BlockHeader* b) { return reinterpret_cast<char*>(b) + kPayloadOffset; }

// The next physical block: its header overlaps this payload's last word.
inline BlockHeader* NextBlock(BlockHeader* b)
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(ToPtr(b)) + BlockSize(b) -
                                          sizeof(BlockHeader*));
}

// The same for a block whose size is already at hand: the hot paths keep sizes in registers
// rather than read back a size word they have just written.
inline BlockHeader* NextBlockOfSize(BlockHeader* b, size_t size)
{
    return reinterpret_cast<BlockHeader*>(static_cast<char*>(ToPtr(b)) + size - sizeof(BlockHeader*));
}

inline BlockHeader* LinkNext(BlockHeader* b)
{
    BlockHeader* next = NextBlock(b);
    next->mpPrevPhys = b;
    return next;
}

inline void MarkAsFree(BlockHeader* b)
{
    BlockHeader* next = LinkNext(b);
    next->mSize |= kPrevFreeBit;
    b->mSize |= kFreeBit;
}

inline void MarkAsUsed(BlockHeader* b)
{
    NextBlock(b)->mSize &= ~kPrevFreeBit;
    b->mSize &= ~kFreeBit;
}

// The index of the highest set bit; v is never 0 here.
inline int HighestBit(size_t v) { return 63 - __builtin_clzll(v); }
inline int LowestBit(uint32_t v) { return std::countr_zero(v); }

// Size classes. Below 128 bytes the lists are 4 bytes apart (first level 0, second level
// size / 4); from 128 on, the first level follows the highest set bit f (f - 6) and the second
// level is the five bits below it. With f raised to at least 7 both ranges come out of one
// formula: t = size >> (f - 5) is below 32 only for small sizes and 32 to 63 otherwise, so
// t / 32 supplies the step of the first level and t % 32 is the second level. Requests of mixed
// sizes thus meet no branch to mispredict. Blocks of 0x40000000 bytes (a whole pool of the
// largest size) go to the last list, which keeps the class table in bounds.
QV_TLSF_INLINE void ClassOf(int f, size_t t, int& fl, int& sl)
{
    fl = f - kFlIndexShift + (int)(t >> kSlIndexCountLog2);
    sl = (int)t & (kSlIndexCount - 1);
    if (fl >= kFlIndexCount) [[unlikely]] {
        fl = kFlIndexCount - 1;
        sl = kSlIndexCount - 1;
    }
}

// The shift that leaves a size's class bits: t = size >> ClassShift(size).
QV_TLSF_INLINE int ClassShift(size_t size)
{
    return std::max(HighestBit(size | 1), kFlIndexShift) - kSlIndexCountLog2;
}

QV_TLSF_INLINE void MappingInsert(size_t size, int& fl, int& sl)
{
    const int shift = ClassShift(size);
    ClassOf(shift + kSlIndexCountLog2, size >> shift, fl, sl);
}

// Whether a block of `size` belongs to the class of one of `other` bytes, given the shift of
// `other`'s class: the same class bits at the same place. (Blocks of the last, widened class
// may be told apart although they share it; callers then take the general path.)
QV_TLSF_INLINE bool SameClass(size_t size, size_t other, int otherShift)
{
    return (size >> otherShift) == (other >> otherShift);
}

// Class to search from: the size rounded up to the start of the next class, so that any block
// of the class found is large enough. The rounding may carry into the next power of two, where
// t becomes 64: first level one up, second level 0. Below 128 bytes sizes are multiples of 8
// and the rounding changes nothing.
QV_TLSF_INLINE void MappingSearch(size_t size, int& fl, int& sl)
{
    const int f = std::max(HighestBit(size | 1), kFlIndexShift);
    const int shift = f - kSlIndexCountLog2;
    ClassOf(f, (size + (size_t(1) << shift) - 1) >> shift, fl, sl);
}

QV_TLSF_INLINE BlockHeader* SearchSuitableBlock(Control* c, int& fl, int& sl)
{
    uint32_t slMap = c->mSlBitmap[fl] & (~0u << sl);
    if (!slMap) {
        const uint32_t flMap = c->mFlBitmap & (~0u << (fl + 1));
        if (!flMap)
            return nullptr;
        fl = LowestBit(flMap);
        slMap = c->mSlBitmap[fl];
    }
    sl = LowestBit(slMap);
    return c->mpBlocks[fl][sl];
}

// A link word no list reads: the lists of first level 0 start at second level
// kTlsfBlockSizeMin / 4, so slot 1 never holds a list. The list updates below write a link there
// instead of branching on whether a neighbour exists: with sizes of a running script the
// branches are unpredictable, and a mispredicted one costs more than the store.
static_assert(kTlsfBlockSizeMin / 4 > 1);
QV_TLSF_INLINE BlockHeader** SpareLink(Control* c) { return &c->mpBlocks[0][1]; }

// The back link of `next`, a block's successor in its list, or the spare word when the block is
// the last (`next` is the empty-list marker).
QV_TLSF_INLINE BlockHeader** BackLinkOf(Control* c, BlockHeader* next)
{
    return next != &sNullBlock ? &next->mpPrevFree : SpareLink(c);
}

// A list's head is told by the list's own head pointer, never by its back link: the back link of
// a head is not kept up to date. Taking the head out (what every allocation does) then leaves
// the next block's memory untouched; only a block that gets a predecessor in its list (an insert
// in front of it) has its back link written, and only blocks behind the head read theirs.
QV_TLSF_INLINE void RemoveFreeBlock(Control* c, BlockHeader* b, int fl, int sl)
{
    BlockHeader* next = b->mpNextFree;
    BlockHeader** head = &c->mpBlocks[fl][sl];
    const bool isHead = *head == b;
    // The predecessor's forward link, or the list head.
    BlockHeader** forward = isHead ? head : &b->mpPrevFree->mpNextFree;
    *forward = next;
    *(isHead ? SpareLink(c) : BackLinkOf(c, next)) = b->mpPrevFree;
    const uint32_t emptied = (uint32_t)(isHead && next == &sNullBlock);
    c->mSlBitmap[fl] &= ~(emptied << sl);
    c->mFlBitmap &= ~((uint32_t)(c->mSlBitmap[fl] == 0) << fl);
}

QV_TLSF_INLINE void InsertFreeBlock(Control* c, BlockHeader* b, int fl, int sl)
{
    BlockHeader* current = c->mpBlocks[fl][sl];
    b->mpNextFree = current;
    b->mpPrevFree = &sNullBlock;
    *BackLinkOf(c, current) = b;
    c->mpBlocks[fl][sl] = b;
    c->mFlBitmap |= 1u << fl;
    c->mSlBitmap[fl] |= 1u << sl;
}

// Block b takes the place of `head`, the first block of list (fl, sl). The same as taking head
// out and putting b in front of that list, without clearing and setting the bitmap bits in
// between: a split or merged block usually stays in the class it came from.
QV_TLSF_INLINE void ReplaceHead(Control* c, BlockHeader* head, BlockHeader* b, int fl, int sl)
{
    BlockHeader* next = head->mpNextFree;
    b->mpNextFree = next;
    b->mpPrevFree = &sNullBlock;
    *BackLinkOf(c, next) = b;
    c->mpBlocks[fl][sl] = b;
}

QV_TLSF_INLINE void RemoveBlockOfSize(Control* c, BlockHeader* b, size_t size)
{
    int fl, sl;
    MappingInsert(size, fl, sl);
    RemoveFreeBlock(c, b, fl, sl);
}

QV_TLSF_INLINE void InsertBlockOfSize(Control* c, BlockHeader* b, size_t size)
{
    int fl, sl;
    MappingInsert(size, fl, sl);
    InsertFreeBlock(c, b, fl, sl);
}

QV_TLSF_INLINE void RemoveBlock(Control* c, BlockHeader* b) { RemoveBlockOfSize(c, b, BlockSize(b)); }
QV_TLSF_INLINE void InsertBlock(Control* c, BlockHeader* b) { InsertBlockOfSize(c, b, BlockSize(b)); }

// Room for a header and a smallest block after `size` payload bytes.
inline bool CanSplit(const BlockHeader* b, size_t size)
{
    return BlockSize(b) >= sizeof(BlockHeader) + size;
}

// Cuts the block to `size`; the rest becomes a free block (not yet in a list) right after it.
QV_TLSF_INLINE BlockHeader* Split(BlockHeader* b, size_t size)
{
    auto* rest = reinterpret_cast<BlockHeader*>(static_cast<char*>(ToPtr(b)) + size -
                                                sizeof(BlockHeader*));
    rest->mSize = BlockSize(b) - (size + kTlsfBlockOverhead);
    SetBlockSize(b, size);
    MarkAsFree(rest);
    return rest;
}

// `prev` takes in the block that follows it physically.
QV_TLSF_INLINE BlockHeader* Absorb(BlockHeader* prev, BlockHeader* b)
{
    SetBlockSize(prev, BlockSize(prev) + BlockSize(b) + kTlsfBlockOverhead);
    LinkNext(prev);
    return prev;
}

QV_TLSF_INLINE BlockHeader* MergeNext(Control* c, BlockHeader* b)
{
    BlockHeader* next = NextBlock(b);
    if (IsFree(next)) {
        RemoveBlock(c, next);
        b = Absorb(b, next);
    }
    return b;
}

// Splits off the tail beyond `size` of a used block and returns it to the pool.
void TrimUsed(Control* c, BlockHeader* b, size_t size)
{
    if (CanSplit(b, size)) {
        BlockHeader* rest = Split(b, size);
        rest->mSize &= ~kPrevFreeBit;
        rest = MergeNext(c, rest);
        InsertBlock(c, rest);
    }
}

// 0 for no block; otherwise rounded up to the alignment and to the smallest block.
QV_TLSF_INLINE size_t AdjustRequestSize(size_t size)
{
    if (size == 0 || size >= kTlsfBlockSizeMax)
        return 0;
    const size_t aligned = (size + (kTlsfAlignSize - 1)) & ~(kTlsfAlignSize - 1);
    return std::max(aligned, kTlsfBlockSizeMin);
}

// Finds a free block of at least `size` bytes: the head of list (fl, sl), still in it.
QV_TLSF_INLINE BlockHeader* FindFree(Control* c, size_t size, int& fl, int& sl)
{
    MappingSearch(size, fl, sl);
    BlockHeader* b = SearchSuitableBlock(c, fl, sl);
    // Only a request whose search class lies past the last list can meet a block that is too
    // small: such requests look at the head of the last list alone.
    if (!b || b == &sNullBlock || BlockSize(b) < size)
        return nullptr;
    return b;
}

} // namespace

tlsf_pool tlsf_create(void* mem, size_t bytes)
{
    if (reinterpret_cast<uintptr_t>(mem) % kTlsfAlignSize != 0) {
        std::printf("tlsf_create: Memory must be aligned to %d bytes.\n", (int)kTlsfAlignSize);
        return nullptr;
    }
    const size_t rounded = bytes & ~(kTlsfAlignSize - 1);
    if (rounded < kTlsfMinRegion || rounded > kTlsfMaxRegion) {
        std::printf("tlsf_create: Pool size must be between %d and %d bytes.\n",
                    (int)kTlsfMinRegion, (int)kTlsfMaxRegion);
        return nullptr;
    }
    const size_t poolBytes = rounded - kTlsfPoolOverhead;

    auto* c = static_cast<Control*>(mem);
    c->mFlBitmap = 0;
    for (int i = 0; i < kFlIndexCount; ++i) {
        c->mSlBitmap[i] = 0;
        for (int j = 0; j < kSlIndexCount; ++j)
            c->mpBlocks[i][j] = &sNullBlock;
    }

    auto* first = reinterpret_cast<BlockHeader*>(static_cast<char*>(mem) + sizeof(Control) -
                                                 sizeof(BlockHeader*));
    first->mSize = poolBytes | kFreeBit;
    InsertBlock(c, first);

    BlockHeader* end = LinkNext(first);
    end->mSize = 0 | kPrevFreeBit;
    return mem;
}

void tlsf_destroy(tlsf_pool) {}

size_t tlsf_overhead() { return kTlsfPoolOverhead; }

namespace {

// The general split of free block b, the head of list (fl, sl), which has room for `size` and a
// block after it: b is taken out of its list and the rest becomes a free block of its own.
[[gnu::noinline]] void* SplitFrom(Control* c, BlockHeader* b, int fl, int sl, size_t size)
{
    // A free block is marked free, and its predecessor is used: free neighbours always merge.
    const size_t word = b->mSize;
    const size_t blockSize = word & ~kFlagBits;
    RemoveFreeBlock(c, b, fl, sl);
    // The block after the rest already knows that its predecessor is free; only its link moves.
    BlockHeader* rest = NextBlockOfSize(b, size);
    const size_t restSize = blockSize - (size + kTlsfBlockOverhead);
    rest->mSize = restSize | kFreeBit;
    BlockHeader* after = NextBlockOfSize(rest, restSize);
    after->mpPrevPhys = rest;
    after->mSize |= kPrevFreeBit;
    b->mSize = size | (word & kPrevFreeBit);
    InsertBlockOfSize(c, rest, restSize);
    return ToPtr(b);
}

// The general release: the block merges with a free predecessor and a free successor, and the
// result goes to the front of its list.
[[gnu::noinline]] void Release(Control* c, BlockHeader* b)
{
    size_t word = b->mSize;
    size_t size = word & ~kFlagBits;
    BlockHeader* next = NextBlockOfSize(b, size);
    if (word & kPrevFreeBit) {
        BlockHeader* prev = b->mpPrevPhys;
        word = prev->mSize;
        const size_t prevSize = word & ~kFlagBits;
        RemoveBlockOfSize(c, prev, prevSize);
        size += prevSize + kTlsfBlockOverhead;
        b = prev;
    }
    const size_t nextWord = next->mSize;
    if (nextWord & kFreeBit) {
        const size_t nextSize = nextWord & ~kFlagBits;
        RemoveBlockOfSize(c, next, nextSize);
        size += nextSize + kTlsfBlockOverhead;
        next = NextBlockOfSize(b, size);
    }
    b->mSize = size | kFreeBit | (word & kPrevFreeBit);
    next->mpPrevPhys = b;
    next->mSize |= kPrevFreeBit;
    InsertBlockOfSize(c, b, size);
}

} // namespace

// The common cases take a short path. Allocating mostly splits a block whose rest stays in the
// same class, and releasing mostly merges with a free successor that leads its list and whose
// class the merged block keeps: the new block then takes the old one's place at the front of
// that list, which is what taking it out and putting the other in front would give, without
// touching the bitmaps. Everything else goes the general way.
void* tlsf_malloc(tlsf_pool pool, size_t bytes)
{
    auto* c = static_cast<Control*>(pool);
    const size_t size = AdjustRequestSize(bytes);
    if (!size)
        return nullptr;
    int fl, sl;
    BlockHeader* b = FindFree(c, size, fl, sl);
    if (!b)
        return nullptr;
    const size_t word = b->mSize;
    const size_t blockSize = word & ~kFlagBits;
    if (blockSize >= sizeof(BlockHeader) + size) {
        const size_t restSize = blockSize - (size + kTlsfBlockOverhead);
        if (SameClass(restSize, blockSize, ClassShift(blockSize))) {
            BlockHeader* rest = NextBlockOfSize(b, size);
            rest->mSize = restSize | kFreeBit;
            BlockHeader* after = NextBlockOfSize(rest, restSize);
            after->mpPrevPhys = rest;
            after->mSize |= kPrevFreeBit;
            b->mSize = size | (word & kPrevFreeBit);
            ReplaceHead(c, b, rest, fl, sl);
            return ToPtr(b);
        }
        return SplitFrom(c, b, fl, sl, size);
    }
    // Too small to split: the whole block is taken.
    RemoveFreeBlock(c, b, fl, sl);
    NextBlockOfSize(b, blockSize)->mSize &= ~kPrevFreeBit;
    b->mSize = word & ~kFreeBit;
    return ToPtr(b);
}

void tlsf_free(tlsf_pool pool, void* ptr)
{
    if (!ptr)
        return;
    auto* c = static_cast<Control*>(pool);
    BlockHeader* b = FromPtr(ptr);
    const size_t word = b->mSize;
    const size_t size = word & ~kFlagBits;
    BlockHeader* next = NextBlockOfSize(b, size);
    const size_t nextWord = next->mSize;
    if (!(word & kPrevFreeBit) && (nextWord & kFreeBit)) {
        const size_t nextSize = nextWord & ~kFlagBits;
        const size_t merged = size + nextSize + kTlsfBlockOverhead;
        int fl, sl;
        MappingInsert(nextSize, fl, sl);
        if (c->mpBlocks[fl][sl] == next && SameClass(merged, nextSize, ClassShift(nextSize))) {
            BlockHeader* after = NextBlockOfSize(b, merged);
            b->mSize = merged | kFreeBit;
            after->mpPrevPhys = b;
            after->mSize |= kPrevFreeBit;
            ReplaceHead(c, next, b, fl, sl);
            return;
        }
    }
    Release(c, b);
}

void* tlsf_realloc(tlsf_pool pool, void* ptr, size_t size)
{
    if (ptr && size == 0) {
        tlsf_free(pool, ptr);
        return nullptr;
    }
    if (!ptr)
        return tlsf_malloc(pool, size);

    auto* c = static_cast<Control*>(pool);
    BlockHeader* b = FromPtr(ptr);
    BlockHeader* next = NextBlock(b);
    const size_t current = BlockSize(b);
    const size_t combined = current + BlockSize(next) + kTlsfBlockOverhead;
    const size_t adjusted = AdjustRequestSize(size);
    // A size no block can have fails like any other allocation: the old block stays.
    if (!adjusted)
        return nullptr;

    if (adjusted > current && (!IsFree(next) || adjusted > combined)) {
        void* p = tlsf_malloc(pool, size);
        if (p) {
            std::memcpy(p, ptr, std::min(current, size));
            tlsf_free(pool, ptr);
        }
        return p;
    }

    if (adjusted > current) {
        MergeNext(c, b);
        MarkAsUsed(b);
    }
    TrimUsed(c, b, adjusted);
    return ptr;
}

size_t tlsf_block_size(void* ptr) { return ptr ? BlockSize(FromPtr(ptr)) : 0; }
