#include "render/objects/LightInstance.h"

#include "scene/Agent.h"
#include "scene/Scene.h"

LightInstance::LightInstance(const Ptr<Agent>& agent) : mpAgent(agent)
{
    mpScene = agent ? agent->mpScene.Get() : nullptr;
    if (mpScene)
        mpScene->AddLight(this);
}

LightInstance::~LightInstance()
{
    if (mpScene)
        mpScene->RemoveLight(this);
}
