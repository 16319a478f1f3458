#pragma once
// Function objects: the engine's callbacks. A function object wraps a free function or a bound
// member function of one argument and is called with the address of a value and the value's type
// description. Owners keep them in intrusive lists (CallbackList). Function1 and Method1 objects
// live in the cells of one fixed-size pool; other families come from the engine heap.
#include <cstddef>
#include <cstdint>

#include "core/container/LinkedList.h"
#include "core/memory/GPool.h"

class MetaClassDescription;

// How the wrapped callee takes its argument. Call copies the value for the by-value kinds and
// hands over its address for all the others.
enum FunctionKind : int32_t {
    eFunctionKind_None = 0,
    eFunction1_ByValue = 1,         // void f(T)
    eFunction1_ByPointer = 2,       // void f(T*)
    eFunction1_ByConstPointer = 3,  // void f(const T*)
    eFunction1_ByConstRef = 4,      // void f(const T&)
    eFunction1_ByRef = 5,           // void f(T&)
    eMethod1_ByValue = 6,           // void C::m(T)
    eMethod1_ByConstRef = 7,        // void C::m(const T&)
    eMethod1_ByPointer = 8,         // void C::m(T*)
    eMethod1_ByRef = 9,             // void C::m(T&)
    eMethod1_ByConstPointer = 10,   // void C::m(const T*)
    eMethod1_ConstByValue = 11,     // the same five forms on const member functions
    eMethod1_ConstByConstRef = 12,
    eMethod1_ConstByPointer = 13,
    eMethod1_ConstByRef = 14,
    eMethod1_ConstByConstPointer = 15,
    eFunctionKind_PropertyKey = 3,  // PropertyKeyFunction: copies a value into a property key
    eFunctionKind_Script = 16,      // script-function callbacks
};

class FunctionBase : public ListNode<FunctionBase, 0> {
public:
    // The pool cell of every Function1 and Method1. The base takes four words (table, two list
    // links, kind); a Method1 adds a two-word member-function pointer and its one-word target.
    static constexpr size_t kFunctionObjectCellSize = 7 * sizeof(void*);
    struct FunctionObjectPoolData {
        alignas(void*) unsigned char mBytes[kFunctionObjectCellSize];
    };
    using FunctionObjectPool = GPool<FunctionObjectPoolData, 54272, 5120>;
    static FunctionObjectPool& GetPool();

    explicit FunctionBase(int32_t kind = eFunctionKind_None) : mKind(kind) {}
    // A copy starts unlinked, with the same kind.
    FunctionBase(const FunctionBase& other) : ListNode<FunctionBase, 0>(), mKind(other.mKind) {}
    FunctionBase& operator=(const FunctionBase&) = delete;
    virtual ~FunctionBase() = default;

    virtual void* GetObject() const { return nullptr; }
    // The identity scripts and property keys compare; see IsSameCallback for callback equality.
    virtual uintptr_t GetFunctionId() const = 0;
    virtual MetaClassDescription* GetArgDescription() const { return nullptr; }
    virtual MetaClassDescription* GetArg2Description() const { return nullptr; }
    virtual MetaClassDescription* GetArg3Description() const { return nullptr; }
    virtual MetaClassDescription* GetArg4Description() const { return nullptr; }
    virtual void SetObject(void* pObject) {}
    virtual void Call(void* p1, MetaClassDescription* d1, void* p2, MetaClassDescription* d2, void* p3,
                      MetaClassDescription* d3, void* p4, MetaClassDescription* d4) {}
    virtual void Call(void* p1, MetaClassDescription* d1, void* p2, MetaClassDescription* d2, void* p3,
                      MetaClassDescription* d3) {}
    virtual void Call(void* p1, MetaClassDescription* d1, void* p2, MetaClassDescription* d2) {}
    virtual void Call(void* pValue, MetaClassDescription* pValueDesc) {}

    // True when both objects stand for the same callback: the same class with the same identity.
    // A bound method overrides this to compare its target and its method, each on its own.
    virtual bool IsSameCallback(const FunctionBase& other) const;

    // Objects of the heap-based families. Like every allocation function of a class that can
    // answer null, it is noexcept: `new` then answers null on exhaustion instead of throwing.
    static void* operator new(size_t size) noexcept { return EngineHeap::Alloc(size); }
    static void operator delete(void* p) { EngineHeap::Free(p); }

    int32_t mKind;

protected:
    // Cells of the function-object pool, for the pooled families.
    static void* AllocPoolCell(size_t size);
    static void FreePoolCell(void* p);
};
