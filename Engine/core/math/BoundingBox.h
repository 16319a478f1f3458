#pragma once
// Axis-aligned box given by its minimum and maximum corners.
#include "core/math/Vector3.h"

class MetaClassDescription;
struct Transform;

struct BoundingBox {
    Vector3 mMin;
    Vector3 mMax;

    constexpr BoundingBox() = default;
    constexpr BoundingBox(const Vector3& min, const Vector3& max) : mMin(min), mMax(max) {}

    void SetToPoint(const Vector3& p)
    {
        mMin = p;
        mMax = p;
    }
    // Per axis: the minimum takes p when it lies above p, else the maximum takes p when p lies
    // above it.
    void Expand(const Vector3& p);
    // x from mMin when bit 1 of bits is set, else from mMax; y likewise with bit 2, z with bit 4.
    void GetCorner(int bits, Vector3& out) const;
    void GetHalfExtents(Vector3& out) const { out = (mMax - mMin) / 2.0f; }
    Vector3 GetCenter() const { return (mMin + mMax) / 2.0f; }
    // Moves every coordinate of mMin down and of mMax up by m.
    void Grow(float m);
    void Grow(const Vector3& m);

    // Outside code of a point: 4 below mMin.x, else 8 above mMax.x; 2 below mMin.y, else 1 above
    // mMax.y; 16 below mMin.z, else 32 above mMax.z; 0 inside or on the box.
    int OutsideCode(const Vector3& p) const;

    // Whether the triangle T0 T1 T2 touches the box (the walk-box area test).
    bool IntersectsTriangle(const Vector3& t0, const Vector3& t1, const Vector3& t2) const;

    // Whether all six bounds are finite. A box with a NaN or infinite bound (hostile "Extents"
    // from a data file or a script) is never hit, never overlaps and never contains: NaN compares
    // false, so without this check such a box would count as holding every point.
    bool IsFinite() const;

    // The segment o..e against this box, all in the box's frame: the fraction t (0..1) of the
    // segment where it first enters the box. No hit when o lies inside (bounds included), when
    // both ends lie beyond one face, or when the segment misses every face; t is 1 when only the
    // far end lies inside.
    bool IntersectSegment(const Vector3& o, const Vector3& e, float* t) const;

    // Whether two placed boxes overlap: rejected when the distance between the two positions is
    // at least the sum of the radii (the longer of each box's mMin and mMax), else the
    // separating-axis test of the two oriented boxes (the three axes of each and their nine
    // cross products). Touching boxes overlap.
    static bool Intersects(const BoundingBox& a, const Transform& placeA, const BoundingBox& b, const Transform& placeB);
    // Whether every corner of b, carried into a's frame, lies within a (bounds included).
    static bool Contains(const BoundingBox& a, const Transform& placeA, const BoundingBox& b, const Transform& placeB);

    // Type description: members, class flags and installed operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(BoundingBox, "class BoundingBox");
