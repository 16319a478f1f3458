#include "core/memory/EngineHeap.h"

#include <new>

#include "platform/os/OsHeap.h"

void* EngineHeap::Alloc(size_t size) { return os::HeapAlloc(size); }
void* EngineHeap::Realloc(void* p, size_t size) { return os::HeapRealloc(p, size); }
void EngineHeap::Free(void* p)
{
    if (p)
        os::HeapFree(p);
}

void* EngineAlloc(size_t size) { return EngineHeap::Alloc(size); }
void EngineFree(void* p) { EngineHeap::Free(p); }

// The global allocation operators forward to the engine heap, so library code linked into the
// engine takes its memory from the same place. Exhaustion answers null and raises nothing
// (the build uses -fcheck-new so that null checks after new are kept).
void* operator new(size_t size) { return EngineHeap::Alloc(size); }
void* operator new[](size_t size) { return EngineHeap::Alloc(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return EngineHeap::Alloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return EngineHeap::Alloc(size); }
void operator delete(void* p) noexcept { EngineHeap::Free(p); }
void operator delete[](void* p) noexcept { EngineHeap::Free(p); }
void operator delete(void* p, size_t) noexcept { EngineHeap::Free(p); }
void operator delete[](void* p, size_t) noexcept { EngineHeap::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { EngineHeap::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { EngineHeap::Free(p); }
