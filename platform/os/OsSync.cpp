/*
 * Builds a re-entrant mutex from a briefly held lock, an owner id and a count, with waiters
 * sleeping until the owner is 0.
 */
#include "platform/os/OsSync.h"

#include <atomic>

namespace os {

uint32_t GetCurrentThreadId()
{
    // Ids start at 1 because Mutex reads owner 0 as free.
    static std::atomic<uint32_t> sNextId{1};
    thread_local uint32_t tId = sNextId.fetch_add(1);
    return tId;
}

void Mutex::Wait()
{
    const uint32_t self = GetCurrentThreadId();
    std::unique_lock<std::mutex> g(mLock);
    if (mOwner == self) {
        ++mCount;
        return;
    }
    mFree.wait(g, [this] { return mOwner == 0; });
    mOwner = self;
    mCount = 1;
}

bool Mutex::Release()
{
    std::lock_guard<std::mutex> g(mLock);
    if (mOwner != GetCurrentThreadId() || mCount == 0)
        return false;
    if (--mCount == 0) {
        mOwner = 0;
        mFree.notify_one();
    }
    return true;
}

} // namespace os
