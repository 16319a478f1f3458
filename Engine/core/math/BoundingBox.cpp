/*
 * Tests points, segments, triangles and other boxes against a box, and grows its bounds. Axis
 * picks a coordinate by index, so the loops treat x, y and z alike. The triangle and segment tests
 * give each point a code of the faces it lies beyond: a bit shared by all points rejects at once,
 * and a bit that differs between two ends names a face plane worth intersecting. OutsideCode and
 * SegmentOutcode number their bits differently, so their results must not be mixed. The tests of
 * placed boxes first refuse non-finite bounds, then work through the two transforms.
 */
#include "core/math/BoundingBox.h"

#include <cmath>

#include "core/math/GeometricQueries.h"
#include "core/math/Transform.h"

// An index other than 0 or 1 gives z, so callers stay within 0 to 2 and wrap with % 3.
static float& Axis(Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }
static float Axis(const Vector3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

// Needs mMin <= mMax beforehand, as SetToPoint leaves it. No value can then pass both bounds, so
// one assignment per axis is enough.
void BoundingBox::Expand(const Vector3& p)
{
    for (int axis = 0; axis < 3; ++axis) {
        float value = Axis(p, axis);
        if (Axis(mMin, axis) > value)
            Axis(mMin, axis) = value;
        else if (value > Axis(mMax, axis))
            Axis(mMax, axis) = value;
    }
}

// Bits 0 gives mMax itself and 7 gives mMin; 5 gives (mMin.x, mMax.y, mMin.z).
void BoundingBox::GetCorner(int bits, Vector3& out) const
{
    out.x = (bits & 1) ? mMin.x : mMax.x;
    out.y = (bits & 2) ? mMin.y : mMax.y;
    out.z = (bits & 4) ? mMin.z : mMax.z;
}

// A negative m shrinks the box; beyond half a side's length it leaves mMin above mMax on that
// axis.
void BoundingBox::Grow(float m)
{
    mMin = mMin - Vector3(m, m, m);
    mMax = mMax + Vector3(m, m, m);
}

void BoundingBox::Grow(const Vector3& m)
{
    mMin = mMin - m;
    mMax = mMax + m;
}

int BoundingBox::OutsideCode(const Vector3& p) const
{
    int code = 0;
    if (p.x < mMin.x)
        code |= 4;
    else if (p.x > mMax.x)
        code |= 8;
    if (p.y < mMin.y)
        code |= 2;
    else if (p.y > mMax.y)
        code |= 1;
    if (p.z < mMin.z)
        code |= 16;
    else if (p.z > mMax.z)
        code |= 32;
    return code;
}

// Runs from cheap to costly: the corner codes, then the edges against the faces, then the box
// diagonals against the triangle. The last step is needed for a large triangle that cuts through
// the box while its corners and edges stay outside.
bool BoundingBox::IntersectsTriangle(const Vector3& t0, const Vector3& t1, const Vector3& t2) const
{
    const Vector3 corners[3] = {t0, t1, t2};
    const int codes[3] = {OutsideCode(t0), OutsideCode(t1), OutsideCode(t2)};

    // All three corners beyond one face.
    if (codes[0] & codes[1] & codes[2])
        return false;
    // A corner inside.
    if (codes[0] == 0 || codes[1] == 0 || codes[2] == 0)
        return true;

    // An edge crossing a face plane within the face.
    struct Plane {
        int bit;
        int axis;
        bool max;
    };
    static const Plane kPlanes[6] = {{4, 0, false}, {8, 0, true},  {2, 1, false},
                                     {1, 1, true},  {16, 2, false}, {32, 2, true}};
    for (int edge = 0; edge < 3; ++edge) {
        const Vector3& p = corners[edge];
        const Vector3& q = corners[(edge + 1) % 3];
        // A bit set in just one of the two codes means the edge's ends lie on different sides of
        // that plane, so the division below never has equal coordinates to subtract.
        int crossed = codes[edge] ^ codes[(edge + 1) % 3];
        for (const Plane& plane : kPlanes) {
            if (!(crossed & plane.bit))
                continue;
            float level = Axis(plane.max ? mMax : mMin, plane.axis);
            // With p.x = -1, q.x = 3 and mMin.x = 0, t is 1 / 4 = 0.25.
            float t = (level - Axis(p, plane.axis)) / (Axis(q, plane.axis) - Axis(p, plane.axis));
            Vector3 hit = p + (q - p) * t;
            // Only the other two axes are checked: the hit lies on the plane by construction, and
            // rounding could push it just past the bound there.
            int a1 = (plane.axis + 1) % 3;
            int a2 = (plane.axis + 2) % 3;
            if (Axis(hit, a1) >= Axis(mMin, a1) && Axis(hit, a1) <= Axis(mMax, a1) &&
                Axis(hit, a2) >= Axis(mMin, a2) && Axis(hit, a2) <= Axis(mMax, a2))
                return true;
        }
    }

    // A box diagonal crossing the triangle's plane inside the triangle.
    Vector3 n = Cross(t1 - t0, t2 - t0);
    n.Normalize();
    // With this d, Dot(n, x) + d is zero on the triangle's plane and its sign tells the side.
    float d = -Dot(n, t0);
    const Vector3 diagonals[4][2] = {
        {Vector3(mMin.x, mMin.y, mMin.z), Vector3(mMax.x, mMax.y, mMax.z)},
        {Vector3(mMin.x, mMin.y, mMax.z), Vector3(mMax.x, mMax.y, mMin.z)},
        {Vector3(mMin.x, mMax.y, mMin.z), Vector3(mMax.x, mMin.y, mMax.z)},
        {Vector3(mMin.x, mMax.y, mMax.z), Vector3(mMax.x, mMin.y, mMin.z)},
    };
    for (const auto& diagonal : diagonals) {
        const Vector3& start = diagonal[0];
        const Vector3& end = diagonal[1];
        float s0 = Dot(n, start) + d;
        float s1 = Dot(n, end) + d;
        if ((s0 >= 0.0f) != (s1 >= 0.0f)) {
            // The signs differ, so s0 - s1 is not zero. With s0 = 3 and s1 = -1 the hit lies 3/4
            // of the way along the diagonal.
            Vector3 hit = start + (end - start) * s0 / (s0 - s1);
            if (PointInTriangle(hit, t0, t1, t2))
                return true;
        }
    }
    return false;
}

static bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The :: is required: inside the class the plain name finds this member, which takes no argument.
bool BoundingBox::IsFinite() const { return ::IsFinite(mMin) && ::IsFinite(mMax); }

// One bit for lying below the minimum and one for lying above the maximum on each axis; a
// coordinate equal to a bound is inside. Bits 0-1 are x, 2-3 y, 4-5 z.
static int SegmentOutcode(const Vector3& p, const BoundingBox& box)
{
    int code = 0;
    for (int axis = 0; axis < 3; ++axis) {
        if (Axis(p, axis) < Axis(box.mMin, axis))
            code |= 1 << (axis * 2);
        if (Axis(p, axis) > Axis(box.mMax, axis))
            code |= 2 << (axis * 2);
    }
    return code;
}

// Writes *t only on a hit; after a miss the caller's value is unchanged.
bool BoundingBox::IntersectSegment(const Vector3& o, const Vector3& e, float* t) const
{
    // A NaN end would have the inside outcode and count as a hit.
    if (!IsFinite() || !::IsFinite(o) || !::IsFinite(e))
        return false;
    const int co = SegmentOutcode(o, *this);
    // A box that holds the start (the camera) is never hit.
    if (co == 0)
        return false;
    const int ce = SegmentOutcode(e, *this);
    if (ce == 0) {
        *t = 1.0f;
        return true;
    }
    if (co & ce)
        return false;
    // No bit is shared at this point, so each set bit marks one face plane lying between o and e.
    const int crossed = co ^ ce;
    // Fractions of crossed planes stay within 0 to 1, so 2 can stand for "no face hit yet".
    float best = 2.0f;
    for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
            if (!(crossed & ((1 << side) << (axis * 2))))
                continue;
            const float face = Axis(side == 0 ? mMin : mMax, axis);
            const float tf = (face - Axis(o, axis)) / (Axis(e, axis) - Axis(o, axis));
            const Vector3 p = o + (e - o) * tf;
            const int a1 = (axis + 1) % 3;
            const int a2 = (axis + 2) % 3;
            // The smallest fraction is the entry and a larger one the exit. For x from -1 to 3
            // against a box from 0 to 1, the faces give 0.25 and 0.5, and 0.25 is kept.
            if (Axis(p, a1) >= Axis(mMin, a1) && Axis(p, a1) <= Axis(mMax, a1) && Axis(p, a2) >= Axis(mMin, a2) &&
                Axis(p, a2) <= Axis(mMax, a2) && tf < best)
                best = tf;
        }
    }
    if (best == 2.0f)
        return false;
    *t = best;
    return true;
}

