/*
 * Ties a handle to a shared cache entry and answers questions about the object behind it. The
 * entry pointer changes only in SetObjectInfo and SetLockedObjectInfo, which keep the entry's
 * counts in step with it; constructors, assignment and clearing all go through them. A handle that
 * took its entry with a lock must give it up the same way, or the lock count stays raised. Objects
 * are loaded lazily, when GetHandleObjectPointer is asked for one.
 */
#include "resources/cache/HandleBase.h"

#include "resources/cache/CacheServices.h"
#include "resources/cache/ObjCacheMgr.h"

HandleBase::HandleBase(Ptr<HandleObjectInfo> info) { SetObjectInfo(info.Get()); }

HandleBase::HandleBase(const HandleBase& other) { SetObjectInfo(other.mpHandleObjectInfo); }

HandleBase::HandleBase(const String& name, MetaClassDescription* type) { SetObject(name, type); }

// A locking handle has already run ClearLocked by now, which leaves the pointer null, so nothing
// is released twice.
HandleBase::~HandleBase() { Clear(); }

HandleBase& HandleBase::operator=(const HandleBase& other)
{
    SetObjectInfo(other.mpHandleObjectInfo);
    return *this;
}

void HandleBase::SetObjectInfo(HandleObjectInfo* info)
{
    if (info)
        info->ModifyHandleCount(1);
    HandleObjectInfo* old = mpHandleObjectInfo;
    mpHandleObjectInfo = info;
    if (old)
        old->ModifyHandleCount(-1);
}

void HandleBase::SetObject(const String& name, MetaClassDescription* type)
{
    ObjCacheMgr* mgr = ObjCacheMgr::Get();
    // Without a cache manager the handle empties itself instead of keeping an entry that belongs
    // to the former name.
    if (!mgr) {
        Clear();
        return;
    }
    SetObjectInfo(mgr->RetrieveCachedObject(name, type));
}

void HandleBase::Clear() { SetObjectInfo(nullptr); }

void HandleBase::SetLockedObjectInfo(HandleObjectInfo* info)
{
    HandleObjectInfo* old = mpHandleObjectInfo;
    if (info) {
        info->ModifyHandleCount(1);
        info->ModifyLockCount(1);
    }
    mpHandleObjectInfo = info;
    // The lock goes first, while this handle's count still covers the entry. Re-taking the same
    // entry with one lock runs 1, 2, 1.
    if (old) {
        old->ModifyLockCount(-1);
        old->ModifyHandleCount(-1);
    }
}

void HandleBase::ClearLocked() { SetLockedObjectInfo(nullptr); }

const String& HandleBase::GetObjectName() const
{
    return mpHandleObjectInfo ? mpHandleObjectInfo->mObjectName : GetEmptyString();
}

MetaClassDescription* HandleBase::GetTypeDescription() const
{
    return mpHandleObjectInfo ? mpHandleObjectInfo->mpObjectDescription : nullptr;
}

void* HandleBase::GetHandleObjectPointer() const
{
    HandleObjectInfo* info = mpHandleObjectInfo;
    if (!info)
        return nullptr;
    // Stored only when it changes: walks over parents read the same shared entries thousands of
    // times a frame, and a store dirties the line each time.
    const int32_t frame = CacheService::GetFrameNumber();
    if (info->mLastUsedFrame != frame)
        info->mLastUsedFrame = frame;
    if (info->mpObject)
        return info->mpObject;
    if (info->mObjectName.empty())
        return nullptr;
    // With neither flag set no load is attempted and the null pointer is the answer.
    if (info->mFlags & (HandleObjectInfo::eLoadPending | HandleObjectInfo::eUnloaded))
        info->EnsureIsLoaded();
    return info->mpObject;
}

bool HandleBase::IsLoaded() const { return mpHandleObjectInfo && mpHandleObjectInfo->IsUsable(); }

bool HandleBase::IsLoadedAnd(const bool* flag) const
{
    if (!mpHandleObjectInfo)
        return false;
    // For an entry not marked eUnloaded this asks for the object itself, so a pending load runs
    // here and the last-used frame is stamped.
    if (!(mpHandleObjectInfo->mFlags & HandleObjectInfo::eUnloaded) && !GetHandleObjectPointer())
        return false;
    return flag && *flag;
}

bool HandleBase::IsLoadFailed() const
{
    return mpHandleObjectInfo && (mpHandleObjectInfo->mFlags & HandleObjectInfo::eLoadFailed);
}

bool HandleBase::IsNotLoadPending() const
{
    return mpHandleObjectInfo && !(mpHandleObjectInfo->mFlags & HandleObjectInfo::eLoadPending);
}

bool HandleBase::QuickSave() const { return mpHandleObjectInfo ? mpHandleObjectInfo->QuickSave() : false; }

bool HandleBase::operator==(const HandleBase& other) const
{
    HandleObjectInfo* a = mpHandleObjectInfo;
    HandleObjectInfo* b = other.mpHandleObjectInfo;
    if (!a || !b)
        return a == b;
    if (a->mpObject && b->mpObject)
        return a->mpObject == b->mpObject;
    // While either object is absent only the entries' identity counts, so two different entries
    // holding one object compare equal only once both have it.
    return a == b;
}
