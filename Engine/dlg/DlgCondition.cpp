/*
 * Gives the four dialog condition classes their identity functions and fills their meta class
 * descriptions through one shared helper. The base class passes 0x8 to that helper, while the
 * three derived conditions pass 0.
 */
#include "dlg/DlgCondition.h"

QV_META_OBJECT_IDENTITY_DEF(DlgCondition)
QV_META_OBJECT_IDENTITY_DEF(DlgConditionInput)
QV_META_OBJECT_IDENTITY_DEF(DlgConditionRule)
QV_META_OBJECT_IDENTITY_DEF(DlgConditionTime)

void DlgCondition::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgCondition>(d, 0x8);
}

void DlgConditionInput::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgConditionInput>(d, 0);
}

void DlgConditionRule::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgConditionRule>(d, 0);
}

void DlgConditionTime::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgConditionTime>(d, 0);
}

