#include "scene/AgentAddressSet.h"

namespace {

// Agents lie at least 16 bytes apart: the low bits carry nothing, the multiply spreads the rest.
size_t HomeOf(const Agent* agent, size_t mask)
{
    const uint64_t bits = reinterpret_cast<uintptr_t>(agent) >> 4;
    return size_t((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

} // namespace

size_t AgentAddressSet::Probe(const Agent* agent) const
{
    const size_t mask = mSlots.size() - 1;
    for (size_t i = HomeOf(agent, mask);; i = (i + 1) & mask)
        if (!mSlots[i] || mSlots[i] == agent)
            return i;
}

bool AgentAddressSet::Contains(const Agent* agent) const
{
    if (mCount == 0 || !agent)
        return false;
    return mSlots[Probe(agent)] == agent;
}

void AgentAddressSet::PrefetchSlot(const Agent* agent) const
{
    if (!mSlots.empty())
        __builtin_prefetch(&mSlots[HomeOf(agent, mSlots.size() - 1)]);
}

void AgentAddressSet::Insert(const Agent* agent)
{
    if (!agent)
        return;
    if ((mCount + 1) * 2 > mSlots.size())
        Grow();
    const Agent*& slot = mSlots[Probe(agent)];
    if (!slot) {
        slot = agent;
        ++mCount;
    }
}

void AgentAddressSet::Erase(const Agent* agent)
{
    if (mCount == 0 || !agent)
        return;
    const size_t mask = mSlots.size() - 1;
    size_t hole = Probe(agent);
    if (mSlots[hole] != agent)
        return;
    mSlots[hole] = nullptr;
    --mCount;
    // The entries after the hole whose probe passed through it move back into it.
    for (size_t i = (hole + 1) & mask; mSlots[i]; i = (i + 1) & mask) {
        const size_t home = HomeOf(mSlots[i], mask);
        // Whether home lies cyclically in (hole, i]: then the entry can stay.
        const bool stays = hole <= i ? (hole < home && home <= i) : (hole < home || home <= i);
        if (stays)
            continue;
        mSlots[hole] = mSlots[i];
        mSlots[i] = nullptr;
        hole = i;
    }
}

void AgentAddressSet::Grow()
{
    std::vector<const Agent*> grown(mSlots.empty() ? 64 : mSlots.size() * 2);
    const size_t mask = grown.size() - 1;
    for (const Agent* agent : mSlots) {
        if (!agent)
            continue;
        size_t i = HomeOf(agent, mask);
        while (grown[i])
            i = (i + 1) & mask;
        grown[i] = agent;
    }
    mSlots.swap(grown);
}
