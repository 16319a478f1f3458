#pragma once
// PropertySet: the engine's typed key/value store with inheritance. A set holds local keys (a
// Symbol and a value of any described type) and an ordered list of parent sets reached through
// Handle<PropertySet>; a key the set does not hold itself is looked up in its parents,
// depth-first in list order. Each set also knows the sets that registered as its children, which
// change notification walks, and keeps key callbacks that a deferred, process-wide queue calls
// when keys change (PropertySet::ProcessPendingChanges, run by the main loop between its steps).
//
// Parent walks never follow a cycle and stop at a fixed depth, so sets read from damaged or
// hostile files cannot make a lookup run forever; a parent that would close a cycle is refused
// when it is added or attached.
#include <cstddef>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <new>
#include <type_traits>

#include "core/container/LinkedList.h"
#include "core/container/List.h"
#include "core/container/Map.h"
#include "core/container/Set.h"
#include "core/container/StdAllocator.h"
#include "core/memory/PoolAllocator.h"
#include "meta/function/CallbackList.h"
#include "meta/function/Function1.h"
#include "core/string/String.h"
#include "core/string/Symbol.h"
#include "meta/Flags.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "resources/cache/Handle.h"

class MetaStream;
class PropertySet;

QV_META_TYPE_NAME(PropertySet, "class PropertySet");

class PropertySet {
public:
    // Bits of mPropertyFlags.
    enum PropertyFlags : uint32_t {
        eRuntimeProperties = 0x10,    // made at run time (GetOrCreateRuntimePropertySet)
        eSaveInSaveGames = 0x100,
        eDontSaveInSaveGames = 0x200,
        eEmbeddedSetFollows = 0x400,  // file form: an embedded set follows the key groups
        eCannotSerialize = 0x800,
        eWaitsForPostLoad = 0x1000,   // in the post-load queue
        eLockedForPostLoad = 0x2000,  // holds a lock on its own cache entry while it waits
        eRunTimeOnlyFlags = eWaitsForPostLoad | eLockedForPostLoad,
    };

    // Bits of the pending flags.
    enum PendingFlags : uint32_t {
        ePendingQueued = 0x1,
        ePendingValuesChanged = 0x10,
        ePendingKeysAdded = 0x20,
        ePendingKeysRemoved = 0x40,
        ePendingParentRemoved = 0x200,
    };

    // Walks over parents stop below this many levels; callback passes per handling.
    static constexpr int kMaxParentDepth = 64;
    static constexpr int kMaxCallbackPasses = 10;

    // The value of one key: its type and the value, held in 32 bytes inside the holder when the
    // type is that small, else in a block from the engine heap taken at the first store. The
    // first store fixes the type; later stores of another type are accepted only by the rules
    // of Store.
    class ValueHolder {
    public:
        static constexpr uint32_t kInlineSize = 32;

        ValueHolder() = default;
        ValueHolder(const ValueHolder& other);
        ValueHolder& operator=(const ValueHolder&) = delete;
        ~ValueHolder() { Clear(); }

        // Stores a copy of the source (or a default value for a null source) under the holder's
        // type. An empty holder takes the given type. A store of another type is accepted for
        // an enum holder from int, for a handle holder from an untyped handle of the same
        // resource type, and for a script-enum holder from another script enum; anything else
        // is refused with a line on the debugger output. Answers whether a value was stored.
        bool Store(const void* pSource, MetaClassDescription* pSourceType);
        // Destroys the value and frees a heap block.
        void Clear();

        MetaClassDescription* GetType() const { return mpType; }
        void* GetValuePtr() const { return mpValue; }
        bool IsEmpty() const { return mpValue == nullptr; }
        bool IsInline() const { return mpValue == static_cast<const void*>(mStorage); }
        // The value when the holder's type is exactly T's, else null.
        template <class T>
        T* GetValuePtr() const
        {
            return mpType && mpType == GetMetaClassDescription<T>() ? static_cast<T*>(mpValue) : nullptr;
        }

