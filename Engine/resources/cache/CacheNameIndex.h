#pragma once
// The cache's entries by exact name, at most one entry per name. A look-up may ask with a name
// in any letter case: it finds the entry whose name is the asked name lower-cased (A to Z as a
// to z, as String::LowerCaseCopy does), without making the lower-cased copy. An entry's name
// must not change while the entry is in the index.
//
// Open addressing with linear probing over one array, at most half full: a look-up reads one
// slot (and the name of an entry whose hash matches) instead of a bucket, a list node and the
// name, which matters once the cache holds thousands of entries.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class HandleObjectInfo;

class CacheNameIndex {
public:
    // The entry named exactly as the asked name lower-cased, or null.
    HandleObjectInfo* FindLowerCased(std::string_view name) const;
    // Adds the entry under its own name; false (nothing changed) when that name has an entry.
    bool Insert(HandleObjectInfo* entry);
    // The entry of exactly that name leaves the index; nothing changes when there is none.
    void Erase(std::string_view name);
    void Clear();
    size_t GetCount() const { return mCount; }
    // Calls fn with every entry, in the order of the array (no order of names or of memory).
    template <class Fn>
    void ForEachEntry(Fn&& fn) const
    {
        for (const Slot& slot : mSlots)
            if (slot.mpEntry)
                fn(slot.mpEntry);
    }

    // A walk that will look up many names can ask for what each look-up reads a few names
    // before it comes: first the slot where the name's probe starts (by the name's hash), once
    // that slot is at hand the entry it holds, and once the entry is at hand the entry's name
    // (answering the entry, so the caller may ask for what it will read of it). Nothing changes
    // and only the index's own slots and entries are read; an entry answered is one whose hash
    // matches, not necessarily the one of the name.
    static uint64_t HashOf(std::string_view name);
    void PrefetchSlot(uint64_t hash) const;
    void PrefetchEntry(uint64_t hash) const;
    const HandleObjectInfo* PrefetchEntryName(uint64_t hash) const;

private:
    struct Slot {
        uint64_t mHash = 0;
        HandleObjectInfo* mpEntry = nullptr;  // null: a free slot
    };

    // The slot of the entry that matches the name, or the free slot where the probe ends.
    template <class Match>
    size_t Probe(uint64_t hash, Match match) const;
    void Grow();

    std::vector<Slot> mSlots;
    size_t mCount = 0;
};
