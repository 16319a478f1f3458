#pragma once
// Typed resource handles. Handle<T> adds no field to HandleBase: T selects the type description
// by which the entry is created and the object loaded. HandleLock<T> also holds one lock on its
// entry for as long as it refers to it, which keeps the object in memory.
#include "core/container/Ptr.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "resources/cache/HandleBase.h"

template <class T>
class Handle : public HandleBase {
public:
    Handle() = default;
    Handle(const Handle& other) = default;
    Handle(Ptr<HandleObjectInfo> info) : HandleBase(info) {}
    // The cache entry of the name with T's type, created on first use.
    explicit Handle(const String& name) { SetObject(name); }
    // A new entry that holds an object made elsewhere. The entry is put into no bucket and is
    // not purgeable: the cache never unloads it, and its object is not deleted when it is freed.
    Handle(const String& name, T* object)
    {
        HandleBase::SetObjectInfo(HandleObjectInfo::Create(name, GetMetaClassDescription<T>(), object));
    }
    Handle& operator=(const Handle& other) = default;

    void SetObject(const String& name) { HandleBase::SetObject(name, GetMetaClassDescription<T>()); }
    using HandleBase::SetObject;

    Ptr<T> GetPtr() const { return Ptr<T>(static_cast<T*>(GetHandleObjectPointer())); }

    // Size, flags 0x20004 and the typed operations (HandleDescriptions.h).
    static void InitMetaClassDescription(MetaClassDescription& d);
};

template <class T>
class HandleLock : public Handle<T> {
public:
    HandleLock() = default;
    HandleLock(const HandleLock& other) : HandleLock(static_cast<const HandleBase&>(other)) {}
    HandleLock(const HandleBase& other) { this->SetLockedObjectInfo(other.GetHandleObjectInfo()); }
    explicit HandleLock(const String& name) { SetObject(name); }
    ~HandleLock() { this->ClearLocked(); }

    HandleLock& operator=(const HandleLock& other) { return *this = other.GetHandleObjectInfo(); }
    HandleLock& operator=(const HandleBase& other) { return *this = other.GetHandleObjectInfo(); }
    // Refers to the entry (null empties the handle), locking it before the old entry is
    // unlocked, so re-assigning the entry already held keeps its lock count above 0.
    HandleLock& operator=(Ptr<HandleObjectInfo> entry)
    {
        this->SetLockedObjectInfo(entry.Get());
        return *this;
    }

    void SetObject(const String& name)
    {
        Handle<T> h(name);
        this->SetLockedObjectInfo(h.GetHandleObjectInfo());
    }
    void SetObjectInfo(HandleObjectInfo* info) { this->SetLockedObjectInfo(info); }
    void SetObjectInfo(Ptr<HandleObjectInfo> info) { this->SetLockedObjectInfo(info.Get()); }
    void Clear() { this->ClearLocked(); }

    // Size, flags 4 and the locking handle's operations (HandleDescriptions.h).
    static void InitMetaClassDescription(MetaClassDescription& d);
};

template <class T>
struct MetaTypeName<Handle<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class Handle", {MetaTypeName<T>::Get()});
        return sName;
    }
};

template <class T>
struct MetaTypeName<HandleLock<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class HandleLock", {MetaTypeName<T>::Get()});
        return sName;
    }
};

// The typed operations and the two InitMetaClassDescription bodies.
#include "resources/cache/HandleDescriptions.h"
