// Stand-ins for the scene module's step and default-file writer, so the module chain and the
// module file writer link while the scene module data is built apart. Both are weak: the scene
// module's own definitions take their place wherever they are linked in.
#include "scene/SceneInstData.h"

__attribute__((weak)) void SceneInstData::SetupAgent(const Ptr<Agent>&, const Handle<PropertySet>&) {}

__attribute__((weak)) void SceneInstData::CreateModuleProps() {}
