#include "resources/cache/HandleObjectInfo.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <new>
#include <vector>

#include "core/console/ConsoleBase.h"
#include "core/memory/PoolAllocator.h"
#include "meta/Flags.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaMembers.h"
#include "meta/stream/MetaStream.h"
#include "resources/cache/CacheServices.h"
#include "resources/files/FileSysBase.h"
#include "resources/cache/HandleBase.h"
#include "resources/cache/ObjCacheMgr.h"

namespace {
int32_t sUnreferencedCount = 0;

// List positions start at 1; 0 marks an entry outside the global list, which is never noted.
uint64_t sNextListOrder = 1;
bool sNotedIncomplete = false;

// The entries noted as flushable, by list position. Never destroyed: handles in static storage
// still change counts while the program exits. Every entry that goes unreferenced is noted and
// taken again, so the nodes come from a pool rather than the heap.
using NotedMap = std::map<uint64_t, HandleObjectInfo*, std::less<uint64_t>,
                          PoolAllocator<std::pair<const uint64_t, HandleObjectInfo*>>>;
NotedMap& NotedFlushables()
{
    static auto* sNoted = new NotedMap;
    return *sNoted;
}

// The entries whose handle count has been 0 since they were put here (made, or fallen to 0); an
// entry whose count rose again stays until the next freeing pass looks at it.
LinkedList<HandleObjectInfo, 1>& UnreferencedCandidates()
{
    static LinkedList<HandleObjectInfo, 1> sList;
    return sList;
}

// The handle that keeps the empty-name entry alive. The pool is made first, so the handle goes
// away before the pool does at exit.
HandleBase& EmptyNameHandle()
{
    HandleObjectInfo::GetPool();
    static HandleBase sHandle;
    return sHandle;
}
} // namespace

HandleObjectInfo::Pool& HandleObjectInfo::GetPool()
{
    static Pool sPool;
    return sPool;
}

LinkedList<HandleObjectInfo, 0>& HandleObjectInfo::GetGlobalList()
{
    static LinkedList<HandleObjectInfo, 0> sList;
    return sList;
}

HandleObjectInfo::HandleObjectInfo(const String& name, MetaClassDescription* type, void* object)
    : mpObject(object), mpObjectDescription(type), mFlags(GetBucketIndex(name) << kBucketShift), mObjectName(name)
{
}

Ptr<HandleObjectInfo> HandleObjectInfo::Create(const String& name, MetaClassDescription* type, void* object)
{
    void* cell = GetPool().Alloc(false);
    if (!cell)
        return nullptr;
    auto* info = new (cell) HandleObjectInfo(name, type, object);
    info->mListOrder = sNextListOrder++;
    GetGlobalList().AddTail(info);
    info->NoteUnreferencedCandidate();
    return info;
}

void HandleObjectInfo::DeleteObject()
{
    void* obj = mpObject;
    mpObject = nullptr;
    if (obj && mpObjectDescription)
        mpObjectDescription->Delete(obj);
}

bool HandleObjectInfo::EnsureIsLoaded(const String& fileName)
{
    if (mFlags & eLoaded)
        return true;
    if (mFlags & eLoadFailed)
        return false;

    // Held while it loads: the memory step, the loading callback and nested loads flush entries
    // that only the cache refers to, and this one has no object yet.
    ModifyHandleCount(1);
    ObjCacheMgr::ManageMemory();
    mFlags |= eLoading;
    ObjCacheMgr::CallLoadingCallback();
    mFlags &= ~eLoadStateMask;
    DeleteObject();

    LoadRequest request;
    request.mName = fileName.empty() ? mObjectName : fileName;
    request.mbLoaded = false;
    request.mpObject = nullptr;
    if (mpObjectDescription)
        Meta::PerformOperation(nullptr, mpObjectDescription, nullptr, eMetaOpLoad, &request);

    if (request.mbLoaded) {
        mFlags |= eLoaded;
        SetHandleObjectPointer(request.mpObject);
        if (!fileName.empty() && mpObject)
            Meta::PerformOperation(mpObject, mpObjectDescription, nullptr, eMetaOpSetObjectName, &mObjectName);
        ConsoleOut(kConsoleLevelDetail, "Cache") << "Loaded: " << mObjectName << "\n";
    } else {
        mFlags |= eLoadFailed;
        ConsoleOut(kConsoleLevelNotice, "Cache") << "Failed to load: " << mObjectName << "\n";
    }
    mFlags &= ~eLoading;
    ModifyHandleCount(-1);
    return !(mFlags & eLoadFailed);
}

