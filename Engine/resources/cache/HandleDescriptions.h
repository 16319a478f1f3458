#pragma once
// Type descriptions of the resource handles. The untyped handle's operations are shared by all
// handle types; Serialize, FromString and ConvertFrom of Handle<X> and HandleLock<X> name X's
// own description and are built per resource type here. CreateAnimMixer is installed here too,
// in its place among the others; its body makes an animation mixer, which belongs to the
// animation layer above: the operation forwards to a per-type slot that the start-up
// registration fills (anim's BindHandleAnimMixer).
#include "core/string/String.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaOperations.h"
#include "meta/stream/MetaStream.h"
#include "resources/cache/Handle.h"

namespace HandleMeta {

// Class flags of a typed handle: a handle type (0x20000) and 0x4. Locking handles carry only 0x4,
// so no ConvertFrom takes them as a handle source.
constexpr uint32_t kTypedHandleFlags = MetaFlag_Handle | 0x4;
constexpr uint32_t kLockingHandleFlags = 0x4;

// Shared by every handle description.
MetaOpResult ObjectState(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData);
MetaOpResult ToString(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData);
MetaOpResult GetDebugName(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData);
MetaOpResult Equivalence(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData);
MetaOpResult LoadDependentResources(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                    void* pUserData);

// The untyped handle's Serialize and ConvertFrom. Serialize writes the name only of an entry
// that the cache owns; reading takes the type from the name's extension.
MetaOpResult SerializeUntyped(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                              void* pUserData);
MetaOpResult ConvertFromUntyped(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember,
                                void* pUserData);

// Reads one name with the untyped handle's rule; false (the handle to stay as it is) when the
// name is empty or the stream failed.
[[nodiscard]] bool ReadSerializedName(MetaStream& stream, String& name);
// The name the untyped handle's Serialize writes: empty unless the cache owns the entry.
String GetSerializedName(const HandleBase& handle);

template <class X>
struct TypedOps {
    static MetaClassDescription* ResourceDescription() { return GetMetaClassDescription<X>(); }

