// Change notification: the process-wide queue of sets with pending changes, the key-callback
// registry of a set and the drain that calls the callbacks.
#include <new>
#include <vector>

#include "core/memory/EngineHeap.h"
#include "core/memory/GPool.h"
#include "propset/PropertySet.h"

namespace {
// The storage of one callback entry; the pool hands out raw cells and the entry is made in place.
struct alignas(PropertySet::CallbackEntry) CallbackEntryCell {
    unsigned char mBytes[sizeof(PropertySet::CallbackEntry)];
};
using CallbackEntryPool = GPool<CallbackEntryCell, 1024, 16384>;

// Made at the first entry (null while memory for it cannot be had) and never destroyed: sets
// destroyed during static destruction still give their entries back to it.
CallbackEntryPool* spEntryPool = nullptr;
} // namespace

void* PropertySet::CallbackEntry::operator new(size_t size) noexcept
{
    if (size == sizeof(CallbackEntry)) {
        if (!spEntryPool)
            spEntryPool = new (std::nothrow) CallbackEntryPool;
        if (spEntryPool)
            if (void* cell = spEntryPool->Alloc(false))
                return cell;
    }
    return EngineHeap::Alloc(size);
}

void PropertySet::CallbackEntry::operator delete(void* p) noexcept
{
    if (p && !(spEntryPool && spEntryPool->Free(p)))
        EngineHeap::Free(p);
}

namespace {
// Sets enter at the head; the drain takes the tail, so the oldest is handled first.
struct PendingQueue {
    PropertySet* mpHead = nullptr;
    PropertySet* mpTail = nullptr;
    int32_t mCount = 0;
};
constinit PendingQueue sQueue;
} // namespace

bool PropertySet::IsInPendingQueue() const { return mpQueueOlder || mpQueueNewer || sQueue.mpHead == this; }

int32_t PropertySet::GetPendingQueueCount() { return sQueue.mCount; }

void PropertySet::Enqueue()
{
    if (mPendingFlags & ePendingQueued)
        return;
    mPendingFlags |= ePendingQueued;
    mpQueueNewer = nullptr;
    mpQueueOlder = sQueue.mpHead;
    if (sQueue.mpHead)
        sQueue.mpHead->mpQueueNewer = this;
    else
        sQueue.mpTail = this;
    sQueue.mpHead = this;
    ++sQueue.mCount;
}

void PropertySet::Unlink()
{
    if (!IsInPendingQueue())
        return;
    if (mpQueueNewer)
        mpQueueNewer->mpQueueOlder = mpQueueOlder;
    else
        sQueue.mpHead = mpQueueOlder;
    if (mpQueueOlder)
        mpQueueOlder->mpQueueNewer = mpQueueNewer;
    else
        sQueue.mpTail = mpQueueNewer;
    mpQueueOlder = nullptr;
    mpQueueNewer = nullptr;
    --sQueue.mCount;
}

void PropertySet::QueuePendingChange(uint32_t bits)
{
    Enqueue();
    mPendingFlags |= bits;
}

PropertySet::CallbackEntry* PropertySet::FindCallbackEntry(Symbol key) const
{
    auto it = mCallbackIndex.find(key);
    return it == mCallbackIndex.end() ? nullptr : it->second;
}

// ---- Notification ----

void PropertySet::NotifyKeyChanged(PropertySet* pOrigin, Symbol key, int depth)
{
    // A set that overrides the key, or sees it through another branch, is not concerned, nor
    // are its descendants.
    if (this != pOrigin) {
        const Handle<PropertySet>* via = nullptr;
        if (FindKeyOwner(key, &via, nullptr) != pOrigin)
            return;
    }
    bool queue;
    if (CallbackEntry* entry = FindCallbackEntry(key)) {
        // A pending entry of a queued set will be handled with the latest value, and its
        // children were reached when it became pending. An entry left pending by an earlier
        // handling (its key had no value then, or the passes ran out) does not stop the change.
        if ((entry->mFlags & CallbackEntry::ePending) && (mPendingFlags & ePendingQueued))
            return;
        entry->mFlags |= CallbackEntry::ePending;
        queue = true;
    } else {
        queue = !mChangeCallbacks.IsEmpty();
    }
    if (queue) {
        Enqueue();
        mPendingFlags |= ePendingValuesChanged;
    }
    if (depth >= kMaxParentDepth)
        return;
    for (PropertySet* child : mChildren)
        child->NotifyKeyChanged(pOrigin, key, depth + 1);
}

// ---- The drain ----

void PropertySet::ProcessPendingChanges()
{
    while (PropertySet* set = sQueue.mpTail)
        set->HandlePendingChanges(false);
}

void PropertySet::HandlePendingChanges(bool withChildren) { HandlePendingChanges(withChildren, 0); }

