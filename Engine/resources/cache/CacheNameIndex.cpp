#include "resources/cache/CacheNameIndex.h"

#include "core/string/NoCaseHash.h"
#include "resources/cache/HandleObjectInfo.h"

namespace {

std::string_view NameOf(const HandleObjectInfo* entry)
{
    return std::string_view(entry->mObjectName.data(), entry->mObjectName.size());
}

// Whether the stored name is exactly the asked name lower-cased: the stored bytes are compared
// as they are, only the asked ones are lowered.
bool IsLowerCaseOf(std::string_view stored, std::string_view asked)
{
    if (stored.size() != asked.size())
        return false;
    const char* s = stored.data();
    const size_t n = stored.size();
    return NoCase::ForEachWord(asked, [s, n](uint64_t w, size_t at) {
        const uint64_t own = n >= 8 ? NoCase::Load8(s + at) : NoCase::Short(s, n);
        return NoCase::Lower8(w) == own;
    });
}

} // namespace

// Every name hashes as its lower-cased form, so a name and its lower-cased form probe alike.
template <class Match>
size_t CacheNameIndex::Probe(uint64_t hash, Match match) const
{
    const size_t mask = mSlots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& slot = mSlots[i];
        if (!slot.mpEntry || (slot.mHash == hash && match(NameOf(slot.mpEntry))))
            return i;
    }
}

HandleObjectInfo* CacheNameIndex::FindLowerCased(std::string_view name) const
{
    if (mCount == 0)
        return nullptr;
    const size_t i = Probe(NoCase::Hash(name), [name](std::string_view stored) { return IsLowerCaseOf(stored, name); });
    return mSlots[i].mpEntry;
}

uint64_t CacheNameIndex::HashOf(std::string_view name) { return NoCase::Hash(name); }

void CacheNameIndex::PrefetchSlot(uint64_t hash) const
{
    if (!mSlots.empty())
        __builtin_prefetch(&mSlots[hash & (mSlots.size() - 1)]);
}

// The entry of the first slot with the same hash in the name's probe, or null; reads at most a
// few slots, so a look-ahead never walks a long run.
namespace {
constexpr size_t kLookAheadSlots = 4;
}

void CacheNameIndex::PrefetchEntry(uint64_t hash) const
{
    if (mSlots.empty())
        return;
    const size_t mask = mSlots.size() - 1;
    for (size_t n = 0, i = hash & mask; n < kLookAheadSlots && mSlots[i].mpEntry; ++n, i = (i + 1) & mask)
        if (mSlots[i].mHash == hash) {
            __builtin_prefetch(mSlots[i].mpEntry);
            return;
        }
}

const HandleObjectInfo* CacheNameIndex::PrefetchEntryName(uint64_t hash) const
{
    if (mSlots.empty())
        return nullptr;
    const size_t mask = mSlots.size() - 1;
    for (size_t n = 0, i = hash & mask; n < kLookAheadSlots && mSlots[i].mpEntry; ++n, i = (i + 1) & mask)
        if (mSlots[i].mHash == hash) {
            __builtin_prefetch(mSlots[i].mpEntry->mObjectName.data());
            return mSlots[i].mpEntry;
        }
    return nullptr;
}

bool CacheNameIndex::Insert(HandleObjectInfo* entry)
{
    if ((mCount + 1) * 2 > mSlots.size())
        Grow();
    const std::string_view name = NameOf(entry);
    const uint64_t hash = NoCase::Hash(name);
    Slot& slot = mSlots[Probe(hash, [name](std::string_view stored) { return stored == name; })];
    if (slot.mpEntry)
        return false;
    slot.mHash = hash;
    slot.mpEntry = entry;
    ++mCount;
    return true;
}

void CacheNameIndex::Erase(std::string_view name)
{
    if (mCount == 0)
        return;
    const size_t mask = mSlots.size() - 1;
    size_t hole = Probe(NoCase::Hash(name), [name](std::string_view stored) { return stored == name; });
    if (!mSlots[hole].mpEntry)
        return;
    mSlots[hole] = Slot();
    --mCount;
    // The entries after the hole whose probe passed through it move back into it.
    for (size_t i = (hole + 1) & mask; mSlots[i].mpEntry; i = (i + 1) & mask) {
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

void CacheNameIndex::Clear()
{
    std::vector<Slot>().swap(mSlots);
    mCount = 0;
}

void CacheNameIndex::Grow()
{
    // Made whole before it replaces the old array: an allocation that fails leaves the index as
    // it was.
    std::vector<Slot> grown(mSlots.empty() ? 64 : mSlots.size() * 2);
    const size_t mask = grown.size() - 1;
    for (const Slot& slot : mSlots) {
        if (!slot.mpEntry)
            continue;
        size_t i = slot.mHash & mask;
        while (grown[i].mpEntry)
            i = (i + 1) & mask;
        grown[i] = slot;
    }
    mSlots.swap(grown);
}
