#include "propset/RuntimeProperties.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "resources/cache/ObjCacheMgr.h"

namespace {

// One stable counting pass of a radix sort: the items into `sorted` by the digit `digit` gives
// each (below `buckets`), then swapped back into `items`.
template <class T, class Digit>
void CountingPass(std::vector<T>& items, std::vector<T>& sorted, uint32_t* starts, size_t buckets, Digit digit)
{
    std::fill(starts, starts + buckets, 0u);
    for (const T& item : items)
        ++starts[digit(item)];
    uint32_t at = 0;
    for (size_t bucket = 0; bucket < buckets; ++bucket) {
        const uint32_t count = starts[bucket];
        starts[bucket] = at;
        at += count;
    }
    for (const T& item : items)
        sorted[starts[digit(item)]++] = item;
    items.swap(sorted);
}

// Sorts (address, value) pairs by their addresses, distinct ones, into the order std::sort gives,
// a digit of 11 bits at a time from the lowest: addresses in no order make a comparison sort
// mispredict about every other branch, which with thousands of sets costs more than a few passes
// over the pairs. Bits that all the addresses share, above their span or below their alignment,
// take no pass.
template <class T>
void SortByAddress(std::vector<std::pair<uintptr_t, T>>& items)
{
    if (items.size() < 256) {
        std::sort(items.begin(), items.end());
        return;
    }
    uintptr_t low = items[0].first, high = items[0].first;
    for (const auto& item : items) {
        low = std::min(low, item.first);
        high = std::max(high, item.first);
    }
    uintptr_t varying = 0;
    for (const auto& item : items)
        varying |= item.first - low;
    if (varying == 0)
        return;
    constexpr int kDigitBits = 11;
    constexpr uintptr_t kDigitMask = (uintptr_t(1) << kDigitBits) - 1;
    std::vector<std::pair<uintptr_t, T>> sorted(items.size());
    std::vector<uint32_t> starts(kDigitMask + 1);
    for (int shift = __builtin_ctzll((unsigned long long)varying); shift < 64 && ((high - low) >> shift) != 0;
         shift += kDigitBits) {
        CountingPass(items, sorted, starts.data(), starts.size(),
                     [&](const auto& item) { return ((item.first - low) >> shift) & kDigitMask; });
    }
}

// Handles to the entries of the cache that hold a loaded runtime set, in the order of the sets'
// keys in memory. The entries are read from the cache's index by name, all of them, and nothing
// is loaded while they are walked.
std::vector<Handle<PropertySet>> CollectRuntimeSets(ObjCacheMgr& cache)
{
    // Each entry beside the address of its set, taken while the entry is at hand: the sort below
    // then reads no entry again.
    std::vector<std::pair<uintptr_t, HandleObjectInfo*>> entries;
    const size_t cached = (size_t)std::max(cache.GetCachedCount(), 0);
    entries.reserve(cached);
    MetaClassDescription* setType = GetMetaClassDescription<PropertySet>();
    // The entries, and the sets of those that hold one, lie scattered through memory: each is
    // asked for a few steps before it is read, so that the waits on memory overlap instead of
    // following one another. First every entry, then the loaded sets among them, then their flags.
    std::vector<HandleObjectInfo*> all;
    all.reserve(cached);
    cache.ForEachCachedEntry([&all](HandleObjectInfo* entry) { all.push_back(entry); });
    constexpr size_t kAhead = 8;
    std::vector<HandleObjectInfo*> loaded;
    loaded.reserve(all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        if (i + kAhead < all.size())
            __builtin_prefetch(all[i + kAhead]);
        HandleObjectInfo* entry = all[i];
        if (entry->mpObjectDescription != setType || !entry->mpObject || !entry->IsUsable())
            continue;
        loaded.push_back(entry);
    }
    for (size_t i = 0; i < loaded.size(); ++i) {
        if (i + kAhead < loaded.size()) {
            const PropertySet* ahead = static_cast<PropertySet*>(loaded[i + kAhead]->mpObject);
            __builtin_prefetch(&ahead->mPropertyFlags);
            __builtin_prefetch(&ahead->mKeyMap);
        }
        HandleObjectInfo* entry = loaded[i];
        const PropertySet* set = static_cast<PropertySet*>(entry->mpObject);
        if (set->mPropertyFlags.IsSet(PropertySet::eRuntimeProperties)) {
            const void* keys = set->mKeyMap.empty() ? static_cast<const void*>(set) : &*set->mKeyMap.begin();
            entries.emplace_back(reinterpret_cast<uintptr_t>(keys), entry);
        }
    }
    // The buckets give the sets in the order of their names' hashes, which is no order in memory:
    // with thousands of sets each visit would wait on memory. The keys are most of a set's bytes,
    // made set after set (as a load makes them, in the order of the save, which is not that of the
    // sets themselves): in the order of where their first key's node lies (a set without keys by
    // its own address), the keys stream in.
    SortByAddress(entries);
    // A handle has no move: with room for all of them no regrowth copies the handles made so far.
    std::vector<Handle<PropertySet>> sets;
    sets.reserve(entries.size());
    for (const auto& [address, entry] : entries)
        sets.emplace_back(Ptr<HandleObjectInfo>(entry));
    return sets;
}

// A set's name for the sort of the capture: its first 16 bytes as two numbers that compare as
// the bytes do (big-endian, padded with zeros), so that most comparisons read neither the name
// nor its entry; names equal that far compare whole. Where the padded bytes differ the names
// order as they do, since a name that ends first is the smaller.
struct NameOrder {
    uint64_t mHigh;
    uint64_t mLow;
    const String* mpName;
    uint32_t mIndex;
    uint32_t mRank;  // the set's place among the kept ones, in the order of their keys in memory

