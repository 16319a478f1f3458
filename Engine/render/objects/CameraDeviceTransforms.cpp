// The device's view and projection from a camera. They live with the cameras rather than in the
// render device: the eye is the world pose of the camera agent's node, and the device sits below
// the scenes.
#include <cmath>

#include "platform/d3dx/D3DXMath.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/Node.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {

Vector3& CameraPosition()
{
    static Vector3 eye;
    return eye;
}

D3DXVECTOR3 ToD3DX(const Vector3& v) { return D3DXVECTOR3{v.x, v.y, v.z}; }

} // namespace

void RenderDevice::SetCameraTransforms(Camera* camera)
{
    if (!camera)
        return;
    const Ptr<Agent> agent = camera->GetAgent();
    Node* node = agent ? agent->GetNode() : nullptr;
    if (!node)
        return;
    const Transform& pose = node->GetGlobalTransform();
    const Vector3 eye = pose.mTrans;
    const Vector3 target = eye + pose.mRot * Vector3(0.0f, 0.0f, 1.0f);
    const Vector3 up = pose.mRot * Vector3(0.0f, 1.0f, 0.0f);
    const D3DXVECTOR3 eyeX = ToD3DX(eye), targetX = ToD3DX(target), upX = ToD3DX(up);
    D3DXMATRIX view;
    D3DXMatrixLookAtRH(&view, &eyeX, &targetX, &upX);
    CameraPosition() = eye;
    SetTransform(D3DTS_VIEW, view);

    const float fovY = camera->mHFOV / 1.3333334f * 0.017453292f;
    D3DXMATRIX projection;
    if (IsLetterBoxActive()) {
        D3DXMatrixPerspectiveFovRH(&projection, fovY, 1.7777778f, camera->mNearClip, camera->mFarClip);
    } else {
        // A minimised window has no client height: the previous projection stays.
        os::WindowRect client;
        const os::HWND window = RenderSettings::Get().mWindow;
        if (!window || !os::GetClientRect(window, &client) || client.bottom - client.top <= 0)
            return;
        const float h = 2.0f * camera->mNearClip * std::tan(fovY / 2.0f);
        const float w = h * (float)(client.right - client.left) / (float)(client.bottom - client.top);
        D3DXMatrixPerspectiveRH(&projection, w, h, camera->mNearClip, camera->mFarClip);
    }
    SetTransform(D3DTS_PROJECTION, projection);
}

const Vector3& RenderDevice::GetCameraPosition() { return CameraPosition(); }
