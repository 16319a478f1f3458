/*
 * Describes the bare interface to the meta system as an object with no members that is flagged as
 * not serialised. The function table set on the description lets generic code create, copy and
 * free such an object through plain pointers.
 */
#include "anim/KeyframedValueInterface.h"

#include <new>

#include "meta/MetaClassDescriptionGetter.h"

MetaClassDescription* KeyframedValueInterface::GetMetaClassDescription()
{
    return ::GetMetaClassDescription<KeyframedValueInterface>();
}

namespace {

// A bare interface object: one word, its virtual table.
struct BareInterface final : KeyframedValueInterface {};

void* NewInterface()
{
    void* p = EngineHeap::Alloc(sizeof(BareInterface));
    // A failed allocation comes back as null, with no constructor run.
    return p ? new (p) BareInterface() : nullptr;
}
// Frees the memory without a destructor call, which is enough because the object owns nothing.
void DeleteInterface(void* pObj) { EngineHeap::Free(pObj); }
void ConstructInterface(void* pStorage)
{
    if (pStorage)
        new (pStorage) BareInterface();
}
// The source is ignored: there is no state to copy.
void CopyConstructInterface(void* pDest, const void*) { ConstructInterface(pDest); }
void DestroyNothing(void*) {}

const MetaObjectFunctions kInterfaceFunctions{&NewInterface,           &DeleteInterface, &ConstructInterface,
                                              &CopyConstructInterface, &DestroyNothing,  nullptr};

} // namespace

void KeyframedValueInterface::InitMetaClassDescription(MetaClassDescription& d)
{
    d.mFlags |= MetaFlag_NotSerialized;
    d.mpObjectFunctions = &kInterfaceFunctions;
    d.mpFirstMember = nullptr;
}
