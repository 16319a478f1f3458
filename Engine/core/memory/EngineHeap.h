#pragma once
// The engine heap: every allocation that does not come from a pool goes through here.
// It sits directly on the system heap and adds no headers, tracking or limits.
#include <cstddef>
#include <cstdint>

class EngineHeap {
public:
    static void* Alloc(size_t size);
    static void* Realloc(void* p, size_t size);
    static void Free(void* p);

    // Statistics for the object cache: the heap reports itself as unlimited.
    static uint32_t GetUsedBytes() { return 0; }
    static uint32_t GetFreeBlockBytes(int /*selector*/) { return 0; }
    static uint32_t GetTotalBytes() { return 0xFFFFFFFFu; }
};

// Plain entry points for code that holds no object (container storage, stream buffers).
void* EngineAlloc(size_t size);
void EngineFree(void* p);
