#pragma once
// Function1<T>: a callback bound to a free function of one argument. Its kind, set by the
// constructor from the function's parameter form, decides whether Call copies the value or hands
// over its address.
#include <type_traits>

#include "meta/ElementDescription.h"
#include "core/function/FunctionBase.h"

template <class T>
class Function1 : public FunctionBase {
public:
    using ByValue = void (*)(T);
    using ByPointer = void (*)(T*);
    using ByConstPointer = void (*)(const T*);
    using ByConstRef = void (*)(const T&);
    using ByRef = void (*)(T&);

    Function1(ByValue f) : FunctionBase(eFunction1_ByValue), mpFunction(reinterpret_cast<AnyFunction>(f)) { CheckCell(); }
    Function1(ByPointer f) : FunctionBase(eFunction1_ByPointer), mpFunction(reinterpret_cast<AnyFunction>(f)) { CheckCell(); }
    Function1(ByConstPointer f) : FunctionBase(eFunction1_ByConstPointer), mpFunction(reinterpret_cast<AnyFunction>(f)) { CheckCell(); }
    Function1(ByConstRef f) : FunctionBase(eFunction1_ByConstRef), mpFunction(reinterpret_cast<AnyFunction>(f)) { CheckCell(); }
    Function1(ByRef f) : FunctionBase(eFunction1_ByRef), mpFunction(reinterpret_cast<AnyFunction>(f)) { CheckCell(); }
    Function1(const Function1&) = default;

    // Pooled: a new Function1 takes a pool cell and deleting one returns it. Without a cell
    // `new` answers null (the allocation function is noexcept).
    static void* operator new(size_t size) noexcept { return AllocPoolCell(size); }
    static void operator delete(void* p) { FreePoolCell(p); }

    // The function's code address.
    uintptr_t GetFunctionId() const override { return reinterpret_cast<uintptr_t>(mpFunction); }
    MetaClassDescription* GetArgDescription() const override { return GetElementClassDescription<T>(); }

    using FunctionBase::Call;
    // The description is not used. Kinds outside 1 to 5 do nothing.
    void Call(void* pValue, MetaClassDescription*) override
    {
        if (!pValue)
            return;
        switch (mKind) {
        case eFunction1_ByValue:
            if constexpr (std::is_copy_constructible_v<T>)
                reinterpret_cast<ByValue>(mpFunction)(*static_cast<const T*>(pValue));
            break;
        case eFunction1_ByPointer: reinterpret_cast<ByPointer>(mpFunction)(static_cast<T*>(pValue)); break;
        case eFunction1_ByConstPointer: reinterpret_cast<ByConstPointer>(mpFunction)(static_cast<const T*>(pValue)); break;
        case eFunction1_ByConstRef: reinterpret_cast<ByConstRef>(mpFunction)(*static_cast<const T*>(pValue)); break;
        case eFunction1_ByRef: reinterpret_cast<ByRef>(mpFunction)(*static_cast<T*>(pValue)); break;
        default: break;
        }
    }

private:
    using AnyFunction = void (*)();
    static void CheckCell() { static_assert(sizeof(Function1) <= kFunctionObjectCellSize, "a Function1 fits one pool cell"); }

    AnyFunction mpFunction;
};
