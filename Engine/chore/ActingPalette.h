/*
 * Defines two enum types whose text names and numbers sit in constant tables, and gives each a
 * type name for the meta system. Each type hands its own description to Meta::InitEnumDescription.
 */
#pragma once
// A palette of acting resources.
#include "meta/EnumType.h"

class ActingPalette {
public:
    struct EnumActiveDuring : EnumBase {
        // The named values start at 1, so a default-constructed object holds 0, which matches no
        // name in kValues.
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumActiveDuring";
        static constexpr MetaEnumValue kValues[] = {{"always", 1}, {"talking", 2}, {"listening", 3}};
        static void InitMetaClassDescription(MetaClassDescription& d)
        {
            Meta::InitEnumDescription<EnumActiveDuring>(d);
        }
    };
    struct EnumEndRelativeTo : EnumBase {
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumEndRelativeTo";
        // Numbered separately from EnumActiveDuring: 2 is "end" here but "talking" there.
        static constexpr MetaEnumValue kValues[] = {{"beginning", 1}, {"end", 2}};
        static void InitMetaClassDescription(MetaClassDescription& d)
        {
            Meta::InitEnumDescription<EnumEndRelativeTo>(d);
        }
    };
};

QV_META_TYPE_NAME(ActingPalette::EnumActiveDuring, "struct ActingPalette::EnumActiveDuring");
QV_META_TYPE_NAME(ActingPalette::EnumEndRelativeTo, "struct ActingPalette::EnumEndRelativeTo");
