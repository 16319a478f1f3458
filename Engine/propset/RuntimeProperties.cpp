#include "propset/RuntimeProperties.h"

#include <new>

#include "resources/cache/ObjCacheMgr.h"

Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name)
{
    Handle<PropertySet> handle;
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (!cache)
        return handle;
    HandleObjectInfo* entry = cache->FindCachedObject(name);
    if (entry == HandleObjectInfo::GetEmptyNameEntry())
        entry = nullptr;
    handle.SetObjectInfo(entry);

    bool keep = entry && ((entry->mFlags & HandleObjectInfo::eUnloaded) || handle.GetHandleObjectPointer()) &&
                handle.IsLoaded();
    if (!keep) {
        auto* set = new (std::nothrow) PropertySet;
        if (!set)
            return Handle<PropertySet>();
        set->mPropertyFlags.Set(PropertySet::eRuntimeProperties);
        if (!entry) {
            handle.SetObjectInfo(cache->AddCachedObject(name, set));
            entry = handle.GetHandleObjectInfo();
            if (!entry) {
                delete set;
                return handle;
            }
            entry->mFlags |= HandleObjectInfo::eLoaded;
        } else {
            // The name's entry stays the one in the cache; it takes the new set as its object.
            entry->ResetLoadState();
            entry->mFlags &= ~HandleObjectInfo::eLoadPending;
            entry->mFlags |= HandleObjectInfo::eLoaded;
            entry->SetHandleObjectPointer(set);
        }
    }
    if (entry)
        entry->SetNonPurgeable(true);
    return handle;
}
