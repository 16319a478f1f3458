#pragma once
// A minimum and a maximum of one type, with a uniformly random pick between them.
#include <cstddef>

#include "meta/MetaMembers.h"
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

    // Members min and max of T; TRange<float> carries class flags 6 like the small float values.
    static inline MetaMemberDescription sMembers[2];
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        d.mFlags |= 6;
        Meta::SetMember(sMembers[0], d, "min", offsetof(TRange, min), &GetMetaClassDescription<T>);
        Meta::SetMember(sMembers[1], d, "max", offsetof(TRange, max), &GetMetaClassDescription<T>);
        Meta::LinkMembers(d, sMembers, 2);
    }
};

template <class T>
struct MetaTypeName<TRange<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class TRange", {MetaTypeName<T>::Get()});
        return sName;
    }
};
