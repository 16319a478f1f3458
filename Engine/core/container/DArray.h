#pragma once
// DArray<T>: a plain dynamic array of plain records (numbers, booleans, pointers, plain structures)
// without virtual table. Elements move by byte copies and are never constructed or destroyed one by
// one. Capacities run 0, 8, 16, 32 and so on; the storage never shrinks.
#include <cstdint>
#include <type_traits>

#include "core/memory/CopyBytes.h"
#include "core/memory/EngineHeap.h"
#include "core/TypeName.h"

template <class T>
class DArray {
    static_assert(std::is_trivially_copyable_v<T>, "DArray holds plain records only");

public:
    DArray() = default;
    DArray(const DArray& other) { CopyFrom(other); }
    DArray& operator=(const DArray& other)
    {
        if (this != &other) {
            Release();
            CopyFrom(other);
        }
        return *this;
    }
    ~DArray() { Release(); }

    // Appends the value, growing the storage when it is full.
    void Add(const T& value)
    {
        T copy = value;  // the value may live in the storage that growth replaces
        if (mSize == mCapacity)
            Reallocate(mCapacity ? mCapacity + mCapacity : 8);
        if (mSize < mCapacity)
            mpStorage[mSize++] = copy;
    }

    // Moves the later elements down by one; an index outside the array changes nothing.
    void Remove(int32_t index)
    {
        if (index < 0 || index >= mSize)
            return;
        for (int32_t i = index; i + 1 < mSize; ++i)
            mpStorage[i] = mpStorage[i + 1];
        --mSize;
    }

    // New storage for the capacity; the present elements are copied over byte for byte and the
    // size keeps its value (only growth is asked of it).
    void Reallocate(int32_t newCapacity)
    {
        if (newCapacity <= mCapacity)
            return;
        T* pNew = static_cast<T*>(EngineHeap::Alloc((size_t)newCapacity * sizeof(T)));
        if (!pNew)
            return;
        if (mSize > 0)
            CopyBytes(pNew, mpStorage, (size_t)mSize * sizeof(T));
        if (mpStorage)
            EngineHeap::Free(mpStorage);
        mpStorage = pNew;
        mCapacity = newCapacity;
    }

    // Described by meta/MetaContainerDescriptions.h.
    using DescribedInMeta = DArray;

    int32_t GetSize() const { return mSize; }
    int32_t GetCapacity() const { return mCapacity; }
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
    void CopyFrom(const DArray& other)
    {
        if (other.mCapacity <= 0)
            return;
        mpStorage = static_cast<T*>(EngineHeap::Alloc((size_t)other.mCapacity * sizeof(T)));
        if (!mpStorage)
            return;
        mCapacity = other.mCapacity;
        mSize = other.mSize;
        if (mSize > 0)
            CopyBytes(mpStorage, other.mpStorage, (size_t)mSize * sizeof(T));
    }
    void Release()
    {
        mSize = 0;
        mCapacity = 0;
        if (mpStorage)
            EngineHeap::Free(mpStorage);
        mpStorage = nullptr;
    }
};

template <class T>
struct MetaTypeName<DArray<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class DArray", {MetaTypeName<T>::Get()});
        return sName;
    }
};
