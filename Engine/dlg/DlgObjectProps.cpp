/*
 * ORs the flag in, so flags already set in the description survive.
 */
#include "dlg/DlgObjectProps.h"

#include "meta/MetaClassDescription.h"

void DlgObjectProps::InitMetaClassDescription(MetaClassDescription& d) { d.mFlags |= 0x8; }
