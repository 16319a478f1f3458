#pragma once
// The conditions of node-based dialogs. Every class reports its own description and object start.
#include "meta/MetaObjectFunctionTables.h"

// A condition that a node-based dialog tests.
class DlgCondition {
public:
    DlgCondition() = default;
    DlgCondition(const DlgCondition&) = default;
    virtual ~DlgCondition() = default;
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// A condition on player input.
class DlgConditionInput : public DlgCondition {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// A condition given by a rule.
class DlgConditionRule : public DlgCondition {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

// A condition on elapsed time.
class DlgConditionTime : public DlgCondition {
public:
    QV_META_OBJECT_IDENTITY_DECL();
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(DlgCondition, "class DlgCondition");
QV_META_TYPE_NAME(DlgConditionInput, "class DlgConditionInput");
QV_META_TYPE_NAME(DlgConditionRule, "class DlgConditionRule");
QV_META_TYPE_NAME(DlgConditionTime, "class DlgConditionTime");
