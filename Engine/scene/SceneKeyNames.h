#pragma once
// The keys of an agent's scene and runtime properties that the scene code reads and writes.
#include "core/string/Symbol.h"

namespace SceneKeyNames {
inline const Symbol kRuntimeVisible("Runtime: Visible");
inline const Symbol kStartVisibility("Scene: Start Visibility");
inline const Symbol kStartPosition("Scene: Start Position");
// Spelled as the scene files store it.
inline const Symbol kStartRotation("Scene: Start Quaterion");
inline const Symbol kTransient("Scene: Transient");
inline const Symbol kAttached("Scene: Attached");
inline const Symbol kAttachAgent("Scene: Attach Agent");
inline const Symbol kAttachNode("Scene: Attach Node");
} // namespace SceneKeyNames
