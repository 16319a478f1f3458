// Property sets: lifetime, key lookup, keys, parents and children.
#include "propset/PropertySet.h"

#include <new>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/memory/GPool.h"
#include "meta/MetaOperations.h"
#include "propset/PropertySetPostLoadQueue.h"

// ---- Key storage ----

namespace {

using KeyInfoPool = GPool<PropertySet::KeyInfo, 4096, 16384>;

// Also read by KeyInfo's operator delete, which must cope with the pool not having been made.
KeyInfoPool* sKeyPool = nullptr;

// Made at the first key (null while memory for it cannot be had) and never destroyed: sets that
// outlive static destruction (held by other statics) still give their keys back to it.
KeyInfoPool* KeyPool()
{
    if (!sKeyPool)
        sKeyPool = new (std::nothrow) KeyInfoPool;
    return sKeyPool;
}

// Enters a key just made into the map. When the map cannot grow the key is dropped and false is
// answered, as when the key itself could not be made.
bool EnterNewKey(PropertySet::KeyMap& map, Symbol key, PropertySet::KeyInfo* info)
{
    try {
        map[key] = info;
        return true;
    } catch (const std::bad_alloc&) {
        delete info;
        return false;
    }
}

// The keys lie apart from the map's nodes: asking for all of them before the first is used lets
// their cache misses overlap instead of following one another.
void PrefetchKeys(const PropertySet::KeyMap& map)
{
    // The second argument asks for the memory in order to write it, since the callers go on to
    // adopt or delete the keys. A prefetch does not fault, so a null key does no harm here.
    for (const auto& item : map)
        __builtin_prefetch(item.second, 1);
}

} // namespace

void* PropertySet::KeyInfo::operator new(size_t size, const std::nothrow_t&) noexcept
{
    // A size other than a key's own (a type derived from it) goes to the engine heap.
    if (size != sizeof(KeyInfo))
        return ::operator new(size, std::nothrow);
    // A null answer from this non-throwing form makes the new expression yield null without
    // running the constructor, which the "if (!info)" tests of the callers rely on.
    KeyInfoPool* pool = KeyPool();
    return pool ? pool->Alloc(false) : nullptr;
}

void* PropertySet::KeyInfo::operator new(size_t size)
{
    // Going through the non-throwing form keeps one source of memory for both, so operator delete
    // need not know which form made the key.
    if (void* p = operator new(size, std::nothrow))
        return p;
    throw std::bad_alloc();
}

void PropertySet::KeyInfo::operator delete(void* p) noexcept
{
    // The size is not known here, so the pool is asked first; a block that it does not take back
    // is one from the engine heap.
    if (p && !(sKeyPool && sKeyPool->Free(p)))
        ::operator delete(p);
}

// ---- Construction and lifetime ----

PropertySet::PropertySet() = default;

PropertySet::PropertySet(const void*) : PropertySet() {}

// The order matters: parents drop their pointers to this set first, and the cache entry is let go
// near the end because the steps before it still adjust its lock count.
PropertySet::~PropertySet()
{
    Unlink();
    mPendingFlags = 0;
    // A set that waits for its batch leaves the post-load queue and gives back its entry lock.
    if (mPropertyFlags.IsSet(eWaitsForPostLoad)) {
        PropertySetPostLoadQueue::Forget(this);
        if (mPropertyFlags.IsSet(eLockedForPostLoad) && mpHandleObjectInfo)
            mpHandleObjectInfo->ModifyLockCount(-1);
        mPropertyFlags.Clear(eRunTimeOnlyFlags);
    }
    ClearParents();
    DeleteAllKeys();
    DeleteAllKeyCallbacks();
    // The lock held for the children goes with the child list.
    if (!mChildren.empty() && mpHandleObjectInfo)
        mpHandleObjectInfo->ModifyLockCount(-1);
    mChildren.clear();
    mChildIndex.clear();
    if (HandleObjectInfo* entry = mpHandleObjectInfo) {
        // Handles that outlive the set must not reach it through its entry.
        if (entry->mpObject == this)
            entry->mpObject = nullptr;
        // This test must mirror the one in SetHandleObjectInfo, or the reference count of the
        // entry would drift.
        if (!(entry->mFlags & HandleObjectInfo::ePurgeable))
            entry->ModifyHandleCount(-1);
        mpHandleObjectInfo = nullptr;
    }
    mKeySetCallbacks.Clear();
    mChangeCallbacks.Clear();
}

