/*
 * Passes requests to malloc, realloc and free, with one shared countdown that makes upcoming
 * allocations and resizes fail on demand.
 */
#include "platform/os/OsHeap.h"

#include <atomic>
#include <cstdlib>

namespace os {

static std::atomic<int> sFailCount{0};

static bool ShouldFail()
{
    int n = sFailCount.load(std::memory_order_relaxed);
    while (n > 0) {
        // A failed exchange reloads n, so racing threads neither spend one failure twice nor take
        // the count below zero.
        if (sFailCount.compare_exchange_weak(n, n - 1))
            return true;
    }
    return false;
}

void* HeapAlloc(size_t size)
{
    if (ShouldFail())
        return nullptr;
    return std::malloc(size ? size : 1);
}

void* HeapRealloc(void* p, size_t size)
{
    if (!p)
        return HeapAlloc(size);
    if (size == 0) {
        std::free(p);
        return nullptr;
    }
    if (ShouldFail())
        return nullptr;
    return std::realloc(p, size);
}

void HeapFree(void* p)
{
    std::free(p);
}

void HeapFailNext(int count)
{
    sFailCount.store(count);
}

} // namespace os