        // Whether values of the type can be made in a holder (default construction).
        static bool CanHold(MetaClassDescription* pType);

        // Called just before a held value is destroyed (with valueStays when it is rebuilt in
        // place), so that whatever stands for it or for what it holds (a script's table) can let
        // go first. Set by the script manager; null calls nothing.
        static inline void (*spValueGoing)(void* pValue, MetaClassDescription* pType, bool valueStays) = nullptr;

    private:
        bool Accepts(const void* pSource, MetaClassDescription* pSourceType) const;
        // Builds the value in place through the holder's type: a copy, a default value, or, for
        // a handle holder, the source handle's entry.
        void ConstructValue(const void* pSource, MetaClassDescription* pSourceType);

        MetaClassDescription* mpType = nullptr;
        void* mpValue = nullptr;
        alignas(std::max_align_t) unsigned char mStorage[kInlineSize];
    };

    // One local key.
    class KeyInfo {
    public:
        enum : uint32_t {
            eRemoved = 0x1,  // erased by the next pending-changes step
            eKeep = 0x2,     // kept even when equal to the inherited value
        };

        KeyInfo() = default;
        KeyInfo(PropertySet* pOwner, Symbol key) : mKeyName(key), mpOwner(pOwner) {}

        // Keys live in a pool of their own: they are made and dropped by the ten thousand (a load
        // replaces the keys of every runtime set), and the system heap pays for each such wave
        // with a merging pass over every block that was freed.
        static void* operator new(size_t size);
        static void* operator new(size_t size, const std::nothrow_t&) noexcept;
        static void operator delete(void* p) noexcept;
        static void* operator new(size_t, void* p) noexcept { return p; }
        static void operator delete(void*, void*) noexcept {}

        // Stores the value (a default value when null) and notifies the change. A store the
        // holder refuses keeps the old value, notifies nothing and answers false.
        bool SetValue(const void* pValue, MetaClassDescription* pType);

        void* GetValuePtr() const { return mValue.GetValuePtr(); }
        MetaClassDescription* GetValueType() const { return mValue.GetType(); }
        // A key made without a value still has the type it was made with.
        MetaClassDescription* GetKeyType() const { return GetValueType() ? GetValueType() : mpDataDescription; }
        template <class T>
        T* GetValuePtr() const
        {
            return mValue.GetValuePtr<T>();
        }

        uint32_t mFlags = 0;
        Symbol mKeyName;
        MetaClassDescription* mpDataDescription = nullptr;  // the declared type
        PropertySet* mpOwner = nullptr;
        ValueHolder mValue;
    };

    // The callbacks of one key, in registration order.
    class CallbackEntry : public ListNode<CallbackEntry, 0> {
    public:
        enum : uint32_t { ePending = 0x1 };
        Symbol mKey;
        uint32_t mFlags = 0;
        CallbackList mCallbacks;

        // Pooled: every agent's set-up binds some dozens of keys on its runtime set and the
        // agent's end drops them again. Without memory `new` answers null.
        static void* operator new(size_t size) noexcept;
        static void operator delete(void* p) noexcept;
    };

    PropertySet();
    // The copy form of the type description: an empty set; the source is not read.
    explicit PropertySet(const void* pIgnored);
    PropertySet(const PropertySet&) = delete;
    PropertySet& operator=(const PropertySet&) = delete;
    ~PropertySet();

