// Activation and deactivation: joining and leaving the active list.
#include "scene/Scene.h"

void Scene::Activate()
{
    if (mbActive)
        return;
    // The base camera layer, named like the scene; it stays the last of the layers.
    PushCameraLayer(mName, 0);
    LockReferencedScenes();
    mbActive = true;
    GetSceneList().AddTail(this);
    // Moves the scene to its place in priority order.
    SetRenderPriority(mRenderPriority);
}

void Scene::Deactivate()
{
    ForgetPendingOpen(this);
    // Groups and layers belong to the scene's time in play; a scene that never played may still
    // have made groups, and its destructor comes through here.
    DeleteLightGroups();
    if (mbActive) {
        UnlockReferencedScenes();
        GetSceneList().Remove(this);
    }
    DeleteCameraLayers();
    mbActive = false;
}
