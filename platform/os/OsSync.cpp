#include "platform/os/OsSync.h"

#include <atomic>

namespace os {

uint32_t GetCurrentThreadId()
{
    static std::atomic<uint32_t> sNextId{1};
    thread_local uint32_t tId = sNextId.fetch_add(1);
    return tId;
}

} // namespace os
