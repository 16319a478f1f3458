#include "resources/cache/ObjCacheMgr.h"

#include <algorithm>

#include "core/console/ConsoleBase.h"
#include "core/memory/EngineHeap.h"
#include "meta/MetaClassDescription.h"
#include "meta/stream/MetaSerialize.h"
#include "resources/cache/CacheServices.h"

ObjCacheMgr* ObjCacheMgr::spGlobalObjCache = nullptr;

HandleSetPool& GetHandleSetPool()
{
    static HandleSetPool sPool;
    return sPool;
}

namespace {
// The handle-set pool is made among the static initialisers.
[[maybe_unused]] HandleSetPool& sHandleSetPoolAtStart = GetHandleSetPool();
} // namespace

ObjCacheMgr::ObjCacheMgr()
{
    spGlobalObjCache = this;
    Meta::gpCallLoadingCallback = &ObjCacheMgr::CallLoadingCallback;
    HandleObjectInfo::CreateEmptyNameEntry();
}

ObjCacheMgr::~ObjCacheMgr()
{
    HandleObjectInfo::ReleaseEmptyNameEntry();
    for (HandleObjectInfo* e : HandleObjectInfo::GetGlobalList().Walk()) {
        if ((e->mFlags & HandleObjectInfo::ePurgeable) && !(e->mFlags & HandleObjectInfo::eNonPurgeable) &&
            (e->mFlags & HandleObjectInfo::eLoadFailed))
            FlushCachedObject(e);
    }
    ClearNonPurgeableFlags();
    UnloadAll();
    if (Meta::gpCallLoadingCallback == &ObjCacheMgr::CallLoadingCallback)
        Meta::gpCallLoadingCallback = nullptr;
    spGlobalObjCache = nullptr;
    mByName.Clear();
    for (HandleSet& bucket : mBuckets)
        bucket.clear();
    mCallbacks.Clear();
}

String ObjCacheMgr::LowerName(const String& name) { return name.LowerCaseCopy(); }

// ---- Entries and names ----

Ptr<HandleObjectInfo> ObjCacheMgr::FindCachedObject(const String& name)
{
    // The index compares with the name lower-cased as it reads it: no copy is made.
    HandleObjectInfo* entry = mByName.FindLowerCased(std::string_view(name.data(), name.size()));
    return entry ? entry : HandleObjectInfo::GetEmptyNameEntry();
}

bool ObjCacheMgr::ExistCachedObject(const String& name)
{
    HandleObjectInfo* e = FindCachedObject(name);
    return e && e != HandleObjectInfo::GetEmptyNameEntry();
}

Ptr<HandleObjectInfo> ObjCacheMgr::InsertCachedObject(Ptr<HandleObjectInfo> entry)
{
    if (!entry || entry == HandleObjectInfo::GetEmptyNameEntry())
        return entry;
    entry->SetPurgeable(true);
    if (entry->mpObject) {
        entry->mFlags |= HandleObjectInfo::eLoaded;
        Meta::PerformOperation(entry->mpObject, entry->mpObjectDescription, nullptr, eMetaOpSetHandleObjectInfo,
                               entry.Get());
    } else {
        entry->mFlags |= HandleObjectInfo::eLoadPending;
    }
    // A name already in the bucket keeps its entry; the new one is freed once its last handle
    // goes.
    HandleSet& bucket = BucketOf(entry);
    auto [it, inserted] = bucket.insert(HandleBase(entry));
    if (inserted)
        IndexInsertedEntry(bucket, it);
    return it->GetHandleObjectInfo();
}

void ObjCacheMgr::IndexInsertedEntry(HandleSet& bucket, HandleSet::iterator node)
{
    HandleObjectInfo* entry = node->GetHandleObjectInfo();
    try {
        mByName.Insert(entry);
    } catch (...) {
        bucket.erase(node);
        throw;
    }
    ++mCachedCount;
}

Ptr<HandleObjectInfo> ObjCacheMgr::AddCachedObject(const String& name, void* object, MetaClassDescription* type)
{
    return InsertCachedObject(HandleObjectInfo::Create(LowerName(name), type, object));
}

namespace {

// The cleaned name of a type for messages.
String TypeNameForMessages(MetaClassDescription* type)
{
    return type ? type->GetTypeName() : String("no type");
}

// A type's own extension (not one it is only the fallback for, as sound data is for the audio
// extensions): a name with it is a resource of that type, whatever handle asks for it.
bool ClaimsExtension(MetaClassDescription* type, const String& extension)
{
    return type && type->mpExt && *type->mpExt && extension.EqualsNoCase(type->mpExt);
}

} // namespace