// The entry is found or made on demand. A child's parent list may already hold a handle whose
// entry points at this set, and reusing it avoids a second entry for the same object. Failing
// that, a handle is made around this set and its entry is remembered.
Handle<PropertySet> PropertySet::GetHandle()
{
    if (!mpHandleObjectInfo && !mChildren.empty()) {
        for (const Handle<PropertySet>& h : mChildren.front()->mParentList) {
            HandleObjectInfo* entry = h.GetHandleObjectInfo();
            if (entry && entry->mpObject == this) {
                SetHandleObjectInfo(entry);
                break;
            }
        }
    }
    if (!mpHandleObjectInfo) {
        Handle<PropertySet> made(String(), this);
        SetHandleObjectInfo(made.GetHandleObjectInfo());
        return made;
    }
    return Handle<PropertySet>(Ptr<HandleObjectInfo>(mpHandleObjectInfo));
}

void PropertySet::SetHandleObjectInfo(HandleObjectInfo* pEntry)
{
    // The first entry stays: later calls change nothing, so the reference below is taken at most
    // once and the single release in the destructor balances it.
    if (mpHandleObjectInfo || !pEntry)
        return;
    mpHandleObjectInfo = pEntry;
    // One reference on an entry the cache does not own, given back by the destructor.
    if (!(pEntry->mFlags & HandleObjectInfo::ePurgeable))
        pEntry->ModifyHandleCount(1);
}

PropertySet* PropertySet::FromHandle(const HandleBase& handle)
{
    HandleObjectInfo* entry = handle.GetHandleObjectInfo();
    // The type must match exactly, and it is checked before the object is asked for, so the cast
    // below is not reached for an entry of another type.
    if (!entry || entry->mpObjectDescription != GetMetaClassDescription<PropertySet>())
        return nullptr;
    return static_cast<PropertySet*>(handle.GetHandleObjectPointer());
}

const String& PropertySet::GetNameForMessages() const
{
    return mpHandleObjectInfo ? mpHandleObjectInfo->mObjectName : GetEmptyString();
}

// ---- Walks ----

PropertySet* PropertySet::ParentForWalk(const Handle<PropertySet>& handle, const WalkStep& here)
{
    // The set where a walk starts has depth 0, so the deepest set a walk can reach has depth
    // kMaxParentDepth, and its parents are not followed.
    if (here.mDepth >= kMaxParentDepth)
        return nullptr;
    PropertySet* parent = FromHandle(handle);
    if (!parent)
        return nullptr;
    // The steps live on the stack of the recursive callers and name just the sets on the current
    // path. A loop is therefore cut, while a set that two parents share is still visited once
    // through each.
    for (const WalkStep* step = &here; step; step = step->mpUp)
        if (step->mpSet == parent)
            return nullptr;
    return parent;
}

// The search goes depth first in list order: with parents A and B, all of A's ancestors are tried
// before B. A key flagged eRemoved is still found while it remains in the map.
PropertySet::KeyInfo* PropertySet::FindKeyInfo(Symbol key, const WalkStep* up)
{
    if (KeyInfo** local = mKeyMap.Find(key))
        return *local;
    WalkStep here{this, up, up ? up->mDepth + 1 : 0};
    for (const Handle<PropertySet>& h : mParentList) {
        if (PropertySet* parent = ParentForWalk(h, here))
            if (KeyInfo* info = parent->FindKeyInfo(key, &here))
                return info;
    }
    return nullptr;
}

void* PropertySet::FindTypedValue(Symbol key, MetaClassDescription* pType, bool searchParents, const WalkStep* up)
{
    // A local key ends the search in this set even when its type differs, so it hides its own
    // ancestors' keys. The caller one level down sees null and goes on to its next parent.
    if (KeyInfo** local = mKeyMap.Find(key))
        return (*local)->GetValueType() == pType ? (*local)->GetValuePtr() : nullptr;
    if (!searchParents)
        return nullptr;
    WalkStep here{this, up, up ? up->mDepth + 1 : 0};
    for (const Handle<PropertySet>& h : mParentList) {
        if (PropertySet* parent = ParentForWalk(h, here))
            if (void* value = parent->FindTypedValue(key, pType, true, &here))
                return value;
    }
    return nullptr;
}

