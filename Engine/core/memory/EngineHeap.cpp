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
// engine takes its memory from the same place.
//
// Exhaustion, the rule for the whole engine:
// - plain `new` keeps the language's contract that the standard library and other library code
//   rely on: it never answers null; it calls the installed new-handler, if any, and otherwise
//   throws std::bad_alloc;
// - engine code that treats exhaustion as an expected answer uses `new (std::nothrow)`,
//   EngineHeap::Alloc or EngineAlloc and tests for null;
// - a class's own allocation function that can answer null (pools) is declared noexcept, so
//   `new` of that class answers null.
static void* AllocOrThrow(size_t size)
{
    for (;;) {
        if (void* p = EngineHeap::Alloc(size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler)
            throw std::bad_alloc();
        handler();
    }
}

static void* AllocOrNull(size_t size) noexcept
{
    try {
        return AllocOrThrow(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new(size_t size) { return AllocOrThrow(size); }
void* operator new[](size_t size) { return AllocOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocOrNull(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocOrNull(size); }
void operator delete(void* p) noexcept { EngineHeap::Free(p); }
void operator delete[](void* p) noexcept { EngineHeap::Free(p); }
void operator delete(void* p, size_t) noexcept { EngineHeap::Free(p); }
void operator delete[](void* p, size_t) noexcept { EngineHeap::Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { EngineHeap::Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { EngineHeap::Free(p); }
