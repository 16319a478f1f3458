#include "render/effects/K5EffectParameterInterface.h"

namespace {

// Bits first..last of a parameter-id set.
constexpr uint64_t IdRange(int first, int last)
{
    uint64_t mask = 0;
    for (int id = first; id <= last; ++id)
        mask |= 1ull << id;
    return mask;
}

constexpr uint64_t kKindMasks[K5EffectParameterInterface::kKindCount] = {
    IdRange(23, 29) | IdRange(31, 32),  // matrices
    IdRange(61, 61),                    // skinning
    IdRange(50, 54),                    // material
    IdRange(30, 30) | IdRange(33, 39),  // textures
    IdRange(0, 22),                     // lights
    IdRange(55, 59),                    // after effect
    IdRange(62, 63),                    // debug
};

} // namespace

void K5EffectParameterInterface::ModifyRefCount(K5EffectParameterInterface* target, int delta)
{
    target->mRefCount += delta;
    if (delta < 0 && target->mRefCount <= 0)
        delete target;
}

uint64_t K5EffectParameterInterface::GetKindMask(int kind)
{
    return kind >= 0 && kind < kKindCount ? kKindMasks[kind] : 0;
}
