#pragma once
// The module property sets that agents take their module keys from: one handle per module, set
// by name at start-up and emptied at shutdown.
#include "resources/cache/Handle.h"

class PropertySet;

constexpr int kAgentModuleCount = 19;

// Points each module handle at its set by name, in the fixed module order.
void RegisterAgentModuleProps();
// Empties every module handle, each dropping its reference to its cache entry.
void ReleaseAgentModuleProps();
// The handle of the module at that position (0 to 18) of the fixed order.
Handle<PropertySet>& GetAgentModuleProps(int index);
const char* GetAgentModulePropsName(int index);
