/*
 * Provides the create, copy and destroy functions for plain four-byte values and gathers them into
 * one shared table.
 */
#include "meta/MetaObjectFunctions.h"

#include <cstring>

#include "core/memory/EngineHeap.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaObjectFunctionTables.h"

namespace Meta {

void* NewZeroedWord()
{
    // A null from the heap is passed on to the caller.
    void* p = EngineHeap::Alloc(4);
    if (p)
        std::memset(p, 0, 4);
    return p;
}

void* NewWord() { return NewZeroedWord(); }

void CopyWord(void* pDest, const void* pSrc)
{
    if (pDest)
        std::memcpy(pDest, pSrc, 4);
}

void ConstructWordZero(void* pStorage)
{
    if (pStorage)
        std::memset(pStorage, 0, 4);
}

void ConstructNothing(void*) {}
void DestroyNothing(void*) {}
void EngineOperatorDelete(void* pObj) { EngineHeap::Free(pObj); }

const MetaObjectFunctions* WordObjectFunctions()
{
    // The initialisers are positional, so they must follow the field order of MetaObjectFunctions.
    static const MetaObjectFunctions sFunctions{&NewZeroedWord, &EngineOperatorDelete, &ConstructWordZero,
                                                &CopyWord, &DestroyNothing, nullptr};
    return &sFunctions;
}

} // namespace Meta
