#pragma once
// Tests and constructions on boxes placed by transforms, points, segments and triangles.
#include "core/math/BoundingBox.h"
#include "core/math/Transform.h"
#include "core/math/Vector3.h"

// Whether two boxes, each given in its local frame and placed by its transform, overlap: a
// bounding-sphere rejection, then the separating-axis test over 15 axes (touching counts as
// overlap).
bool OrientedBoxesOverlap(const BoundingBox& boxA, const Transform& xfA, const BoundingBox& boxB,
                          const Transform& xfB);

// Whether box B lies within box A (bounds included). B's mMin and mMax are carried into A's
// frame and the eight points mixed from their coordinates are tested; under a rotation that is
// not a multiple of a quarter turn these are not B's true corners, so the test is approximate.
bool OrientedBoxContains(const BoundingBox& boxA, const Transform& xfA, const BoundingBox& boxB,
                         const Transform& xfB);

// Distance from p to the infinite line through a and b.
float PointLineDistance(const Vector3& a, const Vector3& b, const Vector3& p);

// The point of segment a-b closest to p.
void ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p);

// Closest points of segments a0-a1 and b0-b1; outB may be null.
void ClosestPointsBetweenSegments(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1,
                                  Vector3& outA, Vector3* outB);

// Whether p, projected along the triangle's normal, lies inside triangle T0 T1 T2 (edges
// included).
bool PointInTriangle(const Vector3& p, const Vector3& t0, const Vector3& t1, const Vector3& t2);
