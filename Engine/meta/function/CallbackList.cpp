/*
 * Runs and removes the callbacks of an owned list, unlinking each one before deleting it.
 */
#include "meta/function/CallbackList.h"

void CallbackList::Call(void* pValue, MetaClassDescription* pValueDesc)
{
    for (FunctionBase* f : Walk())
        f->Call(pValue, pValueDesc);
}

bool CallbackList::RemoveCallback(const FunctionBase& search)
{
    for (FunctionBase* f = GetHead(); f; f = Next(f)) {
        if (f->IsSameCallback(search)) {
            Remove(f);
            delete f;
            return true;
        }
    }
    return false;
}

int CallbackList::RemoveCallbacksOf(const void* pOwner)
{
    int removed = 0;
    // The loop goes on after deleting the current callback, so it needs Walk; RemoveCallback can
    // use Next because it returns right after its delete.
    for (FunctionBase* f : Walk()) {
        if (f->GetObject() == pOwner) {
            Remove(f);
            delete f;
            ++removed;
        }
    }
    return removed;
}
