#include "render/objects/RenderObjectInterface.h"

#include "scene/Agent.h"
#include "scene/Scene.h"

RenderObjectInterface::RenderObjectInterface(const Ptr<Agent>& agent, int renderLayer)
    : mpAgent(agent), mRenderLayer(renderLayer)
{
    mpScene = agent ? agent->mpScene.Get() : nullptr;
    if (mpScene)
        mpScene->AddRenderObject(this);
}

RenderObjectInterface::~RenderObjectInterface()
{
    if (mpScene)
        mpScene->RemoveRenderObject(this);
}

void RenderObjectInterface::SetRenderLayer(int renderLayer)
{
    if (mpScene)
        mpScene->RemoveRenderObject(this);
    mRenderLayer = renderLayer;
    if (mpScene)
        mpScene->AddRenderObject(this);
}
