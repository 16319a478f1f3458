// Referenced scenes: scenes whose agents this scene also holds.
#include "scene/Scene.h"

void Scene::AddReferencedScene(const Handle<Scene>&) {}

void Scene::LockReferencedScenes() {}

void Scene::UnlockReferencedScenes() {}

void Scene::RemoveAllReferencedParents() {}

// The scene open and add steps create the referenced agents; nothing is created before them.
void Scene::CreateReferencedAgents() {}

void Scene::AgentInfo::AddReferencedParents() {}

void Scene::AgentInfo::RemoveReferencedParents() {}