bool HandleObjectInfo::Reload(const String& fileName)
{
    ResetLoadState();
    EnsureIsLoaded(fileName);
    return true;
}

bool HandleObjectInfo::Unload()
{
    if (!mpObject || mLockCount > 0 || (mFlags & (eNonPurgeable | eLoadPending | eLoadFailed)))
        return false;
    int32_t frame = CacheService::GetFrameNumber();
    ConsoleOut(kConsoleLevelDetail) << "HandleObjectInfo::Unload" << " : Unloading: " << mObjectName << " (" << (frame - mLastUsedFrame)
                  << " frames old.)\n";
    mFlags &= ~eLoaded;
    mFlags |= eLoadPending | eUnloaded;
    mLastUsedFrame = frame;
    DeleteObject();
    NoteIfFlushable();
    return true;
}

bool HandleObjectInfo::QuickSave()
{
    if ((mFlags & eLoadFailed) || ((mFlags & ePurgeable) && !(mFlags & eLoaded)))
        EnsureIsLoaded();

    // The file system may replace the name by the full path of the file it names.
    String path = mObjectName;
    FileSysBase* fs = FileSysBase::Get();
    if (!fs || !fs->IsPathName(path)) {
        ConsoleOut(kConsoleLevelMessage, "FileSystem") << "HandleObjectInfo::QuickSave" << ": No file named \"" << mObjectName
                                    << "\" could be found!\n";
        return false;
    }

    CacheServices& services = GetCacheServices();
    if (services.mpGetPrefsEntry && services.mpGetPrefsEntry() == this) {
        ConsoleOut(kConsoleLevelMessage, "FileSystem") << "HandleObjectInfo::QuickSave" << ": Saved to \"" << mObjectName << "\".\n";
        return services.mpSavePrefs ? services.mpSavePrefs(true) : false;
    }

    mLastUsedFrame = CacheService::GetFrameNumber();
    if (!mpObject && !mObjectName.empty() && (mFlags & (eLoadPending | eUnloaded)))
        EnsureIsLoaded();
    // Without an object there is nothing to write; the file is left as it is.
    if (!mpObject || !mpObjectDescription)
        return false;

    // The stream replaces the file only after a write that fully succeeded; an object that does
    // not serialise fails it, and the file is left as it was.
    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write, 0))
        return false;
    if (Meta::PerformOperation(mpObject, mpObjectDescription, nullptr, eMetaOpSerialize, &stream) != eMetaOp_Succeed)
        stream.SetFailed();
    return stream.Close();
}

void HandleObjectInfo::SetHandleObjectPointer(void* object)
{
    if (object == mpObject)
        return;
    if (object && (mFlags & ePurgeable)) {
        Meta::PerformOperation(object, mpObjectDescription, nullptr, eMetaOpSetHandleObjectInfo, this);
        if (mLockCount > 0)
            Meta::PerformOperation(object, mpObjectDescription, nullptr, eMetaOpLockDependents, nullptr);
    }
    mpObject = object;
}

void HandleObjectInfo::ModifyHandleCount(int delta)
{
    mHandleCount += delta;
    if (mHandleCount == 0) {
        ++sUnreferencedCount;
        NoteUnreferencedCandidate();
    } else if (mHandleCount == 1)
        NoteIfFlushable();
}

void HandleObjectInfo::ModifyLockCount(int delta)
{
    int32_t before = mLockCount;
    mLockCount += delta;
    if (!mpObject)
        return;
    if (before <= 0 && mLockCount > 0)
        Meta::PerformOperation(mpObject, mpObjectDescription, nullptr, eMetaOpLockDependents, nullptr);
    else if (before > 0 && mLockCount <= 0)
        Meta::PerformOperation(mpObject, mpObjectDescription, nullptr, eMetaOpUnlockDependents, nullptr);
}

void HandleObjectInfo::ResetLoadState()
{
    mFlags &= ~eLoadStateMask;
    mFlags |= eLoadPending;
    NoteIfFlushable();
}

