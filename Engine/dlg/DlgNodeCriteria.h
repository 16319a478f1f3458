/*
 * Wraps three small enumerations as structs, each holding an int, a table of value names and a
 * description filled by the same helper. The helper takes only the type as its template argument,
 * so a new enumeration follows the same pattern of kEnumName and kValues.
 */
#pragma once
// The criteria a node-based dialog node tests.
#include "meta/EnumType.h"

class DlgNodeCriteria {
public:
    // The value starts at 0, which kValues does not name: 1 is eRequired and 2 is eForbidden, so a
    // fresh object matches no listed value until one is assigned.
    struct EnumTestT : EnumBase {
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumTestT";
        static constexpr MetaEnumValue kValues[] = {{"eRequired", 1}, {"eForbidden", 2}};
        static void InitMetaClassDescription(MetaClassDescription& d) { Meta::InitEnumDescription<EnumTestT>(d); }
    };
    struct EnumThresholdT : EnumBase {
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumThresholdT";
        static constexpr MetaEnumValue kValues[] = {{"eAny", 1}, {"eAll", 2}};
        static void InitMetaClassDescription(MetaClassDescription& d)
        {
            Meta::InitEnumDescription<EnumThresholdT>(d);
        }
    };
    struct EnumDefaultResultT : EnumBase {
        int mVal = 0;
        static constexpr const char* kEnumName = "EnumDefaultResultT";
        static constexpr MetaEnumValue kValues[] = {{"eDefaultToPass", 1}, {"eDefaultToNotPass", 2}};
        static void InitMetaClassDescription(MetaClassDescription& d)
        {
            Meta::InitEnumDescription<EnumDefaultResultT>(d);
        }
    };
};

QV_META_TYPE_NAME(DlgNodeCriteria::EnumTestT, "struct DlgNodeCriteria::EnumTestT");
QV_META_TYPE_NAME(DlgNodeCriteria::EnumThresholdT, "struct DlgNodeCriteria::EnumThresholdT");
QV_META_TYPE_NAME(DlgNodeCriteria::EnumDefaultResultT, "struct DlgNodeCriteria::EnumDefaultResultT");
