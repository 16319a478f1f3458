/*
 * Delays attaching loaded property sets to their parents until the outermost batch ends. Appended
 * sets wait as plain pointers, so one destroyed while waiting must be forgotten first. Without a
 * queue object the other calls do nothing or answer zero.
 */
#include "propset/PropertySetPostLoadQueue.h"

#include "core/thread/TlsPtr.h"
#include "propset/PropertySet.h"

namespace {
TlsPtr<PropertySetPostLoadQueue> sPostLoadQueue;
} // namespace

PropertySetPostLoadQueue* PropertySetPostLoadQueue::Get() { return sPostLoadQueue.Get(); }

int32_t PropertySetPostLoadQueue::GetDepth()
{
    PropertySetPostLoadQueue* q = Get();
    return q ? q->mDepth : 0;
}

int32_t PropertySetPostLoadQueue::GetQueuedCount()
{
    PropertySetPostLoadQueue* q = Get();
    int32_t count = 0;
    if (q)
        for (PropertySet* set : q->mSets)
            count += set ? 1 : 0;
    return count;
}

void PropertySetPostLoadQueue::BeginBatch()
{
    if (PropertySetPostLoadQueue* q = Get())
        ++q->mDepth;
}

void PropertySetPostLoadQueue::EndBatch()
{
    PropertySetPostLoadQueue* q = Get();
    if (!q || q->mDepth <= 0)
        return;
    // With two nested batches the first end only lowers the depth from 2 to 1; the second attaches
    // the sets.
    if (q->mDepth == 1) {
        // Attaching may load further sets, which join the end of the list and are attached in
        // the same walk.
        for (size_t i = 0; i < q->mSets.size(); ++i) {
            PropertySet* set = q->mSets[i];
            if (!set)
                continue;
            q->mSets[i] = nullptr;
            set->AttachToParents();
            if (set->mPropertyFlags.IsSet(PropertySet::eLockedForPostLoad) && set->mpHandleObjectInfo)
                set->mpHandleObjectInfo->ModifyLockCount(-1);
            set->mPropertyFlags.Clear(PropertySet::eRunTimeOnlyFlags);
        }
        q->mSets.clear();
    }
    // Lowered after the walk, so a batch begun and ended while attaching goes from 2 back to 1 and
    // starts no second walk.
    --q->mDepth;
}

void PropertySetPostLoadQueue::Append(PropertySet* pSet)
{
    if (PropertySetPostLoadQueue* q = Get())
        q->mSets.push_back(pSet);
}

void PropertySetPostLoadQueue::Forget(PropertySet* pSet)
{
    PropertySetPostLoadQueue* q = Get();
    if (!q)
        return;
    // Slots are nulled, not erased, so the index of a running EndBatch walk stays right.
    for (PropertySet*& set : q->mSets)
        if (set == pSet)
            set = nullptr;
}
