// The camera's visibility tests. Objects are tested in their own frame: each plane is carried
// there through a point of it and its normal, and the box corners (scaled in the object's frame)
// or the sphere are measured against it.
#include <algorithm>

#include "core/math/BoundingBox.h"
#include "core/math/Sphere.h"
#include "render/objects/Camera.h"

namespace {

// Turns vectors exactly as Quaternion's operator* does, with the terms that depend only on the
// rotation worked out once.
struct CameraRotator {
    explicit CameraRotator(const Quaternion& q)
        : u(q.x, q.y, q.z), s(q.w * q.w - Dot(u, u)), w2(2.0f * q.w)
    {
    }
    Vector3 operator()(const Vector3& v) const { return v * s + u * (2.0f * Dot(u, v)) + Cross(u, v) * w2; }

    Vector3 u;
    float s;
    float w2;
};

// An object's frame: its inverse rotation and position, and its box's scaled corners.
class CameraObjectFrame {
public:
    explicit CameraObjectFrame(const Transform& place) : mBack(place.mRot.Conjugate()), mTrans(place.mTrans) {}

    void SetBox(const BoundingBox& box, const Vector3& scale)
    {
        for (int bits = 0; bits < 8; ++bits) {
            Vector3 c;
            box.GetCorner(bits, c);
            mCorners[bits] = Vector3(c.x * scale.x, c.y * scale.y, c.z * scale.z);
        }
    }

    Camera::Plane ToObject(const Camera::Plane& world) const
    {
        const Vector3 point = world.n * -world.d;
        const Vector3 normal = mBack(world.n);
        const Vector3 placed = mBack(point - mTrans);
        return Camera::Plane{normal, -Dot(normal, placed)};
    }

    bool AnyCornerInside(const Camera::Plane& plane) const
    {
        for (const Vector3& corner : mCorners)
            if (plane.Distance(corner) > 0.0f)
                return true;
        return false;
    }

    bool AnyCornerOutside(const Camera::Plane& plane) const
    {
        for (const Vector3& corner : mCorners)
            if (plane.Distance(corner) < 0.0f)
                return true;
        return false;
    }

private:
    CameraRotator mBack;
    Vector3 mTrans;
    Vector3 mCorners[8];
};

// The sphere placed in the world: its centre turned and moved (not scaled), its radius grown by
// the largest scale factor. False when it lies wholly outside one plane; touching is inside.
bool CameraSphereInside(const Sphere& sphere, const Transform& place, const Vector3& scale, const Camera::Plane* planes,
                        int count)
{
    const Vector3 centre = place.mRot * sphere.mCenter + place.mTrans;
    const float radius = sphere.mRadius * std::max(std::max(scale.x, scale.y), scale.z);
    for (int i = 0; i < count; ++i) {
        const float d = planes[i].Distance(centre);
        if (d < 0.0f && -d > radius)
            return false;
    }
    return true;
}

} // namespace

void Camera::GetHalfPlanes(bool upper, Plane* out) const
{
    out[0] = GetNearPlane();
    out[1] = mSidePlanes[0];
    out[2] = mSidePlanes[1];
    out[3] = upper ? mSidePlanes[2] : mLowerSplitter;
    out[4] = upper ? mUpperSplitter : mSidePlanes[3];
}

bool Camera::IsPointInViewSpaceVisible(const Vector3& point) const
{
    if (point.z < mNearClip || point.z > mFarClip)
        return false;
    for (const Plane& plane : mSidePlanes)
        if (plane.Distance(point) < 0.0f)
            return false;
    return true;
}

bool Camera::IsSphereVisible(const Sphere& sphere, const Transform& place, const Vector3& scale) const
{
    UpdateView();
    return CameraSphereInside(sphere, place, scale, mWorldPlanes, kWorldPlaneCount);
}

bool Camera::IsBoxVisible(const BoundingBox& box, const Transform& place, const Vector3& scale) const
{
    if (!mbCullObjects)
        return true;
    UpdateView();
    CameraObjectFrame frame(place);
    frame.SetBox(box, scale);
    for (const Plane& plane : mWorldPlanes)
        if (!frame.AnyCornerInside(frame.ToObject(plane)))
            return false;
    return true;
}

bool Camera::IsBoxInside(const BoundingBox& box, const Transform& place, const Vector3& scale) const
{
    const Plane local[kWorldPlaneCount] = {GetNearPlane(), mSidePlanes[0], mSidePlanes[1], mSidePlanes[2],
                                           mSidePlanes[3]};
    Plane world[kWorldPlaneCount];
    PlanesToWorld(local, kWorldPlaneCount, GetViewTransform(), world);
    CameraObjectFrame frame(place);
    frame.SetBox(box, scale);
    for (const Plane& plane : world)
        if (frame.AnyCornerOutside(frame.ToObject(plane)))
            return false;
    return true;
}

bool Camera::IsBoxVisibleInHalf(const BoundingBox& box, const Transform& place, const Vector3& scale,
                                bool upper) const
{
    if (!mbCullObjects)
        return true;
    Plane local[5], world[5];
    GetHalfPlanes(upper, local);
    PlanesToWorld(local, 5, GetViewTransform(), world);
    CameraObjectFrame frame(place);
    frame.SetBox(box, scale);
    for (const Plane& plane : world)
        if (!frame.AnyCornerInside(frame.ToObject(plane)))
            return false;
    return true;
}

bool Camera::IsSphereVisibleInHalf(const Sphere& sphere, const Transform& place, const Vector3& scale,
                                   bool upper) const
{
    Plane local[5], world[5];
    GetHalfPlanes(upper, local);
    PlanesToWorld(local, 5, GetViewTransform(), world);
    return CameraSphereInside(sphere, place, scale, world, 5);
}
