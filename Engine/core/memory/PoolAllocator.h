#pragma once
// PoolAllocator<T>: an allocator for the standard-library trees whose nodes are made and dropped
// by the ten thousand. A single element (a node) comes from a pool of cells of its size, so the
// nodes made one after another lie one after another and go back without the system heap's
// merging passes; arrays go to the engine heap. It holds no state: every allocator of one T
// shares the pool.
#include <cstddef>
#include <new>

#include "core/container/StdAllocator.h"
#include "core/memory/GPool.h"

template <class T>
class PoolAllocator {
public:
    using value_type = T;

    PoolAllocator() noexcept = default;
    template <class U>
    PoolAllocator(const PoolAllocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        if (count == 1)
            if (Pool* pool = GetPool())
                if (void* cell = pool->Alloc(false))
                    return static_cast<T*>(cell);
        return StdAllocator<T>().allocate(count);
    }
    void deallocate(T* p, size_t count) noexcept
    {
        if (!(count == 1 && spPool && spPool->Free(p)))
            StdAllocator<T>().deallocate(p, count);
    }

private:
    using Pool = GPool<T, 1024, 16384>;

    // Made at the first node (null while memory for it cannot be had) and never destroyed:
    // containers that outlive static destruction still give their nodes back to it.
    static Pool* GetPool()
    {
        if (!spPool)
            spPool = new (std::nothrow) Pool;
        return spPool;
    }
    static inline Pool* spPool = nullptr;
};

template <class T, class U>
bool operator==(const PoolAllocator<T>&, const PoolAllocator<U>&) noexcept
{
    return true;
}
