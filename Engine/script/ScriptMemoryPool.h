#pragma once
// ScriptMemoryPool: the script state's small blocks, from a TLSF pool over one region of 5 MB
// taken from the engine heap. There is one pool for the process: made by the first start of the
// script state, kept across restarts, freed when the program ends. It counts the usable bytes
// of the blocks it has handed out and the largest such count reached. Used from the main thread
// only; it has no lock.
//
// Which blocks go to the pool and which to the engine heap is the script manager's choice
// (ScriptManager::ScriptRealloc).
#include <cstddef>

class ScriptMemoryPool {
public:
    static constexpr size_t kRegionSize = 5 * 1024 * 1024;

    // Takes the region and makes the pool; nothing when the pool exists.
    static void Create();
    // Returns the region to the engine heap, unless blocks are still handed out (a script state
    // is still open): then the pool stays.
    static void Destroy();
    static bool Exists();

    // Whether the address lies inside the region.
    static bool Owns(const void* block);
    // Resizes a block of the pool; a null block allocates. Null when the pool has no room, the
    // old block then unchanged.
    static void* Realloc(void* block, size_t size);
    static void Free(void* block);
    // Usable bytes of a pool block; 0 for null.
    static size_t GetBlockSize(const void* block);
    // The region size: 5,242,880 bytes.
    static size_t GetSize();
    static size_t GetBytesInUse();
    static size_t GetPeakBytesInUse();
};
