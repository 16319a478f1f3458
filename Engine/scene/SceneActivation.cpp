// Activation and deactivation: joining and leaving the active list.
#include "scene/Scene.h"

void Scene::Activate()
{
    if (mbActive)
        return;
    mbActive = true;
    GetSceneList().AddTail(this);
    LockReferencedScenes();
}

void Scene::Deactivate()
{
    ForgetPendingOpen(this);
    if (!mbActive)
        return;
    mbActive = false;
    GetSceneList().Remove(this);
    UnlockReferencedScenes();
}