Ptr<HandleObjectInfo> ObjCacheMgr::RetrieveCachedObject(const String& name, MetaClassDescription* type)
{
    HandleObjectInfo* empty = HandleObjectInfo::GetEmptyNameEntry();
    if (name.empty())
        return empty;
    Ptr<HandleObjectInfo> found = FindCachedObject(name);
    if (found && found != empty) {
        // A typed handle is read as that type: an entry of another type, loaded or not (its
        // description says what it is), is never handed out for it.
        if (type && found->mpObjectDescription != type)
            return RefuseOtherType(name, type, found->mpObjectDescription);
        return found;
    }
    const String extension = name.Extension();
    MetaClassDescription* byExtension = MetaClassDescription::FindByExtension(extension.c_str());
    if (!type)
        type = byExtension;
    else if (byExtension != type && ClaimsExtension(byExtension, extension))
        // Made with the type asked for, the entry would stand in the way of the resource itself
        // (a mesh named as a texture before the mesh is loaded), so the answer does not depend
        // on which came first.
        return RefuseOtherType(name, type, byExtension);
    if (!type)
        return empty;
    return AddCachedObject(name, nullptr, type);
}

Ptr<HandleObjectInfo> ObjCacheMgr::RefuseOtherType(const String& name, MetaClassDescription* asked,
                                                   MetaClassDescription* found)
{
    ConsoleOut(kConsoleLevelNotice, "Cache") << "\"" << name << "\" is of type " << TypeNameForMessages(found)
                                             << ", not " << TypeNameForMessages(asked) << " as asked\n";
    return HandleObjectInfo::GetEmptyNameEntry();
}

Ptr<HandleObjectInfo> ObjCacheMgr::FindCachedObjectByPointer(void* object)
{
    for (HandleSet& bucket : mBuckets)
        for (const HandleBase& h : bucket)
            if (h.GetHandleObjectInfo()->mpObject == object)
                return h.GetHandleObjectInfo();
    return HandleObjectInfo::GetEmptyNameEntry();
}

Ptr<HandleObjectInfo> ObjCacheMgr::FirstCachedObject()
{
    for (mWalkBucketIndex = 0; mWalkBucketIndex < kBucketCount; ++mWalkBucketIndex) {
        HandleSet& bucket = mBuckets[mWalkBucketIndex];
        if (bucket.empty() || (bucket.begin()->GetHandleObjectInfo()->mFlags & HandleObjectInfo::eLoadFailed))
            continue;
        mpWalkBucket = &bucket;
        mWalkNode = bucket.begin();
        return mWalkNode->GetHandleObjectInfo();
    }
    mpWalkBucket = nullptr;
    return HandleObjectInfo::GetEmptyNameEntry();
}

Ptr<HandleObjectInfo> ObjCacheMgr::NextCachedObject()
{
    if (!mpWalkBucket)
        return HandleObjectInfo::GetEmptyNameEntry();
    if (++mWalkNode != mpWalkBucket->end())
        return mWalkNode->GetHandleObjectInfo();
    while (++mWalkBucketIndex < kBucketCount) {
        HandleSet& bucket = mBuckets[mWalkBucketIndex];
        if (!bucket.empty()) {
            mpWalkBucket = &bucket;
            mWalkNode = bucket.begin();
            return mWalkNode->GetHandleObjectInfo();
        }
    }
    mpWalkBucket = nullptr;
    return HandleObjectInfo::GetEmptyNameEntry();
}

void ObjCacheMgr::GetCachedObjectNames(Set<String>* out, const String* mask)
{
    if (!out)
        return;
    for (HandleSet& bucket : mBuckets)
        for (const HandleBase& h : bucket)
            if (!mask || mask->MatchSearchMask(h.GetObjectName()))
                out->insert(h.GetObjectName());
}

// ---- Unloading and memory ----

bool ObjCacheMgr::FlushCachedObject(HandleObjectInfo* entry)
{
    if (!entry)
        return false;
    ConsoleOut(kConsoleLevelDetail) << "ObjCacheMgr::FlushCachedObject" << ": Flushing \"" << entry->mObjectName << "\"\n";
    if (entry->IsUsable())
        entry->Unload();
    entry->SetPurgeable(false);
    entry->ModifyHandleCount(1);
    // Only this entry's own node leaves the bucket: a newer entry of the same name stays.
    HandleSet& bucket = BucketOf(entry);
    auto it = bucket.find(entry->mObjectName);
    if (it != bucket.end() && it->GetHandleObjectInfo() == entry) {
        mByName.Erase(std::string_view(entry->mObjectName.data(), entry->mObjectName.size()));
        bucket.erase(it);
        --mCachedCount;
    }
    entry->ModifyHandleCount(-1);
    CallLoadingCallback();
    return true;
}

bool ObjCacheMgr::FlushHandle(HandleBase handle)
{
    HandleObjectInfo* entry = handle.GetHandleObjectInfo();
    handle.Clear();
    return entry ? FlushCachedObject(entry) : false;
}

