// The camera's conversions between screen and world, and the pixel scale. R and P are the agent
// node's current world rotation and position; D = halfH / tan(v/2) is the distance, in pixels, at
// which the screen's half height spans half the vertical field of view.
#include <algorithm>
#include <cmath>

#include "render/device/RenderDevice.h"
#include "render/objects/Camera.h"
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

// D for the screen, or false when the screen has no area or the field of view gives no finite
// distance (a field of view of 0): such a screen answers as an empty one.
bool ProjectionDistance(const Camera& camera, const Screen& screen, float* depth)
{
    if (screen.width == 0 || screen.height == 0)
        return false;
    float h = 0.0f, v = 0.0f;
    camera.GetFOV(h, v);
    *depth = screen.halfH / std::tan(v / 2.0f);
    return std::isfinite(*depth);
}

} // namespace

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
    float depth = 0.0f;
    if (!ProjectionDistance(*this, screen, &depth))
        return Vector3(0.0f, 0.0f, 1.0f);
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
    // An empty screen (a minimised window) has no positions on it.
    float depth = 0.0f;
    if (!ProjectionDistance(*this, screen, &depth))
        return Vector3(0.0f, 0.0f, 0.0f);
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
    float depth = 0.0f;
    if (!ProjectionDistance(*this, screen, &depth))
        return Vector3(0.0f, 0.0f, 1.0f);
    const Transform view = GetViewTransform();
    // The depth of the image-parallel plane through the world point (0, 0, worldZ).
    const float zl = view.ApplyInverse(Vector3(0.0f, 0.0f, worldZ)).z;
    const float s = zl / depth;
    return view.Apply(Vector3((screen.halfW - (float)x) * s, (screen.halfH - (float)y) * s, zl));
}

Vector3 Camera::GetWorldPosFromScreenPosAtNearClip(int32_t x, int32_t y, bool clamp) const
{
    const Transform view = GetViewTransform();
    const float worldZ = view.mTrans.z + (view.mRot * Vector3(0.0f, 0.0f, mNearClip)).z;
    return GetWorldPosFromScreenPos(x, y, worldZ, clamp);
}

float Camera::GetPixelScale(const Vector3& world) const
{
    const float lz = GetViewTransform().ApplyInverse(world).z;
    float h = 0.0f, v = 0.0f;
    GetFOV(h, v);
    return std::tan(h / 2.0f) * lz * 0.2f;
}

float Camera::GetPixelScaleClamped(const Vector3& world, float maxDepth, float minDepth) const
{
    const float lz = GetViewTransform().ApplyInverse(world).z;
    const float size = std::fabs(lz);
    const float sign = lz < 0.0f ? -1.0f : 1.0f;
    float depth = lz;
    if (maxDepth != 0.0f && size > maxDepth)
        depth = sign * maxDepth;
    // Tested on the unclamped size: with crossed limits the minimum wins.
    if (minDepth != 0.0f && size < minDepth)
        depth = sign * minDepth;
    float h = 0.0f, v = 0.0f;
    GetFOV(h, v);
    return std::tan(h / 2.0f) * depth * 0.2f;
}

float Camera::GetDepthForPixelSize(int32_t n) const
{
    Rect rect;
    if (!GetScreenRect(&rect))
        return 0.0f;
    const Screen screen = Measure(rect);
    float h = 0.0f, v = 0.0f;
    GetFOV(h, v);
    // No pixel count or no horizontal field of view: no depth gives that size.
    const float across = (float)n * std::tan(h / 2.0f);
    if (across == 0.0f || !std::isfinite(across))
        return 0.0f;
    return screen.halfW / across;
}
