#pragma once
// Runtime property sets: sets made in memory under a name in the object cache and kept for the
// whole run (flag 0x10 marks them).
#include "core/string/String.h"
#include "propset/PropertySet.h"

// The set of that name in the object cache; when there is none, or its entry holds nothing, an
// empty set marked as runtime properties is made under the name. The entry is non-purgeable.
Handle<PropertySet> GetOrCreateRuntimePropertySet(const String& name);
