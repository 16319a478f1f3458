#pragma once
// System messages: platform notices handled outside the game's scripts. The engine keeps one
// queue of pending system-message callbacks and runs it once per frame from the main loop. No
// kind of system message is defined for this platform, so nothing queues a callback there.
#include <cstdint>
#include <map>

#include "core/container/DCArray.h"
#include "core/container/StdAllocator.h"
#include "core/uid/UID.h"

class PendingSystemMessages : public UID::Generator {
public:
    using Callback = void (*)();

    // The one queue, made before the program's main function runs.
    static PendingSystemMessages& Get();
    // Add and Process on the one queue; the main loop processes it once per frame.
    static int32_t Add(Callback callback) { return Get().AddCallback(callback); }
    static void Process() { Get().ProcessCallbacks(); }

    // Queues the callback under the next unique id (ids start at 1) and answers the id.
    int32_t AddCallback(Callback callback);
    // Calls the queued callbacks in the order they were queued; callbacks queued meanwhile run
    // in the same pass. Then the queue is empty.
    void ProcessCallbacks();

    int32_t GetPendingCount() const { return mPendingIds.GetSize(); }
    int32_t GetPendingCapacity() const { return mPendingIds.GetCapacity(); }

private:
    std::map<int32_t, Callback, std::less<int32_t>, StdAllocator<std::pair<const int32_t, Callback>>> mCallbacks;
    DCArray<int32_t> mPendingIds;
};

// The abstract bases of a platform's message records and of their collection; this platform
// derives nothing from them.
class SystemMessageBase {
public:
    virtual ~SystemMessageBase() = 0;
};

class SystemMessageCollectionBase {
public:
    virtual ~SystemMessageCollectionBase() = 0;
};
