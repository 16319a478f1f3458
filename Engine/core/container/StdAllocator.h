#pragma once
// StdAllocator<T>: the allocator through which the standard-library trees and lists behind Map,
// Set and List take their nodes from the engine heap. It holds no state.
#include <cstddef>
#include <new>

#include "core/memory/EngineHeap.h"

template <class T>
class StdAllocator {
public:
    using value_type = T;

    StdAllocator() noexcept = default;
    template <class U>
    StdAllocator(const StdAllocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        if (count > (size_t)-1 / sizeof(T))
            throw std::bad_array_new_length();
        void* p = EngineHeap::Alloc(count * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept { EngineHeap::Free(p); }
};

template <class T, class U>
bool operator==(const StdAllocator<T>&, const StdAllocator<U>&) noexcept
{
    return true;
}
