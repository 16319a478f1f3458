/*
 * Describes the empty enum base as a one-byte object that is never stored. Because of the class
 * flag, the base member of each enum description is passed over when members are serialised.
 */
#include "meta/EnumBase.h"

#include <cstring>

// New allocates one byte set to 0, Construct writes 0, copy and destroy do nothing.
static void* NewEnumBase()
{
    auto* p = static_cast<char*>(EngineHeap::Alloc(1));
    if (p)
        *p = 0;
    return p;
}
static void DeleteEnumBase(void* p) { EngineHeap::Free(p); }
static void ConstructEnumBase(void* p)
{
    // New storage may be null; then nothing is written.
    if (p)
        *static_cast<char*>(p) = 0;
}
static void CopyEnumBase(void*, const void*) {}
static void DestroyEnumBase(void*) {}

void MetaTypeRegistration<EnumBase>::InitMetaClassDescription(MetaClassDescription& d)
{
    static const MetaObjectFunctions sFunctions{&NewEnumBase, &DeleteEnumBase, &ConstructEnumBase,
                                                &CopyEnumBase, &DestroyEnumBase, nullptr};
    d.mFlags |= MetaFlag_NotSerialized;
    // An empty struct still occupies one byte in C++.
    d.mClassSize = 1;
    d.mpObjectFunctions = &sFunctions;
}
