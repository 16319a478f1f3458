#pragma once
// NodePoolAllocator<T>: an allocator for node-based containers (ordered maps, sets, lists) whose
// single nodes come from a fixed-size pool shared by every container with nodes of that size.
// Containers that are filled and emptied by the ten thousand at once (the keys of every runtime
// property set at a load) otherwise make the system heap merge every freed node again and hand
// the nodes back scattered over the heap. Arrays and anything else go to the engine heap.
//
// The pools have no lock: containers using this allocator live on the engine's main thread.
#include <cstddef>
#include <new>

#include "core/memory/EngineHeap.h"
#include "core/memory/GPool.h"

namespace NodePoolDetail {

template <size_t Size, size_t Align>
struct alignas(Align) NodeCell {
    unsigned char mBytes[Size];
};

// Made at the first node and never destroyed, so that containers held by other statics still
// give their nodes back during static destruction.
template <size_t Size, size_t Align>
GPool<NodeCell<Size, Align>, 16384, 16384>* NodePool()
{
    static auto* sPool = new (std::nothrow) GPool<NodeCell<Size, Align>, 16384, 16384>;
    return sPool;
}

} // namespace NodePoolDetail

template <class T>
class NodePoolAllocator {
    static constexpr size_t kCellSize = sizeof(T) < 2 * sizeof(void*) ? 2 * sizeof(void*) : sizeof(T);

public:
    using value_type = T;

    NodePoolAllocator() noexcept = default;
    template <class U>
    NodePoolAllocator(const NodePoolAllocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        if (count == 1) {
            if (auto* pool = NodePoolDetail::NodePool<kCellSize, alignof(T)>())
                if (void* cell = pool->Alloc(false))
                    return static_cast<T*>(cell);
            throw std::bad_alloc();
        }
        if (count > (size_t)-1 / sizeof(T))
            throw std::bad_array_new_length();
        void* p = EngineHeap::Alloc(count * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t count) noexcept
    {
        if (count == 1) {
            if (auto* pool = NodePoolDetail::NodePool<kCellSize, alignof(T)>(); pool && pool->Free(p))
                return;
        }
        EngineHeap::Free(p);
    }
};

template <class T, class U>
bool operator==(const NodePoolAllocator<T>&, const NodePoolAllocator<U>&) noexcept
{
    return true;
}
