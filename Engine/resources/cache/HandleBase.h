#pragma once
// HandleBase: a reference to one object-cache entry. Holding a non-null entry counts as one on
// the entry's handle count. Handle<T> and HandleLock<T> (Handle.h) build on it.
#include <cstdint>

#include "core/container/Ptr.h"
#include "core/string/String.h"
#include "core/TypeName.h"
#include "resources/cache/HandleObjectInfo.h"

class MetaClassDescription;

class HandleBase {
public:
    HandleBase() = default;
    HandleBase(Ptr<HandleObjectInfo> info);
    HandleBase(const HandleBase& other);
    // The entry the object cache gives for the name and type; empty without an object cache.
    HandleBase(const String& name, MetaClassDescription* type);
    ~HandleBase();

    // Takes the other handle's entry before dropping its own, so assigning a handle to itself
    // (or to another handle of the same entry) never lets the count reach 0.
    HandleBase& operator=(const HandleBase& other);

    // The new entry's handle count rises first, then the old one's falls; null empties.
    void SetObjectInfo(HandleObjectInfo* info);
    void SetObjectInfo(Ptr<HandleObjectInfo> info) { SetObjectInfo(info.Get()); }
    void SetObject(const String& name, MetaClassDescription* type);
    void Clear();

    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    bool IsEmpty() const { return mpHandleObjectInfo == nullptr; }
    const String& GetObjectName() const;
    MetaClassDescription* GetTypeDescription() const;

    // The object, loaded on demand; stamps the entry's last-used frame. Null for an empty
    // handle, the empty name and a failed load.
    void* GetHandleObjectPointer() const;

    bool IsLoaded() const;
    bool IsLoadedAnd(const bool* flag) const;
    bool IsLoadFailed() const;
    bool IsNotLoadPending() const;
    bool QuickSave() const;

    // Equal when both are empty, else when both entries hold the same object, else when the
    // entries are the same.
    bool operator==(const HandleBase& other) const;
    bool operator!=(const HandleBase& other) const { return !(*this == other); }
    // By name; an empty handle has the empty name.
    bool operator<(const HandleBase& other) const { return GetObjectName() < other.GetObjectName(); }

    // The untyped handle's description (object size, operations 20, 6, 15, 13, 24, 9).
    static void InitMetaClassDescription(MetaClassDescription& d);

protected:
    // For locking handles: refers to the entry and locks it, then unlocks and releases the old
    // one, so re-taking the entry already held never lets its lock count pass through 0.
    void SetLockedObjectInfo(HandleObjectInfo* info);
    // For locking handles: unlocks, then releases.
    void ClearLocked();

    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

QV_META_TYPE_NAME(HandleBase, "class HandleBase");
