#pragma once
// Ptr<T>: a one-word object pointer. Every copy and release of a non-null target reports +1 or
// -1 to the reference hook of T. Most types keep the empty hook, so their Ptr is a plain pointer
// with value semantics and the target's lifetime is managed elsewhere. A type that counts its
// references declares its hook with QV_PTR_REFCOUNT_HOOK right after the class, in the class's
// own header, so that every user of Ptr<Type> sees the same hook.
#include <cstddef>
#include <cstdint>

#include "core/TypeName.h"

// The reference hook of a target type: the empty body unless the type declares its own.
template <class T>
struct PtrRefCountHook {
    static void Modify(T*, int) {}
};

template <class T>
inline void PtrModifyRefCount(T* pTarget, int delta)
{
    PtrRefCountHook<T>::Modify(pTarget, delta);
}

// Declares the hook of Type: Function(Type*, int delta) runs on every +1 and -1.
#define QV_PTR_REFCOUNT_HOOK(Type, Function)                                      \
    template <>                                                                   \
    struct PtrRefCountHook<Type> {                                                \
        static void Modify(Type* pTarget, int delta) { Function(pTarget, delta); } \
    }

template <class T>
class Ptr {
public:
    Ptr() = default;
    Ptr(std::nullptr_t) {}
    Ptr(T* pTarget) : mpData(pTarget)
    {
        if (pTarget)
            PtrModifyRefCount(pTarget, 1);
    }
    Ptr(const Ptr& other) : Ptr(other.mpData) {}
    ~Ptr() { ClearPtr(); }

    // The new target is referenced before the old one is released, so assigning a Ptr its own
    // target never lets a counted target reach 0.
    Ptr& operator=(T* pTarget)
    {
        if (pTarget)
            PtrModifyRefCount(pTarget, 1);
        T* pOld = mpData;
        mpData = pTarget;
        if (pOld)
            PtrModifyRefCount(pOld, -1);
        return *this;
    }
    Ptr& operator=(const Ptr& other) { return *this = other.mpData; }
    Ptr& operator=(std::nullptr_t)
    {
        ClearPtr();
        return *this;
    }

    // Release: the slot reads null before the hook runs, so a target deleted by its hook can no
    // longer be reached through this Ptr.
    void ClearPtr()
    {
        T* pOld = mpData;
        mpData = nullptr;
        if (pOld)
            PtrModifyRefCount(pOld, -1);
    }

    T* Get() const { return mpData; }
    operator T*() const { return mpData; }
    T* operator->() const { return mpData; }
    T& operator*() const { return *mpData; }

    // Order of Ptr keys in maps and sets: by address, unsigned.
    friend bool operator<(const Ptr& a, const Ptr& b)
    {
        return reinterpret_cast<uintptr_t>(a.mpData) < reinterpret_cast<uintptr_t>(b.mpData);
    }

private:
    T* mpData = nullptr;
};

// Stands for every Ptr<X> in type descriptions: all object pointers share the description of
// Ptr<PtrBase>.
class PtrBase;
QV_META_TYPE_NAME(PtrBase, "class PtrBase");

template <class T>
struct MetaTypeName<Ptr<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class Ptr", {MetaTypeName<T>::Get()});
        return sName;
    }
};
