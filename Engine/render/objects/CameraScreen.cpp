// The camera's conversions between screen and world and its box visibility test.
#include <algorithm>
#include <cmath>

#include "core/math/BoundingBox.h"
#include "render/device/RenderDevice.h"
#include "render/objects/Camera.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/SceneServices.h"

namespace {

// The drawing area: the letter-box viewport while letter-boxing is active, else the client
// rectangle. False without a game window.
bool GetScreenRect(Rect* out)
{
    const SceneServices& services = GetSceneServices();
    if (!services.GameWindowExists())
        return false;
    if (RenderDevice::IsLetterBoxActive()) {
        *out = RenderDevice::GetViewportRect();
        return true;
    }
    Rect client;
    if (!services.GetClientRect(&client))
        client = Rect();
    *out = client;
    return true;
}

struct Screen {
    int32_t width;
    int32_t height;
    float halfW;
    float halfH;
};

Screen Measure(const Rect& rect)
{
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    return Screen{width, height, (float)width * 0.5f, (float)height * 0.5f};
}

int32_t Clamp(int64_t value, int32_t high) { return (int32_t)std::clamp<int64_t>(value, 0, high); }

struct Plane {
    Vector3 n;
    float d;
};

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

void Camera::SetHFOV(float degrees) { mHFOV = degrees; }

Transform Camera::GetViewTransform() const
{
    Agent* agent = mpAgent.Get();
    if (!agent || !agent->mpNode)
        return Transform();
    return agent->mpNode->GetGlobalTransform();
}

Vector3 Camera::GetWorldDirFromScreenPos(int32_t x, int32_t y) const
{
    Rect rect;
    if (!GetScreenRect(&rect))
        return Vector3(0.0f, 0.0f, 1.0f);
    const Screen screen = Measure(rect);
    if (RenderDevice::IsLetterBoxActive()) {
        x = Clamp((int64_t)x - rect.left, screen.width);
        y = Clamp((int64_t)y - rect.top, screen.height);
    }
    if (screen.width == 0 || screen.height == 0)
        return Vector3(0.0f, 0.0f, 1.0f);
    float h = 0.0f, v = 0.0f;
    GetFOV(h, v);
    const float depth = screen.halfH / std::tan(v / 2.0f);
    Vector3 dir = GetViewTransform().mRot * Vector3(screen.halfW - (float)x, screen.halfH - (float)y, depth);
    return dir / dir.Length();
}

Vector3 Camera::GetScreenPosFromWorldPos(const Vector3& world) const
{
    Rect rect;
    if (!GetScreenRect(&rect))
        return Vector3(0.0f, 0.0f, 0.0f);
    Vector3 local = GetViewTransform().ApplyInverse(world);
    if (local.z == 0.0f)
        local.z = -1e-6f;
    const Screen screen = Measure(rect);
    // An empty screen has no fractions; the depth still holds.
    if (screen.width == 0 || screen.height == 0)
        return Vector3(0.0f, 0.0f, local.z);
    float h = 0.0f, v = 0.0f;
    GetFOV(h, v);
    const float depth = screen.halfH / std::tan(v / 2.0f);
    return Vector3((screen.halfW - local.x * depth / local.z) / (float)screen.width,
                   (screen.halfH - local.y * depth / local.z) / (float)screen.height, local.z);
}

Vector3 Camera::GetWorldPosFromScreenPos(int32_t x, int32_t y, float worldZ, bool clamp) const
{
    Rect rect;
    if (!GetScreenRect(&rect))
        return Vector3(0.0f, 0.0f, 0.0f);
    const Screen screen = Measure(rect);
    if (clamp) {
        x = Clamp((int64_t)x - rect.left, screen.width);
        y = Clamp((int64_t)y - rect.top, screen.height);
    }
    if (screen.width == 0 || screen.height == 0)
        return Vector3(0.0f, 0.0f, 1.0f);
    float h = 0.0f, v = 0.0f;
    GetFOV(h, v);
    const float depth = screen.halfH / std::tan(v / 2.0f);
    const Transform view = GetViewTransform();
    // The depth of the image-parallel plane through the world point (0, 0, worldZ).
    const float zl = view.ApplyInverse(Vector3(0.0f, 0.0f, worldZ)).z;
    const float s = zl / depth;
    return view.Apply(Vector3((screen.halfW - (float)x) * s, (screen.halfH - (float)y) * s, zl));
}

float Camera::GetPixelScale(const Vector3& world) const
{
    const float lz = GetViewTransform().ApplyInverse(world).z;
    float h = 0.0f, v = 0.0f;
    GetFOV(h, v);
    return std::tan(h / 2.0f) * lz * 0.2f;
}

bool Camera::IsBoxVisible(const BoundingBox& box, const Transform& place, const Vector3& scale) const
{
    if (!mbCullObjects)
        return true;
    // The near plane and the four side planes in the node's frame. Without a game window the
    // side planes were never built and stay zero, which no corner lies strictly inside.
    Plane planes[5] = {{Vector3(0.0f, 0.0f, 1.0f), -mNearClip}};
    float h = 0.0f, v = 0.0f;
    if (GetSceneServices().GameWindowExists()) {
        GetFOV(h, v);
        planes[1].n = Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), h / 4.0f) * Vector3(-1, 0, 0);
        planes[2].n = Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), -h / 4.0f) * Vector3(1, 0, 0);
        planes[3].n = Quaternion::FromAxisHalfAngle(Vector3(-1, 0, 0), v / 4.0f) * Vector3(0, -1, 0);
        planes[4].n = Quaternion::FromAxisHalfAngle(Vector3(-1, 0, 0), -v / 4.0f) * Vector3(0, 1, 0);
    }
    const Transform view = GetViewTransform();
    Vector3 corners[8];
    for (int bits = 0; bits < 8; ++bits) {
        box.GetCorner(bits, corners[bits]);
        corners[bits] = Vector3(corners[bits].x * scale.x, corners[bits].y * scale.y, corners[bits].z * scale.z);
    }
    for (const Plane& plane : planes) {
        // Node frame -> world -> the object's frame, through a point on the plane and its normal.
        const Vector3 worldNormal = view.mRot * plane.n;
        const Vector3 worldPoint = view.Apply(plane.n * -plane.d);
        const Vector3 normal = place.mRot.Conjugate() * worldNormal;
        const Vector3 point = place.ApplyInverse(worldPoint);
        const float d = -Dot(normal, point);
        bool anyInside = false;
        for (const Vector3& corner : corners) {
            if (Dot(normal, corner) + d > 0.0f) {
                anyInside = true;
                break;
            }
        }
        if (!anyInside)
            return false;
    }
    return true;
}