// Finds the nearest holder of the key. ppVia receives the handle that names the holder, or null
// when it is this set. The handle pointer leads into some set's parent list, so it is valid just
// while that list is unchanged.
PropertySet* PropertySet::FindKeyOwner(Symbol key, const Handle<PropertySet>** ppVia, const WalkStep* up)
{
    if (mKeyMap.Find(key)) {
        *ppVia = nullptr;
        return this;
    }
    WalkStep here{this, up, up ? up->mDepth + 1 : 0};
    for (const Handle<PropertySet>& h : mParentList) {
        PropertySet* parent = ParentForWalk(h, here);
        if (!parent)
            continue;
        const Handle<PropertySet>* via = nullptr;
        // Suppose this set inherits from P, P from G, and only G holds the key. G answers with no
        // via, P fills in its handle to G, and that handle is passed on unchanged here.
        if (PropertySet* owner = parent->FindKeyOwner(key, &via, &here)) {
            *ppVia = via ? via : &h;
            return owner;
        }
    }
    return nullptr;
}

// Unlike FindKeyOwner, this asks the parents before the local map, so it answers the definition
// farthest up the first parent line that has the key. With the key held both here and in
// grandparent G, FindKeyOwner answers this set and FindKeyDefiner answers G.
PropertySet* PropertySet::FindKeyDefiner(Symbol key, const Handle<PropertySet>** ppVia, const WalkStep* up)
{
    WalkStep here{this, up, up ? up->mDepth + 1 : 0};
    for (const Handle<PropertySet>& h : mParentList) {
        PropertySet* parent = ParentForWalk(h, here);
        if (!parent || !parent->FindKeyInfo(key, &here))
            continue;
        // The parent defines the key unless one of its own ancestors already does.
        const Handle<PropertySet>* via = nullptr;
        if (PropertySet* definer = parent->FindKeyDefiner(key, &via, &here)) {
            // The parent as definer with no via means its own local key; the code after this block
            // gives the same answer with h as the handle.
            if (definer != parent || via) {
                *ppVia = via ? via : &h;
                return definer;
            }
        }
        *ppVia = &h;
        return parent;
    }
    if (mKeyMap.Find(key)) {
        *ppVia = nullptr;
        return this;
    }
    return nullptr;
}

// ---- Key lookup ----

PropertySet::KeyInfo* PropertySet::GetKeyInfo(Symbol key, bool create, bool searchParents)
{
    if (KeyInfo** local = mKeyMap.Find(key))
        return *local;
    // Creating takes precedence over searchParents: an inherited key is not returned but gets a
    // new local key in front of it.
    if (create) {
        auto* info = new (std::nothrow) KeyInfo(this, key);
        // EnterNewKey has already deleted the key when it answers false, so nothing leaks on this
        // return.
        if (!info || !EnterNewKey(mKeyMap, key, info))
            return nullptr;
        // This notice goes out before the caller has stored anything; a successful SetValue
        // afterwards sends another.
        NotifyKeyChanged(this, key);
        return info;
    }
    if (!searchParents)
        return nullptr;
    return FindKeyInfo(key, nullptr);
}

// A key without a value counts as existing here, whereas ContainsKeysOf demands a value.
bool PropertySet::ExistKey(Symbol key, bool searchParents) { return GetKeyInfo(key, false, searchParents) != nullptr; }

bool PropertySet::ExistKeyInParents(Symbol key)
{
    // The walk starts at this set without looking in its own map, so a local key does not count,
    // and a parent chain that leads back here is cut.
    WalkStep here{this, nullptr, 0};
    for (const Handle<PropertySet>& h : mParentList) {
        if (PropertySet* parent = ParentForWalk(h, here))
            if (parent->FindKeyInfo(key, &here))
                return true;
    }
    return false;
}

void* PropertySet::GetKeyValuePtr(Symbol key, bool searchParents)
{
    KeyInfo* info = GetKeyInfo(key, false, searchParents);
    // Null can mean either that there is no such key or that the key has no value.
    return info ? info->GetValuePtr() : nullptr;
}

MetaClassDescription* PropertySet::GetKeyMetaClassDescription(Symbol key)
{
    KeyInfo* info = GetKeyInfo(key, false, true);
    if (!info)
        return nullptr;
    return info->GetKeyType();
}

Handle<PropertySet> PropertySet::GetKeyOwner(Symbol key)
{
    const Handle<PropertySet>* via = nullptr;
    PropertySet* owner = FindKeyOwner(key, &via, nullptr);
    if (!owner)
        return Handle<PropertySet>();
    // No via means that this set holds the key itself. Asking for its own handle may create its
    // cache entry.
    return via ? *via : GetHandle();
}

