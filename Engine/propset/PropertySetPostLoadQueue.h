#pragma once
// The post-load queue: sets read from files while a batch is open (a scene reads all its agents
// in one batch) are attached to their parents only when the outermost batch ends, so that every
// set of the batch exists by then. One queue per thread, made on first use.
#include <cstdint>
#include <vector>

#include "core/container/StdAllocator.h"

class PropertySet;

class PropertySetPostLoadQueue {
public:
    static void BeginBatch();
    // Ends a batch; at the outermost one every queued set is attached, unlocked and unflagged.
    // Without an open batch nothing happens.
    static void EndBatch();

    // The batch depth of the calling thread (0 outside any batch).
    static int32_t GetDepth();
    static int32_t GetQueuedCount();

    // Appends a set read inside a batch (the set marks itself as waiting).
    static void Append(PropertySet* pSet);
    // A waiting set that is destroyed leaves the queue.
    static void Forget(PropertySet* pSet);

    int32_t mDepth = 0;
    // Slots of forgotten sets read null; sets may be appended while the queue is worked off.
    std::vector<PropertySet*, StdAllocator<PropertySet*>> mSets;

private:
    static PropertySetPostLoadQueue* Get();
};
