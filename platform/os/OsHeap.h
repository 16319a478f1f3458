#pragma once
// Operating-system stand-in: the runtime library's general-purpose heap.
#include <cstddef>

namespace os {

// Allocate, resize and release with the system heap's rules: HeapRealloc(null, n) allocates,
// HeapRealloc(p, 0) releases and answers null, a failed resize keeps the old block.
void* HeapAlloc(size_t size);
void* HeapRealloc(void* p, size_t size);
void HeapFree(void* p);

// Test hook: the next `count` allocations and resizes fail as on an exhausted heap.
void HeapFailNext(int count);

} // namespace os
