#pragma once
// A minimum and a maximum of one type, with a uniformly random pick between them.
#include <cstddef>

#include "core/TypeName.h"
#include "platform/os/OsRandom.h"

template <class T>
struct TRange {
    T min{};
    T max{};

    constexpr TRange() = default;
    constexpr TRange(const T& inMin, const T& inMax) : min(inMin), max(inMax) {}

    // min + (max - min) * r with r = rand() / 32767 taken as a float, so both ends can be drawn.
    T GetRandom() const
    {
        float r = (float)(os::Rand() / (double)os::kRandMax);
        return min + (max - min) * r;
    }

    bool operator==(const TRange& other) const { return min == other.min && max == other.max; }
    bool operator!=(const TRange& other) const { return !(*this == other); }

    // Members min and max of T (meta/MetaValueDescriptions.h).
    using DescribedInMeta = TRange;
};

template <class T>
struct MetaTypeName<TRange<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class TRange", {MetaTypeName<T>::Get()});
        return sName;
    }
};
