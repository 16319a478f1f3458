/*
 * Keeps the one table of hooks through which the cache reaches the subsystems above it, and wraps
 * three of them so that callers get a fallback while a hook is null.
 */
#include "resources/cache/CacheServices.h"

CacheServices& GetCacheServices()
{
    static CacheServices sServices;
    return sServices;
}

namespace CacheService {

int32_t GetFrameNumber()
{
    CacheServices& s = GetCacheServices();
    return s.mpGetFrameNumber ? s.mpGetFrameNumber() : 0;
}

double GetSecondsPerCycle()
{
    CacheServices& s = GetCacheServices();
    return s.mpGetSecondsPerCycle ? s.mpGetSecondsPerCycle() : 1e-9;
}

bool IsRenderDeviceCreated()
{
    CacheServices& s = GetCacheServices();
    return s.mpIsRenderDeviceCreated && s.mpIsRenderDeviceCreated();
}

} // namespace CacheService
