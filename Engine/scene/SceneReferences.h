#pragma once
// Helpers of the referenced-scene code that the scene file uses.
#include <cstdint>
#include <vector>

#include "propset/PropertySet.h"
#include "scene/Scene.h"

namespace SceneReferences {

// The flag of a record's scene properties (a scene-owned set); the chain adds such sets only.
constexpr uint32_t kSceneOwnedPropertySet = 0x1;

// Removes from the record's scene properties the direct parents that the referenced-scene chain
// added, and answers them in their order. Nothing else of the record changes.
std::vector<Handle<PropertySet>> TakeReferencedParents(Scene::AgentInfo& info);

} // namespace SceneReferences
