#pragma once
// The description getter of every described type: GetMetaClassDescription<T>() builds the type's
// description the first time it is called (Initialize links it into the registry, then the size,
// object functions and the type's own InitMetaClassDescription fill it) and returns the same
// record afterwards. Meta::ReleaseAllDescriptions zeroes the record, so the next call rebuilds it.
#include <new>
#include <type_traits>

#include "core/memory/EngineHeap.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaObjectFunctions.h"
#include "core/TypeName.h"

// The typed object functions.
template <class T>
void* TypedNew()
{
    void* p = EngineHeap::Alloc(sizeof(T));
    if (!p)
        return nullptr;
    try {
        return new (p) T();
    } catch (...) {
        EngineHeap::Free(p);
        throw;
    }
}

template <class T>
void TypedDelete(void* pObj)
{
    if (!pObj)
        return;
    if constexpr (std::has_virtual_destructor_v<T>) {
        delete static_cast<T*>(pObj);
    } else {
        static_cast<T*>(pObj)->~T();
        EngineHeap::Free(pObj);
    }
}

template <class T>
void TypedConstruct(void* pStorage)
{
    if (pStorage)
        new (pStorage) T();
}

template <class T>
void TypedCopyConstruct(void* pDest, const void* pSrc)
{
    if (pDest)
        new (pDest) T(*static_cast<const T*>(pSrc));
}

template <class T>
void TypedDestroy(void* pObj)
{
    if constexpr (!std::is_trivially_destructible_v<T>)
        static_cast<T*>(pObj)->~T();
}

template <class T>
struct MetaObjectFunctionTable {
    static const MetaObjectFunctions* Get()
    {
        static const MetaObjectFunctions sTable = [] {
            MetaObjectFunctions f;
            if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
                f.New = &TypedNew<T>;
                f.Construct = &TypedConstruct<T>;
            }
            // Types without a destructor share the plain engine-heap free and a Destroy that
            // does nothing.
            if constexpr (std::is_trivially_destructible_v<T>) {
                f.Delete = &Meta::EngineOperatorDelete;
                f.Destroy = &Meta::DestroyNothing;
            } else {
                f.Delete = &TypedDelete<T>;
                f.Destroy = &TypedDestroy<T>;
            }
            if constexpr (std::is_copy_constructible_v<T> && !std::is_abstract_v<T>)
                f.CopyConstruct = &TypedCopyConstruct<T>;
            return f;
        }();
        return &sTable;
    }
};

// Per-type registration hooks. A type may specialise MetaTypeRegistration<T>, or give itself a
// static InitMetaClassDescription(MetaClassDescription&) that fills members, operations, flags
// and its type tag.
template <class T>
concept HasInitMetaClassDescription = requires(MetaClassDescription& d) { T::InitMetaClassDescription(d); };

// Class templates of core whose registrations meta gives by specialisation (the containers, in
// meta/MetaContainerDescriptions.h; TRange, in meta/MetaValueDescriptions.h) name themselves as
// DescribedInMeta. Describing one without its registration in view would build a description
// without its members and operations, so it does not compile.
template <class T>
concept DescribedInMetaHeader = requires { typename T::DescribedInMeta; } &&
                                std::is_same_v<typename T::DescribedInMeta, T>;

template <class T>
struct MetaTypeRegistration {
    static_assert(!DescribedInMetaHeader<T>, "include the meta header that registers this type");
    // Flags stored before Initialize (the intrinsic types store their whole word first).
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        if constexpr (HasInitMetaClassDescription<T>)
            T::InitMetaClassDescription(d);
    }
};

// The scalar types store class flags 6 before their description is initialised, String 4.
// Declared here, next to the primary template, so every user of a description sees them.
#define QV_INTRINSIC_REGISTRATION(Type, Flags)                                      \
    template <>                                                                     \
    struct MetaTypeRegistration<Type> {                                             \
        static void PreInitialize(MetaClassDescription& d) { d.mFlags = (Flags); }  \
        static void InitMetaClassDescription(MetaClassDescription&) {}              \
    }

QV_INTRINSIC_REGISTRATION(bool, 6);
QV_INTRINSIC_REGISTRATION(char, 6);
QV_INTRINSIC_REGISTRATION(unsigned char, 6);
QV_INTRINSIC_REGISTRATION(short, 6);
QV_INTRINSIC_REGISTRATION(unsigned short, 6);
QV_INTRINSIC_REGISTRATION(int, 6);
QV_INTRINSIC_REGISTRATION(unsigned int, 6);
QV_INTRINSIC_REGISTRATION(float, 6);
QV_INTRINSIC_REGISTRATION(double, 6);
QV_INTRINSIC_REGISTRATION(unsigned long long, 6);
QV_INTRINSIC_REGISTRATION(String, 4);

// "long" and "unsigned long" are stored as 4 bytes, whatever the width of the C++ type.
#define QV_INTRINSIC_LONG_REGISTRATION(Type)                                        \
    template <>                                                                     \
    struct MetaTypeRegistration<Type> {                                             \
        static void PreInitialize(MetaClassDescription& d) { d.mFlags = 6; }        \
        static void InitMetaClassDescription(MetaClassDescription& d) { d.mClassSize = 4; } \
    }
QV_INTRINSIC_LONG_REGISTRATION(long);
QV_INTRINSIC_LONG_REGISTRATION(unsigned long);

template <class T>
struct MetaClassDescriptionStorage {
    static inline MetaClassDescription sDescription;
};

template <class T>
MetaClassDescription* GetMetaClassDescription()
{
    MetaClassDescription& d = MetaClassDescriptionStorage<T>::sDescription;
    if (!d.IsInitialized()) {
        MetaTypeRegistration<T>::PreInitialize(d);
        d.Initialize(MetaTypeName<T>::Get());
        d.mClassSize = sizeof(T);
        d.mpObjectFunctions = MetaObjectFunctionTable<T>::Get();
        MetaTypeRegistration<T>::InitMetaClassDescription(d);
    }
    return &d;
}
