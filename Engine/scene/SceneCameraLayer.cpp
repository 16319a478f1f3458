// Camera layers: named stacks of weak camera references, the most recent first. A reference keeps
// the camera's id in the camera slot table and yields the camera only while that id resolves.
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

Camera* Scene::CameraLayer::GetCamera()
{
    // Dead references are dropped only when they reach the front.
    while (!mCameras.IsEmpty()) {
        CameraRef& front = mCameras[0];
        front.mpCamera = Camera::FromId(front.mId);
        if (front.mpCamera)
            return front.mpCamera;
        mCameras.RemoveElement(0);
    }
    return nullptr;
}

void Scene::CameraLayer::PushCamera(Camera* camera)
{
    if (!camera || GetCamera() == camera)
        return;
    const CameraRef ref{camera->GetId(), camera};
    mCameras.AddElement(0, nullptr, &ref, nullptr);
    mpScene->CallCameraChangeCallbacks();
}

void Scene::CameraLayer::RemoveCamera(Camera* camera)
{
    const bool wasCurrent = camera && mpScene->GetCamera() == camera;
    bool removed = false;
    for (int32_t i = 0; i < mCameras.GetSize(); ++i) {
        CameraRef& ref = mCameras[i];
        ref.mpCamera = Camera::FromId(ref.mId);
        if (!removed && camera && ref.mpCamera == camera) {
            mCameras.RemoveElement(i);
            removed = true;
            --i;
        }
    }
    // The scene's camera changed only when the reference that made it current went.
    if (wasCurrent && removed)
        mpScene->CallCameraChangeCallbacks();
}

void Scene::CameraLayer::SetCamera(Camera* camera)
{
    if (mCameras.GetSize() == 1 && camera && GetCamera() == camera)
        return;
    mCameras.ClearElements();
    if (camera)
        PushCamera(camera);
    else
        mpScene->CallCameraChangeCallbacks();
}

void Scene::CameraLayer::SetCameraAgent(const String& agentName)
{
    AgentInfo* info = mpScene->FindAgentInfo(agentName);
    if (!info) {
        SetCamera(nullptr);
        return;
    }
    Agent* agent = info->mpAgent.Get();
    if (!agent)
        return;
    Camera* camera = agent->mpNode ? agent->mpNode->GetObjData<Camera>(Symbol(), false) : nullptr;
    SetCamera(camera);
}
