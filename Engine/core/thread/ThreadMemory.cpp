/*
 * Keeps the main thread's record, a pointer to the current record and the main thread's id. The
 * pointer is one plain variable shared by the process, so setting it changes the current record
 * for every thread.
 */
#include "core/thread/ThreadMemory.h"

#include "core/memory/EngineHeap.h"
#include "platform/os/OsSync.h"

namespace {
constinit ThreadMemory sMainRecord;
constinit ThreadMemory* spCurrentRecord = nullptr;
constinit uint32_t sMainThreadId = 0;
} // namespace

ThreadMemory::~ThreadMemory()
{
    EngineHeap::Free(mpScratchBuffer);
    mpScratchBuffer = nullptr;
    mScratchUsed = 0;
    mbLocked = false;
    // Without this, GetCurrent would go on answering a record that has been destroyed.
    if (spCurrentRecord == this)
        spCurrentRecord = nullptr;
}

ThreadMemory& ThreadMemory::GetMain() { return sMainRecord; }
ThreadMemory* ThreadMemory::GetCurrent() { return spCurrentRecord; }
void ThreadMemory::SetCurrent(ThreadMemory* record) { spCurrentRecord = record; }

void SetMainThread()
{
    sMainThreadId = os::GetCurrentThreadId();
    spCurrentRecord = &sMainRecord;
}

uint32_t GetMainThreadId() { return sMainThreadId; }
