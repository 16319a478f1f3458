#pragma once
// Thread-local pointers: each holds one instance, made on first use and destroyed with the
// pointer. The engine works on one thread, so one instance slot serves. Every live pointer
// sits in one process-wide list, appended at the tail when made.
#include <cstddef>
#include <new>

#include "core/memory/EngineHeap.h"

class TlsPtrBase {
public:
    TlsPtrBase();
    virtual ~TlsPtrBase();
    TlsPtrBase(const TlsPtrBase&) = delete;
    TlsPtrBase& operator=(const TlsPtrBase&) = delete;

    virtual void* CreateInstance() = 0;
    virtual void DestroyInstance(void* instance) = 0;

    // The process-wide list, in order of making.
    static TlsPtrBase* GetHead();
    static TlsPtrBase* GetTail();
    static int GetCount();
    TlsPtrBase* GetNext() const { return mpNext; }
    TlsPtrBase* GetPrev() const { return mpPrev; }

private:
    // Plain links into the process-wide list.
    TlsPtrBase* mpPrev = nullptr;
    TlsPtrBase* mpNext = nullptr;

protected:
    void* mpInstance = nullptr;
};

template <class T>
class TlsPtr : public TlsPtrBase {
    static_assert(alignof(T) <= alignof(std::max_align_t), "the engine heap aligns to max_align_t");

public:
    TlsPtr() = default;
    ~TlsPtr() override
    {
        if (mpInstance) {
            DestroyInstance(mpInstance);
            mpInstance = nullptr;
        }
    }

    // The instance, made on the first call; null only when the engine heap is exhausted.
    T* Get()
    {
        if (!mpInstance)
            mpInstance = CreateInstance();
        return static_cast<T*>(mpInstance);
    }

    void* CreateInstance() override
    {
        void* mem = EngineHeap::Alloc(sizeof(T));
        return mem ? new (mem) T() : nullptr;
    }

    void DestroyInstance(void* instance) override
    {
        static_cast<T*>(instance)->~T();
        EngineHeap::Free(instance);
    }
};
