// The camera's frustum planes, view and projection: the side planes follow the field of view, the
// world planes and the view matrix follow the agent node's pose (rebuilt only when it moved), and
// the projection is built at most once a frame.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/device/RenderDevice.h"
#include "render/device/RenderServices.h"
#include "render/objects/Camera.h"
#include "resources/cache/CacheServices.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"

using namespace os::d3dx;

namespace {

// The pose of a camera without an agent node.
const Transform kCameraIdentityPose;

D3DXVECTOR3 CameraToD3DX(const Vector3& v) { return D3DXVECTOR3{v.x, v.y, v.z}; }

bool SameCameraBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// The two poses byte for byte (rotation and position, 28 bytes), in one pass without branches.
template <class T>
T CameraBitsAt(const Transform& pose, size_t offset)
{
    T bits;
    std::memcpy(&bits, reinterpret_cast<const char*>(&pose) + offset, sizeof(T));
    return bits;
}

bool SameCameraBits(const Transform& a, const Transform& b)
{
    static_assert(sizeof(Transform) == 28);
    const uint64_t differ = (CameraBitsAt<uint64_t>(a, 0) ^ CameraBitsAt<uint64_t>(b, 0)) |
                            (CameraBitsAt<uint64_t>(a, 8) ^ CameraBitsAt<uint64_t>(b, 8)) |
                            (CameraBitsAt<uint64_t>(a, 16) ^ CameraBitsAt<uint64_t>(b, 16)) |
                            (CameraBitsAt<uint32_t>(a, 24) ^ CameraBitsAt<uint32_t>(b, 24));
    return differ == 0;
}

bool IsFiniteCameraMatrix(const D3DXMATRIX& m)
{
    for (const auto& row : m.m)
        for (float value : row)
            if (!std::isfinite(value))
                return false;
    return true;
}

} // namespace

void Camera::GetFOV(float& horizontal, float& vertical) const
{
    const SceneServices& services = GetSceneServices();
    if (!services.GameWindowExists())
        return;
    vertical = mHFOV / 1.3333334f * 0.017453292f;
    float aspect = 1.7777778f;
    if (!RenderDevice::IsLetterBoxActive()) {
        Rect client;
        aspect = 0.0f;
        // A zero-height client area (a minimised window) gives no horizontal angle.
        if (services.GetClientRect(&client) && client.bottom != client.top)
            aspect = (float)(client.right - client.left) / (float)(client.bottom - client.top);
    }
    horizontal = vertical * aspect;
}

void Camera::SetHFOV(float degrees)
{
    mHFOV = degrees;
    if (!GetSceneServices().GameWindowExists())
        return;
    float h = 0.0f, v = 0.0f;
    GetFOV(h, v);
    // Each side normal turned by half the field of view toward the view axis; the rotations are
    // built from their half angles.
    const Vector3 up(0.0f, 1.0f, 0.0f), left(-1.0f, 0.0f, 0.0f);
    const Vector3 normals[4] = {
        Quaternion::FromAxisHalfAngle(up, h / 2.0f / 2.0f) * Vector3(-1.0f, 0.0f, 0.0f),
        Quaternion::FromAxisHalfAngle(up, -h / 2.0f / 2.0f) * Vector3(1.0f, 0.0f, 0.0f),
        Quaternion::FromAxisHalfAngle(left, v / 2.0f / 2.0f) * Vector3(0.0f, -1.0f, 0.0f),
        Quaternion::FromAxisHalfAngle(left, -v / 2.0f / 2.0f) * Vector3(0.0f, 1.0f, 0.0f),
    };
    // Every side plane passes through the eye.
    for (int i = 0; i < 4; ++i)
        mSidePlanes[i] = Plane{normals[i], -Dot(normals[i], Vector3())};
    mUpperSplitter = Plane{Vector3(0.0f, 1.0f, 0.0f), 0.0f};
    mLowerSplitter = Plane{Vector3(0.0f, -1.0f, 0.0f), 0.0f};
    mbViewDirty = true;
}

void Camera::SetNearClip(float distance)
{
    mNearClip = distance;
    mbViewDirty = true;
}

void Camera::SetFarClip(float distance)
{
    mFarClip = distance;
    mbViewDirty = true;
}

Transform Camera::GetViewTransform() const
{
    Agent* agent = mpAgent.Get();
    if (!agent || !agent->mpNode)
        return Transform();
    return agent->mpNode->GetGlobalTransform();
}

void Camera::PlanesToWorld(const Plane* local, int count, const Transform& pose, Plane* world)
{
    for (int i = 0; i < count; ++i) {
        // Through a point of the plane and its normal.
        const Vector3 point = local[i].n * -local[i].d;
        const Vector3 normal = pose.mRot * local[i].n;
        const Vector3 placed = pose.mRot * point + pose.mTrans;
        world[i] = Plane{normal, -Dot(normal, placed)};
    }
}