    NameOrder(const String& name, size_t index, size_t rank) : mpName(&name), mIndex((uint32_t)index), mRank((uint32_t)rank)
    {
        unsigned char bytes[16] = {};
        std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), sizeof(bytes)));
        mHigh = mLow = 0;
        for (int i = 0; i < 8; ++i) {
            mHigh = mHigh << 8 | bytes[i];
            mLow = mLow << 8 | bytes[8 + i];
        }
    }
    bool operator<(const NameOrder& other) const
    {
        if (mHigh != other.mHigh)
            return mHigh < other.mHigh;
        if (mLow != other.mLow)
            return mLow < other.mLow;
        return *mpName < *other.mpName;
    }
};

// Sorts the names as std::sort would: the records a byte of their 16-byte prefixes at a time,
// from the last, skipping the bytes all of them share, then records whose prefixes are equal by
// their whole names. A comparison sort of thousands of names mispredicts about every other branch.
void SortByName(std::vector<NameOrder>& items)
{
    if (items.size() < 256) {
        std::sort(items.begin(), items.end());
        return;
    }
    uint64_t highs = 0, lows = 0;
    for (const NameOrder& item : items) {
        highs |= item.mHigh ^ items[0].mHigh;
        lows |= item.mLow ^ items[0].mLow;
    }
    std::vector<NameOrder> sorted = items;
    uint32_t starts[256];
    for (int column = 15; column >= 0; --column) {
        const bool inLow = column >= 8;
        const int shift = 8 * (7 - (column & 7));
        if ((((inLow ? lows : highs) >> shift) & 255) == 0)
            continue;
        auto digit = [&](const NameOrder& item) { return (uint32_t)(((inLow ? item.mLow : item.mHigh) >> shift) & 255); };
        CountingPass(items, sorted, starts, 256, digit);
    }
    for (size_t first = 0; first < items.size();) {
        size_t end = first + 1;
        while (end < items.size() && items[end].mHigh == items[first].mHigh && items[end].mLow == items[first].mLow)
            ++end;
        if (end - first > 1)
            std::sort(items.begin() + (ptrdiff_t)first, items.begin() + (ptrdiff_t)end);
        first = end;
    }
}

