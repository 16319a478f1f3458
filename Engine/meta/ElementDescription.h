#pragma once
// The type description that containers, object owners and callbacks report for a type they hold:
// the description of the type itself, except that every Ptr<X> reports the one shared description
// of Ptr<PtrBase>. A type that has no declared name has no description: the answer is null.
#include <type_traits>

#include "core/container/ContainerInterface.h"
#include "core/container/Ptr.h"
#include "meta/MetaClassDescriptionGetter.h"

template <class T>
struct MetaTypeNamed : std::bool_constant<requires { MetaTypeName<T>::Get(); }> {};
template <class T>
struct MetaTypeNamed<T*> : MetaTypeNamed<T> {};
template <class T>
struct MetaTypeNamed<Ptr<T>> : std::true_type {};

template <class T>
struct IsPtrType : std::false_type {};
template <class T>
struct IsPtrType<Ptr<T>> : std::true_type {};

// Ptr<PtrBase>: never serialised (class flag 1), no members, no operations, no object functions.
template <>
struct MetaTypeRegistration<Ptr<PtrBase>> {
    static void PreInitialize(MetaClassDescription& d) { d.mFlags |= MetaFlag_NotSerialized; }
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpObjectFunctions = nullptr; }
};

// Raw pointer types that serve as container values: the type name and the class size only; no
// members, no operations, no object functions.
template <class T>
struct MetaTypeRegistration<T*> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d) { d.mpObjectFunctions = nullptr; }
};

template <class T>
MetaClassDescription* GetElementClassDescription()
{
    if constexpr (IsPtrType<T>::value)
        return GetMetaClassDescription<Ptr<PtrBase>>();
    else if constexpr (MetaTypeNamed<T>::value)
        return GetMetaClassDescription<T>();
    else
        return nullptr;
}

// Binds the shared slot of object pointers (ContainerElementType<Ptr<T>>) before main: every
// program that can describe elements answers the Ptr<PtrBase> description for them, whether or
// not the description of the container holding them was ever built.
inline const bool kObjectPointerElementBound =
    (ObjectPointerElementType::spGetDescription = &GetElementClassDescription<Ptr<PtrBase>>, true);
