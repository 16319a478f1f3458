#pragma once
// Object-function tables besides the generic one of every getter: the table shared by the 4-byte
// values, the table of polymorphic types that report their own description and object start, and
// the table of records that only their owners create.
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaObjectFunctions.h"

namespace Meta {

// NewZeroedWord, EngineOperatorDelete, ConstructWordZero, CopyWord, DestroyNothing: int, the
// unsigned and long integers, Flags and the one-int records of the render objects.
const MetaObjectFunctions* WordObjectFunctions();

// The object and description an object reports for itself through its two virtual operations,
// GetMetaClassDescription and GetObjectPointer.
template <class T>
void TypedCastToConcreteObject(void** ppObj, MetaClassDescription** ppDesc)
{
    if (!ppObj || !*ppObj)
        return;
    T* pObj = static_cast<T*>(*ppObj);
    if (ppDesc)
        *ppDesc = pObj->GetMetaClassDescription();
    *ppObj = pObj->GetObjectPointer();
}

// The generic table of T with CastToConcreteObject added.
template <class T>
const MetaObjectFunctions* ObjectFunctionsWithCast()
{
    static const MetaObjectFunctions sFunctions = [] {
        MetaObjectFunctions f = *MetaObjectFunctionTable<T>::Get();
        f.CastToConcreteObject = &TypedCastToConcreteObject<T>;
        return f;
    }();
    return &sFunctions;
}

// A polymorphic type's description: class flags ORed in and the table with CastToConcreteObject.
template <class T>
void InitPolymorphicDescription(MetaClassDescription& d, uint32_t classFlags)
{
    d.mFlags |= classFlags;
    d.mpObjectFunctions = ObjectFunctionsWithCast<T>();
}

// Records that only their owners create: New answers null, Construct runs the default
// constructor, CopyConstruct the copy constructor, Delete does nothing and Destroy runs the
// destructor.
template <class T>
void* NewNothing()
{
    return nullptr;
}
template <class T>
void DeleteNothing(void*)
{
}
template <class T>
const MetaObjectFunctions* OwnerCreatedObjectFunctions()
{
    static const MetaObjectFunctions sFunctions = [] {
        MetaObjectFunctions f = *MetaObjectFunctionTable<T>::Get();
        f.New = &NewNothing<T>;
        f.Delete = &DeleteNothing<T>;
        return f;
    }();
    return &sFunctions;
}

} // namespace Meta

// The two virtual operations by which an object of a polymorphic described type reports its own
// description and start; declare in the class, define in its source file.
#define QV_META_OBJECT_IDENTITY_DECL()                    \
    virtual MetaClassDescription* GetMetaClassDescription(); \
    virtual void* GetObjectPointer()

#define QV_META_OBJECT_IDENTITY_DEF(Type)                                                        \
    MetaClassDescription* Type::GetMetaClassDescription() { return ::GetMetaClassDescription<Type>(); } \
    void* Type::GetObjectPointer() { return this; }
