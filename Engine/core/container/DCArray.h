#pragma once
// DCArray<T>: the engine's dynamic array. It owns a contiguous block of elements from the engine
// heap, grows by doubling with a floor of four slots and never shrinks its storage while it lives.
// Elements are copied, assigned and destroyed by the element type's own operations.
//
// Element access through operator[] is unchecked; the container-interface operations, which
// scripts and tools reach with indexes from outside, check their index.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

#include "core/container/ContainerInterface.h"
#include "core/memory/CopyBytes.h"
#include "core/memory/EngineHeap.h"

template <class T>
class DCArray : public ContainerInterface {
public:
    DCArray() = default;

    // Keeps the source's spare capacity.
    DCArray(const DCArray& other)
    {
        int32_t capacity = other.mCapacity > 0 ? other.mCapacity : 0;
        if (capacity > 0) {
            mpStorage = Allocate(capacity);
            if (!mpStorage)
                return;
            mCapacity = capacity;
            CopyConstruct(mpStorage, other.mpStorage, other.mSize);
            mSize = other.mSize;
        }
    }

    ~DCArray()
    {
        DestroyElements();
        if (mpStorage)
            EngineHeap::Free(mpStorage);
        mpStorage = nullptr;
        mCapacity = 0;
    }

    // Never lowers the capacity: storage large enough for the source is kept.
    DCArray& operator=(const DCArray& other)
    {
        if (this == &other)
            return *this;
        DestroyElements();
        if (mpStorage && mCapacity < other.mCapacity) {
            EngineHeap::Free(mpStorage);
            mpStorage = nullptr;
        }
        mCapacity = std::max(mCapacity, other.mCapacity);
        if (mCapacity > 0) {
            if (!mpStorage) {
                mpStorage = Allocate(mCapacity);
                if (!mpStorage) {
                    mCapacity = 0;
                    return *this;
                }
            }
            CopyConstruct(mpStorage, other.mpStorage, other.mSize);
            mSize = other.mSize;
        }
        return *this;
    }

    // Container interface.
    MetaClassDescription* GetContainerDataClassDescription() const override { return ContainerElementType<T>::Description(); }
    int32_t GetSize() const override { return mSize; }
    String GetElementName(int32_t index) const override { return String((int)index); }
    void* GetElement(int32_t index) override { return IsValidIndex(index) ? &mpStorage[index] : nullptr; }

    // Grows the capacity by count and sets the count of elements to count; the caller then
    // constructs each of them in place. Elements already present are destroyed first.
    void AllocateElements(int32_t count) override
    {
        if (count < 0)
            return;
        ClearElements();
        if (count != 0)
            Reallocate(mCapacity + count);
        if (count <= mCapacity)
            mSize = count;
    }

    // Destroys all elements; storage and capacity stay.
    void ClearElements() override { DestroyElements(); }

    // Moves the later elements down; an index at or past the last position removes the last
    // element. A negative index, or an empty array, changes nothing.
    void RemoveElement(int32_t index) override
    {
        if (mSize == 0 || index < 0)
            return;
        for (int32_t i = index; i < mSize - 1; ++i)
            mpStorage[i] = mpStorage[i + 1];
        --mSize;
        mpStorage[mSize].~T();
    }

