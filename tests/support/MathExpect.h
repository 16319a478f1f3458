/*
 * Checks vectors and quaternions one component at a time with non-fatal expectations, so a single
 * call can report several mismatches.
 */
#pragma once
// Component-wise comparisons of vectors and rotations within a tolerance.
#include <gtest/gtest.h>

#include "core/math/Quaternion.h"
#include "core/math/Vector3.h"

namespace test {

inline void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-6f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Signs count: q and -q are the same rotation, yet 0.5 against -0.5 is a difference of 1.0.
inline void ExpectNear(const Quaternion& actual, const Quaternion& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

} // namespace test
