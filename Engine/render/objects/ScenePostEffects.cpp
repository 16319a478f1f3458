/*
 * Queues post effects according to the scene camera's depth-of-field flag.
 */
#include "render/objects/ScenePostEffects.h"

#include "render/effects/PostEffects.h"
#include "render/objects/Camera.h"
#include "scene/Scene.h"

void UpdatePostEffects(Scene* scene)
{
    Camera* camera = scene ? scene->GetCamera() : nullptr;
    // A null scene or camera still queues, passing false.
    QueueScenePostEffects(camera && camera->mbDOFEnabled);
}