// Sorts the names as SortByName does, trying first the order the last sort on this thread gave:
// a game saved again mostly holds the same sets in the same places, and a check of each name
// against the one before it costs far less than a sort. The order taken is kept only when every
// name is below the next; the names are distinct (one entry per name in the cache), so that order
// is the one a sort gives.
void SortByNameAsBefore(std::vector<NameOrder>& items)
{
    thread_local std::vector<uint32_t> lastPlace;  // by rank: the place in name order
    thread_local std::vector<NameOrder> placed;
    bool sorted = false;
    if (!items.empty() && lastPlace.size() == items.size()) {
        placed.assign(items.size(), items[0]);
        for (const NameOrder& item : items)
            placed[lastPlace[item.mRank]] = item;
        sorted = true;
        for (size_t i = 1; i < placed.size() && sorted; ++i)
            sorted = placed[i - 1] < placed[i];
        if (sorted)
            items.swap(placed);
    }
    if (!sorted)
        SortByName(items);
    lastPlace.resize(items.size());
    for (size_t place = 0; place < items.size(); ++place)
        lastPlace[items[place].mRank] = (uint32_t)place;
}

// The positions of the sets ordered by where their first key lies in memory (a set without keys
// by its own address). The keys of a load are made set after set in the order of the save, so
// dropping them in this order walks the key pool forward instead of jumping about it.
std::vector<std::pair<uintptr_t, size_t>> ByFirstKey(const std::vector<Handle<PropertySet>>& sets)
{
    std::vector<std::pair<uintptr_t, size_t>> order;
    order.reserve(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        const PropertySet* set = PropertySet::FromHandle(sets[i]);
        const void* at = set && !set->mKeyMap.empty() ? static_cast<const void*>(set->mKeyMap.begin()->second) : set;
        order.emplace_back(reinterpret_cast<uintptr_t>(at), i);
    }
    SortByAddress(order);
    return order;
}

// The keys the set holds itself, without those already marked removed, counted up to the limit
// (the callers only tell none, one and more apart).
int CountOwnKeys(const PropertySet& set, int limit)
{
    int count = 0;
    for (const auto& item : set.mKeyMap)
        if (!(item.second->mFlags & PropertySet::KeyInfo::eRemoved) && ++count == limit)
            break;
    return count;
}

// The one local key is "Runtime: Visible" and equals the inherited "Scene: Start Visibility".
bool IsOnlyInheritedVisibility(PropertySet& set)
{
    static const Symbol visible("Runtime: Visible");
    static const Symbol startVisible("Scene: Start Visibility");
    if (CountOwnKeys(set, 2) != 1)
        return false;
    PropertySet::KeyInfo** local = set.mKeyMap.Find(visible);
    if (!local || ((*local)->mFlags & PropertySet::KeyInfo::eRemoved))
        return false;
    bool isVisible = false;
    bool startsVisible = false;
    return set.GetKeyValue<bool>(visible, isVisible, true) &&
           set.GetKeyValue<bool>(startVisible, startsVisible, true) && isVisible == startsVisible;
}

} // namespace

Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (!cache)
        return Handle<PropertySet>();
    return GetOrCreateRuntimePropertySet(name, cache->FindCachedObject(name).Get());
}

Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name, HandleObjectInfo* found,
                                                  std::unique_ptr<PropertySet>* made)
{
    Handle<PropertySet> handle;
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (!cache)
        return handle;
    HandleObjectInfo* entry = found;
    if (entry == HandleObjectInfo::GetEmptyNameEntry())
        entry = nullptr;
    // An entry of another type can neither answer for a set nor take one as its object.
    if (entry && entry->mpObjectDescription && entry->mpObjectDescription != GetMetaClassDescription<PropertySet>()) {
        ConsoleOut(kConsoleLevelMessage) << "GetOrCreateRuntimePropertySet: \"" << name << "\" is not a property set.\n";
        return handle;
    }
    handle.SetObjectInfo(entry);

    bool keep = entry && ((entry->mFlags & HandleObjectInfo::eUnloaded) || handle.GetHandleObjectPointer()) &&
                handle.IsLoaded();
    if (!keep) {
        // The caller's set, when it gave one, is taken whole; the cache owns it from here on.
        const bool given = made && *made;
        std::unique_ptr<PropertySet> owned =
            given ? std::move(*made) : std::unique_ptr<PropertySet>(new (std::nothrow) PropertySet);
        if (!owned)
            return Handle<PropertySet>();
        PropertySet* set = owned.get();
        set->mPropertyFlags.Set(PropertySet::eRuntimeProperties);
        if (!entry) {
            handle.SetObjectInfo(cache->AddCachedObject(name, set));
            entry = handle.GetHandleObjectInfo();
            if (!entry) {
                if (given)
                    *made = std::move(owned);
                return handle;
            }
            owned.release();
            entry->mFlags |= HandleObjectInfo::eLoaded;
        } else {
            // The name's entry stays the one in the cache; it takes the new set as its object.
            entry->ResetLoadState();
            entry->mFlags &= ~HandleObjectInfo::eLoadPending;
            entry->mFlags |= HandleObjectInfo::eLoaded;
            entry->SetHandleObjectPointer(owned.release());
        }
    }
    if (entry)
        entry->SetNonPurgeable(true);
    return handle;
}