    // Writes the entry's name whatever the entry's state; reading refers the handle to the entry
    // of the name with X's type. An empty name read leaves the handle as it was.
    static MetaOpResult Serialize(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
    {
        auto* h = static_cast<Handle<X>*>(p);
        auto* s = static_cast<MetaStream*>(u);
        if (s->IsWriting()) {
            String name = h->GetObjectName();
            s->SerializeString(name);
        } else {
            String name;
            s->SerializeString(name);
            if (!name.empty() && !s->Failed())
                h->HandleBase::SetObject(name, ResourceDescription());
        }
        return eMetaOp_Succeed;
    }

    // A temporary handle of the text holds the new entry while the old one is released.
    static MetaOpResult FromString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
    {
        Handle<X> temp(*static_cast<const String*>(u));
        static_cast<Handle<X>*>(p)->SetObjectInfo(temp.GetHandleObjectInfo());
        return eMetaOp_Succeed;
    }

    // From a String as FromString; from any handle type by the source entry's name, so a handle
    // of one resource type converts to the handle of another that bears the same name when the
    // entry of that name is of X's type (else the target gets the empty-name entry).
    static MetaOpResult ConvertFrom(void* p, MetaClassDescription* d, MetaMemberDescription* m, void* u)
    {
        auto* src = static_cast<MetaTypedObject*>(u);
        if (src && src->mpDesc == GetMetaClassDescription<String>())
            return FromString(p, d, m, src->mpObject);
        if (!src || !src->mpDesc || !(src->mpDesc->mFlags & MetaFlag_Handle))
            return Meta::MetaOperation_ConvertFrom(p, d, m, u);
        Handle<X> temp(static_cast<const HandleBase*>(src->mpObject)->GetObjectName());
        static_cast<Handle<X>*>(p)->SetObjectInfo(temp.GetHandleObjectInfo());
        return eMetaOp_Succeed;
    }

    // The untyped handle's stored form, read as X, so that a name of another type's resource
    // leaves the lock on no entry of that type; the entry read in is locked before the one held
    // before is unlocked.
    static MetaOpResult LockSerialize(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
    {
        auto* h = static_cast<HandleLock<X>*>(p);
        auto* s = static_cast<MetaStream*>(u);
        if (s->IsWriting()) {
            String name = GetSerializedName(*h);
            s->SerializeString(name);
            return eMetaOp_Succeed;
        }
        String name;
        if (ReadSerializedName(*s, name)) {
            HandleBase temp(name, ResourceDescription());
            h->SetObjectInfo(temp.GetHandleObjectInfo());
        }
        return eMetaOp_Succeed;
    }

    static MetaOpResult LockFromString(void* p, MetaClassDescription*, MetaMemberDescription*, void* u)
    {
        HandleLock<X> temp(*static_cast<const String*>(u));
        static_cast<HandleLock<X>*>(p)->SetObjectInfo(temp.GetHandleObjectInfo());
        return eMetaOp_Succeed;
    }

    // From a String, or from a Handle<X> of the same X; anything else goes to the default.
    static MetaOpResult LockConvertFrom(void* p, MetaClassDescription* d, MetaMemberDescription* m, void* u)
    {
        auto* src = static_cast<MetaTypedObject*>(u);
        if (src && src->mpDesc == GetMetaClassDescription<String>())
            return LockFromString(p, d, m, src->mpObject);
        if (src && src->mpDesc == GetMetaClassDescription<Handle<X>>()) {
            auto* from = static_cast<const HandleBase*>(src->mpObject);
            static_cast<HandleLock<X>*>(p)->SetObjectInfo(from->GetHandleObjectInfo());
            return eMetaOp_Succeed;
        }
        return Meta::MetaOperation_ConvertFrom(p, d, m, u);
    }

    // CreateAnimMixer (7): the mixer maker bound for Handle<X>; without one, the result slot gets
    // null and the answer is 0, as for a type without the operation.
    static MetaOpResult CreateAnimMixer(void* p, MetaClassDescription* d, MetaMemberDescription* m, void* u)
    {
        if (spCreateAnimMixer)
            return spCreateAnimMixer(p, d, m, u);
        if (u)
            *static_cast<void**>(u) = nullptr;
        return eMetaOp_Fail;
    }
    static inline MetaOpResult (*spCreateAnimMixer)(void*, MetaClassDescription*, MetaMemberDescription*,
                                                    void*) = nullptr;

    static inline MetaOperationDescription sHandleOps[9];
    static inline MetaOperationDescription sLockOps[6];
};

} // namespace HandleMeta

template <class T>
void Handle<T>::InitMetaClassDescription(MetaClassDescription& d)
{
    using Ops = HandleMeta::TypedOps<T>;
    d.mFlags |= HandleMeta::kTypedHandleFlags;
    MetaOperationDescription* ops = Ops::sHandleOps;
    ops[0] = {eMetaOpSerialize, &Ops::Serialize, nullptr};
    ops[1] = {eMetaOpObjectState, &HandleMeta::ObjectState, nullptr};
    ops[2] = {eMetaOpToString, &HandleMeta::ToString, nullptr};
    ops[3] = {eMetaOpFromString, &Ops::FromString, nullptr};
    ops[4] = {eMetaOpEquivalence, &HandleMeta::Equivalence, nullptr};
    ops[5] = {eMetaOpConvertFrom, &Ops::ConvertFrom, nullptr};
    ops[6] = {eMetaOpLoadDependentResources, &HandleMeta::LoadDependentResources, nullptr};
    ops[7] = {eMetaOpCreateAnimMixer, &Ops::CreateAnimMixer, nullptr};
    ops[8] = {eMetaOpGetDebugName, &HandleMeta::GetDebugName, nullptr};
    for (int i = 0; i < 9; ++i)
        d.InstallSpecializedMetaOperation(&ops[i]);
}

template <class T>
void HandleLock<T>::InitMetaClassDescription(MetaClassDescription& d)
{
    using Ops = HandleMeta::TypedOps<T>;
    d.mFlags |= HandleMeta::kLockingHandleFlags;
    MetaOperationDescription* ops = Ops::sLockOps;
    ops[0] = {eMetaOpSerialize, &Ops::LockSerialize, nullptr};
    ops[1] = {eMetaOpObjectState, &HandleMeta::ObjectState, nullptr};
    ops[2] = {eMetaOpToString, &HandleMeta::ToString, nullptr};
    ops[3] = {eMetaOpEquivalence, &HandleMeta::Equivalence, nullptr};
    ops[4] = {eMetaOpFromString, &Ops::LockFromString, nullptr};
    ops[5] = {eMetaOpConvertFrom, &Ops::LockConvertFrom, nullptr};
    for (int i = 0; i < 6; ++i)
        d.InstallSpecializedMetaOperation(&ops[i]);
}
