#pragma once
// CallbackList: an owner's list of function objects. The list owns its callbacks and deletes them
// when it is cleared or destroyed. It may change while it is being called: a callback may remove
// or delete itself or any other callback of the list, and callbacks added during a call are
// called in the same walk.
#include "meta/ElementDescription.h"
#include "core/function/FunctionBase.h"

class CallbackList : public LinkedList<FunctionBase, 0> {
public:
    CallbackList() = default;
    ~CallbackList() { DeleteAll(); }

    // Appends the callback; the list takes ownership.
    void AddCallback(FunctionBase* pCallback) { AddTail(pCallback); }

    // Calls every callback in list order with the value and its type description.
    void Call(void* pValue, MetaClassDescription* pValueDesc);
    template <class T>
    void Invoke(T* pValue)
    {
        Call(pValue, GetElementClassDescription<T>());
    }

    // Removes and deletes the first callback that is the same callback as the search object;
    // answers whether one was removed.
    bool RemoveCallback(const FunctionBase& search);

    // Removes and deletes every callback bound to the owner; answers how many.
    int RemoveCallbacksOf(const void* pOwner);

    // Deletes every callback.
    void Clear() { DeleteAll(); }
};