    // The handle of the set's cache entry; found through the first child, or made with an empty
    // name, when the set has none yet.
    Handle<PropertySet> GetHandle();
    // Takes the entry when the set has none yet (and holds a handle count on it unless the cache
    // owns it).
    void SetHandleObjectInfo(HandleObjectInfo* pEntry);
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }

    // The set a handle refers to, loaded on demand; null when the handle is empty, the set
    // cannot be obtained or the entry holds something other than a property set.
    static PropertySet* FromHandle(const HandleBase& handle);

    // ---- Key lookup ----
    KeyInfo* GetKeyInfo(Symbol key, bool create, bool searchParents);
    bool ExistKey(Symbol key, bool searchParents);
    bool ExistKeyInParents(Symbol key);
    void* GetKeyValuePtr(Symbol key, bool searchParents);
    MetaClassDescription* GetKeyMetaClassDescription(Symbol key);
    // The set whose value this set sees (the nearest holder).
    Handle<PropertySet> GetKeyOwner(Symbol key);
    // The set that first defines the key: parents are asked before the set itself.
    Handle<PropertySet> GetKeyPropertySet(Symbol key);
    void GetKeys(Set<Symbol>& keys, bool recursive);
    bool ContainsKeysOf(PropertySet* pOther);

    // ---- Typed access ----
    // With replace false nothing happens when this set or an ancestor has the key.
    template <class T>
    void SetKeyValue(Symbol key, const T& value, bool replace = true)
    {
        if (!replace && ExistKey(key, true))
            return;
        if (KeyInfo* info = GetKeyInfo(key, true, false))
            info->SetValue(&value, GetMetaClassDescription<T>());
    }
    // A local key answers for itself (null when it holds another type); otherwise the first
    // parent that sees a value of type T.
    template <class T>
    T* GetKeyValuePtr(Symbol key, bool searchParents)
    {
        return static_cast<T*>(FindTypedValue(key, GetMetaClassDescription<T>(), searchParents, nullptr));
    }
    template <class T>
    bool GetKeyValue(Symbol key, T& out, bool searchParents)
    {
        T* value = GetKeyValuePtr<T>(key, searchParents);
        if (!value)
            return false;
        out = *value;
        return true;
    }

    // ---- Keys ----
    // A new local key holding a default value; the key must not be local yet.
    KeyInfo* AddKey(Symbol key, MetaClassDescription* pType);
    // A local key of that name (the old one and its value gone) that has the type but no value
    // yet: reads of it find no value until one is stored.
    KeyInfo* ReplaceKey(Symbol key, MetaClassDescription* pType);
    void MakeKeyLocal(Symbol key);
    bool RemoveKey(Symbol key);
    bool RestoreKey(Symbol key);
    void RemoveRedundantKeys();
    void ImportFrom(PropertySet* pSource, bool includeInherited, bool importParents,
                    const Handle<PropertySet>& filter);
    // What ImportFrom(pSource, false, false, no filter) does for a key this set does not hold
    // yet, without copying the value: the source's own keys that hold a value move into this set
    // (the source loses them). A key this set already holds takes a copy as ImportFrom gives it.
    void TakeKeysFrom(PropertySet* pSource);
    // Names the set the owner of every key of this one: for a set read only to hand its keys to
    // that set, done while the keys just read are at hand, so that the move need not visit each
    // key again. Until the keys move (TakeNamedKeysFrom), none of them may take a value.
    void NameOwnerOfKeys(PropertySet* pOwner);
    // TakeKeysFrom for a source whose keys were all read from a file (each holds a value of the
    // type it was read with) and then named this set as their owner. Into a set without keys the
    // map moves whole and only the notices are given; otherwise as TakeKeysFrom.
    void TakeNamedKeysFrom(PropertySet* pSource);
    void ClearKeys(bool alsoCallbacks);
    void DeleteAllKeys();
    void Clear();

    // ---- Parents and children ----
    void AddParent(const Handle<PropertySet>& parent, bool notify);
    void RemoveParent(const Handle<PropertySet>& parent, int mode);
    void ClearParents();
    bool IsMyParent(const Handle<PropertySet>& handle, bool recursive);
    void GetParents(Set<Handle<PropertySet>>& parents, bool recursive);
    void AddChild(PropertySet* pChild, const Handle<PropertySet>& handleOfThis);
    void RemoveChild(PropertySet* pChild);
    bool IsChild(PropertySet* pChild) const;
    void AttachToParents();
    void DetachChildren();

    // ---- Change notification ----
    // A set nobody listens to and nobody inherits from has no one to tell: the common case of a
    // set being filled, as a read or a load does key by key.
    void NotifyKeyChanged(PropertySet* pOrigin, Symbol key)
    {
        if (HasKeyListeners())
            NotifyKeyChanged(pOrigin, key, 0);
    }
    bool HasKeyListeners() const
    {
        return !mCallbackIndex.empty() || !mChangeCallbacks.IsEmpty() || !mChildren.empty();
    }
    void QueuePendingChange(uint32_t bits);
    static void ProcessPendingChanges();
    void HandlePendingChanges(bool withChildren);
    bool IsInPendingQueue() const;
    static int32_t GetPendingQueueCount();

    // ---- Key callbacks ----
    // The set owns the callback.
    bool AddKeyCallback(Symbol key, FunctionBase* pCallback);
    template <class T>
    bool AddKeyCallback(Symbol key, void (*function)(T))
    {
        return AddKeyCallback(key, new Function1<T>(function));
    }
    template <class T>
    bool AddKeyCallback(Symbol key, void (*function)(const T&))
    {
        return AddKeyCallback(key, new Function1<T>(function));
    }
    // Removes and deletes the first callback of the key that is the same callback as the search
    // object (which stays the caller's).
    void RemoveKeyCallback(Symbol key, FunctionBase* pSearch);
    void RemoveAllCallbacks(const void* pOwner);
    bool HasKeyCallback(Symbol key) const;
    void ClearKeyCallbacks(Symbol key);
    void CallAllCallbacks();
    void CallCallbacksOfOwner(const void* pOwner);

    // The callbacks called with the set itself when keys were added or removed, and when
    // anything changed. The set owns them.
    CallbackList& GetKeySetCallbacks() { return mKeySetCallbacks; }
    CallbackList& GetChangeCallbacks() { return mChangeCallbacks; }

    // ---- Meta ----
    static void InitMetaClassDescription(MetaClassDescription& d);
    static MetaOpResult MetaOperation_Serialize(void* pObj, MetaClassDescription* pDesc,
                                                MetaMemberDescription* pMember, void* pUserData);
    static MetaOpResult MetaOperation_SetHandleObjectInfo(void* pObj, MetaClassDescription* pDesc,
                                                          MetaMemberDescription* pMember, void* pUserData);
    static MetaOpResult MetaOperation_Load(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                           void* pUserData);

    // Sets nested inside one another in a file (embedded sets, sets held as key values) are read
    // down to this depth.
    static constexpr int kMaxNestedSets = 16;

    // The members every key look-up and parent walk reads come first, so that they share the
    // set's first cache lines: the keys, the parents, the entry and the flags, then the children.
    // Keys by name. Its nodes come from a pool: a load replaces the keys of every runtime set,
    // and nodes made in order are then also walked in order.
    using KeyMap = Map<Symbol, KeyInfo*, std::less<Symbol>, PoolAllocator<std::pair<const Symbol, KeyInfo*>>>;
    KeyMap mKeyMap;
    List<Handle<PropertySet>> mParentList;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
    Flags mPropertyFlags;
    uint32_t mPendingFlags = 0;
    List<PropertySet*> mChildren;
    int32_t mPropVersion = 0;
    LinkedList<CallbackEntry, 0> mKeyCallbacks;
    // The entries of mKeyCallbacks by key, so a notification finds its entry without a walk.
    // Its nodes come from a pool, as the key map's do.
    std::map<Symbol, CallbackEntry*, std::less<Symbol>, PoolAllocator<std::pair<const Symbol, CallbackEntry*>>>
        mCallbackIndex;
    CallbackList mKeySetCallbacks;
    CallbackList mChangeCallbacks;
    // Queue links: toward the older (tail) and the newer (head) end of the pending queue.
    PropertySet* mpQueueOlder = nullptr;
    PropertySet* mpQueueNewer = nullptr;
    // The place of each child in mChildren once the set has kChildIndexFrom children: a class
    // set shared by thousands of agents adds and removes its children without walking the list.
    // A set with fewer (an agent's scene set has one child) searches its short list and makes
    // no index; once made, the index holds every child until the last one leaves.
    static constexpr size_t kChildIndexFrom = 16;
    std::unordered_map<PropertySet*, List<PropertySet*>::iterator> mChildIndex;