int ObjCacheMgr::UnloadAllUnloadable()
{
    int count = 0;
    for (HandleObjectInfo* e : HandleObjectInfo::GetGlobalList().Walk()) {
        if (!e->IsUnloadable())
            continue;
        // Counted only when the entry leaves the cache or loses its object, so that UnloadAll's
        // repetition ends even for an entry whose unload is refused.
        if (e->mHandleCount == 1) {
            FlushCachedObject(e);
            ++count;
        } else if (e->Unload()) {
            ++count;
        }
    }
    ConsoleOut(kConsoleLevelDetail) << "ObjCacheMgr::UnloadAllUnloadable" << " : Unloaded " << count << " objects\n";
    return count;
}

int ObjCacheMgr::FlushUnreferencedUnloaded()
{
    int count = 0;
    if (HandleObjectInfo::TakeNotedFlushablesIncomplete()) {
        for (HandleObjectInfo* e : HandleObjectInfo::GetGlobalList().Walk()) {
            if (e->IsFlushableUnloaded()) {
                FlushCachedObject(e);
                ++count;
            }
        }
        return count;
    }
    // Only the noted entries, in the order of the global list: the same entries a walk of the
    // whole list flushes, in the same order, without visiting every entry on each load.
    uint64_t position = 0;
    while (HandleObjectInfo* e = HandleObjectInfo::TakeNextNotedFlushable(position)) {
        if (e->IsFlushableUnloaded()) {
            FlushCachedObject(e);
            ++count;
        }
    }
    return count;
}

int ObjCacheMgr::UnloadAll()
{
    while (UnloadAllUnloadable() > 0) {
    }
    int count = FlushUnreferencedUnloaded();
    HandleObjectInfo::DeleteUnreferenced();
    return count;
}

void ObjCacheMgr::ManageMemory()
{
    static int32_t sDepth = 0;
    ++sDepth;
    ObjCacheMgr* mgr = spGlobalObjCache;
    if (sDepth <= 1 && mgr) {
        int64_t total = EngineHeap::GetTotalBytes();
        int64_t used = EngineHeap::GetUsedBytes();
        if (total - used < 0x200000) {
            ConsoleOut(kConsoleLevelMessage) << "ObjCacheMgr::ManageMemory" << ": Freeing memory...\n";
            while ((int64_t)EngineHeap::GetTotalBytes() - (int64_t)EngineHeap::GetUsedBytes() < 0xA00000) {
                int64_t target = (int64_t)EngineHeap::GetUsedBytes() - 0xA00000;
                int64_t figure = EngineHeap::GetFreeBlockBytes(-1);
                if (figure <= target)
                    break;
                if (mgr->ReclaimMemory((uint32_t)(figure - target), -1, nullptr))
                    break;
            }
        }
        mgr->FlushUnreferencedUnloaded();
    }
    --sDepth;
}

bool ObjCacheMgr::ReclaimMemory(uint32_t bytes, int32_t heap, MetaClassDescription* type)
{
    if (GetCacheServices().mpReleaseIdleMovies)
        GetCacheServices().mpReleaseIdleMovies();
    int64_t before = EngineHeap::GetFreeBlockBytes(heap);
    int64_t target = before - std::min<int64_t>(before, bytes);

    HandleObjectInfo::SortByLastUse(type);
    LinkedList<HandleObjectInfo, 0>& list = HandleObjectInfo::GetGlobalList();
    for (HandleObjectInfo* e : list.Walk()) {
        if ((e->mFlags & HandleObjectInfo::eNonPurgeable) || !(e->mFlags & HandleObjectInfo::ePurgeable) ||
            e->mLockCount > 0 || !e->mpObject)
            continue;
        if (type && e->mpObjectDescription != type)
            break;
        e->Unload();
        bool released = !e->mpObject || (!(e->mFlags & HandleObjectInfo::eNonPurgeable) && e->mLockCount <= 0);
        if ((e->mFlags & HandleObjectInfo::ePurgeable) && released && e->mHandleCount == 1)
            FlushCachedObject(e);
        if ((int64_t)EngineHeap::GetFreeBlockBytes(heap) <= target)
            break;
    }

    FlushUnreferencedUnloaded();
    HandleObjectInfo::DeleteUnreferenced();

    int64_t after = EngineHeap::GetFreeBlockBytes(heap);
    ConsoleOut(kConsoleLevelMessage) << "Reclaimed " << (before - after) << " bytes from heap " << heap << " (" << bytes
                  << " bytes requested) : " << "\n";
    if (after > target)
        ConsoleOut(kConsoleLevelMessage) << "Failed to reclaim requested memory!\n";
    return after < target;
}

void ObjCacheMgr::ClearNonPurgeableFlags()
{
    for (HandleObjectInfo* e : HandleObjectInfo::GetGlobalList().Walk())
        if (e->mFlags & HandleObjectInfo::ePurgeable)
            e->SetNonPurgeable(false);
}

void ObjCacheMgr::Update()
{
    ManageMemory();
    HandleObjectInfo::DeleteUnreferenced();
}
