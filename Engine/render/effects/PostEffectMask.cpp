/*
 * Keeps one process-wide word in a function-local static and hands it out by reference, so callers
 * can also write it directly.
 */
#include "render/effects/PostEffectMask.h"

uint32_t& PostEffectMask()
{
    static uint32_t mask = 0;
    return mask;
}

uint32_t SetPostEffectMaskBits(uint32_t bits, bool on)
{
    uint32_t& mask = PostEffectMask();
    if (on)
        mask |= bits;
    else if (mask & bits)
        mask ^= bits;
    return bits;
}
