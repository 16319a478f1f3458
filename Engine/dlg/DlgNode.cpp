/*
 * Defines the identity functions of the dialog node classes and the sequence element, and fills
 * their meta class descriptions. These polymorphic classes go through one helper, each passing
 * 0x8. The exchange entry is a plain struct without virtual functions, so its two members are
 * described by hand, using tables that live in this translation unit.
 */
#include "dlg/DlgNode.h"

#include <cstddef>

#include "meta/MetaMembers.h"

QV_META_OBJECT_IDENTITY_DEF(DlgNode)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeChoices)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeConditional)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeChore)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeExchange)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeExit)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeIdle)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeJump)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeLogic)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeScript)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeSequence)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeStart)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeText)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeWait)
QV_META_OBJECT_IDENTITY_DEF(DlgNodeSequence::Element)

void DlgNode::InitMetaClassDescription(MetaClassDescription& d) { Meta::InitPolymorphicDescription<DlgNode>(d, 0x8); }
void DlgNodeChoices::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeChoices>(d, 0x8);
}

void DlgNodeConditional::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeConditional>(d, 0x8);
}

void DlgNodeChore::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeChore>(d, 0x8);
}

void DlgNodeExchange::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeExchange>(d, 0x8);
}

void DlgNodeExit::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeExit>(d, 0x8);
}

void DlgNodeIdle::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeIdle>(d, 0x8);
}

void DlgNodeJump::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeJump>(d, 0x8);
}

void DlgNodeLogic::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeLogic>(d, 0x8);
}

void DlgNodeScript::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeScript>(d, 0x8);
}

void DlgNodeSequence::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeSequence>(d, 0x8);
}

void DlgNodeStart::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeStart>(d, 0x8);
}

void DlgNodeText::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeText>(d, 0x8);
}

void DlgNodeWait::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeWait>(d, 0x8);
}

// Nested in a node class but derived from DlgChild, so an element is a link to a node and not a
// node itself; it still passes 0x8 as the nodes do.
void DlgNodeSequence::Element::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgNodeSequence::Element>(d, 0x8);
}

namespace {
// Static storage is required: the member description and the enum entries are joined by raw
// pointers that stay in use after the function filling them returns.
MetaMemberDescription sEntryMembers[2];
MetaEnumDescription sEntryTypes[2];
} // namespace

// Describes both members first, then builds the value names of mType, and links the finished
// members into the description last.
void DlgNodeExchange::Entry::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::SetMember(sEntryMembers[0], d, "mID", offsetof(Entry, mID), &::GetMetaClassDescription<int>);
    // The member keeps the plain int description; the flag marks it as an enum stored in an int,
    // and its names come from the list attached below.
    Meta::SetMember(sEntryMembers[1], d, "mType", offsetof(Entry, mType), &::GetMetaClassDescription<int>,
                    MemberFlag_EnumInt);
    // Each value goes in front of the previous one: the list starts with "eNote".
    sEntryTypes[0] = {"eLine", 0, 1, nullptr};
    // The walk runs from eNote (2) to eLine (1) and ends at the null link. A default entry has
    // mType 0, which matches neither name.
    sEntryTypes[1] = {"eNote", 0, 2, &sEntryTypes[0]};
    // The head has to be the entry added last; starting at element 0 would lose eNote, because
    // eLine has no successor.
    sEntryMembers[1].mpValueDescriptions = &sEntryTypes[1];
    // The count must match the size of sEntryMembers and the SetMember calls above.
    Meta::LinkMembers(d, sEntryMembers, 2);
}

