#pragma once
// The description of TRange<T>: members min and max of T; TRange<float> carries class flags 6 like
// the other small float values. Include this header wherever a TRange description is requested.
#include <cstddef>

#include "core/math/TRange.h"
#include "meta/MetaMembers.h"

template <class T>
struct MetaTypeName<TRange<T>> {
    static const char* Get()
    {
        static const char* sName = Meta::ComposeTemplateName("class TRange", {MetaTypeName<T>::Get()});
        return sName;
    }
};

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