void HandleObjectInfo::SetNonPurgeable(bool on)
{
    if (on) {
        mFlags |= eNonPurgeable;
    } else {
        mFlags &= ~eNonPurgeable;
        NoteIfFlushable();
    }
}

void HandleObjectInfo::SetPurgeable(bool on)
{
    if (on) {
        mFlags |= ePurgeable;
        NoteIfFlushable();
    } else {
        mFlags &= ~ePurgeable;
    }
}

void HandleObjectInfo::NoteIfFlushable()
{
    if (mbNotedFlushable || mListOrder == 0 || !IsFlushableUnloaded())
        return;
    try {
        NotedFlushables().emplace(mListOrder, this);
        mbNotedFlushable = true;
    } catch (const std::bad_alloc&) {
        // Counts change in destructors too: the next flush pass walks every entry instead.
        sNotedIncomplete = true;
    }
}

void HandleObjectInfo::ForgetNotedFlushable()
{
    if (!mbNotedFlushable)
        return;
    NotedFlushables().erase(mListOrder);
    mbNotedFlushable = false;
}

HandleObjectInfo* HandleObjectInfo::TakeNextNotedFlushable(uint64_t& position)
{
    NotedMap& noted = NotedFlushables();
    auto it = noted.lower_bound(position);
    if (it == noted.end())
        return nullptr;
    HandleObjectInfo* info = it->second;
    position = it->first + 1;
    noted.erase(it);
    info->mbNotedFlushable = false;
    return info;
}

bool HandleObjectInfo::TakeNotedFlushablesIncomplete()
{
    const bool incomplete = sNotedIncomplete;
    sNotedIncomplete = false;
    return incomplete;
}

void HandleObjectInfo::NoteUnreferencedCandidate()
{
    if (mbUnreferencedCandidate || mListOrder == 0)
        return;
    UnreferencedCandidates().AddTail(this);
    mbUnreferencedCandidate = true;
}

void HandleObjectInfo::ForgetUnreferencedCandidate()
{
    if (!mbUnreferencedCandidate)
        return;
    UnreferencedCandidates().Remove(this);
    mbUnreferencedCandidate = false;
}

int32_t HandleObjectInfo::GetUnreferencedCount() { return sUnreferencedCount; }

void HandleObjectInfo::DeleteUnreferenced()
{
    if (sUnreferencedCount <= 0)
        return;
    sUnreferencedCount = 0;
    // Every entry of the global list whose count is 0 is a candidate: those go, in the order of
    // the global list (the order of their positions). The list's room is kept from pass to pass:
    // a scene's close leaves thousands of entries, and a fresh block of that size each frame
    // makes the system heap sort every small block freed since the last one.
    static std::vector<HandleObjectInfo*>& unreferenced = *new std::vector<HandleObjectInfo*>;
    unreferenced.clear();
    LinkedList<HandleObjectInfo, 1>& candidates = UnreferencedCandidates();
    try {
        unreferenced.reserve((size_t)candidates.GetCount());
    } catch (const std::bad_alloc&) {
        // Without room for the list, the global list is walked as a whole.
        LinkedList<HandleObjectInfo, 0>& list = GetGlobalList();
        for (HandleObjectInfo* info : list.Walk()) {
            if (info->mHandleCount != 0)
                continue;
            list.Remove(info);
            GetPool().Free(info, true);
        }
        return;
    }
    while (HandleObjectInfo* info = candidates.GetHead()) {
        info->ForgetUnreferencedCandidate();
        if (info->mHandleCount == 0)
            unreferenced.push_back(info);
    }
    std::sort(unreferenced.begin(), unreferenced.end(),
              [](const HandleObjectInfo* a, const HandleObjectInfo* b) { return a->mListOrder < b->mListOrder; });
    LinkedList<HandleObjectInfo, 0>& list = GetGlobalList();
    for (HandleObjectInfo* info : unreferenced) {
        list.Remove(info);
        GetPool().Free(info, true);
    }
}

