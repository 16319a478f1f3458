#pragma once
// Operating-system stand-in: re-entrant critical sections and thread ids.
#include <cstdint>
#include <mutex>

namespace os {

// A critical section that the owning thread may enter again, as on the original platform.
class CriticalSection {
public:
    explicit CriticalSection(uint32_t spinCount = 0) : mSpinCount(spinCount) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { mMutex.lock(); }
    bool TryEnter() { return mMutex.try_lock(); }
    void Leave() { mMutex.unlock(); }
    uint32_t GetSpinCount() const { return mSpinCount; }

private:
    std::recursive_mutex mMutex;
    uint32_t mSpinCount;
};

// Identifier of the calling thread; stable for the thread's lifetime and never 0.
uint32_t GetCurrentThreadId();

} // namespace os
