#pragma once
// Helpers of the referenced-scene code that the scene file, activation and records use.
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

// The scene behind a handle, loaded on demand; null for an empty handle, an entry of another
// type (a file may name any resource there) or a scene that cannot be loaded.
Scene* LoadScene(const HandleBase& handle);

} // namespace SceneReferences
