#include "scene/Scene.h"

#include "meta/MetaClassDescription.h"

void Scene::InitMetaClassDescription(MetaClassDescription& d) { d.mpExt = "scene"; }
