#include "core/function/FunctionBase.h"

#include <typeinfo>

FunctionBase::FunctionObjectPool& FunctionBase::GetPool()
{
    static FunctionObjectPool sPool;
    return sPool;
}

// Made by a start-up initialiser, so the pool's first block exists before the game runs.
static FunctionBase::FunctionObjectPool& sFunctionObjectPool = FunctionBase::GetPool();

bool FunctionBase::IsSameCallback(const FunctionBase& other) const
{
    return typeid(*this) == typeid(other) && GetFunctionId() == other.GetFunctionId();
}

void* FunctionBase::AllocPoolCell(size_t size)
{
    if (size > kFunctionObjectCellSize)
        return nullptr;
    return GetPool().Alloc(false);
}

void FunctionBase::FreePoolCell(void* p)
{
    // After the pool has gone at exit its cells are gone with it: nothing is left to free.
    if (p)
        GetPool().Free(p, false);
}
