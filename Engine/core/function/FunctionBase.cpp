#include "core/function/FunctionBase.h"

#include <typeinfo>

namespace {
// Set once the pool has been destroyed at exit; constant-initialised, so it is never torn down.
bool sPoolGone = false;

// Built right after the string pools and before every ordinary static object, so a callback
// held by any such object is deleted while its pool still exists.
struct PoolHolder {
    FunctionBase::FunctionObjectPool mPool;
    ~PoolHolder() { sPoolGone = true; }
};
__attribute__((init_priority(102))) PoolHolder sHolder;
} // namespace

FunctionBase::FunctionObjectPool& FunctionBase::GetPool() { return sHolder.mPool; }

bool FunctionBase::IsSameCallback(const FunctionBase& other) const
{
    return typeid(*this) == typeid(other) && GetFunctionId() == other.GetFunctionId();
}

void* FunctionBase::AllocPoolCell(size_t size)
{
    if (size > kFunctionObjectCellSize || sPoolGone)
        return nullptr;
    return GetPool().Alloc(false);
}

void FunctionBase::FreePoolCell(void* p)
{
    // Once the pool has gone at exit its cells went with it: nothing is left to free, and the
    // destroyed pool is not called.
    if (p && !sPoolGone)
        GetPool().Free(p, false);
}