private:
    // One step of a walk over parents: the sets on the path so far, for the cycle and depth
    // guard.
    struct WalkStep {
        const PropertySet* mpSet;
        const WalkStep* mpUp;
        int mDepth;
    };
    // The parent behind a handle, or null when it cannot be obtained, is already on the path
    // or lies too deep.
    static PropertySet* ParentForWalk(const Handle<PropertySet>& handle, const WalkStep& here);

    void AdoptKey(Symbol key, KeyInfo* info);
    // A change to a set held in a purgeable entry makes the entry non-purgeable, with a line.
    void KeepModifiedEntry();
    KeyInfo* FindKeyInfo(Symbol key, const WalkStep* up);
    void* FindTypedValue(Symbol key, MetaClassDescription* pType, bool searchParents, const WalkStep* up);
    PropertySet* FindKeyOwner(Symbol key, const Handle<PropertySet>** ppVia, const WalkStep* up);
    PropertySet* FindKeyDefiner(Symbol key, const Handle<PropertySet>** ppVia, const WalkStep* up);
    void CollectKeys(Set<Symbol>& keys, bool recursive, const WalkStep* up);
    void CollectParents(Set<Handle<PropertySet>>& parents, bool recursive, const WalkStep* up);
    bool FindParent(const Handle<PropertySet>& handle, bool recursive, const WalkStep* up);
    // The place of a child in mChildren, or its end.
    List<PropertySet*>::iterator FindChild(PropertySet* pChild);
    // Indexes every child; when memory for the index runs out the list is searched instead.
    void IndexChildren();
    // Whether the set (or its entry) is this set or one of its ancestors.
    bool HasAncestor(const PropertySet* pSet, const HandleObjectInfo* pEntry, const WalkStep* up);
    // The name of the set's entry (empty without one), for log lines.
    const String& GetNameForMessages() const;

    void NotifyKeyChanged(PropertySet* pOrigin, Symbol key, int depth);
    void HandlePendingChanges(bool withChildren, int depth);
    void Enqueue();
    void Unlink();
    CallbackEntry* FindCallbackEntry(Symbol key) const;
    void DeleteAllKeyCallbacks();
    // Runs up to kMaxCallbackPasses passes; with an owner only that owner's callbacks.
    void CallCallbacksNow(const void* pOwner, bool ownerOnly);
    // Calls the entry's callbacks (with ownerOnly, those of the owner) with the value the set
    // sees, which is looked up again before each call; stops when the key has no value. A call
    // clears the entry's pending mark. Answers whether anything was called.
    bool CallEntryCallbacks(CallbackEntry* entry, const void* pOwner, bool ownerOnly);

    // The file form; the embedded set of a file is read without the post-load step.
    MetaOpResult SerializeSet(MetaStream& stream, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                              bool postLoadStep);
    MetaOpResult WriteKeys(MetaStream& stream);
    MetaOpResult ReadKeys(MetaStream& stream);
    // Attaches at once outside a post-load batch, else joins the batch's queue.
    void PostLoadStep();

    friend class PropertySetPostLoadQueue;
};

QV_META_TYPE_NAME(PropertySet::KeyInfo, "class PropertySet::KeyInfo");
