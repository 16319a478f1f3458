// The device's view and projection from a camera. They live with the cameras rather than in the
// render device, which sits below the scenes: the device takes the camera's own matrices, so every
// road that draws (plain meshes, text, culling, effects) sees one view.
#include "render/device/RenderDevice.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"

using namespace os::d3d;

namespace {

Vector3& CameraPosition()
{
    static Vector3 eye;
    return eye;
}

} // namespace

void RenderDevice::SetCameraTransforms(Camera* camera)
{
    const Ptr<Agent> agent = camera ? camera->GetAgent() : Ptr<Agent>();
    if (!agent || !agent->GetNode())
        return;
    SetTransform(D3DTS_VIEW, camera->GetViewMatrix());
    CameraPosition() = camera->GetViewPosition();
    // Without a usable screen (a minimised window) the projection on the device stays as it was.
    if (camera->UpdateProjection())
        SetTransform(D3DTS_PROJECTION, camera->GetProjectionMatrix());
}

const Vector3& RenderDevice::GetCameraPosition() { return CameraPosition(); }
