// Drawing order, the preparation of render objects and the scene pass routine.
#include <string>

#include "render/device/RenderDevice.h"
#include "render/objects/RenderObject_Mesh.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/RenderQueue.h"
#include "resources/cache/CacheServices.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

namespace {
bool IsDrawn(const RenderObjectInterface* object)
{
    const Agent* agent = object->GetAgent();
    return agent && !agent->mbHidden;
}

// Every shown render object, in list order, draws the pass.
void RenderObjects(LinkedList<RenderObjectInterface>& objects, int pass)
{
    for (RenderObjectInterface* object : objects.Walk()) {
        if (IsDrawn(object))
            object->Render(pass);
    }
}
} // namespace

void Scene::SetRenderPriority(int priority)
{
    mRenderPriority = priority;
    if (!mbActive)
        return;
    // Before the first scene of a greater priority: equal priorities keep their order, and a
    // scene set again goes behind the others of its priority.
    LinkedList<Scene>& scenes = GetSceneList();
    scenes.Remove(this);
    Scene* position = scenes.GetHead();
    while (position && position->mRenderPriority <= priority)
        position = LinkedList<Scene>::Next(position);
    scenes.Insert(position, this);
}

void Scene::PrepareToRender()
{
    const int frame = CacheService::GetFrameNumber();
    if (mPreparedFrame == frame)
        return;
    mPreparedFrame = frame;
    for (RenderObjectInterface* object : mRenderObjects.Walk()) {
        if (IsDrawn(object))
            object->PrepareToDraw();
    }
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
    if (!selective) {
        for (int queue = 0; queue < 2; ++queue) {
            RenderObjects(mRenderObjects, queue);
            RenderQueue::Flush(queue);
        }
    } else if (pass == 3) {
        // Queue 0 takes pass 5, queue 1 pass 4.
        RenderObjects(mRenderObjects, 5);
        RenderQueue::Flush(0);
        RenderObjects(mRenderObjects, 4);
        RenderQueue::Flush(1);
    } else if (pass == 7) {
        // Dim selection is drawn per agent, straight to the target: no queue is involved.
        for (AgentInfo* info : mAgentList.Walk()) {
            Agent* agent = info->mpAgent.Get();
            if (agent && !agent->mbHidden)
                RenderObject_Mesh::DrawDimSelectionDirect(agent);
        }
    } else if (pass == 6) {
        RenderObjects(mRenderObjects, 6);
        RenderQueue::Flush(0);
    } else {
        RenderObjects(mRenderObjects, pass);
        RenderQueue::Flush(pass);
    }
    RenderDevice::EndEvent();
}

void Scene::AddRenderObject(RenderObjectInterface* object)
{
    if (!object)
        return;
    // Before the first object of a greater layer: the list stays sorted and equal layers keep
    // the order in which they came.
    const int layer = object->GetRenderLayer();
    RenderObjectInterface* position = mRenderObjects.GetHead();
    while (position && position->GetRenderLayer() <= layer)
        position = LinkedList<RenderObjectInterface>::Next(position);
    mRenderObjects.Insert(position, object);
}

void Scene::RemoveRenderObject(RenderObjectInterface* object) { mRenderObjects.Remove(object); }