// Measured from the origin of the box's own frame, not its centre, to match the distance between
// the mTrans positions it is compared with.
static float BoxRadius(const BoundingBox& box)
{
    const float a = box.mMin.Length();
    const float b = box.mMax.Length();
    return a > b ? a : b;
}

bool BoundingBox::Intersects(const BoundingBox& a, const Transform& placeA, const BoundingBox& b, const Transform& placeB)
{
    if (!a.IsFinite() || !b.IsFinite())
        return false;
    // The tests are written so that a placement holding NaN (or infinities that meet as NaN)
    // separates: such a box overlaps nothing.
    if (!((placeB.mTrans - placeA.mTrans).Length() < BoxRadius(a) + BoxRadius(b)))
        return false;

    const Vector3 centreA = placeA.Apply(a.GetCenter());
    const Vector3 centreB = placeB.Apply(b.GetCenter());
    const Vector3 between = centreB - centreA;
    Vector3 halfA, halfB;
    a.GetHalfExtents(halfA);
    b.GetHalfExtents(halfB);
    const Vector3 axesA[3] = {placeA.mRot * Vector3(1, 0, 0), placeA.mRot * Vector3(0, 1, 0),
                              placeA.mRot * Vector3(0, 0, 1)};
    const Vector3 axesB[3] = {placeB.mRot * Vector3(1, 0, 0), placeB.mRot * Vector3(0, 1, 0),
                              placeB.mRot * Vector3(0, 0, 1)};
    // An axis separates when the boxes' projections onto it do not meet. A cross product of two
    // parallel axes is zero and separates nothing.
    auto separates = [&](const Vector3& axis) {
        float reachA = 0.0f, reachB = 0.0f;
        for (int i = 0; i < 3; ++i) {
            reachA += Axis(halfA, i) * std::fabs(Dot(axesA[i], axis));
            reachB += Axis(halfB, i) * std::fabs(Dot(axesB[i], axis));
        }
        // The axis need not have unit length, because both sides of the comparison scale with it.
        return !(std::fabs(Dot(between, axis)) <= reachA + reachB);
    };
    for (int i = 0; i < 3; ++i) {
        if (separates(axesA[i]) || separates(axesB[i]))
            return false;
    }
    // The cross products find gaps between boxes that meet edge to edge, which no face axis shows.
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (separates(Cross(axesA[i], axesB[j])))
                return false;
        }
    }
    return true;
}

// A box is convex, so b lies within a once all eight of its corners do.
bool BoundingBox::Contains(const BoundingBox& a, const Transform& placeA, const BoundingBox& b, const Transform& placeB)
{
    if (!a.IsFinite() || !b.IsFinite())
        return false;
    for (int bits = 0; bits < 8; ++bits) {
        Vector3 corner;
        b.GetCorner(bits, corner);
        // From b's frame through the common space into a's, where a is axis-aligned and plain
        // comparisons are enough.
        const Vector3 p = placeA.ApplyInverse(placeB.Apply(corner));
        for (int axis = 0; axis < 3; ++axis) {
            // Negated so that a NaN coordinate fails the test.
            if (!(Axis(p, axis) >= Axis(a.mMin, axis) && Axis(p, axis) <= Axis(a.mMax, axis)))
                return false;
        }
    }
    return true;
}
