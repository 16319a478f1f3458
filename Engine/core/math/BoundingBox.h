#pragma once
// Axis-aligned box given by its minimum and maximum corners.
#include "core/math/Vector3.h"

class MetaClassDescription;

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

    // Type description: members, class flags and installed operations.
    static void InitMetaClassDescription(MetaClassDescription& d);
};

QV_META_TYPE_NAME(BoundingBox, "class BoundingBox");
