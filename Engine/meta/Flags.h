#pragma once
// Flags: a 32-bit flag word (the flags of a cache entry, of a property set, of a rule set). Stored
// as its 4 bytes without a length block; converts only from int.
#include <cstdint>

#include "core/TypeName.h"

class MetaClassDescription;

struct Flags {
    uint32_t mFlags = 0;

    constexpr Flags() = default;
    constexpr explicit Flags(uint32_t flags) : mFlags(flags) {}

    bool IsSet(uint32_t bits) const { return (mFlags & bits) != 0; }
    void Set(uint32_t bits) { mFlags |= bits; }
    void Clear(uint32_t bits) { mFlags &= ~bits; }

    // Type description: member mFlags (int), no length block, ConvertFrom from int.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(Flags, "class Flags");
