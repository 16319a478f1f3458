#pragma once
// SArray<T, N>: exactly N elements of T held inline, nothing else. Elements start as the element
// type's default (zero for numbers).
#include <string>

#include "core/TypeName.h"

template <class T, int N>
class SArray {
public:
    SArray() : mData() {}

    static constexpr int GetSize() { return N; }
    // Described by meta/MetaContainerDescriptions.h.
    using DescribedInMeta = SArray;
    T& operator[](int index) { return mData[index]; }
    const T& operator[](int index) const { return mData[index]; }
    T* begin() { return mData; }
    T* end() { return mData + N; }
    const T* begin() const { return mData; }
    const T* end() const { return mData + N; }

    T mData[N];
};

template <class T, int N>
struct MetaTypeName<SArray<T, N>> {
    static const char* Get()
    {
        static const std::string sCount = std::to_string(N);
        static const char* sName = Meta::ComposeTemplateName("class SArray", {MetaTypeName<T>::Get(), sCount.c_str()});
        return sName;
    }
};