    // Inserts a new element at the index (an index past the end appends; a negative one is
    // ignored) and sets it through SetElement.
    void AddElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDesc) override
    {
        if (index < 0)
            return;
        if (index > mSize)
            index = mSize;
        if (pValue && IsInStorage(pValue)) {
            // The value lives in this array: copy it before elements move or storage changes.
            T copy(*static_cast<const T*>(pValue));
            AddElement(index, pKey, &copy, pValueDesc);
            return;
        }
        if (mSize == mCapacity && !Grow())
            return;
        new (&mpStorage[mSize]) T();
        ++mSize;
        for (int32_t k = mSize - 1; k > index; --k)
            mpStorage[k] = mpStorage[k - 1];
        SetElement(index, pKey, pValue, pValueDesc);
    }

    // Replaces the element by a copy of the value, or by a default element for a null value.
    void SetElement(int32_t index, const void* pKey, const void* pValue, MetaClassDescription* pValueDesc) override
    {
        if (!IsValidIndex(index))
            return;
        if (pValue)
            mpStorage[index] = *static_cast<const T*>(pValue);
        else
            mpStorage[index] = T();
    }

    // The one step by which the array changes its storage.
    void Reallocate(int32_t newCapacity)
    {
        if (newCapacity < 0)
            newCapacity = 0;
        if (newCapacity == mCapacity)
            return;
        T* pNew = nullptr;
        if (newCapacity > 0) {
            pNew = Allocate(newCapacity);
            if (!pNew)
                return;
        }
        int32_t kept = std::min(mSize, newCapacity);
        CopyConstruct(pNew, mpStorage, kept);
        DestroyElements();
        mSize = kept;
        mCapacity = newCapacity;
        T* pOld = mpStorage;
        mpStorage = pNew;
        if (pOld)
            EngineHeap::Free(pOld);
    }

    bool Contains(const T& value) const { return IndexOf(value) >= 0; }
    int32_t IndexOf(const T& value) const
    {
        for (int32_t i = 0; i < mSize; ++i)
            if (mpStorage[i] == value)
                return i;
        return -1;
    }

    // Appends a default-constructed element and answers its address (null when the heap is out).
    T* AddDefaultElement()
    {
        if (mSize == mCapacity && !Grow())
            return nullptr;
        T* p = new (&mpStorage[mSize]) T();
        ++mSize;
        return p;
    }

    // Appends a copy of the value.
    void Add(const T& value)
    {
        int32_t size = mSize;
        if (size == mCapacity) {
            T copy(value);
            if (!Grow())
                return;
            new (&mpStorage[size]) T(std::move(copy));
        } else {
            new (&mpStorage[size]) T(value);
        }
        mSize = size + 1;
    }

    // Described by meta/MetaContainerDescriptions.h.
    using DescribedInMeta = DCArray;

    int32_t GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mSize == 0; }
    T& operator[](int32_t index) { return mpStorage[index]; }
    const T& operator[](int32_t index) const { return mpStorage[index]; }
    T* begin() { return mpStorage; }
    T* end() { return mpStorage + mSize; }
    const T* begin() const { return mpStorage; }
    const T* end() const { return mpStorage + mSize; }

    int32_t mSize = 0;
    int32_t mCapacity = 0;
    T* mpStorage = nullptr;

private:
    // The check sits in a function body so an array of T may be a member of T itself.
    static T* Allocate(int32_t count)
    {
        static_assert(alignof(T) <= alignof(std::max_align_t), "engine heap blocks are max_align_t aligned");
        return static_cast<T*>(EngineHeap::Alloc((size_t)count * sizeof(T)));
    }
    static void CopyConstruct(T* pDest, const T* pSrc, int32_t count)
    {
        if (count <= 0)
            return;
        if constexpr (std::is_trivially_copyable_v<T>) {
            CopyBytes(pDest, pSrc, (size_t)count * sizeof(T));
        } else {
            for (int32_t i = 0; i < count; ++i)
                new (&pDest[i]) T(pSrc[i]);
        }
    }
    void DestroyElements()
    {
        if constexpr (!std::is_trivially_destructible_v<T>)
            for (int32_t i = 0; i < mSize; ++i)
                mpStorage[i].~T();
        mSize = 0;
    }
    // Capacities run 0, 4, 8, 16, 32 and so on.
    bool Grow()
    {
        Reallocate(mCapacity + std::max(mCapacity, 4));
        return mSize < mCapacity;
    }
    bool IsValidIndex(int32_t index) const { return index >= 0 && index < mSize; }
    bool IsInStorage(const void* p) const
    {
        std::less<const void*> less;
        return mpStorage && !less(p, mpStorage) && less(p, mpStorage + mSize);
    }
};

template <class T>
struct MetaTypeName<DCArray<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class DCArray", {MetaTypeName<T>::Get()});
        return sName;
    }
};
