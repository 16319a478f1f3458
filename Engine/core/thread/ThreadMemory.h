#pragma once
// Per-thread memory record. The engine works on one main thread: start-up makes the main
// thread's record the current one, and the scratch pool works on the current record.
#include <cstdint>

struct ThreadMemory {
    char* mpScratchBuffer = nullptr; // made on first use, returned to the engine heap at exit
    int32_t mScratchUsed = 0;        // bytes taken by temporary buffers, 0 to the region size
    bool mbLocked = false;           // a bulk user holds the free part of the region

    constexpr ThreadMemory() = default;
    ~ThreadMemory();
    ThreadMemory(const ThreadMemory&) = delete;
    ThreadMemory& operator=(const ThreadMemory&) = delete;

    // The main thread's record, a static object that is zero at start.
    static ThreadMemory& GetMain();
    // The process-wide current record; null until SetMainThread runs.
    static ThreadMemory* GetCurrent();
    static void SetCurrent(ThreadMemory* record);
};

// Records the calling thread as the main thread and makes the main record the current one.
// Start-up calls it before anything else.
void SetMainThread();
// The id of the thread that called SetMainThread; 0 before.
uint32_t GetMainThreadId();
