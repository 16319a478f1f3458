#pragma once
// WeakRef: an agent pointer with the agent's object id. It yields the agent only while the id's
// slot still holds it, so a list that outlives a call (a queue, a walk that calls scripts) never
// reaches a destroyed agent.
#include <cstdint>

#include "core/container/Ptr.h"
#include "core/uid/IdSlotTable.h"

class Agent;

class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(Agent* agent);

    // The agent while it lives; null once it is gone (or for an empty reference). Inline: walks
    // resolve one reference per element every frame.
    Agent* Resolve() const
    {
        if (!mpObject || mObjectId == 0)
            return nullptr;
        return GetObjectSlotTable1().Resolve(mObjectId) == static_cast<void*>(mpObject) ? mpObject : nullptr;
    }
    bool IsValid() const { return Resolve() != nullptr; }
    uint32_t GetObjectId() const { return mObjectId; }
    bool operator==(const WeakRef& other) const { return mObjectId == other.mObjectId && mpObject == other.mpObject; }

private:
    Agent* mpObject = nullptr;
    uint32_t mObjectId = 0;
};
