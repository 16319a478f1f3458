/*
 * Wraps memcpy and touches neither pointer when count is zero.
 */
#include "core/memory/CopyBytes.h"

#include <cstring>

void CopyBytes(void* pDest, const void* pSrc, size_t count)
{
    if (count)
        std::memcpy(pDest, pSrc, count);
}
