#pragma once
// Registrations of the core value templates whose descriptions meta gives (the plain value types
// of core declare InitMetaClassDescription and MetaValueDescriptions.cpp defines it).
#include <cstddef>

#include "meta/MetaMembers.h"

template <class T>
struct TRange;

// TRange<T>: members min and max of T; TRange<float> carries class flags 6 like the small float
// values.
template <class T>
struct MetaTypeRegistration<TRange<T>> {
    static inline MetaMemberDescription sMembers[2];
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d)
    {
        d.mFlags |= 6;
        Meta::SetMember(sMembers[0], d, "min", offsetof(TRange<T>, min), &GetMetaClassDescription<T>);
        Meta::SetMember(sMembers[1], d, "max", offsetof(TRange<T>, max), &GetMetaClassDescription<T>);
        Meta::LinkMembers(d, sMembers, 2);
    }
};
