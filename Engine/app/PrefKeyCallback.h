#pragma once
// A key callback of the preferences that runs only when the key's value has the type the
// callback takes. A preference file is data a player can change: it may hold any type under
// any key, and a callback must never read a value as a type it is not.
#include <cstdint>

#include "core/function/FunctionBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaContainerDescriptions.h"

template <class T>
class PrefKeyCallback : public FunctionBase {
public:
    using ByValue = void (*)(T);
    using ByConstRef = void (*)(const T&);

    explicit PrefKeyCallback(ByValue function) : mpByValue(function) {}
    explicit PrefKeyCallback(ByConstRef function) : mpByConstRef(function) {}

    uintptr_t GetFunctionId() const override
    {
        return mpByValue ? reinterpret_cast<uintptr_t>(mpByValue) : reinterpret_cast<uintptr_t>(mpByConstRef);
    }
    MetaClassDescription* GetArgDescription() const override { return GetMetaClassDescription<T>(); }

    using FunctionBase::Call;
    void Call(void* pValue, MetaClassDescription* pValueDesc) override
    {
        if (!pValue || pValueDesc != GetMetaClassDescription<T>())
            return;
        const T& value = *static_cast<const T*>(pValue);
        if (mpByValue)
            mpByValue(value);
        else if (mpByConstRef)
            mpByConstRef(value);
    }

private:
    ByValue mpByValue = nullptr;
    ByConstRef mpByConstRef = nullptr;
};
