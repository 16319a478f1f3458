// Drawing order and the scene pass routine.
#include <string>

#include "render/device/RenderDevice.h"
#include "resources/cache/CacheServices.h"
#include "scene/Scene.h"

void Scene::PrepareToRender()
{
    const int frame = CacheService::GetFrameNumber();
    if (mPreparedFrame == frame)
        return;
    mPreparedFrame = frame;
    mbPrepared = true;
}

void Scene::Render(bool selective, int pass)
{
    if (mbHidden || mRenderPriority < kMinRenderPriority || mRenderPriority > kMaxRenderPriority)
        return;
    PrepareToRender();
    // The pass is marked for frame debugging tools.
    const std::string name = "Scene::Render " + std::to_string(selective ? 1 : 0) + " " + std::to_string(pass);
    RenderDevice::BeginEvent(name.c_str());
    RenderDevice::EndEvent();
}