Handle<PropertySet> PropertySet::GetKeyPropertySet(Symbol key)
{
    const Handle<PropertySet>* via = nullptr;
    PropertySet* definer = FindKeyDefiner(key, &via, nullptr);
    if (!definer)
        return Handle<PropertySet>();
    return via ? *via : GetHandle();
}

void PropertySet::CollectKeys(Set<Symbol>& keys, bool recursive, const WalkStep* up)
{
    for (auto& item : mKeyMap)
        keys.insert(item.first);
    if (!recursive)
        return;
    WalkStep here{this, up, up ? up->mDepth + 1 : 0};
    // A set reached through two parents is collected twice, which is harmless because the result
    // is a Set.
    for (const Handle<PropertySet>& h : mParentList)
        if (PropertySet* parent = ParentForWalk(h, here))
            parent->CollectKeys(keys, true, &here);
}

void PropertySet::GetKeys(Set<Symbol>& keys, bool recursive) { CollectKeys(keys, recursive, nullptr); }

// Checks just the other set's local keys, but a key here may be inherited. A null set has no keys
// to miss, so the answer for it is true.
bool PropertySet::ContainsKeysOf(PropertySet* pOther)
{
    if (!pOther)
        return true;
    for (auto& item : pOther->mKeyMap) {
        KeyInfo* info = GetKeyInfo(item.first, false, true);
        if (!info || !info->GetValuePtr())
            return false;
    }
    return true;
}

// ---- Keys ----

bool PropertySet::KeyInfo::SetValue(const void* pValue, MetaClassDescription* pType)
{
    // A store the holder refuses changes nothing: the set is neither marked nor notified.
    if (!mValue.Store(pValue, pType))
        return false;
    // The first successful store fixes the declared type if none was given; later stores leave it
    // alone.
    if (!mpDataDescription)
        mpDataDescription = pType;
    // A key without an owner simply keeps the value. Otherwise the entry is marked as modified
    // before listeners run.
    if (mpOwner) {
        mpOwner->KeepModifiedEntry();
        mpOwner->NotifyKeyChanged(mpOwner, mKeyName);
    }
    return true;
}

PropertySet::KeyInfo* PropertySet::AddKey(Symbol key, MetaClassDescription* pType)
{
    // A key that is already local stays as it is.
    if (KeyInfo** local = mKeyMap.Find(key))
        return *local;
    auto* info = new (std::nothrow) KeyInfo(this, key);
    if (!info)
        return nullptr;
    info->SetValue(nullptr, pType);
    if (!EnterNewKey(mKeyMap, key, info))
        return nullptr;
    // Reached only once the key is in the map, so a failed allocation queues no change.
    QueuePendingChange(ePendingKeysAdded);
    return info;
}

// The old key object is destroyed at once, so pointers to it become invalid. The new one starts
// with the declared type but without the old value or flags, and if it cannot be made the old key
// is gone all the same.
PropertySet::KeyInfo* PropertySet::ReplaceKey(Symbol key, MetaClassDescription* pType)
{
    if (KeyInfo** local = mKeyMap.Find(key)) {
        delete *local;
        mKeyMap.erase(key);
    }
    auto* info = new (std::nothrow) KeyInfo(this, key);
    if (!info)
        return nullptr;
    info->mpDataDescription = pType;
    if (!EnterNewKey(mKeyMap, key, info))
        return nullptr;
    NotifyKeyChanged(this, key);
    QueuePendingChange(ePendingKeysAdded);
    return info;
}

// Gives this set its own key holding the value it inherits now, so that later changes to the
// parent's key no longer show through. Nothing happens when the key is already local or no
// ancestor has it.
void PropertySet::MakeKeyLocal(Symbol key)
{
    if (mKeyMap.Find(key))
        return;
    KeyInfo* inherited = FindKeyInfo(key, nullptr);
    if (!inherited)
        return;
    auto* info = new (std::nothrow) KeyInfo(this, key);
    if (!info)
        return;
    info->SetValue(inherited->GetValuePtr(), inherited->GetValueType());
    if (!EnterNewKey(mKeyMap, key, info))
        return;
    QueuePendingChange(ePendingKeysAdded);
}

