/*
 * Steps one shared state; from the initial 1, the first result is 41.
 */
#include "platform/os/OsRandom.h"

namespace os {

static uint32_t sRandState = 1;

int Rand()
{
    sRandState = sRandState * 214013u + 2531011u;
    return (int)((sRandState >> 16) & 0x7FFF);
}

void SRand(uint32_t seed)
{
    sRandState = seed;
}

} // namespace os
