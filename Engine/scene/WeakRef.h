#pragma once
// WeakRef: an agent pointer with the agent's object id. It yields the agent only while the id's
// slot still holds it, so a list that outlives a call (a queue, a walk that calls scripts) never
// reaches a destroyed agent.
#include <cstdint>

#include "core/container/Ptr.h"

class Agent;

class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(Agent* agent);

    // The agent while it lives; null once it is gone (or for an empty reference).
    Agent* Resolve() const;
    bool IsValid() const { return Resolve() != nullptr; }
    uint32_t GetObjectId() const { return mObjectId; }
    bool operator==(const WeakRef& other) const { return mObjectId == other.mObjectId && mpObject == other.mpObject; }

private:
    Agent* mpObject = nullptr;
    uint32_t mObjectId = 0;
};
