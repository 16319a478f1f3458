#pragma once
// The allocator of every String buffer: six fixed-size pools of 32 to 1024 bytes, larger
// buffers from the engine heap. Release is decided by address alone.
#include <cstddef>

#include "core/memory/GPool.h"

class StringAllocator {
public:
    using value_type = char;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;
    template <class U>
    struct rebind {
        static_assert(std::is_same_v<U, char>, "StringAllocator serves characters only");
        using other = StringAllocator;
    };

    struct Buf32 { char mBytes[32]; };
    struct Buf64 { char mBytes[64]; };
    struct Buf128 { char mBytes[128]; };
    struct Buf256 { char mBytes[256]; };
    struct Buf512 { char mBytes[512]; };
    struct Buf1024 { char mBytes[1024]; };

    using Pool32 = GPool<Buf32, 65536, 16384>;
    using Pool64 = GPool<Buf64, 65536, 16384>;
    using Pool128 = GPool<Buf128, 49152, 16384>;
    using Pool256 = GPool<Buf256, 8192, 1024>;
    using Pool512 = GPool<Buf512, 1024, 1024>;
    using Pool1024 = GPool<Buf1024, 1024, 1024>;

    StringAllocator() noexcept = default;
    StringAllocator(const StringAllocator&) noexcept = default;
    StringAllocator& operator=(const StringAllocator&) noexcept = default;

    char* allocate(size_t n);
    void deallocate(char* p, size_t n) noexcept;

    // The six pools, built by static initialisers right after the engine heap.
    static Pool32& GetPool32();
    static Pool64& GetPool64();
    static Pool128& GetPool128();
    static Pool256& GetPool256();
    static Pool512& GetPool512();
    static Pool1024& GetPool1024();

    bool operator==(const StringAllocator&) const noexcept { return true; }
    bool operator!=(const StringAllocator&) const noexcept { return false; }
};
