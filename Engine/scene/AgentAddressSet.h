#pragma once
// The addresses of the live agents: whether a pointer names a live agent is one probe into a flat
// table, with no node made per agent and none followed per question.
#include <cstddef>
#include <cstdint>
#include <vector>

class Agent;

class AgentAddressSet {
public:
    bool Contains(const Agent* agent) const;
    // Asks for the slot where the probe for that address starts; nothing is read.
    void PrefetchSlot(const Agent* agent) const;
    // Throws std::bad_alloc when the table cannot grow, as a standard set's insert does.
    void Insert(const Agent* agent);
    void Erase(const Agent* agent);
    size_t GetCount() const { return mCount; }

private:
    // The slot holding the address, or the free slot where the probe for it ends; mSlots not empty.
    size_t Probe(const Agent* agent) const;
    void Grow();

    // Open addressing with linear probing, at most half full; removal shifts the following run
    // back, so no slot is ever marked deleted.
    std::vector<const Agent*> mSlots;
    size_t mCount = 0;
};