// The key is flagged and a change is queued, but its object stays in the map here. Pointers to it
// therefore stay valid through this call, and RestoreKey can still clear the flag.
bool PropertySet::RemoveKey(Symbol key)
{
    KeyInfo** local = mKeyMap.Find(key);
    if (!local)
        return false;
    (*local)->mFlags |= KeyInfo::eRemoved;
    NotifyKeyChanged(this, key);
    QueuePendingChange(ePendingKeysRemoved);
    return true;
}

bool PropertySet::RestoreKey(Symbol key)
{
    KeyInfo** local = mKeyMap.Find(key);
    if (!local)
        return false;
    (*local)->mFlags &= ~KeyInfo::eRemoved;
    return true;
}

void PropertySet::RemoveRedundantKeys()
{
    // Only a key that a parent holds too can be redundant.
    if (mParentList.empty())
        return;
    // Keys are gathered first and removed after the walk, because RemoveKey notifies listeners,
    // and they could change the map while it is being walked.
    std::vector<Symbol> redundant;
    WalkStep here{this, nullptr, 0};
    for (auto& item : mKeyMap) {
        KeyInfo* local = item.second;
        if ((local->mFlags & KeyInfo::eKeep) || !local->GetValuePtr())
            continue;
        for (const Handle<PropertySet>& h : mParentList) {
            PropertySet* parent = ParentForWalk(h, here);
            KeyInfo* inherited = parent ? parent->FindKeyInfo(item.first, &here) : nullptr;
            if (!inherited || !inherited->GetValuePtr())
                continue;
            // Values of different types are never equal: the comparison reads both as one type.
            if (inherited->GetValueType() != local->GetValueType())
                continue;
            // The request starts as not equal, so a type whose operation gives no answer keeps its
            // local key.
            MetaEquivalence request{false, inherited->GetValuePtr()};
            Meta::PerformOperation(local->GetValuePtr(), local->GetValueType(), nullptr, eMetaOpEquivalence, &request);
            if (request.mbEqual) {
                redundant.push_back(item.first);
                break;
            }
        }
    }
    for (Symbol key : redundant)
        RemoveKey(key);
}

// Values are stored in local keys here, overwriting those already present. A filter set narrows
// the import to keys it holds or inherits, and when parents are imported it takes the place of the
// source's parents.
void PropertySet::ImportFrom(PropertySet* pSource, bool includeInherited, bool importParents,
                             const Handle<PropertySet>& filter)
{
    if (!pSource)
        return;
    PropertySet* filterSet = FromHandle(filter);
    // The names are copied out before the first store, since storing makes keys and runs listeners
    // while the source may be related to this set.
    Set<Symbol> keys;
    pSource->GetKeys(keys, includeInherited);
    for (Symbol key : keys) {
        KeyInfo* source = pSource->GetKeyInfo(key, false, true);
        if (!source || !source->GetValuePtr())
            continue;
        if (filterSet && !filterSet->ExistKey(key, true))
            continue;
        if (KeyInfo* info = GetKeyInfo(key, true, false))
            info->SetValue(source->GetValuePtr(), source->GetValueType());
    }
    if (!importParents)
        return;
    if (filterSet) {
        // Testing first avoids the console message AddParent writes for a parent that is already
        // present, directly or through another parent.
        if (!IsMyParent(filter, true))
            AddParent(filter, false);
        return;
    }
    Set<Handle<PropertySet>> parents;
    pSource->GetParents(parents, includeInherited);
    for (const Handle<PropertySet>& parent : parents)
        if (!IsMyParent(parent, true))
            AddParent(parent, false);
}

// Moves key objects instead of copying them where it can. If this set has a, and the source has a
// = 1, b = 2 and c without a value, then a is set to 1 here, b moves over, and the source keeps a
// and c.
void PropertySet::TakeKeysFrom(PropertySet* pSource)
{
    if (!pSource || pSource == this)
        return;
    // Into a set without keys of its own (a restored runtime set) the whole map moves at once;
    // keys without a value go back to the source.
    if (mKeyMap.empty()) {
        mKeyMap.swap(pSource->mKeyMap);
        PrefetchKeys(mKeyMap);
        // One pass: each key is visited once, while it is at hand.
        for (auto it = mKeyMap.begin(); it != mKeyMap.end();) {
            if (!it->second || !it->second->GetValuePtr()) {
                pSource->mKeyMap.insert(*it);
                // Erasing yields the next position, so the iterator advances in the other branch
                // alone.
                it = mKeyMap.erase(it);
            } else {
                AdoptKey(it->first, it->second);
                ++it;
            }
        }
        return;
    }
    for (auto it = pSource->mKeyMap.begin(); it != pSource->mKeyMap.end();) {
        // The name is copied because erasing the source's item below ends the life of the
        // original.
        const Symbol key = it->first;
        KeyInfo* info = it->second;
        if (!info || !info->GetValuePtr()) {
            ++it;
            continue;
        }
        if (KeyInfo* local = GetKeyInfo(key, false, false)) {
            local->SetValue(info->GetValuePtr(), info->GetValueType());
            ++it;
            continue;
        }
        it = pSource->mKeyMap.erase(it);
        mKeyMap[key] = info;
        AdoptKey(key, info);
    }
}

