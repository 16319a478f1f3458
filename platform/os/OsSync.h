#pragma once
// Operating-system stand-in: re-entrant critical sections, mutexes and thread ids.
#include <condition_variable>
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

// A mutex with the platform's semantics: Wait blocks without limit until the calling thread
// owns it, the owner may wait again (each wait needs a release), and a release by a thread
// that does not own it fails and changes nothing.
class Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void Wait();
    bool Release();

private:
    std::mutex mLock;
    std::condition_variable mFree;
    uint32_t mOwner = 0; // thread id of the owner, 0 when free
    int mCount = 0;
};

// Identifier of the calling thread; stable for the thread's lifetime and never 0.
uint32_t GetCurrentThreadId();

} // namespace os