void ReleaseRuntimePropertySet(const Handle<PropertySet>& set)
{
    if (HandleObjectInfo* entry = set.GetHandleObjectInfo()) {
        entry->SetNonPurgeable(false);
        entry->mLastUsedFrame = 0;
    }
}

void FlushRuntimePropertySet(Handle<PropertySet>& set)
{
    HandleObjectInfo* entry = set.GetHandleObjectInfo();
    if (!entry)
        return;
    entry->SetNonPurgeable(false);
    // The handle keeps the entry alive through the flush and lets go of it afterwards.
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->FlushCachedObject(entry);
    set.Clear();
}

Handle<PropertySet> GetDlgStateProps() { return GetOrCreateRuntimePropertySet(String("all_dlg_state.prop")); }

namespace {

// The set an entry holds, read without the handle's checks (for prefetching only).
const PropertySet* LoadedSetAt(const Handle<PropertySet>& handle)
{
    const HandleObjectInfo* entry = handle.GetHandleObjectInfo();
    return entry ? static_cast<const PropertySet*>(entry->mpObject) : nullptr;
}

// Asks for the cache lines from `lines` lines before the object to as many after it.
void PrefetchAround(const void* object, int lines)
{
    const char* at = static_cast<const char*>(object);
    for (int line = -lines; line <= lines; ++line)
        __builtin_prefetch(at + 64 * line);
}

// With `replace`, the names become the set's whole contents: an entry already there for a name
// stays as it is, the others go (a save that keeps its set from the last save reuses its entries
// instead of making and dropping thousands).
void Capture(Set<String>& names, std::vector<Handle<PropertySet>>* sets, std::vector<uint32_t>* memoryOrder,
             const RuntimeSetVisitor& visit, bool replace = false)
{
    if (sets)
        sets->clear();
    if (memoryOrder)
        memoryOrder->clear();
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (!cache)
        return;
    const std::vector<Handle<PropertySet>> all = CollectRuntimeSets(*cache);
    std::vector<NameOrder> kept;
    kept.reserve(all.size());
    // In the order of their keys the sets themselves and their entries lie anywhere: each entry is
    // asked for some sets ahead, its set (flags, key map) a few sets ahead.
    constexpr size_t kEntriesAhead = 16, kSetsAhead = 8, kKeysAhead = 4, kKeyRecordsAhead = 2;
    constexpr int kNodeLinesAround = 6, kRecordLinesAround = 10;
    for (size_t i = 0; i < all.size(); ++i) {
        if (i + kEntriesAhead < all.size())
            __builtin_prefetch(all[i + kEntriesAhead].GetHandleObjectInfo());
        if (i + kSetsAhead < all.size()) {
            const HandleObjectInfo* ahead = all[i + kSetsAhead].GetHandleObjectInfo();
            if (const auto* aheadSet = ahead ? static_cast<const PropertySet*>(ahead->mpObject) : nullptr) {
                __builtin_prefetch(&aheadSet->mPropertyFlags);
                __builtin_prefetch(&aheadSet->mKeyMap);
            }
        }
        // The judging and the visitor read the set's keys: their map nodes and their records. A
        // set's keys are mostly made together, so each kind lies in one stretch of memory: the
        // lines around the first key's node are asked for a few sets ahead, then (that node read)
        // the lines around its record.
        if (i + kKeysAhead < all.size())
            if (const PropertySet* aheadSet = LoadedSetAt(all[i + kKeysAhead]); aheadSet && !aheadSet->mKeyMap.empty())
                PrefetchAround(&*aheadSet->mKeyMap.begin(), kNodeLinesAround);
        if (i + kKeyRecordsAhead < all.size())
            if (const PropertySet* aheadSet = LoadedSetAt(all[i + kKeyRecordsAhead]); aheadSet && !aheadSet->mKeyMap.empty())
                PrefetchAround(aheadSet->mKeyMap.begin()->second, kRecordLinesAround);
        PropertySet* set = PropertySet::FromHandle(all[i]);
        if (!set || set->mPropertyFlags.IsSet(PropertySet::eDontSaveInSaveGames))
            continue;
        // This changes the live set, whether or not it is then saved.
        set->RemoveRedundantKeys();
        if (CountOwnKeys(*set, 1) == 0 || IsOnlyInheritedVisibility(*set))
            continue;
        if (visit)
            visit(*set, (uint32_t)kept.size());
        kept.emplace_back(all[i].GetHandleObjectInfo()->mObjectName, i, kept.size());
    }
    // The cache holds one entry per name, so in name order each name follows the one before it.
    // The order is found on the names alone; the names (and handles) are copied once, in that
    // order, each entry asked for a few names ahead: in name order they lie anywhere in memory.
    SortByNameAsBefore(kept);
    if (sets)
        sets->reserve(kept.size());
    // The names go in by a walk beside the set's own entries, in the same order.
    constexpr size_t kAhead = 8;
    auto at = names.begin();
    for (size_t position = 0; position < kept.size(); ++position) {
        if (position + kAhead < kept.size())
            __builtin_prefetch(kept[position + kAhead].mpName);
        const NameOrder& item = kept[position];
        if (sets)
            sets->push_back(all[item.mIndex]);
        const String& name = *item.mpName;
        int order = 1;
        while (at != names.end() && (order = at->compare(name)) < 0)
            at = replace ? names.erase(at) : std::next(at);
        if (at != names.end() && order == 0)
            ++at;
        else
            names.insert(at, name);
    }
    if (replace)
        names.erase(at, names.end());
    // `all` is in the order of the keys in memory, and so were the kept sets before the sort.
    if (memoryOrder) {
        memoryOrder->resize(kept.size());
        for (size_t position = 0; position < kept.size(); ++position)
            (*memoryOrder)[kept[position].mRank] = (uint32_t)position;
    }
}

} // namespace