// A key moved in from another set becomes what a fresh key of this set that took the value
// would be, with the same notices.
void PropertySet::AdoptKey(Symbol key, KeyInfo* info)
{
    info->mpOwner = this;
    info->mFlags = 0;
    info->mpDataDescription = info->GetValueType();
    // Two notices stand for the two a fresh key sends: one from GetKeyInfo when it is made, and
    // one from SetValue after the entry is marked.
    NotifyKeyChanged(this, key);
    KeepModifiedEntry();
    NotifyKeyChanged(this, key);
}

// Marks a purgeable cache entry so that the cache keeps a set changed in memory. An entry that
// already has eNonPurgeable is passed over, which keeps the message from repeating on further
// changes.
void PropertySet::KeepModifiedEntry()
{
    HandleObjectInfo* entry = mpHandleObjectInfo;
    if (entry && (entry->mFlags & HandleObjectInfo::ePurgeable) && !(entry->mFlags & HandleObjectInfo::eNonPurgeable)) {
        ConsoleOut(kConsoleLevelNotice) << "\"" << entry->mObjectName << "\" has been modified, marking it a non-purgable.\n";
        entry->SetNonPurgeable(true);
    }
}

// Prepares keys for TakeNamedKeysFrom, which expects them to name the receiving set as owner
// already and does not set it itself.
void PropertySet::NameOwnerOfKeys(PropertySet* pOwner)
{
    for (auto& item : mKeyMap)
        item.second->mpOwner = pOwner;
}

// The quick route for keys just read, usable while this set has no keys. The maps are swapped
// whole, so keys without a value come along too, unlike in TakeKeysFrom.
void PropertySet::TakeNamedKeysFrom(PropertySet* pSource)
{
    if (!pSource || pSource == this || !mKeyMap.empty()) {
        TakeKeysFrom(pSource);
        return;
    }
    // A read key already is what AdoptKey makes of it (no flags, its declared type its value's),
    // and it names this set: what is left of AdoptKey are its notices.
    mKeyMap.swap(pSource->mKeyMap);
    if (mKeyMap.empty())
        return;
    // Without listeners the notices have no one to reach, so marking the entry once does for all
    // the keys.
    if (!HasKeyListeners()) {
        KeepModifiedEntry();
        return;
    }
    for (const auto& item : mKeyMap) {
        NotifyKeyChanged(this, item.first);
        KeepModifiedEntry();
        NotifyKeyChanged(this, item.first);
    }
}

// No listener is notified, and KeyInfo pointers handed out earlier become invalid.
void PropertySet::DeleteAllKeys()
{
    PrefetchKeys(mKeyMap);
    for (auto& item : mKeyMap)
        delete item.second;
    mKeyMap.clear();
}

void PropertySet::ClearKeys(bool alsoCallbacks)
{
    DeleteAllKeys();
    if (alsoCallbacks)
        DeleteAllKeyCallbacks();
}

// Both directions of the family links are cut before the keys go; DetachChildren also queues a
// change in each child whose handle to this set resolves.
void PropertySet::Clear()
{
    ClearParents();
    DetachChildren();
    DeleteAllKeys();
    DeleteAllKeyCallbacks();
}

// ---- Parents and children ----

bool PropertySet::HasAncestor(const PropertySet* pSet, const HandleObjectInfo* pEntry, const WalkStep* up)
{
    // A set counts as its own ancestor, which is how AttachToParents drops a set that names itself
    // as parent.
    if (this == pSet)
        return true;
    WalkStep here{this, up, up ? up->mDepth + 1 : 0};
    for (const Handle<PropertySet>& h : mParentList) {
        if (pEntry && h.GetHandleObjectInfo() == pEntry)
            return true;
        if (PropertySet* parent = ParentForWalk(h, here))
            if (parent->HasAncestor(pSet, pEntry, &here))
                return true;
    }
    return false;
}

