#pragma once
// Runtime property sets: sets made in memory under a name in the object cache and kept for the
// whole run (flag 0x10 marks them; their entries are non-purgeable and loaded). They hold the
// changing state of agents, dialogs and the game logic, and they are what save games store.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/container/Set.h"
#include "core/string/String.h"
#include "propset/PropertySet.h"

// The set of that name in the object cache; when there is none, or its entry holds nothing, an
// empty set marked as runtime properties is made under the name. The entry is non-purgeable.
// A set loaded from a file under the name is kept as it is and carries no runtime mark; an entry
// of another type gives an empty handle.
Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name);
// The same with the cache's answer for the name already at hand (the entry FindCachedObject gave,
// the empty-name entry or null), for a caller that has just looked the name up. Where a set must
// be made and `made` holds one, that set is taken in its place, keys and all, and marked as
// runtime properties; the cache owns it from then on and `made` is left empty. A set that is not
// taken stays with the caller.
Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name, HandleObjectInfo* found,
                                                  std::unique_ptr<PropertySet>* made = nullptr);
// The set's entry becomes purgeable and unused since frame 0, so the cache may drop it.
void ReleaseRuntimePropertySet(const Handle<PropertySet>& set);
// The set's entry becomes purgeable and is flushed from the cache; the handle is emptied.
void FlushRuntimePropertySet(Handle<PropertySet>& set);
// The node-based dialogs' state: the runtime set "all_dlg_state.prop".
Handle<PropertySet> GetDlgStateProps();

// The names of the runtime sets a save stores, added to the set. Every runtime set that may be
// saved (not marked 0x200) first loses its keys that equal what it inherits; a set left with no
// key of its own is not stored, nor one whose only key is "Runtime: Visible" with the value its
// parents give "Scene: Start Visibility".
void CaptureRuntimePropertyNames(Set<String>& names);
// The same, and handles to the sets of the names added, in the order of their names (the set's
// order); while the handles are held, the cache keeps those entries.
// With memoryOrder, also the positions in `sets` listed in the order of the sets' keys in memory
// (of where the node of each set's first key lies; a set without keys by its own address), so
// that a caller visiting them all can read them forward through memory.
// With a visitor, each set whose name is added is handed to it as soon as it was judged, while
// what the judging read of it is still in the processor's caches: in that order, with its place
// in it (0, 1, 2, ...; memoryOrder's index).
using RuntimeSetVisitor = std::function<void(PropertySet& set, uint32_t rank)>;
void CaptureRuntimePropertyNames(Set<String>& names, std::vector<Handle<PropertySet>>& sets,
                                 std::vector<uint32_t>* memoryOrder = nullptr, const RuntimeSetVisitor& visit = {});
// The same without the handles, for a caller whose visitor did all it needed of the sets: the
// sets are held only while the capture runs. Here the names replace what the set held (entries
// already there for a captured name are kept, not made again).
void CaptureRuntimePropertyNames(Set<String>& names, std::vector<uint32_t>& memoryOrder, const RuntimeSetVisitor& visit);
// Every runtime set in the cache that nothing but the cache refers to is flushed; the others lose
// their keys and key callbacks (parents stay). With makePurgeable the kept ones also become
// purgeable.
void ClearRuntimePropertySets(bool makePurgeable);
