#pragma once
// Pieces shared by the type descriptions of the animated values (Engine/anim): the object
// functions of the classes derived from AnimationValueInterfaceBase, and the base-class member
// that most of them list as their only member.
#include <cstddef>
#include <cstdint>
#include <new>

#include "meta/MetaMembers.h"

namespace Meta {

// Object functions of a concrete animated value C. New takes engine-heap memory and constructs
// (null when the heap has none); Construct and CopyConstruct build in place; Delete and Destroy
// go through the virtual destructor; CastToConcreteObject replaces the pointer and description
// by the object's own (GetObjectPointer, GetMetaClassDescription), asked through the interface
// the description's object pointer addresses.
template <class C, class Interface>
struct AnimatedValueObjectFunctions {
    static void* New() { return TypedNew<C>(); }
    static void Delete(void* pObj)
    {
        if (pObj)
            delete static_cast<C*>(pObj);
    }
    static void Construct(void* pStorage)
    {
        if (pStorage)
            new (pStorage) C();
    }
    static void CopyConstruct(void* pDest, const void* pSrc)
    {
        if (pDest && pSrc)
            new (pDest) C(*static_cast<const C*>(pSrc));
    }
    static void Destroy(void* pObj)
    {
        if (pObj)
            static_cast<C*>(pObj)->~C();
    }
    static void CastToConcreteObject(void** ppObj, MetaClassDescription** ppDesc)
    {
        if (!ppObj || !*ppObj)
            return;
        Interface* pInterface = static_cast<C*>(*ppObj);
        *ppObj = pInterface->GetObjectPointer();
        if (ppDesc)
            *ppDesc = pInterface->GetMetaClassDescription();
    }

    static const MetaObjectFunctions* Get()
    {
        static const MetaObjectFunctions sTable{&New, &Delete, &Construct, &CopyConstruct, &Destroy,
                                                &CastToConcreteObject};
        return &sTable;
    }
};

// The offset of base B inside an object of class C, measured on a constructed probe.
template <class C, class B>
size_t BaseOffset(const C& probe)
{
    return (size_t)(reinterpret_cast<const char*>(static_cast<const B*>(&probe)) -
                    reinterpret_cast<const char*>(&probe));
}

inline size_t FieldOffset(const void* pObject, const void* pField)
{
    return (size_t)(static_cast<const char*>(pField) - static_cast<const char*>(pObject));
}

// A description whose only member is its base class.
inline void SetOnlyBaseMember(MetaClassDescription& d, MetaMemberDescription& member, const char* name,
                              size_t offset, MetaClassDescriptionGetter baseGetter)
{
    SetMember(member, d, name, offset, baseGetter, MemberFlag_BaseClass);
    LinkMembers(d, &member, 1);
}

} // namespace Meta
