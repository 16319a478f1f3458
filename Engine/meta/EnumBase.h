#pragma once
// The empty base of every enum type; its description marks it as not serialised.
#include "meta/MetaClassDescriptionGetter.h"

struct EnumBase {};

QV_META_TYPE_NAME(EnumBase, "struct EnumBase");

template <>
struct MetaTypeRegistration<EnumBase> {
    static void PreInitialize(MetaClassDescription&) {}
    static void InitMetaClassDescription(MetaClassDescription& d);
};
