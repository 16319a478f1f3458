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

    // The agent while its id's slot in the agents' slot table is in use with the id's serial;
    // null once it is gone (or for an empty reference). What the lookup finds is stored. Inline:
    // walks resolve one reference per element every frame.
    Agent* Resolve() const
    {
        mpObject = mObjectId == 0 ? nullptr : static_cast<Agent*>(GetObjectSlotTable1().Resolve(mObjectId));
        return mpObject;
    }
    bool IsValid() const { return Resolve() != nullptr; }
    uint32_t GetObjectId() const { return mObjectId; }
    bool operator==(const WeakRef& other) const { return mObjectId == other.mObjectId && mpObject == other.mpObject; }

private:
    // Only ever the id's agent or null: storing the lookup's answer loses nothing.
    mutable Agent* mpObject = nullptr;
    uint32_t mObjectId = 0;
};