void PropertySet::AddParent(const Handle<PropertySet>& parent, bool notify)
{
    PropertySet* parentSet = FromHandle(parent);
    if (!parentSet)
        return;
    // The test is recursive: if this set inherits from P and P from G, adding G directly is
    // refused. It also catches the set itself.
    if (IsMyParent(parent, true)) {
        ConsoleOut(kConsoleLevelMessage) << "Property set parent is already a parent, can't add twice!\n";
        return;
    }
    // A set that already inherits from this one would close a cycle.
    if (parentSet->HasAncestor(this, mpHandleObjectInfo, nullptr)) {
        ConsoleOut(kConsoleLevelMessage) << "PropertySet::AddParent: \"" << parent.GetObjectName()
                      << "\" inherits from this set; a parent cannot also be a descendant.\n";
        return;
    }
    // Appending gives the new parent the lowest precedence, as lookups try parents in list order.
    mParentList.push_back(parent);
    parentSet->AddChild(this, parent);
    if (!notify)
        return;
    // Listeners hear of each key the parent holds or inherits, including those that a local key
    // here overrides. The names are collected first, so the notices do not run during a walk of
    // the parent's map.
    Set<Symbol> keys;
    parentSet->GetKeys(keys, true);
    for (Symbol key : keys)
        NotifyKeyChanged(this, key);
}

void PropertySet::RemoveParent(const Handle<PropertySet>& parent, int mode)
{
    PropertySet* parentSet = FromHandle(parent);
    if (!parentSet)
        return;
    // The local keys whose first definition comes from that parent.
    std::vector<Symbol> overriding;
    // This has to come before the unlinking, because FindKeyDefiner needs the parent still in the
    // list. A key that the parent itself takes from a higher definer has that definer's handle as
    // via and is not counted.
    for (auto& item : mKeyMap) {
        const Handle<PropertySet>* via = nullptr;
        PropertySet* definer = FindKeyDefiner(item.first, &via, nullptr);
        if (definer && via && *via == parent)
            overriding.push_back(item.first);
    }
    parentSet->RemoveChild(this);
    mParentList.remove_if([&](const Handle<PropertySet>& h) { return h == parent; });
    // In other modes, such as the 0 that DetachChildren passes, the local keys stay.
    if (mode == 1 || mode == 2)
        for (Symbol key : overriding)
            RemoveKey(key);
    QueuePendingChange(ePendingParentRemoved);
}

// Unlike RemoveParent, this removes no local keys and queues no change.
void PropertySet::ClearParents()
{
    // Only parents that are in memory hold this set in their child list; none is loaded here.
    for (const Handle<PropertySet>& h : mParentList) {
        HandleObjectInfo* entry = h.GetHandleObjectInfo();
        if (entry && entry->mpObject && entry->mpObjectDescription == GetMetaClassDescription<PropertySet>())
            static_cast<PropertySet*>(entry->mpObject)->RemoveChild(this);
    }
    mParentList.clear();
}

bool PropertySet::FindParent(const Handle<PropertySet>& handle, bool recursive, const WalkStep* up)
{
    WalkStep here{this, up, up ? up->mDepth + 1 : 0};
    for (const Handle<PropertySet>& h : mParentList) {
        // Handles are compared before they are resolved, so a listed parent is recognised even if
        // its object cannot be had.
        if (h == handle)
            return true;
        if (recursive)
            if (PropertySet* parent = ParentForWalk(h, here))
                if (parent->FindParent(handle, true, &here))
                    return true;
    }
    return false;
}

bool PropertySet::IsMyParent(const Handle<PropertySet>& handle, bool recursive)
{
    if (FromHandle(handle) == this)
        return true;
    return FindParent(handle, recursive, nullptr);
}

void PropertySet::CollectParents(Set<Handle<PropertySet>>& parents, bool recursive, const WalkStep* up)
{
    WalkStep here{this, up, up ? up->mDepth + 1 : 0};
    for (const Handle<PropertySet>& h : mParentList) {
        parents.insert(h);
        if (recursive)
            if (PropertySet* parent = ParentForWalk(h, here))
                parent->CollectParents(parents, true, &here);
    }
}

