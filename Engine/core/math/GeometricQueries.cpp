#include "core/math/GeometricQueries.h"

#include <cmath>

// Radius of the sphere about the local origin that holds the box.
static float OriginRadius(const BoundingBox& box)
{
    float a = box.mMin.Length();
    float b = box.mMax.Length();
    return a < b ? b : a;
}

// The images of the local x, y and z axes under a unit quaternion: the columns of its rotation
// matrix.
static void RotationAxes(const Quaternion& q, Vector3 axes[3])
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
    axes[0] = Vector3(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y));
    axes[1] = Vector3(2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x));
    axes[2] = Vector3(2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y));
}

bool OrientedBoxesOverlap(const BoundingBox& boxA, const Transform& xfA, const BoundingBox& boxB,
                          const Transform& xfB)
{
    if ((xfA.mTrans - xfB.mTrans).Length() >= OriginRadius(boxA) + OriginRadius(boxB))
        return false;

    Vector3 a[3], b[3];
    RotationAxes(xfA.mRot, a);
    RotationAxes(xfB.mRot, b);
    Vector3 halfA, halfB;
    boxA.GetHalfExtents(halfA);
    boxB.GetHalfExtents(halfB);
    const float ea[3] = {halfA.x, halfA.y, halfA.z};
    const float eb[3] = {halfB.x, halfB.y, halfB.z};

    // Centre offset and B's axes expressed in A's frame.
    Vector3 offset = xfB.Apply(boxB.GetCenter()) - xfA.Apply(boxA.GetCenter());
    float t[3];
    float r[3][3];
    float absR[3][3];
    for (int i = 0; i < 3; ++i) {
        t[i] = Dot(offset, a[i]);
        for (int j = 0; j < 3; ++j) {
            r[i][j] = Dot(a[i], b[j]);
            absR[i][j] = std::fabs(r[i][j]);
        }
    }

    // Separated on an axis when the projected radii together are shorter than the projected
    // distance between the centres.
    for (int i = 0; i < 3; ++i) {
        float ra = ea[i];
        float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (ra + rb < std::fabs(t[i]))
            return false;
    }
    for (int j = 0; j < 3; ++j) {
        float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        float rb = eb[j];
        if (ra + rb < std::fabs(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]))
            return false;
    }
    for (int i = 0; i < 3; ++i) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            // Axis a[i] x b[j].
            float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            float dist = std::fabs(t[i2] * r[i1][j] - t[i1] * r[i2][j]);
            if (ra + rb < dist)
                return false;
        }
    }
    return true;
}

bool OrientedBoxContains(const BoundingBox& boxA, const Transform& xfA, const BoundingBox& boxB,
                         const Transform& xfB)
{
    Vector3 p0 = xfA.ApplyInverse(xfB.Apply(boxB.mMin));
    Vector3 p1 = xfA.ApplyInverse(xfB.Apply(boxB.mMax));
    // The eight points mixed from the coordinates of p0 and p1 all lie within A exactly when
    // p0 and p1 do, so testing these two decides it.
    for (const Vector3& p : {p0, p1}) {
        if (!(p.x >= boxA.mMin.x && p.x <= boxA.mMax.x && p.y >= boxA.mMin.y && p.y <= boxA.mMax.y &&
              p.z >= boxA.mMin.z && p.z <= boxA.mMax.z))
            return false;
    }
    return true;
}

float PointLineDistance(const Vector3& a, const Vector3& b, const Vector3& p)
{
    return std::sqrt(Cross(a - p, b - a).LengthSquared() / (b - a).LengthSquared());
}

void ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p)
{
    Vector3 ab = b - a;
    float d = Dot(p - a, ab);
    float lengthSquared = ab.LengthSquared();
    if (d < 0.0f)
        out = a;
    else if (d > lengthSquared)
        out = b;
    else
        out = a + ab * d / lengthSquared;
}

void ClosestPointsBetweenSegments(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                                  Vector3& outA, Vector3* outB)
{
    Vector3 dA = a1 - a0;
    Vector3 dB = b1 - b0;
    Vector3 n = Cross(dA, dB);
    Vector3 w = b0 - a0;
    float nn = n.LengthSquared();
    // Parallel segments have no interior parameter on either side.
    float sA = nn == 0.0f ? 0.0f : Dot(Cross(w, dB), n) / nn;
    float sB = nn == 0.0f ? 0.0f : Dot(Cross(w, dA), n) / nn;

    bool interiorA = false;
    if (sA >= 1.0f)
        outA = a1;
    else if (sA > 0.0f) {
        outA = a0 + dA * sA;
        interiorA = true;
    } else
        outA = a0;

    Vector3 pB;
    bool interiorB = false;
    if (sB >= 1.0f)
        pB = b1;
    else if (sB > 0.0f) {
        pB = b0 + dB * sB;
        interiorB = true;
    } else
        pB = b0;

    if (!interiorB)
        ClosestPointOnSegment(outA, a0, a1, pB);
    if (outB) {
        if (interiorA)
            *outB = pB;
        else
            ClosestPointOnSegment(*outB, b0, b1, outA);
    }
}

bool PointInTriangle(const Vector3& p, const Vector3& t0, const Vector3& t1, const Vector3& t2)
{
    Vector3 n = Cross(t1 - t0, t2 - t1);
    n.Normalize();
    return Dot(n, Cross(t1 - t0, p - t0)) >= 0.0f && Dot(n, Cross(t2 - t1, p - t1)) >= 0.0f &&
           Dot(n, Cross(t0 - t2, p - t2)) >= 0.0f;
}