void Camera::UpdateView() const
{
    // Asked by every visibility test, so the unmoved camera takes the straight road: the agent's
    // node is kept while the agent stays, a node whose world pair is up to date is read in place,
    // and an unchanged pose is told by its bytes.
    Agent* agent = mpAgent.Get();
    if (agent != mpViewAgent) [[unlikely]] {
        mpViewAgent = agent;
        mpViewNode = agent ? agent->mpNode.Get() : nullptr;
        mbViewDirty = true;
    }
    const Transform* pose = &kCameraIdentityPose;
    if (Node* node = mpViewNode) [[likely]]
        pose = node->IsGlobalTransformValid() ? &node->mGlobal : &node->GetGlobalTransform();
    if (!mbViewDirty && SameCameraBits(mCachedNearClip, mNearClip)) [[likely]] {
        if (SameCameraBits(*pose, mCachedPose)) [[likely]]
            return;
        // The same rotation and a move below 1e-4 keep the view too.
        if (pose->mRot == mCachedPose.mRot && (pose->mTrans - mCachedPose.mTrans).LengthSquared() < 1e-8f)
            return;
    }
    RebuildView(*pose);
}

void Camera::RebuildView(const Transform& pose) const
{
    const Plane local[kWorldPlaneCount] = {GetNearPlane(), mSidePlanes[0], mSidePlanes[1], mSidePlanes[2],
                                           mSidePlanes[3]};
    PlanesToWorld(local, kWorldPlaneCount, pose, mWorldPlanes);
    const D3DXVECTOR3 eye = CameraToD3DX(pose.mTrans);
    const D3DXVECTOR3 at = CameraToD3DX(pose.mTrans + pose.mRot * Vector3(0.0f, 0.0f, 1.0f));
    const D3DXVECTOR3 up = CameraToD3DX(pose.mRot * Vector3(0.0f, 1.0f, 0.0f));
    D3DXMatrixLookAtRH(&mViewMatrix, &eye, &at, &up);
    mCachedPose = pose;
    mCachedNearClip = mNearClip;
    mbViewDirty = false;
}

const D3DXMATRIX& Camera::GetViewMatrix() const
{
    UpdateView();
    return mViewMatrix;
}

const Camera::Plane* Camera::GetFrustumPlanes() const
{
    UpdateView();
    return mWorldPlanes;
}

const Vector3& Camera::GetViewPosition() const
{
    UpdateView();
    return mCachedPose.mTrans;
}

bool Camera::UpdateProjection() const
{
    const SceneServices& services = GetSceneServices();
    if (!services.GameWindowExists())
        return false;
    ScreenShape shape;
    shape.mbLetterBox = RenderDevice::IsLetterBoxActive();
    if (!shape.mbLetterBox) {
        Rect client;
        if (!services.GetClientRect(&client))
            return false;
        shape.mWidth = client.right - client.left;
        shape.mHeight = client.bottom - client.top;
        // A minimised window: the last projection stays.
        if (shape.mWidth <= 0 || shape.mHeight <= 0)
            return false;
    }
    const int32_t frame = CacheService::GetFrameNumber();
    if (mbProjectionBuilt && frame == mProjectionFrame && shape == mProjectionShape)
        return true;
    float h = 0.0f, v = 0.0f;
    GetFOV(h, v);
    D3DXMATRIX projection;
    if (shape.mbLetterBox) {
        D3DXMatrixPerspectiveFovRH(&projection, v, 1.7777778f, mNearClip, mFarClip);
    } else {
        const float height = 2.0f * mNearClip * std::tan(v / 2.0f);
        const float width = height * ((float)shape.mWidth / (float)shape.mHeight);
        D3DXMatrixPerspectiveRH(&projection, width, height, mNearClip, mFarClip);
    }
    // A field of view of 0 or equal clip distances give no projection: the last one stays.
    if (!IsFiniteCameraMatrix(projection))
        return false;
    mProjectionMatrix = projection;
    mbProjectionBuilt = true;
    mProjectionFrame = frame;
    mProjectionShape = shape;
    return true;
}

const D3DXMATRIX& Camera::GetProjectionMatrix() const
{
    UpdateProjection();
    return mProjectionMatrix;
}

void Camera::UpdateAllProjections()
{
    for (Camera* camera : GetCameraList().Walk())
        camera->SetHFOV(camera->mHFOV);
}

namespace {

// Every device creation brings the cameras' projections up to date.
const struct InstallProjectionsHook {
    InstallProjectionsHook() { GetRenderServices().mpUpdateAllProjections = &Camera::UpdateAllProjections; }
} sInstallProjectionsHook;

} // namespace
