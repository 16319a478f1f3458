/*
 * Checks box, line, segment and triangle math against results worked out by hand. The tests build
 * on one another in difficulty: plain bounds first, then outside codes and triangles against a
 * box, then boxes placed by transforms, and last points, lines and segments. Each test loops over
 * a local table and puts the row's label or input into the failure message, so a new case is
 * usually just a new row. Many rows sit in pairs just short of and just past a limit, so a change
 * of tolerance or of how touching counts will show here.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/BoundingBox.h"
#include "core/math/GeometricQueries.h"
#include "core/math/MathUtil.h"
#include "core/math/Sphere.h"
#include "support/MathExpect.h"

namespace {
using test::ExpectNear;

// Takes the full angle in radians; the halving is for FromAxisHalfAngle, which expects half.
Quaternion AboutAxis(const Vector3& axis, float angle) { return Quaternion::FromAxisHalfAngle(axis, angle / 2.0f); }

const BoundingBox kUnitBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));

} // namespace

TEST(MathGeometry, BoxOperations)
{
    // A default box is a single point at the origin, not an empty box. Expanding it directly would
    // keep the origin inside, which is why SetToPoint comes before the first Expand below.
    BoundingBox box;
    EXPECT_EQ(box.mMin, Vector3::Zero);
    EXPECT_EQ(box.mMax, Vector3::Zero);
    Sphere sphere;
    EXPECT_EQ(sphere.mCenter, Vector3::Zero);
    EXPECT_EQ(sphere.mRadius, 0.0f);

    box.SetToPoint(Vector3(1, 2, 3));
    EXPECT_EQ(box.mMin, Vector3(1, 2, 3));
    EXPECT_EQ(box.mMax, Vector3(1, 2, 3));
    // (0, 5, 3) lowers min x to 0 and raises max y to 5; (4, -1, 2) then raises max x and lowers
    // min y and min z.
    box.Expand(Vector3(0, 5, 3));
    box.Expand(Vector3(4, -1, 2));
    EXPECT_EQ(box.mMin, Vector3(0, -1, 2));
    EXPECT_EQ(box.mMax, Vector3(4, 5, 3));
    // Per axis only one side moves: an inverted box lowers its minimum and leaves the maximum.
    BoundingBox inverted(Vector3(5, 5, 5), Vector3(0, 0, 0));
    inverted.Expand(Vector3(3, 3, 3));
    EXPECT_EQ(inverted.mMin, Vector3(3, 3, 3));
    EXPECT_EQ(inverted.mMax, Vector3(0, 0, 0));

    BoundingBox b(Vector3(-1, -2, -3), Vector3(4, 5, 6));
    struct CornerCase {
        int bits;
        Vector3 expected;
    };
    // A set bit picks the minimum of its axis, 1 for x, 2 for y and 4 for z, and a clear bit picks
    // the maximum. So 6 gives max x with min y and min z: (4, -2, -3).
    const CornerCase corners[] = {
        {0, Vector3(4, 5, 6)},   {1, Vector3(-1, 5, 6)}, {2, Vector3(4, -2, 6)},
        {4, Vector3(4, 5, -3)},  {7, Vector3(-1, -2, -3)}, {6, Vector3(4, -2, -3)},
        {8 | 3, Vector3(-1, -2, 6)}, // higher bits are ignored
    };
    for (const CornerCase& c : corners) {
        Vector3 out;
        b.GetCorner(c.bits, out);
        EXPECT_EQ(out, c.expected) << c.bits;
    }
    Vector3 half;
    b.GetHalfExtents(half);
    EXPECT_EQ(half, Vector3(2.5f, 3.5f, 4.5f));
    EXPECT_EQ(b.GetCenter(), Vector3(1.5f, 1.5f, 1.5f));
    b.Grow(0.5f);
    EXPECT_EQ(b.mMin, Vector3(-1.5f, -2.5f, -3.5f));
    EXPECT_EQ(b.mMax, Vector3(4.5f, 5.5f, 6.5f));
    // Growth is per axis and may be negative: z shrinks from [-3.5, 6.5] to [-2.5, 5.5], while y
    // stays as it was.
    b.Grow(Vector3(1, 0, -1));
    EXPECT_EQ(b.mMin, Vector3(-2.5f, -2.5f, -2.5f));
    EXPECT_EQ(b.mMax, Vector3(5.5f, 5.5f, 5.5f));
}

TEST(MathGeometry, OutsideCodes)
{
    struct Case {
        Vector3 p;
        int code;
    };
    // One bit per face: 1 above max y, 2 below min y, 4 below min x, 8 above max x, 16 below min
    // z, 32 above max z. Points on a face count as inside and set no bit, and a point beyond
    // several faces gets the bits combined.
    const Case cases[] = {
        {Vector3(0, 0, 0), 0},    {Vector3(1, -1, 1), 0},   {Vector3(-2, 0, 0), 4},
        {Vector3(2, 0, 0), 8},    {Vector3(0, -2, 0), 2},   {Vector3(0, 2, 0), 1},
        {Vector3(0, 0, -2), 16},  {Vector3(0, 0, 2), 32},   {Vector3(2, 2, -2), 8 | 1 | 16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kUnitBox.OutsideCode(c.p), c.code) << c.p.ToString().c_str();
}

TEST(MathGeometry, BoxIntersectsTriangle)
{
    struct Case {
        const char* what;
        Vector3 t0, t1, t2;
        bool expected;
    };
    // In "cuts through the middle, corners outside" the triangle is still 4.5 wide to each side at
    // y = 1, so the box's whole z = 0 section lies within it and no triangle edge comes near the
    // box. "passes by a corner" lies in the plane x + y = 3, while the box's corners reach a sum
    // of only 2.
    const Case cases[] = {
        {"one corner inside", Vector3(0, 0, 0), Vector3(5, 5, 5), Vector3(5, -5, 5), true},
        {"a corner on a face", Vector3(1, 0.5f, 0), Vector3(5, 5, 5), Vector3(5, -5, 5), true},
        {"wholly beyond the max x face", Vector3(2, 0, 0), Vector3(3, 1, 0), Vector3(2, 5, 5), false},
        {"wholly below the min y face", Vector3(-5, -2, -5), Vector3(5, -3, 0), Vector3(0, -1.5f, 5), false},
        {"an edge passes through", Vector3(-5, 0, 0), Vector3(5, 0, 0), Vector3(5, 0.01f, 20), true},
        {"an edge grazes a face", Vector3(-5, 1, 0), Vector3(5, 1, 0), Vector3(0, 20, 20), true},
        {"cuts through the middle, corners outside", Vector3(-10, -10, 0), Vector3(10, -10, 0),
         Vector3(0, 10, 0), true},
        {"cuts through the middle, tilted", Vector3(-10, -10, -3), Vector3(10, -10, -3), Vector3(0, 10, 4),
         true},
        {"passes by a corner", Vector3(3, 0, 0), Vector3(0, 3, 0), Vector3(1.5f, 1.5f, 10), false},
        // No face rejects it and no edge meets a face, and the diagonals cross the triangle's plane
        // at the box centre, which lies outside the triangle.
        {"in a plane through the box, beside it", Vector3(-5, 2.5f, 0), Vector3(2.5f, -5, 0), Vector3(-5, -5, 0),
         false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kUnitBox.IntersectsTriangle(c.t0, c.t1, c.t2), c.expected) << c.what;
}

TEST(MathGeometry, OrientedBoxesOverlap)
{
    const Quaternion yaw45 = AboutAxis(Vector3::Up, kPi / 4);
    const Quaternion roll45 = AboutAxis(Vector3::Forward, kPi / 4);
    struct Case {
        const char* what;
        Transform b;
        bool expected;
        // Comes last and has a default, so that rows which leave the first box unmoved can omit
        // it.
        Transform a = Transform();
    };
    // A unit box turned 45 degrees reaches 1.414 along x, so against an unturned one the limit is
    // 1 + 1.414 = 2.414, between the 2.3 and 2.5 tried here. Edge to edge it is 1.414 + 1.414 =
    // 2.828, between 2.7 and 3.
    const Case cases[] = {
        {"same place", Transform(), true},
        {"faces touch: separation exactly zero", Transform(Quaternion(), Vector3(2, 0, 0)), true},
        {"just apart on x", Transform(Quaternion(), Vector3(2.001f, 0, 0)), false},
        {"far apart: sphere test", Transform(Quaternion(), Vector3(10, 0, 0)), false},
        {"rotated corner reaches in", Transform(yaw45, Vector3(2.3f, 0, 0)), true},
        {"rotated corner stays out", Transform(yaw45, Vector3(2.5f, 0, 0)), false},
        // A's edge along z (A rolled 45 degrees) against B's edge along y (B turned 45 degrees about
        // y): only the cross product of those edges, the x axis, separates them.
        {"edge to edge, apart", Transform(yaw45, Vector3(3, 0, 0)), false, Transform(roll45, Vector3())},
        {"edge to edge, crossing", Transform(yaw45, Vector3(2.7f, 0, 0)), true, Transform(roll45, Vector3())},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OrientedBoxesOverlap(kUnitBox, c.a, kUnitBox, c.b), c.expected) << c.what;
        EXPECT_EQ(OrientedBoxesOverlap(kUnitBox, c.b, kUnitBox, c.a), c.expected) << c.what << " (swapped)";
    }

    // The sphere test measures from the transforms' positions with radii about the local origins,
    // so an off-centre box can be rejected although it overlaps the other.
    BoundingBox offCentre(Vector3(4, -1, -1), Vector3(6, 1, 1));
    // This pair does pass: the farthest corner of offCentre is about 6.16 from its own position,
    // and the other box's position is only 5 away.
    EXPECT_TRUE(OrientedBoxesOverlap(kUnitBox, Transform(Quaternion(), Vector3(5, 0, 0)), offCentre,
                                     Transform(Quaternion(), Vector3(0, 0, 0))));
    // And a box that the sphere test passes is still checked on every axis.
    BoundingBox thin(Vector3(-10, -0.1f, -0.1f), Vector3(10, 0.1f, 0.1f));
    // The half thicknesses add up to 0.2, less than the 0.3 between the boxes on y, although both
    // are 10 long to each side.
    EXPECT_FALSE(OrientedBoxesOverlap(thin, Transform(), thin, Transform(Quaternion(), Vector3(0, 0.3f, 0))));
    // At 0.2 they just touch, and a turn about y leaves their y extents unchanged.
    EXPECT_TRUE(OrientedBoxesOverlap(thin, Transform(), thin, Transform(yaw45, Vector3(0, 0.2f, 0))));
}

TEST(MathGeometry, OrientedBoxContains)
{
    const BoundingBox big(Vector3(-2, -2, -2), Vector3(2, 2, 2));
    struct Case {
        const char* what;
        BoundingBox a;
        Transform xfA;
        BoundingBox b;
        Transform xfB;
        bool expected;
    };
    // Touching counts as contained: 1 + 1 = 2 meets the face, 1.5 + 1 = 2.5 does not fit. "both
    // moved" depends only on the offset between the boxes, (0.5, 0, -0.5). The turned container
    // swaps its x and z reach, 2 and 1, and so holds a box reaching 1.5 along z. In the last row a
    // turned corner reaches 1.41, beyond 1.2.
    const Case cases[] = {
        {"inside", big, Transform(), kUnitBox, Transform(), true},
        {"touches a face from inside", big, Transform(), kUnitBox, Transform(Quaternion(), Vector3(1, 0, 0)), true},
        {"sticks out", big, Transform(), kUnitBox, Transform(Quaternion(), Vector3(1.5f, 0, 0)), false},
        {"both moved", big, Transform(Quaternion(), Vector3(10, 0, 0)), kUnitBox,
         Transform(Quaternion(), Vector3(10.5f, 0, -0.5f)), true},
        {"container turned: B's frame carried into A's", BoundingBox(Vector3(-2, -1, -1), Vector3(2, 1, 1)),
         Transform(AboutAxis(Vector3::Up, kHalfPi), Vector3()),
         BoundingBox(Vector3(-0.5f, -0.5f, -1.5f), Vector3(0.5f, 0.5f, 1.5f)), Transform(), true},
        {"quarter turn: true corners", BoundingBox(Vector3(-0.6f, -1, -1.1f), Vector3(0.6f, 1, 1.1f)), Transform(),
         BoundingBox(Vector3(-1, -0.5f, -0.5f), Vector3(1, 0.5f, 0.5f)),
         Transform(AboutAxis(Vector3::Up, kHalfPi), Vector3()), true},
        // Turned 45 degrees, B's min and max corners land at (-1.41, -1, 0) and (1.41, 1, 0): the
        // points mixed from them fit a flat container that B's true corners (z up to 1.41) leave.
        {"eighth turn: not B's true corners", BoundingBox(Vector3(-1.5f, -1, -0.1f), Vector3(1.5f, 1, 0.1f)),
         Transform(), kUnitBox, Transform(AboutAxis(Vector3::Up, kPi / 4), Vector3()), true},
        {"eighth turn: carried corners outside", BoundingBox(Vector3(-1.2f, -1.2f, -1.2f), Vector3(1.2f, 1.2f, 1.2f)),
         Transform(), kUnitBox, Transform(AboutAxis(Vector3::Up, kPi / 4), Vector3()), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OrientedBoxContains(c.a, c.xfA, c.b, c.xfB), c.expected) << c.what;
}

TEST(MathGeometry, PointsLinesAndSegments)
{
    // The distance is to the endless line through the first two points: x = 5 lies past the second
    // point at x = 2, yet only y and z count, sqrt(9 + 16) = 5.
    EXPECT_FLOAT_EQ(PointLineDistance(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(5, 3, 4)), 5.0f);
    EXPECT_FLOAT_EQ(PointLineDistance(Vector3(1, 1, 1), Vector3(1, 3, 1), Vector3(1, -7, 1)), 0.0f);

    struct SegmentCase {
        Vector3 p;
        Vector3 expected;
    };
    const Vector3 a(0, 0, 0), b(4, 0, 0);
    // The point is projected onto the segment and the result clamped to its ends: x = -1 gives a,
    // x = 5 gives b, and x = 1 stays at (1, 0, 0).
    const SegmentCase segmentCases[] = {
        {Vector3(-1, 1, 0), a}, {Vector3(5, 1, 0), b}, {Vector3(1, 2, 0), Vector3(1, 0, 0)},
        {Vector3(4, 2, 0), b},  {Vector3(0, -3, 7), a},
    };
    for (const SegmentCase& c : segmentCases) {
        Vector3 out(9, 9, 9);
        ClosestPointOnSegment(out, a, b, c.p);
        EXPECT_EQ(out, c.expected) << c.p.ToString().c_str();
    }

    struct PairCase {
        const char* what;
        Vector3 a0, a1, b0, b1;
        Vector3 outA, outB;
    };
    // When one segment is clamped, the other's point has to follow. In "parallel, b0 past the end"
    // b0 at x = 6 clamps A to x = 4, and B's point then moves from 6 to 4 as well. Parallel
    // segments have many equally near pairs; the one starting from b0 is expected. "crossing
    // off-centre" meets a quarter of the way along A and halfway along B, so swapped parameters
    // would be noticed.
    const PairCase pairCases[] = {
        {"crossing", Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 0), Vector3(0, 1, 0), Vector3(0, 0, 0),
         Vector3(0, 0, 0)},
        {"crossing off-centre", Vector3(0, 0, 0), Vector3(4, 4, 0), Vector3(0, 2, 0), Vector3(2, 0, 0),
         Vector3(1, 1, 0), Vector3(1, 1, 0)},
        {"skew", Vector3(-1, 0, 0), Vector3(1, 0, 0), Vector3(0, -1, 1), Vector3(0, 1, 1), Vector3(0, 0, 0),
         Vector3(0, 0, 1)},
        {"parallel: from b0", Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(1, 1, 0), Vector3(3, 1, 0),
         Vector3(1, 0, 0), Vector3(1, 1, 0)},
        {"parallel, b0 past the end", Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(6, 1, 0), Vector3(2, 1, 0),
         Vector3(4, 0, 0), Vector3(4, 1, 0)},
        {"A clamped at its end", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(3, -1, 0), Vector3(3, 1, 0),
         Vector3(1, 0, 0), Vector3(3, 0, 0)},
        {"B clamped at its start", Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(2, 1, 0), Vector3(2, 3, 0),
         Vector3(2, 0, 0), Vector3(2, 1, 0)},
        {"both clamped", Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(3, 1, 0), Vector3(3, 3, 0), Vector3(1, 0, 0),
         Vector3(3, 1, 0)},
    };
    for (const PairCase& c : pairCases) {
        // ExpectNear is not given the label, so the trace is what names the failing row.
        SCOPED_TRACE(c.what);
        Vector3 outA(9, 9, 9), outB(9, 9, 9);
        ClosestPointsBetweenSegments(c.a0, c.a1, c.b0, c.b1, outA, &outB);
        ExpectNear(outA, c.outA);
        ExpectNear(outB, c.outB);
        // The second output is optional; leaving it out must not change the first, hence the exact
        // comparison.
        Vector3 onlyA(9, 9, 9);
        ClosestPointsBetweenSegments(c.a0, c.a1, c.b0, c.b1, onlyA, nullptr);
        EXPECT_EQ(onlyA, outA);
    }
}

TEST(MathGeometry, PointInTriangle)
{
    const Vector3 t0(0, 0, 0), t1(1, 0, 0), t2(0, 1, 0);
    struct Case {
        Vector3 p;
        bool expected;
    };
    // The offset along the normal is ignored, so z = 5 and z = -3 do not decide anything. The
    // slanted edge is x + y = 1: (0.5, 0.5) lies on it and counts as inside, (1, 1) is beyond it.
    // At y = -0.01 the point is already outside.
    const Case cases[] = {
        {Vector3(0.2f, 0.2f, 0), true},  {Vector3(0.2f, 0.2f, 5), true}, // taken as projected along n
        {Vector3(0.5f, 0, 0), true},     {Vector3(0.5f, 0.5f, 0), true}, // edges count as inside
        {Vector3(0, 0, 0), true},        {Vector3(1, 1, 0), false},
        {Vector3(-0.1f, 0.5f, 0), false}, {Vector3(0.5f, -0.01f, -3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PointInTriangle(c.p, t0, t1, t2), c.expected) << c.p.ToString().c_str();
        // The winding does not matter: the normal comes from the triangle itself.
        EXPECT_EQ(PointInTriangle(c.p, t0, t2, t1), c.expected) << c.p.ToString().c_str() << " reversed";
    }
}
