/*
 * Serves string buffers from the smallest pool whose block holds the request, and from the engine
 * heap above 1024 bytes. The pools are shared by all allocator objects, which hold no state, so a
 * buffer obtained through one may be released through another. Release offers the address to each
 * pool in turn and falls back to the heap.
 */
#include "core/string/StringAllocator.h"

// Built before every ordinary static object (and destroyed after them), so static Strings
// anywhere in the engine can release their buffers at exit.
__attribute__((init_priority(102))) static StringAllocator::Pool32 sPool32;
__attribute__((init_priority(102))) static StringAllocator::Pool64 sPool64;
__attribute__((init_priority(102))) static StringAllocator::Pool128 sPool128;
__attribute__((init_priority(102))) static StringAllocator::Pool256 sPool256;
__attribute__((init_priority(102))) static StringAllocator::Pool512 sPool512;
__attribute__((init_priority(102))) static StringAllocator::Pool1024 sPool1024;

StringAllocator::Pool32& StringAllocator::GetPool32() { return sPool32; }
StringAllocator::Pool64& StringAllocator::GetPool64() { return sPool64; }
StringAllocator::Pool128& StringAllocator::GetPool128() { return sPool128; }
StringAllocator::Pool256& StringAllocator::GetPool256() { return sPool256; }
StringAllocator::Pool512& StringAllocator::GetPool512() { return sPool512; }
StringAllocator::Pool1024& StringAllocator::GetPool1024() { return sPool1024; }

char* StringAllocator::allocate(size_t n)
{
    void* p;
    // The bounds are inclusive: 32 bytes fit the first pool, 33 take a 64-byte block.
    if (n <= 32)
        p = sPool32.Alloc();
    else if (n <= 64)
        p = sPool64.Alloc();
    else if (n <= 128)
        p = sPool128.Alloc();
    else if (n <= 256)
        p = sPool256.Alloc();
    else if (n <= 512)
        p = sPool512.Alloc();
    else if (n <= 1024)
        p = sPool1024.Alloc();
    else
        p = EngineHeap::Alloc(n);
    // A standard container expects an exception, not null, when memory runs out.
    if (!p)
        throw std::bad_alloc();
    return static_cast<char*>(p);
}

void StringAllocator::deallocate(char* p, size_t) noexcept
{
    if (!p)
        return;
    // The first pool to answer true ends the search.
    if (sPool32.Free(p) || sPool64.Free(p) || sPool128.Free(p) || sPool256.Free(p) ||
        sPool512.Free(p) || sPool1024.Free(p))
        return;
    EngineHeap::Free(p);
}
