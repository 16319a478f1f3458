// Light groups and camera layers are deleted by the scene's drawing code. Until that code is in
// this build these weak bodies stand in for it; its own definitions replace them.
#include "scene/Scene.h"

__attribute__((weak)) void Scene::DeleteLightGroups() {}

__attribute__((weak)) void Scene::DeleteCameraLayers() {}
