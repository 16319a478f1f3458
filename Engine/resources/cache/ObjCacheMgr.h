#pragma once
// The object cache: every cache entry that belongs to the cache sits in one of 256 buckets by
// name. The manager finds or creates the entry of a resource name, flushes entries, unloads
// objects in bulk (scene changes, shutdown) or when memory runs low, frees unreferenced entries
// once a frame, and runs the loading callback: a script command that keeps a loading screen
// alive while resources load.
#include <cstdint>
#include <functional>
#include <set>

#include "core/container/Ptr.h"
#include "core/container/Set.h"
#include "meta/function/CallbackList.h"
#include "core/memory/GPool.h"
#include "core/string/String.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "resources/cache/CacheNameIndex.h"
#include "resources/cache/HandleBase.h"
#include "resources/cache/HandleObjectInfo.h"

class MetaClassDescription;

// One node of a bucket set: the tree's colour word and three links, then the handle.
struct HandleSetAllocUnit {
    void* mWords[5];
};
using HandleSetPool = GPool<HandleSetAllocUnit, 10240, 1024>;
HandleSetPool& GetHandleSetPool();

// Bucket nodes come from the handle-set pool; anything larger from the engine heap.
template <class T>
class HandleSetAllocator {
public:
    using value_type = T;
    HandleSetAllocator() noexcept = default;
    template <class U>
    HandleSetAllocator(const HandleSetAllocator<U>&) noexcept {}

    T* allocate(size_t count)
    {
        void* p;
        if (count == 1 && sizeof(T) <= sizeof(HandleSetAllocUnit) && alignof(T) <= alignof(HandleSetAllocUnit))
            p = GetHandleSetPool().Alloc(false);
        else
            p = count > (size_t)-1 / sizeof(T) ? nullptr : EngineHeap::Alloc(count * sizeof(T));
        if (!p)
            throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t) noexcept
    {
        if (!GetHandleSetPool().Free(p, false))
            EngineHeap::Free(p);
    }
};

template <class T, class U>
bool operator==(const HandleSetAllocator<T>&, const HandleSetAllocator<U>&) noexcept
{
    return true;
}

class ObjCacheMgr {
public:
    static constexpr int kBucketCount = 256;

    // Orders a bucket's handles by name; a name can be looked up without making a handle.
    struct NameLess {
        using is_transparent = void;
        bool operator()(const HandleBase& a, const HandleBase& b) const { return a < b; }
        bool operator()(const HandleBase& a, const String& b) const { return a.GetObjectName() < b; }
        bool operator()(const String& a, const HandleBase& b) const { return a < b.GetObjectName(); }
    };
    using HandleSet = std::set<HandleBase, NameLess, HandleSetAllocator<HandleBase>>;

    ObjCacheMgr();
    ~ObjCacheMgr();
    ObjCacheMgr(const ObjCacheMgr&) = delete;
    ObjCacheMgr& operator=(const ObjCacheMgr&) = delete;

    // The one manager, or null.
    static ObjCacheMgr* Get() { return spGlobalObjCache; }

    // Entries and names; every name is lower-cased before it is hashed or compared.
    Ptr<HandleObjectInfo> FindCachedObject(const String& name);
    // The look-ahead of a walk that finds many names: see CacheNameIndex.
    const CacheNameIndex& GetNameIndex() const { return mByName; }
    bool ExistCachedObject(const String& name);
    Ptr<HandleObjectInfo> InsertCachedObject(Ptr<HandleObjectInfo> entry);
    Ptr<HandleObjectInfo> AddCachedObject(const String& name, void* object, MetaClassDescription* type);
    // An object made in memory (a property set, say), put into the cache under the name with its
    // type's description.
    template <class T>
    Ptr<HandleObjectInfo> AddCachedObject(const String& name, T* object)
    {
        return AddCachedObject(name, object, GetMetaClassDescription<T>());
    }
    // The entry of a name, created on first use with the type given (none: the type of the
    // name's extension). With a type given, an entry of another type, or a name whose extension
    // another type claims, gives the empty-name entry and one line on "Cache" naming the name,
    // the type found and the type asked for; without one, the entry is answered whatever its type.
    Ptr<HandleObjectInfo> RetrieveCachedObject(const String& name, MetaClassDescription* type);
    Ptr<HandleObjectInfo> FindCachedObjectByPointer(void* object);
    // A walk over the buckets; the empty-name entry marks its end. One walk at a time, and the
    // buckets must not change during it.
    Ptr<HandleObjectInfo> FirstCachedObject();
    Ptr<HandleObjectInfo> NextCachedObject();
    void GetCachedObjectNames(Set<String>* out, const String* mask);

    // Unloading and memory.
    bool FlushCachedObject(HandleObjectInfo* entry);
    bool FlushHandle(HandleBase handle);
    int UnloadAllUnloadable();
    int UnloadAll();
    static void ManageMemory();
    bool ReclaimMemory(uint32_t bytes, int32_t heap, MetaClassDescription* type);
    void ClearNonPurgeableFlags();
    // The per-frame step: memory management, then freeing of unreferenced entries.
    void Update();

    // Loading callback.
    static void SetLoadingCallback(const String& command);
    static void CallLoadingCallback();
    static void UpdateLoadingCallback();
    static void ResetLoadingCallback();
    static const String& GetLoadingCallback();

    // Callback objects called with the int 0 whenever the loading callback gets its turn once
    // the render device exists. The manager owns them.
    void AddCallback(FunctionBase* callback) { mCallbacks.AddCallback(callback); }

    int32_t GetCachedCount() const { return mCachedCount; }
    const HandleSet& GetBucket(int index) const { return mBuckets[index]; }
    // Calls fn with every entry of the buckets, read from the index by name: one array in order
    // instead of the buckets' scattered tree nodes.
    template <class Fn>
    void ForEachCachedEntry(Fn&& fn) const
    {
        mByName.ForEachEntry(fn);
    }

private:
    static String LowerName(const String& name);
    // The line of a typed look-up that met another type; answers the empty-name entry.
    static Ptr<HandleObjectInfo> RefuseOtherType(const String& name, MetaClassDescription* asked,
                                                 MetaClassDescription* found);
    HandleSet& BucketOf(const HandleObjectInfo* entry) { return mBuckets[entry->GetBucketIndex()]; }
    // Flushes every entry whose object is gone and that only the cache refers to; answers how
    // many.
    int FlushUnreferencedUnloaded();

    // Adds the entry of a bucket node just made to the index by name; a failure takes the node
    // out again, so that both always hold the same entries.
    void IndexInsertedEntry(HandleSet& bucket, HandleSet::iterator node);

    CallbackList mCallbacks;
    int32_t mCachedCount = 0;
    HandleSet mBuckets[kBucketCount];
    // The entries of the buckets by name: with thousands of entries a look-up down a bucket's
    // tree waits on memory at every level.
    CacheNameIndex mByName;
    int32_t mWalkBucketIndex = 0;
    HandleSet* mpWalkBucket = nullptr;
    HandleSet::iterator mWalkNode;

    static ObjCacheMgr* spGlobalObjCache;
};