void CaptureRuntimePropertyNames(Set<String>& names) { Capture(names, nullptr, nullptr, {}); }

void CaptureRuntimePropertyNames(Set<String>& names, std::vector<Handle<PropertySet>>& sets,
                                 std::vector<uint32_t>* memoryOrder, const RuntimeSetVisitor& visit)
{
    Capture(names, &sets, memoryOrder, visit);
}

void CaptureRuntimePropertyNames(Set<String>& names, std::vector<uint32_t>& memoryOrder, const RuntimeSetVisitor& visit)
{
    Capture(names, nullptr, &memoryOrder, visit, true);
}

void ClearRuntimePropertySets(bool makePurgeable)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (!cache)
        return;
    // The sets come in address order, so finding their first keys reads them in order too.
    std::vector<Handle<PropertySet>> sets = CollectRuntimeSets(*cache);
    for (const auto& [firstKey, index] : ByFirstKey(sets)) {
        Handle<PropertySet>& handle = sets[index];
        HandleObjectInfo* entry = handle.GetHandleObjectInfo();
        // The cache's bucket holds one handle and the collection another: with no further
        // holder nobody else refers to the set, and it goes.
        if (entry->mHandleCount <= 2) {
            FlushRuntimePropertySet(handle);
            continue;
        }
        if (PropertySet* set = PropertySet::FromHandle(handle))
            set->ClearKeys(true);
        if (makePurgeable)
            entry->SetNonPurgeable(false);
        // Let go while the entry is at hand; the cache's own handle keeps it.
        handle.Clear();
    }
}
