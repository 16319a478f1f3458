#include "app/PendingSystemMessages.h"

#include <algorithm>

namespace {
// The pending list grows by the larger of 10 and its capacity when it is full.
constexpr int32_t kMinGrowth = 10;

PendingSystemMessages gPendingSystemMessages;
} // namespace

PendingSystemMessages& PendingSystemMessages::Get() { return gPendingSystemMessages; }

int32_t PendingSystemMessages::AddCallback(Callback callback)
{
    const int32_t id = GetNextUniqueID(true);
    if (mPendingIds.GetSize() == mPendingIds.GetCapacity())
        mPendingIds.Reallocate(mPendingIds.GetCapacity() + std::max(kMinGrowth, mPendingIds.GetCapacity()));
    mPendingIds.Add(id);
    mCallbacks[id] = callback;
    return id;
}

void PendingSystemMessages::ProcessCallbacks()
{
    // The count is read again after every call: a callback may queue another.
    for (int32_t i = 0; i < mPendingIds.GetSize(); ++i) {
        auto it = mCallbacks.find(mPendingIds[i]);
        if (it != mCallbacks.end() && it->second)
            it->second();
    }
    mPendingIds.ClearElements();
    mCallbacks.clear();
}

SystemMessageBase::~SystemMessageBase() = default;
SystemMessageCollectionBase::~SystemMessageCollectionBase() = default;
