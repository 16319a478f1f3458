#pragma once
// Asking for memory ahead of the walks over a scene's records and over the pending agents. The
// records, agents, cache entries and property sets of a scene lie scattered through memory, and
// each walk reaches them one through the other: a walk that asks for the ones a few places ahead
// while it works on the current one waits on memory far less often. Nothing here changes
// anything; only objects that are certainly alive are read (records and agents in their lists,
// entries held by handles, the sets those entries hold), and anything else is asked for by its
// address alone.
#include <cstddef>

#include "meta/MetaClassDescriptionGetter.h"
#include "propset/PropertySet.h"
#include "resources/cache/HandleObjectInfo.h"

namespace ScenePrefetch {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The members of a set that key look-ups, parent walks and key callbacks read: its first lines.
inline constexpr size_t kSetHotBytes = offsetof(PropertySet, mKeySetCallbacks);
#pragma GCC diagnostic pop

// Asks for the cache lines of that many bytes from the address on; the address is not read.
inline void Bytes(const void* address, size_t bytes)
{
    const char* at = static_cast<const char*>(address);
    for (size_t offset = 0; offset < bytes; offset += 64)
        __builtin_prefetch(at + offset);
}

// The property set an entry holds, or null.
inline const PropertySet* SetOf(const HandleObjectInfo* entry)
{
    if (!entry || !entry->mpObject || entry->mpObjectDescription != GetMetaClassDescription<PropertySet>())
        return nullptr;
    return static_cast<const PropertySet*>(entry->mpObject);
}

// The first nodes a look-up in the set reaches: its first parent, its first key and its first
// key callback entry.
inline void SetNodes(const PropertySet* set)
{
    if (!set)
        return;
    if (!set->mParentList.empty())
        __builtin_prefetch(&set->mParentList.front());
    if (!set->mKeyMap.empty())
        __builtin_prefetch(&*set->mKeyMap.begin());
    if (const PropertySet::CallbackEntry* callbacks = set->mKeyCallbacks.GetHead())
        __builtin_prefetch(callbacks);
}

} // namespace ScenePrefetch
