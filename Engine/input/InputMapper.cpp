/*
 * Sets "imap" as the extension in the input map's class description.
 */
#include "input/InputMapper.h"

#include "meta/MetaClassDescription.h"

void InputMapper::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "imap"; }
