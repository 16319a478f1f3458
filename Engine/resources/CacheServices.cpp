/*
 * Answers the cache's questions through function pointers in one shared table, with a built-in
 * answer for each pointer that is null.
 */
#include "resources/CacheServices.h"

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

bool IsPathName(String& name)
{
    CacheServices& s = GetCacheServices();
    if (s.mpIsPathName)
        return s.mpIsPathName(name);
    if (name.empty())
        return false;
    // Only the part before the first ';' is searched, or the whole name without one: "a;b\c" does
    // not count as a path here.
    String head = name.substr(0, name.find(';'));
    if (head.find('\\') != String::npos)
        return true;
    return name.size() > 2 && name[1] == ':';
}

} // namespace CacheService
