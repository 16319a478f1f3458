#pragma once
// Method1<C, T, P>: a callback bound to a member function of one argument and to a target object,
// held as P (Ptr<C>): a target whose type counts references stays referenced while it is bound.
// Call does nothing while the target is null.
#include <cstring>
#include <type_traits>

#include "meta/ElementDescription.h"
#include "core/container/Ptr.h"
#include "core/function/FunctionBase.h"

template <class C, class T, class P = Ptr<C>>
class Method1 : public FunctionBase {
public:
    using ByValue = void (C::*)(T);
    using ByConstRef = void (C::*)(const T&);
    using ByPointer = void (C::*)(T*);
    using ByRef = void (C::*)(T&);
    using ByConstPointer = void (C::*)(const T*);
    using ConstByValue = void (C::*)(T) const;
    using ConstByConstRef = void (C::*)(const T&) const;
    using ConstByPointer = void (C::*)(T*) const;
    using ConstByRef = void (C::*)(T&) const;
    using ConstByConstPointer = void (C::*)(const T*) const;

    Method1(C* pTarget, ByValue m) : Method1(pTarget, eMethod1_ByValue) { mMethod.mByValue = m; }
    Method1(C* pTarget, ByConstRef m) : Method1(pTarget, eMethod1_ByConstRef) { mMethod.mByConstRef = m; }
    Method1(C* pTarget, ByPointer m) : Method1(pTarget, eMethod1_ByPointer) { mMethod.mByPointer = m; }
    Method1(C* pTarget, ByRef m) : Method1(pTarget, eMethod1_ByRef) { mMethod.mByRef = m; }
    Method1(C* pTarget, ByConstPointer m) : Method1(pTarget, eMethod1_ByConstPointer) { mMethod.mByConstPointer = m; }
    Method1(C* pTarget, ConstByValue m) : Method1(pTarget, eMethod1_ConstByValue) { mMethod.mConstByValue = m; }
    Method1(C* pTarget, ConstByConstRef m) : Method1(pTarget, eMethod1_ConstByConstRef) { mMethod.mConstByConstRef = m; }
    Method1(C* pTarget, ConstByPointer m) : Method1(pTarget, eMethod1_ConstByPointer) { mMethod.mConstByPointer = m; }
    Method1(C* pTarget, ConstByRef m) : Method1(pTarget, eMethod1_ConstByRef) { mMethod.mConstByRef = m; }
    Method1(C* pTarget, ConstByConstPointer m) : Method1(pTarget, eMethod1_ConstByConstPointer) { mMethod.mConstByConstPointer = m; }
    Method1(const Method1&) = default;

    // Releases the target through its pointer before the object goes.
    ~Method1() override { mTarget = nullptr; }

    // Pooled: a new Method1 takes a pool cell and deleting one returns it. Without a cell `new`
    // answers null (the allocation function is noexcept).
    static void* operator new(size_t size) noexcept { return AllocPoolCell(size); }
    static void operator delete(void* p) { FreePoolCell(p); }

    void* GetObject() const override { return static_cast<C*>(mTarget); }

    // The target's address plus the method's code address (a wrapping sum). Scripts and property
    // keys compare this number; callbacks compare target and method with IsSameCallback.
    uintptr_t GetFunctionId() const override
    {
        uintptr_t code;
        std::memcpy(&code, &mMethod, sizeof(code));
        return reinterpret_cast<uintptr_t>(static_cast<C*>(mTarget)) + code;
    }
    MetaClassDescription* GetArgDescription() const override { return GetElementClassDescription<T>(); }

    // The new target is referenced first, then the old one released.
    void SetObject(void* pObject) override { mTarget = static_cast<C*>(pObject); }

    bool IsSameCallback(const FunctionBase& other) const override
    {
        const auto* pOther = dynamic_cast<const Method1*>(&other);
        return pOther && static_cast<C*>(pOther->mTarget) == static_cast<C*>(mTarget) && pOther->mKind == mKind &&
               std::memcmp(&pOther->mMethod, &mMethod, sizeof(mMethod)) == 0;
    }

    using FunctionBase::Call;
    // The description is not used. Kinds outside 6 to 15 do nothing.
    void Call(void* pValue, MetaClassDescription*) override
    {
        C* pTarget = mTarget;
        if (!pTarget || !pValue)
            return;
        auto* pT = static_cast<T*>(pValue);
        switch (mKind) {
        case eMethod1_ByValue:
            if constexpr (std::is_copy_constructible_v<T>)
                (pTarget->*mMethod.mByValue)(*pT);
            break;
        case eMethod1_ByConstRef: (pTarget->*mMethod.mByConstRef)(*pT); break;
        case eMethod1_ByPointer: (pTarget->*mMethod.mByPointer)(pT); break;
        case eMethod1_ByRef: (pTarget->*mMethod.mByRef)(*pT); break;
        case eMethod1_ByConstPointer: (pTarget->*mMethod.mByConstPointer)(pT); break;
        case eMethod1_ConstByValue:
            if constexpr (std::is_copy_constructible_v<T>)
                (pTarget->*mMethod.mConstByValue)(*pT);
            break;
        case eMethod1_ConstByConstRef: (pTarget->*mMethod.mConstByConstRef)(*pT); break;
        case eMethod1_ConstByPointer: (pTarget->*mMethod.mConstByPointer)(pT); break;
        case eMethod1_ConstByRef: (pTarget->*mMethod.mConstByRef)(*pT); break;
        case eMethod1_ConstByConstPointer: (pTarget->*mMethod.mConstByConstPointer)(pT); break;
        default: break;
        }
    }

private:
    // The member function in the form its kind names; every form has the same size.
    union MethodPointer {
        ByValue mByValue;
        ByConstRef mByConstRef;
        ByPointer mByPointer;
        ByRef mByRef;
        ByConstPointer mByConstPointer;
        ConstByValue mConstByValue;
        ConstByConstRef mConstByConstRef;
        ConstByPointer mConstByPointer;
        ConstByRef mConstByRef;
        ConstByConstPointer mConstByConstPointer;
    };

    Method1(C* pTarget, int32_t kind) : FunctionBase(kind), mTarget(pTarget)
    {
        static_assert(sizeof(Method1) <= kFunctionObjectCellSize, "a Method1 fits one pool cell");
    }

    MethodPointer mMethod{};
    P mTarget;
};