void HandleObjectInfo::SortByLastUse(MetaClassDescription* type)
{
    LinkedList<HandleObjectInfo, 0>& list = GetGlobalList();
    std::vector<HandleObjectInfo*> unloadable;
    for (HandleObjectInfo* info : list.Walk()) {
        if (info->IsUnloadable()) {
            list.Remove(info);
            unloadable.push_back(info);
        }
    }
    // Most recent first, each put at the head: the least recently used end up in front.
    std::stable_sort(unloadable.begin(), unloadable.end(),
                     [](const HandleObjectInfo* a, const HandleObjectInfo* b) { return a->mLastUsedFrame > b->mLastUsedFrame; });
    for (HandleObjectInfo* info : unloadable) {
        if (!type || info->mpObjectDescription == type)
            list.AddHead(info);
        else
            list.AddTail(info);
    }
    // The order changed: number the entries again, and note the flushable ones by their new
    // positions.
    NotedFlushables().clear();
    sNextListOrder = 1;
    for (HandleObjectInfo* info : list.Walk()) {
        info->mListOrder = sNextListOrder++;
        info->mbNotedFlushable = false;
        info->NoteIfFlushable();
    }
}

void HandleObjectInfo::CreateEmptyNameEntry()
{
    HandleBase& handle = EmptyNameHandle();
    handle.SetObjectInfo(Create(String(), nullptr, nullptr));
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo())
        info->mFlags |= eNonPurgeable | eLoadFailed;
}

void HandleObjectInfo::ReleaseEmptyNameEntry()
{
    HandleBase& handle = EmptyNameHandle();
    if (HandleObjectInfo* info = handle.GetHandleObjectInfo())
        info->SetNonPurgeable(false);
    handle.Clear();
}

HandleObjectInfo* HandleObjectInfo::GetEmptyNameEntry() { return EmptyNameHandle().GetHandleObjectInfo(); }

// ---- Type description ----
namespace {

MetaOpResult AddScriptRef(void* p, MetaClassDescription*, MetaMemberDescription*, void*)
{
    static_cast<HandleObjectInfo*>(p)->ModifyHandleCount(1);
    return eMetaOp_Succeed;
}

MetaOpResult RemoveScriptRef(void* p, MetaClassDescription*, MetaMemberDescription*, void*)
{
    static_cast<HandleObjectInfo*>(p)->ModifyHandleCount(-1);
    return eMetaOp_Succeed;
}

MetaOpResult EntryToString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = static_cast<HandleObjectInfo*>(p)->mObjectName;
    return eMetaOp_Succeed;
}

MetaOpResult EntryDebugName(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
{
    *static_cast<String*>(u) = String("Cached Object: ") + static_cast<HandleObjectInfo*>(p)->mObjectName;
    return eMetaOp_Succeed;
}

MetaMemberDescription sMembers[4];
MetaOperationDescription sOps[4];

} // namespace

// The entry is not a standard-layout class (it derives from its list links); the offsets of its
// own fields are still fixed, which is all the description needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void HandleObjectInfo::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sMembers[0], d, "mObjectName", offsetof(HandleObjectInfo, mObjectName),
                    &GetMetaClassDescription<String>);
    // The flag word is described as Flags, whose one member has its layout.
    static_assert(sizeof(Flags) == sizeof(uint32_t));
    Meta::SetMember(sMembers[1], d, "mFlags", offsetof(HandleObjectInfo, mFlags), &GetMetaClassDescription<Flags>);
    Meta::SetMember(sMembers[2], d, "mHandleCount", offsetof(HandleObjectInfo, mHandleCount),
                    &GetMetaClassDescription<int>);
    Meta::SetMember(sMembers[3], d, "mLockCount", offsetof(HandleObjectInfo, mLockCount), &GetMetaClassDescription<int>);
    Meta::LinkMembers(d, sMembers, 4);
    // Entries come only from their pool (HandleObjectInfo::Create).
    d.mpObjectFunctions = nullptr;
    sOps[0] = {eMetaOpAddScriptRef, &AddScriptRef, nullptr};
    sOps[1] = {eMetaOpRemoveScriptRef, &RemoveScriptRef, nullptr};
    sOps[2] = {eMetaOpToString, &EntryToString, nullptr};
    sOps[3] = {eMetaOpGetDebugName, &EntryDebugName, nullptr};
    for (auto& op : sOps)
        d.InstallSpecializedMetaOperation(&op);
}
#pragma GCC diagnostic pop
