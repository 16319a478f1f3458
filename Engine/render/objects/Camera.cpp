#include "render/objects/Camera.h"

#include <cstddef>

#include "core/uid/IdSlotTable.h"
#include "meta/ElementDescription.h"
#include "meta/MetaMembers.h"
#include "propset/PropertySet.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

Camera::Camera()
{
    mId = IdSlotTable::Instance().Acquire(this);
    os::d3dx::D3DXMatrixIdentity(&mViewMatrix);
    os::d3dx::D3DXMatrixIdentity(&mProjectionMatrix);
    GetCameraList().AddTail(this);
}

Camera::~Camera()
{
    // The layer entry goes first, while the agent still names the scene.
    if (mbCameraPush) {
        if (Scene* scene = mpAgent ? mpAgent->mpScene.Get() : nullptr)
            scene->RemoveCamera(this);
        mbCameraPush = false;
    }
    // An unloaded set holds no callbacks; it is never loaded here, since it may be on its way
    // out with the cache.
    if (mpAgent && mpAgent->mhProps.IsLoaded())
        if (PropertySet* props = PropertySet::FromHandle(mpAgent->mhProps))
            props->RemoveAllCallbacks(this);
    GetCameraList().Remove(this);
    mpAgent = nullptr;
    if (mId)
        IdSlotTable::Instance().Release(mId);
}

// offsetof on a class with non-trivial members is conditionally supported; every compiler the
// engine builds with gives the plain layout offset, which is what the description records.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
void Camera::InitMetaClassDescription(MetaClassDescription& d)
{
    static MetaMemberDescription sMembers[9];
    MetaMemberDescription* m = sMembers;
    // The agent carries the camera and has no stored form here.
    Meta::SetMember(m[0], d, "mpAgent", offsetof(Camera, mpAgent), &GetElementClassDescription<Ptr<Agent>>,
                    MemberFlag_NotSerialized);
    Meta::SetMember(m[1], d, "mHFOV", offsetof(Camera, mHFOV), &GetMetaClassDescription<float>);
    Meta::SetMember(m[2], d, "mNearClip", offsetof(Camera, mNearClip), &GetMetaClassDescription<float>);
    Meta::SetMember(m[3], d, "mFarClip", offsetof(Camera, mFarClip), &GetMetaClassDescription<float>);
    Meta::SetMember(m[4], d, "mDOFNear", offsetof(Camera, mDOFNear), &GetMetaClassDescription<float>);
    Meta::SetMember(m[5], d, "mDOFFar", offsetof(Camera, mDOFFar), &GetMetaClassDescription<float>);
    Meta::SetMember(m[6], d, "mDOFNearRamp", offsetof(Camera, mDOFNearRamp), &GetMetaClassDescription<float>);
    Meta::SetMember(m[7], d, "mDOFFarRamp", offsetof(Camera, mDOFFarRamp), &GetMetaClassDescription<float>);
    Meta::SetMember(m[8], d, "mbDOFEnabled", offsetof(Camera, mbDOFEnabled), &GetMetaClassDescription<bool>);
    Meta::LinkMembers(d, m, 9);
}
#pragma GCC diagnostic pop

Camera* Camera::FromId(uint32_t id) { return static_cast<Camera*>(IdSlotTable::Instance().Resolve(id)); }

LinkedList<Camera>& Camera::GetCameraList()
{
    static LinkedList<Camera> list;
    return list;
}

void Camera::SetCameraPush(bool push)
{
    if (push == mbCameraPush)
        return;
    mbCameraPush = push;
    Scene* scene = mpAgent ? mpAgent->mpScene.Get() : nullptr;
    if (!scene)
        return;
    if (push)
        scene->PushCamera(this);
    else
        scene->RemoveCamera(this);
}

void Camera::SetAsLayerCamera()
{
    Scene* scene = mpAgent ? mpAgent->mpScene.Get() : nullptr;
    if (Scene::CameraLayer* layer = scene ? scene->GetCurrentCameraLayer() : nullptr)
        layer->SetCamera(this);
}

void Camera::GetDOFParameters(float& far, float& near, float& farRamp, float& nearRamp) const
{
    far = mDOFFar;
    near = mDOFNear;
    farRamp = mDOFFarRamp;
    nearRamp = mDOFNearRamp;
}

void Camera::SetDOFParameters(float far, float near, float farRamp, float nearRamp)
{
    mDOFFar = far;
    mDOFNear = near;
    mDOFFarRamp = farRamp;
    mDOFNearRamp = nearRamp;
}
