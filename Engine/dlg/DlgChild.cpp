/*
 * Describes the dialog child types to the type system and keeps the presentation properties of
 * choices. Those are held as a single name shared by the whole process: the setter stores the name
 * and the getter builds a new handle from it.
 */
#include "dlg/DlgChild.h"

#include "propset/PropertySet.h"
#include "resources/cache/ObjCacheMgr.h"

namespace {
String& PresentationPropertiesName()
{
    // Made on first use and never deleted, so the name stays usable while other static objects are
    // destroyed at exit.
    static String* sName = new String;
    return *sName;
}
} // namespace

QV_META_OBJECT_IDENTITY_DEF(DlgChild)
QV_META_OBJECT_IDENTITY_DEF(DlgChoice)
QV_META_OBJECT_IDENTITY_DEF(DlgChoicesChildPre)
QV_META_OBJECT_IDENTITY_DEF(DlgChoicesChildPost)
QV_META_OBJECT_IDENTITY_DEF(DlgConditionalCase)
QV_META_OBJECT_IDENTITY_DEF(DlgFolderChild)

void DlgChild::InitMetaClassDescription(MetaClassDescription& d) { Meta::InitPolymorphicDescription<DlgChild>(d, 0x8); }
void DlgChoice::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgChoice>(d, 0x8);
}

void DlgChoice::SetPresentationProperties(const Handle<PropertySet>& properties)
{
    // Only the name is kept, not the handle, and each call replaces the previous one for all
    // choices.
    PresentationPropertiesName() = properties.GetObjectName();
}

Handle<PropertySet> DlgChoice::GetPresentationProperties()
{
    // Gives an empty handle while no name is set or no cache manager exists.
    if (PresentationPropertiesName().empty() || !ObjCacheMgr::Get())
        return Handle<PropertySet>();
    return Handle<PropertySet>(PresentationPropertiesName());
}

void DlgChoicesChildPre::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgChoicesChildPre>(d, 0x8);
}

void DlgChoicesChildPost::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgChoicesChildPost>(d, 0x8);
}

void DlgConditionalCase::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgConditionalCase>(d, 0x8);
}

void DlgFolderChild::InitMetaClassDescription(MetaClassDescription& d)
{
    Meta::InitPolymorphicDescription<DlgFolderChild>(d, 0);
}