void PropertySet::GetParents(Set<Handle<PropertySet>>& parents, bool recursive)
{
    CollectParents(parents, recursive, nullptr);
}

void PropertySet::AddChild(PropertySet* pChild, const Handle<PropertySet>& handleOfThis)
{
    // Refusing a second entry for the same child keeps the list free of duplicates, on which the
    // single lock and the index depend.
    if (!pChild || IsChild(pChild))
        return;
    SetHandleObjectInfo(handleOfThis.GetHandleObjectInfo());
    // A set with children keeps its entry locked, so the cache does not unload it.
    if (mChildren.empty() && mpHandleObjectInfo)
        mpHandleObjectInfo->ModifyLockCount(1);
    // The index stores list positions, so it relies on them staying valid while other children
    // come and go.
    const auto placed = mChildren.insert(mChildren.end(), pChild);
    if (!mChildIndex.empty()) {
        try {
            mChildIndex.emplace(pChild, placed);
        } catch (const std::bad_alloc&) {
            // An empty index means there is none, and FindChild then walks the list. A later
            // AddChild tries to build it again if the list is still long enough.
            mChildIndex.clear();
        }
    } else if (mChildren.size() >= kChildIndexFrom) {
        IndexChildren();
    }
}

void PropertySet::IndexChildren()
{
    try {
        for (auto it = mChildren.begin(); it != mChildren.end(); ++it)
            mChildIndex.emplace(*it, it);
    } catch (const std::bad_alloc&) {
        // A partly filled index must not remain, since FindChild would take a child missing from
        // it as absent.
        mChildIndex.clear();
    }
}

List<PropertySet*>::iterator PropertySet::FindChild(PropertySet* pChild)
{
    if (mChildIndex.empty()) {
        for (auto it = mChildren.begin(); it != mChildren.end(); ++it)
            if (*it == pChild)
                return it;
        return mChildren.end();
    }
    // A filled index covers the whole list, so a miss here is final.
    auto found = mChildIndex.find(pChild);
    return found == mChildIndex.end() ? mChildren.end() : found->second;
}

void PropertySet::RemoveChild(PropertySet* pChild)
{
    const auto place = FindChild(pChild);
    // Leaving early for an unknown child matters: otherwise an empty list would give back a lock
    // that it does not hold.
    if (place == mChildren.end())
        return;
    mChildren.erase(place);
    if (!mChildIndex.empty())
        mChildIndex.erase(pChild);
    // The last child gives back the lock that AddChild took for the first.
    if (mChildren.empty() && mpHandleObjectInfo)
        mpHandleObjectInfo->ModifyLockCount(-1);
}

bool PropertySet::IsChild(PropertySet* pChild) const
{
    // The cast just lets this share FindChild, which changes nothing.
    return const_cast<PropertySet*>(this)->FindChild(pChild) != mChildren.end();
}

void PropertySet::AttachToParents()
{
    for (auto it = mParentList.begin(); it != mParentList.end();) {
        // Parents named by files are checked here: one that is this set, or already inherits
        // from it, would close a cycle and is dropped.
        bool self = mpHandleObjectInfo && it->GetHandleObjectInfo() == mpHandleObjectInfo;
        // The set's own entry is recognised by comparison, without asking it for its object.
        PropertySet* parent = self ? this : FromHandle(*it);
        if (!parent) {
            // A parent that cannot be resolved stays in the list without a child link, and walks
            // skip it.
            ++it;
            continue;
        }
        if (parent->HasAncestor(this, mpHandleObjectInfo, nullptr)) {
            ConsoleOut(kConsoleLevelMessage) << "PropertySet::AttachToParents: \"" << it->GetObjectName() << "\" cannot be a parent of \""
                          << GetNameForMessages() << "\": it inherits from it.\n";
            it = mParentList.erase(it);
            continue;
        }
        parent->AddChild(this, *it);
        ++it;
    }
}

void PropertySet::DetachChildren()
{
    if (mChildren.empty())
        return;
    // Held through the loop, because removing the last child gives back the lock on the entry.
    Handle<PropertySet> self = GetHandle();
    // A copy is walked because RemoveParent calls back into RemoveChild, which erases from
    // mChildren.
    std::vector<PropertySet*> children(mChildren.begin(), mChildren.end());
    for (PropertySet* child : children) {
        child->RemoveParent(self, 0);
        // A child whose list names this set through another entry is let go all the same.
        RemoveChild(child);
    }
}
