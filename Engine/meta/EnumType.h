#pragma once
// Enum types: a small struct nested in its owner, holding one int `mVal` with named values and
// deriving from EnumBase. Its description carries the value list on the `mVal` member and three
// operations: conversion from int, and the value's name to and from text.
//
// An enum type declares:
//   static constexpr const char* kEnumName = "EnumMode";          // its name in messages
//   static constexpr MetaEnumValue kValues[] = {{"eNone", 1}, ...}; // in table order
//   static void InitMetaClassDescription(MetaClassDescription& d) { Meta::InitEnumDescription<Self>(d); }
#include <array>
#include <cstddef>

#include "meta/EnumBase.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaIntrinsics.h"

struct MetaEnumValue {
    const char* mpName;
    int mValue;
};

namespace Meta {

MetaOpResult EnumConvertFrom(void* pObj, MetaClassDescription* pDesc, MetaMemberDescription* pMember, void* pUserData);
MetaOpResult EnumFromString(const char* enumName, void* pObj, MetaClassDescription* pDesc, void* pUserData);
MetaOpResult EnumToString(const char* enumName, void* pObj, MetaClassDescription* pDesc, void* pUserData);
void FillEnumDescription(MetaClassDescription& d, MetaMemberDescription* members, MetaEnumDescription* values,
                         const MetaEnumValue* table, size_t count, MetaOperationDescription* ops);

template <class E>
struct EnumStatics {
    static constexpr size_t kCount = std::size(E::kValues);
    static inline MetaMemberDescription sMembers[2];
    static inline MetaEnumDescription sValues[kCount];
    static inline MetaOperationDescription sOps[3];

    static MetaOpResult FromString(void* pObj, MetaClassDescription* d, MetaMemberDescription*, void* u)
    {
        return EnumFromString(E::kEnumName, pObj, d, u);
    }
    static MetaOpResult ToString(void* pObj, MetaClassDescription* d, MetaMemberDescription*, void* u)
    {
        return EnumToString(E::kEnumName, pObj, d, u);
    }
};

template <class E>
void InitEnumDescription(MetaClassDescription& d)
{
    using S = EnumStatics<E>;
    static_assert(sizeof(E) == 4, "an enum object is one 32-bit int");
    S::sOps[0] = {eMetaOpConvertFrom, &EnumConvertFrom, nullptr};
    S::sOps[1] = {eMetaOpFromString, &S::FromString, nullptr};
    S::sOps[2] = {eMetaOpToString, &S::ToString, nullptr};
    FillEnumDescription(d, S::sMembers, S::sValues, E::kValues, S::kCount, S::sOps);
}

} // namespace Meta
