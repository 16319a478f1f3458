// Boxes against segments and against other placed boxes: the segment test picking rests on, the
// overlap and containment tests, and boxes with non-finite bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/math/BoundingBox.h"
#include "core/math/Transform.h"

namespace {

// Reaches 1 from the origin on every axis, so limits in the tables below read straight off: a
// segment from z = -5 to z = 5 meets the face z = -1 after 4 of its 10 units, at 0.4.
const BoundingBox kUnit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Takes the full angle in radians and halves it, because FromAxisHalfAngle expects half. With the
// default angle the box is only moved, not turned.
Transform At(float x, float y, float z, const Vector3& axis = Vector3(0, 0, 1), float angle = 0.0f)
{
    return Transform(Quaternion::FromAxisHalfAngle(axis, angle / 2.0f), Vector3(x, y, z));
}

// Pi / 2 and pi / 4 as full turns, to be passed to At, which does the halving.
const float kQuarterTurn = 1.5707964f;
const float kEighthTurn = 0.7853982f;

TEST(BoxSegment, EntersAtTheNearestFaceAndNeverFromInside)
{
    // t is the hit's fraction of the way from o to e, not a distance. Rows with hit == false carry
    // a 0 there that the loop does not compare.
    struct Case {
        const char* name;
        Vector3 o, e;
        bool hit;
        float t;
    };
    // A start inside or on a face is a miss, while an end inside is a hit reported as 1.0, not as
    // the fraction 4 / 5.5 where the face is crossed. "past a corner" crosses x = -1 at y = -1.5,
    // already below the box. In the last row x = -1 is reached after 2 of 6 units, hence 1/3.
    const Case cases[] = {
        {"through the box", Vector3(0, 0, -5), Vector3(0, 0, 5), true, 0.4f},
        {"from the other side", Vector3(0.5f, 0, 5), Vector3(0.5f, 0, -5), true, 0.4f},
        {"start inside", Vector3(0, 0, 0), Vector3(0, 0, 10), false, 0},
        {"start on a face counts as inside", Vector3(0, 0, -1), Vector3(0, 0, 10), false, 0},
        {"far end inside", Vector3(0, 0, -5), Vector3(0, 0, 0.5f), true, 1.0f},
        {"both beyond one face", Vector3(2, 0, -5), Vector3(2, 0, 5), false, 0},
        {"short of the box", Vector3(0, 0, -5), Vector3(0, 0, -2), false, 0},
        {"past a corner", Vector3(-5, 2.5f, 0), Vector3(2.5f, -5, 0), false, 0},
        {"along an edge, bounds included", Vector3(-5, 1, 1), Vector3(5, 1, 1), true, 0.4f},
        {"two faces crossed, the nearer wins", Vector3(-3, -3, 0), Vector3(3, 3, 0), true, 1.0f / 3.0f},
    };
    for (const Case& c : cases) {
        float t = -1.0f;
        EXPECT_EQ(kUnit.IntersectSegment(c.o, c.e, &t), c.hit) << c.name;
        if (c.hit) {
            EXPECT_FLOAT_EQ(t, c.t) << c.name;
        }
    }
}

TEST(BoxSegment, NonFiniteBoundsOrEndsNeverHit)
{
    float t = 0.0f;
    // With -kInf the minimum is still below the maximum and the segment would run straight through
    // such an endless box, yet a miss is expected: every non-finite bound rules the box out.
    for (float bad : {kNaN, kInf, -kInf}) {
        const BoundingBox box(Vector3(-1, bad, -1), Vector3(1, 1, 1));
        EXPECT_FALSE(box.IntersectSegment(Vector3(0, 0, -5), Vector3(0, 0, 5), &t)) << bad;
        // The second segment ends at the origin, to cover the case that answers a hit at 1.0 for a
        // finite box.
        EXPECT_FALSE(box.IntersectSegment(Vector3(0, 0, -5), Vector3(0, 0, 0), &t)) << bad;
        EXPECT_FALSE(BoundingBox(Vector3(-1, -1, -1), Vector3(1, 1, bad)).IsFinite());
    }
    // A NaN end would have no outside bit at all and count as "inside".
    EXPECT_FALSE(kUnit.IntersectSegment(Vector3(0, 0, -5), Vector3(kNaN, 0, 0), &t));
    EXPECT_FALSE(kUnit.IntersectSegment(Vector3(kNaN, kNaN, kNaN), Vector3(0, 0, 5), &t));
}

TEST(BoxPlaced, IntersectsUsesTheRotationsAndTheCrossAxes)
{
    // The cube reaches 0.5 to each side, and 0.707 once turned by 45 degrees. The stick is 1 long
    // to each side but only 0.1 thick, so its bounding sphere says little about its shape.
    const BoundingBox cube(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    const BoundingBox stick(Vector3(-1, -0.1f, -0.1f), Vector3(1, 0.1f, 0.1f));
    struct Case {
        const char* name;
        BoundingBox a;
        Transform placeA;
        BoundingBox b;
        Transform placeB;
        bool overlap;
    };
    // Aligned cubes touch at 1.0, so 1.1 is apart, but a cube turned 45 degrees reaches 0.5 +
    // 0.707 = 1.207 and overlaps there. Two ridges meet at 0.707 + 0.707 = 1.414, between the 1.35
    // and 1.45 used here. The parallel sticks are 0.5 apart on y, where their half thicknesses add
    // up to only 0.2.
    const Case cases[] = {
        {"same place", cube, At(0, 0, 0), cube, At(0, 0, 0), true},
        {"far apart", cube, At(0, 0, 0), cube, At(5, 0, 0), false},
        {"touching faces", cube, At(0, 0, 0), cube, At(1, 0, 0), true},
        {"spheres meet, a face axis separates", stick, At(0, 0, 0), stick, At(0, 0.5f, 0), false},
        {"crossed sticks", stick, At(0, 0, 0), stick, At(0, 0, 0, Vector3(0, 0, 1), kQuarterTurn), true},
        {"apart while aligned", cube, At(0, 0, 0), cube, At(1.1f, 0, 0), false},
        {"a turned corner reaches in", cube, At(0, 0, 0), cube, At(1.1f, 0, 0, Vector3(0, 0, 1), kEighthTurn), true},
        // Two ridges at right angles: only the cross product of their directions separates.
        {"ridges apart", cube, At(0, 0, 0, Vector3(0, 0, 1), kEighthTurn), cube,
         At(1.45f, 0, 0, Vector3(0, 1, 0), kEighthTurn), false},
        {"ridges crossing", cube, At(0, 0, 0, Vector3(0, 0, 1), kEighthTurn), cube,
         At(1.35f, 0, 0, Vector3(0, 1, 0), kEighthTurn), true},
        // The spheres are centred on the positions, whatever the box's offset.
        {"an offset box", BoundingBox(Vector3(10, 0, 0), Vector3(11, 1, 1)), At(0, 0, 0), cube,
         At(10.5f, 0.5f, 0.5f), true},
    };
    // Overlap is symmetric, so each pair is asked both ways; an axis taken from only one of the
    // two boxes would show up as a difference.
    for (const Case& c : cases) {
        EXPECT_EQ(BoundingBox::Intersects(c.a, c.placeA, c.b, c.placeB), c.overlap) << c.name;
        EXPECT_EQ(BoundingBox::Intersects(c.b, c.placeB, c.a, c.placeA), c.overlap) << c.name << " (swapped)";
    }
}

TEST(BoxPlaced, ContainsNeedsEveryCornerInsideBoundsIncluded)
{
    const BoundingBox small(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    // A long box turned a quarter about z covers x in [-1, 0] and y in [0, 4].
    const BoundingBox longBox(Vector3(0, 0, 0), Vector3(4, 1, 1));
    // Its x range is negative, so it fits longBox only after the quarter turn, which carries (x,
    // y) to (-y, x).
    const BoundingBox inside(Vector3(-0.5f, 1, 0.2f), Vector3(-0.2f, 3, 0.8f));
    struct Case {
        const char* name;
        BoundingBox a;
        Transform placeA;
        BoundingBox b;
        Transform placeB;
        bool contains;
    };
    // "itself" passes because corners on the bounds count as inside. The turned small box reaches
    // 0.707, within 1, while the one moved by 0.6 ends at x = 1.1 and pokes out.
    const Case cases[] = {
        {"itself", kUnit, At(3, 0, 0), kUnit, At(3, 0, 0), true},
        {"a smaller one turned", kUnit, At(0, 0, 0), small, At(0, 0, 0, Vector3(0, 0, 1), kEighthTurn), true},
        {"one poking out", kUnit, At(0, 0, 0), small, At(0.6f, 0, 0), false},
        {"a larger one", small, At(0, 0, 0), kUnit, At(0, 0, 0), false},
        {"in the turned box", longBox, At(0, 0, 0, Vector3(0, 0, 1), kQuarterTurn), inside, At(0, 0, 0), true},
        {"the same without the turn", longBox, At(0, 0, 0), inside, At(0, 0, 0), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoundingBox::Contains(c.a, c.placeA, c.b, c.placeB), c.contains) << c.name;
    // Overlapping is not containing.
    EXPECT_TRUE(BoundingBox::Intersects(kUnit, At(0, 0, 0), small, At(0.6f, 0, 0)));
}

TEST(BoxPlaced, ANonFiniteBoxNeitherOverlapsNorContainsNorIsContained)
{
    for (float bad : {kNaN, kInf}) {
        const BoundingBox broken(Vector3(-1, -1, -1), Vector3(bad, 1, 1));
        // With kInf, plain comparisons would let this box overlap and contain everything, so it
        // checks that finiteness is demanded before any bounds are compared.
        const BoundingBox wide(Vector3(-bad, -bad, -bad), Vector3(bad, bad, bad));
        EXPECT_FALSE(BoundingBox::Intersects(broken, At(0, 0, 0), kUnit, At(0, 0, 0))) << bad;
        EXPECT_FALSE(BoundingBox::Intersects(kUnit, At(0, 0, 0), wide, At(0, 0, 0))) << bad;
        EXPECT_FALSE(BoundingBox::Contains(broken, At(0, 0, 0), kUnit, At(0, 0, 0))) << bad;
        EXPECT_FALSE(BoundingBox::Contains(wide, At(0, 0, 0), kUnit, At(0, 0, 0))) << bad;
        EXPECT_FALSE(BoundingBox::Contains(kUnit, At(0, 0, 0), broken, At(0, 0, 0))) << bad;
        // A finite box placed where no number is overlaps nothing (a trigger would otherwise
        // report an agent moved to NaN as inside).
        EXPECT_FALSE(BoundingBox::Intersects(kUnit, At(0, 0, 0), kUnit, At(bad, 0, 0))) << bad;
        // Equal positions do not help: infinity minus infinity is NaN, so there is no usable
        // distance between the two boxes.
        EXPECT_FALSE(BoundingBox::Intersects(kUnit, At(bad, bad, bad), kUnit, At(bad, bad, bad))) << bad;
        // Here the position is finite and the turn is not; the sine and cosine of NaN or infinity
        // are NaN.
        EXPECT_FALSE(BoundingBox::Intersects(kUnit, At(0, 0, 0, Vector3(0, 0, 1), bad), kUnit, At(0, 0, 0))) << bad;
    }
}

} // namespace