void PropertySet::HandlePendingChanges(bool withChildren, int depth)
{
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();

    if (mPendingFlags & ePendingKeysRemoved) {
        for (auto it = mKeyMap.begin(); it != mKeyMap.end();) {
            if (it->second->mFlags & KeyInfo::eRemoved) {
                delete it->second;
                it = mKeyMap.erase(it);
            } else {
                ++it;
            }
        }
    }

    if ((mPendingFlags & (ePendingKeysAdded | ePendingKeysRemoved)) && !mKeySetCallbacks.IsEmpty())
        mKeySetCallbacks.Call(this, setType);

    for (int pass = 0; pass < kMaxCallbackPasses; ++pass) {
        bool called = false;
        for (CallbackEntry* entry : mKeyCallbacks.Walk()) {
            if (!(entry->mFlags & CallbackEntry::ePending))
                continue;
            // An entry without callbacks has nothing to wait for.
            if (entry->mCallbacks.IsEmpty()) {
                entry->mFlags &= ~CallbackEntry::ePending;
                continue;
            }
            called = CallEntryCallbacks(entry, nullptr, false) || called;
        }
        if (!called)
            break;
    }

    if ((mPendingFlags & (ePendingValuesChanged | ePendingKeysAdded | ePendingKeysRemoved)) &&
        !mChangeCallbacks.IsEmpty())
        mChangeCallbacks.Call(this, setType);

    Unlink();

    if (withChildren && depth < kMaxParentDepth) {
        std::vector<PropertySet*> children(mChildren.begin(), mChildren.end());
        for (PropertySet* child : children) {
            if (!IsChild(child))
                continue;
            child->mPendingFlags |= mPendingFlags;
            child->HandlePendingChanges(true, depth + 1);
        }
    }
    mPendingFlags &= ~(ePendingQueued | ePendingKeysAdded | ePendingKeysRemoved);
}

// ---- Key callbacks ----

bool PropertySet::AddKeyCallback(Symbol key, FunctionBase* pCallback)
{
    if (!pCallback)
        return true;
    CallbackEntry* entry = FindCallbackEntry(key);
    if (!entry) {
        entry = new CallbackEntry;
        if (!entry) {
            delete pCallback;
            return true;
        }
        entry->mKey = key;
        mKeyCallbacks.AddTail(entry);
        mCallbackIndex[key] = entry;
    }
    entry->mCallbacks.AddCallback(pCallback);
    return true;
}

void PropertySet::RemoveKeyCallback(Symbol key, FunctionBase* pSearch)
{
    if (!pSearch)
        return;
    if (CallbackEntry* entry = FindCallbackEntry(key))
        entry->mCallbacks.RemoveCallback(*pSearch);
}

void PropertySet::RemoveAllCallbacks(const void* pOwner)
{
    for (CallbackEntry* entry : mKeyCallbacks.Walk())
        entry->mCallbacks.RemoveCallbacksOf(pOwner);
}

bool PropertySet::HasKeyCallback(Symbol key) const { return FindCallbackEntry(key) != nullptr; }

void PropertySet::ClearKeyCallbacks(Symbol key)
{
    if (CallbackEntry* entry = FindCallbackEntry(key))
        entry->mCallbacks.Clear();
}

void PropertySet::DeleteAllKeyCallbacks()
{
    mCallbackIndex.clear();
    mKeyCallbacks.DeleteAll();
}

void PropertySet::CallCallbacksNow(const void* pOwner, bool ownerOnly)
{
    for (int pass = 0; pass < kMaxCallbackPasses; ++pass) {
        bool called = false;
        for (CallbackEntry* entry : mKeyCallbacks.Walk()) {
            if (pass > 0 && !(entry->mFlags & CallbackEntry::ePending))
                continue;
            called = CallEntryCallbacks(entry, pOwner, ownerOnly) || called;
        }
        if (!called)
            break;
    }
}

bool PropertySet::CallEntryCallbacks(CallbackEntry* entry, const void* pOwner, bool ownerOnly)
{
    bool called = false;
    for (FunctionBase* callback : entry->mCallbacks.Walk()) {
        if (ownerOnly && callback->GetObject() != pOwner)
            continue;
        // Looked up before every call: an earlier callback may have changed the keys.
        KeyInfo* info = GetKeyInfo(entry->mKey, false, true);
        if (!info || !info->GetValuePtr())
            break;
        callback->Call(info->GetValuePtr(), info->GetValueType());
        called = true;
        entry->mFlags &= ~CallbackEntry::ePending;
    }
    return called;
}

void PropertySet::CallAllCallbacks() { CallCallbacksNow(nullptr, false); }

void PropertySet::CallCallbacksOfOwner(const void* pOwner) { CallCallbacksNow(pOwner, true); }
