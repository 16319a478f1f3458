#pragma once
// Two-level segregated fit allocator: a caller's region becomes one pool whose free blocks sit
// in size-class lists found through two levels of bitmaps, so allocation and release take
// constant time. Used for the audio library's memory and the script machine's small blocks.
//
// Sizes follow the 64-bit layout: every header word (size word, physical and free-list links)
// is 8 bytes and payloads are 8-byte aligned, so the script machine can keep pointers and
// doubles in its blocks. The smallest block is therefore 24 bytes, the per-block overhead 8 and
// the pool overhead 6264, where a layout of 4-byte words gives 12, 4 and 3180. The size classes
// and limits are unchanged: 24 first-level classes of 32 second-level lists each, blocks below
// 128 bytes in lists 4 bytes apart, requests below 0x40000000 bytes, pools of at most
// 0x40000000 bytes.
#include <cstddef>

using tlsf_pool = void*;

constexpr size_t kTlsfAlignSize = 8;
constexpr size_t kTlsfBlockOverhead = 8;
constexpr size_t kTlsfBlockSizeMin = 24;
constexpr size_t kTlsfBlockSizeMax = 0x40000000;
constexpr size_t kTlsfPoolOverhead = 6264;
constexpr size_t kTlsfMinRegion = kTlsfPoolOverhead + kTlsfBlockSizeMin;
constexpr size_t kTlsfMaxRegion = kTlsfPoolOverhead + kTlsfBlockSizeMax;

// Makes a pool in the region (control structure at its start) and answers the region address;
// null, with a message on standard output, when the region is too small, too large or not
// 8-byte aligned.
tlsf_pool tlsf_create(void* mem, size_t bytes);
// Does nothing: the caller frees the region.
void tlsf_destroy(tlsf_pool pool);
// Bytes of a region taken by the pool's own structures.
size_t tlsf_overhead();

// Null when the size is 0, 0x40000000 or more, or no free block fits.
void* tlsf_malloc(tlsf_pool pool, size_t bytes);
// Returns the block to the pool, merging it with free neighbours; null does nothing.
void tlsf_free(tlsf_pool pool, void* ptr);
// Resizes in place when the block or its free neighbour allows, else moves the data. A null
// block allocates, a size of 0 frees and answers null; on failure the old block stays.
void* tlsf_realloc(tlsf_pool pool, void* ptr, size_t size);
// Payload bytes of a block; 0 for null.
size_t tlsf_block_size(void* ptr);
