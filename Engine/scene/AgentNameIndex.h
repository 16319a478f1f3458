#pragma once
// The live agents by name with letter case ignored (A to Z as a to z), at most one agent per
// name. Finding hashes the asked name as it is and compares it with the agent's own name, so a
// find allocates nothing and costs the same with 100 agents or 4000. An agent's name must not
// change while the agent is in the index (Agent::SetName takes it out first).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class Agent;

class AgentNameIndex {
public:
    // The agent of that name, or null.
    Agent* Find(std::string_view name) const;
    // The agent becomes the one of its name; an agent of the same name is no longer found.
    void Put(Agent* agent);
    // The agent leaves the index when it is the one of that name; otherwise nothing changes.
    void Remove(std::string_view name, const Agent* agent);
    size_t GetCount() const { return mCount; }
    // Asks for the slot where the probe for the name starts, without reading it: a walk that
    // makes many agents asks a few agents ahead.
    void PrefetchSlot(std::string_view name) const;

private:
    struct Slot {
        uint64_t mHash = 0;
        Agent* mpAgent = nullptr;  // null: a free slot
    };

    // The slot of the name, or the free slot where the probe for it ends; mSlots not empty.
    size_t Probe(std::string_view name, uint64_t hash) const;
    void Grow();

    // Open addressing with linear probing, at most half full; removal shifts the following run
    // back, so no slot is ever marked deleted.
    std::vector<Slot> mSlots;
    size_t mCount = 0;
};
