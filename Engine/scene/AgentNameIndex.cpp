/*
 * Keeps agents in one flat table whose size is a power of two, so a hash becomes a slot by
 * masking. Find, Put and Remove share Probe, which walks from that slot to the name or to the
 * first free slot. Put keeps free slots available by growing the table, and Remove closes the gaps
 * it makes, because a gap would end later walks too early.
 */
#include "scene/AgentNameIndex.h"

#include "core/string/NoCaseHash.h"
#include "scene/Agent.h"

namespace {

std::string_view NameOf(const Agent* agent) { return std::string_view(agent->mName.data(), agent->mName.size()); }

} // namespace

size_t AgentNameIndex::Probe(std::string_view name, uint64_t hash) const
{
    const size_t mask = mSlots.size() - 1;
    // Ends only because at least one slot is free. The stored hash is compared first, so names are
    // read only when the hashes match.
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = mSlots[i];
        if (!slot.mpAgent || (slot.mHash == hash && NoCase::Equal(NameOf(slot.mpAgent), name)))
            return i;
    }
}

Agent* AgentNameIndex::Find(std::string_view name) const
{
    if (mCount == 0)
        return nullptr;
    return mSlots[Probe(name, NoCase::Hash(name))].mpAgent;
}

void AgentNameIndex::PrefetchSlot(std::string_view name) const
{
    // An index about to grow puts the name elsewhere; asking costs nothing then.
    if (!mSlots.empty())
        __builtin_prefetch(&mSlots[NoCase::Hash(name) & (mSlots.size() - 1)]);
}

void AgentNameIndex::Put(Agent* agent)
{
    // Tested before probing, since Probe needs a table with slots. With 64 slots the 32nd agent
    // still fits (64 > 64 is false), while a count of 32 makes 66 > 64 and doubles the table.
    if ((mCount + 1) * 2 > mSlots.size())
        Grow();
    const uint64_t hash = NoCase::Hash(NameOf(agent));
    Slot& slot = mSlots[Probe(NameOf(agent), hash)];
    if (!slot.mpAgent)
        ++mCount;
    slot.mHash = hash;
    slot.mpAgent = agent;
}

void AgentNameIndex::Remove(std::string_view name, const Agent* agent)
{
    if (mCount == 0)
        return;
    const size_t mask = mSlots.size() - 1;
    size_t hole = Probe(name, NoCase::Hash(name));
    // Another agent may have taken this name through Put; its entry must survive.
    if (!mSlots[hole].mpAgent || mSlots[hole].mpAgent != agent)
        return;
    mSlots[hole] = Slot();
    --mCount;
    // The entries after the hole whose probe passed through it move back into it.
    for (size_t i = (hole + 1) & mask; mSlots[i].mpAgent; i = (i + 1) & mask) {
        // With 64 slots, hole 62 and i 1, an entry with home 63 stays, but one with home 60 moves:
        // its probe would stop at the empty slot 62.
        const size_t home = mSlots[i].mHash & mask;
        // Whether home lies cyclically in (hole, i]: then the entry can stay.
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (stays)
            continue;
        mSlots[hole] = mSlots[i];
        mSlots[i] = Slot();
        hole = i;
    }
}

void AgentNameIndex::Grow()
{
    std::vector<Slot> old;
    old.swap(mSlots);
    // Doubling from 64 keeps the size a power of two, as the masks require.
    mSlots.resize(old.empty() ? 64 : old.size() * 2);
    const size_t mask = mSlots.size() - 1;
    for (const Slot& slot : old) {
        if (!slot.mpAgent)
            continue;
        size_t i = slot.mHash & mask;
        // The old entries have distinct names, so a free slot is enough and no names are compared.
        while (mSlots[i].mpAgent)
            i = (i + 1) & mask;
        mSlots[i] = slot;
    }
}
