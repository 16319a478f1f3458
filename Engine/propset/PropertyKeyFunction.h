#pragma once
// PropertyKeyFunction: a callback that copies the value it is called with into a key of a target
// property set (creating the local key), which notifies the target's own callbacks in turn. The
// animation system uses it to mirror animated values into property keys. Objects come from the
// engine heap.
#include "core/function/FunctionBase.h"
#include "core/string/Symbol.h"

class PropertySet;

class PropertyKeyFunction : public FunctionBase {
public:
    PropertyKeyFunction(PropertySet* pTarget, Symbol key)
        : FunctionBase(eFunctionKind_PropertyKey), mpTarget(pTarget), mKey(key)
    {
    }

    static PropertyKeyFunction* Create(PropertySet* pTarget, Symbol key);

    uintptr_t GetFunctionId() const override { return 0; }

    using FunctionBase::Call;
    void Call(void* pValue, MetaClassDescription* pValueDesc) override;

    PropertySet* mpTarget;
    Symbol mKey;
};
