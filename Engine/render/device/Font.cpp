#include "render/device/Font.h"

#include "meta/MetaClassDescription.h"
#include "script/ScriptTypeRegistration.h"

void Font::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "font"; }

namespace {
// Scripts store the script object of a font cache entry into a Handle<Font> key.
ScriptHandleKeyRegistration<Font> sFontHandleKeys;
} // namespace
