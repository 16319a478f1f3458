// The camera's point, sphere and box tests, the half-frustum tests and the pixel scales, each
// against a table of edge cases. The camera stands at the origin looking along +z through a
// 1024 x 768 client area with a 60 degree field of view: 45 degrees up and down (tan 22.5 degrees
// = 0.41421), 60 degrees across (tan 30 degrees = 0.57735); the clip distances are 1 and 100.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/BoundingBox.h"
#include "core/math/Sphere.h"
#include "render/objects/Camera.h"
#include "scene/SceneServices.h"
#include "support/MathExpect.h"
#include "support/SceneFixture.h"

namespace {

const Vector3 kUnitScale(1, 1, 1);

Transform At(const Vector3& position, const Quaternion& rotation = Quaternion())
{
    return Transform(rotation, position);
}

class CameraVisibilityTest : public ::testing::Test {
protected:
    CameraVisibilityTest() : mAgent("lens")
    {
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = Rect(0, 1024, 0, 768);
            return true;
        };
        mCamera.SetAgent(mAgent.GetPtr());
        mCamera.SetHFOV(60.0f);
        mCamera.SetNearClip(1.0f);
        mCamera.SetFarClip(100.0f);
    }
    ~CameraVisibilityTest() override
    {
        mCamera.SetAgent(nullptr);
        GetSceneServices() = SceneServices();
    }

    test::ScopedAgent mAgent;
    Camera mCamera;
};

TEST_F(CameraVisibilityTest, PointsInTheNodesFrameAreSeenBetweenTheClipDistancesAndTheSides)
{
    struct Case {
        const char* name;
        Vector3 point;
        bool visible;
    };
    const Case cases[] = {
        {"on the near plane", Vector3(0, 0, 1), true},
        {"on the far plane", Vector3(0, 0, 100), true},
        {"just before the near plane", Vector3(0, 0, 0.999f), false},
        {"just beyond the far plane", Vector3(0, 0, 100.001f), false},
        {"inside the left edge", Vector3(5.7f, 0, 10), true},
        {"past the left edge", Vector3(5.8f, 0, 10), false},
        {"past the right edge", Vector3(-5.8f, 0, 10), false},
        {"inside the top edge", Vector3(0, 4.1f, 10), true},
        {"past the top edge", Vector3(0, 4.2f, 10), false},
        {"past the bottom edge", Vector3(0, -4.2f, 10), false},
        {"behind", Vector3(0, 0, -10), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mCamera.IsPointInViewSpaceVisible(c.point), c.visible) << c.name;
}

TEST_F(CameraVisibilityTest, SpheresAreCulledOnlyWhollyOutsideOnePlane)
{
    const Quaternion halfTurn = Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), 1.5707964f);
    struct Case {
        const char* name;
        Sphere sphere;
        Transform place;
        Vector3 scale;
        bool visible;
    };
    const Case cases[] = {
        {"ahead", Sphere(Vector3(), 1), At(Vector3(0, 0, 10)), kUnitScale, true},
        {"far beyond the far plane", Sphere(Vector3(), 1), At(Vector3(0, 0, 1000)), kUnitScale, true},
        {"behind", Sphere(Vector3(), 1), At(Vector3(0, 0, -5)), kUnitScale, false},
        // The near plane stands at z = 1: a centre at -5 lies 6 outside it.
        {"touching the near plane from behind", Sphere(Vector3(), 6), At(Vector3(0, 0, -5)), kUnitScale, true},
        {"just short of the near plane", Sphere(Vector3(), 5.99f), At(Vector3(0, 0, -5)), kUnitScale, false},
        {"past the left edge", Sphere(Vector3(), 1), At(Vector3(8, 0, 10)), kUnitScale, false},
        {"reaching over the left edge", Sphere(Vector3(), 2), At(Vector3(7, 0, 10)), kUnitScale, true},
        // The centre is placed but not scaled, the radius scaled by the largest factor: at
        // (0, 0, -1), 2 outside the near plane, a radius of 3 reaches it; a scaled centre
        // (z = -3) or a radius scaled by another factor (1) would not.
        {"unscaled centre", Sphere(Vector3(0, 0, -1), 1), At(Vector3()), Vector3(1, 1, 3), true},
        {"radius by the largest factor", Sphere(Vector3(0, 0, -1), 1), At(Vector3()), Vector3(1, 3, 1), true},
        {"turned round to the front", Sphere(Vector3(0, 0, -10), 1), At(Vector3(), halfTurn), kUnitScale, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mCamera.IsSphereVisible(c.sphere, c.place, c.scale), c.visible) << c.name;

    // Spheres are tested whether culling is on or off.
    mCamera.mbCullObjects = false;
    EXPECT_FALSE(mCamera.IsSphereVisible(Sphere(Vector3(), 1), At(Vector3(0, 0, -5)), kUnitScale));
}

TEST_F(CameraVisibilityTest, BoxesAreVisibleWithACornerInsideAndInsideWithNoCornerOutside)
{
    struct Case {
        const char* name;
        BoundingBox box;
        Transform place;
        bool visible;
        bool inside;
    };
    const BoundingBox unit(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    const Case cases[] = {
        {"wholly ahead", unit, At(Vector3(0, 0, 10)), true, true},
        {"beyond the far plane", unit, At(Vector3(0, 0, 500)), true, true},
        {"straddling the near plane", unit, At(Vector3(0, 0, 1)), true, false},
        {"straddling the left plane", unit, At(Vector3(5.77f, 0, 10)), true, false},
        {"straddling the bottom plane", unit, At(Vector3(0, -4.14f, 10)), true, false},
        {"behind", unit, At(Vector3(0, 0, -10)), false, false},
        // Every corner exactly in the near plane: outside for the one test, inside for the other.
        {"flat in the near plane", BoundingBox(Vector3(-0.2f, -0.2f, 1), Vector3(0.2f, 0.2f, 1)), At(Vector3()), false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mCamera.IsBoxVisible(c.box, c.place, kUnitScale), c.visible);
        EXPECT_EQ(mCamera.IsBoxInside(c.box, c.place, kUnitScale), c.inside);
    }

    // Without culling every box is visible; the inside test does not look at the flag.
    mCamera.SetCullObjects(false);
    EXPECT_TRUE(mCamera.IsBoxVisible(unit, At(Vector3(0, 0, -10)), kUnitScale));
    EXPECT_FALSE(mCamera.IsBoxInside(unit, At(Vector3(0, 0, -10)), kUnitScale));
}

TEST_F(CameraVisibilityTest, TheHalfTestsSplitTheFrustumAtTheEyesLevel)
{
    struct Case {
        const char* name;
        BoundingBox box;
        bool upper, lower;
    };
    const Case cases[] = {
        {"above the eye", BoundingBox(Vector3(-1, 1, 9), Vector3(1, 2, 11)), true, false},
        {"below the eye", BoundingBox(Vector3(-1, -2, 9), Vector3(1, -1, 11)), false, true},
        {"across the eye's level", BoundingBox(Vector3(-1, -1, 9), Vector3(1, 1, 11)), true, true},
        // Every corner on the splitter: outside both halves.
        {"flat at the eye's level", BoundingBox(Vector3(-1, 0, 9), Vector3(1, 0, 11)), false, false},
        {"above the top edge", BoundingBox(Vector3(-1, 5, 9), Vector3(1, 6, 11)), false, false},
        {"behind", BoundingBox(Vector3(-1, 1, -11), Vector3(1, 2, -9)), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mCamera.IsBoxVisibleInHalf(c.box, At(Vector3()), kUnitScale, true), c.upper);
        EXPECT_EQ(mCamera.IsBoxVisibleInHalf(c.box, At(Vector3()), kUnitScale, false), c.lower);
    }

    struct SphereCase {
        const char* name;
        Sphere sphere;
        bool upper, lower;
    };
    const SphereCase spheres[] = {
        {"above the eye", Sphere(Vector3(0, 2, 10), 1), true, false},
        {"touching the eye's level from above", Sphere(Vector3(0, 2, 10), 2), true, true},
        {"below the eye", Sphere(Vector3(0, -2, 10), 1), false, true},
    };
    for (const SphereCase& c : spheres) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mCamera.IsSphereVisibleInHalf(c.sphere, At(Vector3()), kUnitScale, true), c.upper);
        EXPECT_EQ(mCamera.IsSphereVisibleInHalf(c.sphere, At(Vector3()), kUnitScale, false), c.lower);
    }

    // The box halves follow the cull flag, the sphere halves do not.
    mCamera.SetCullObjects(false);
    EXPECT_TRUE(mCamera.IsBoxVisibleInHalf(cases[1].box, At(Vector3()), kUnitScale, true));
    EXPECT_FALSE(mCamera.IsSphereVisibleInHalf(spheres[2].sphere, At(Vector3()), kUnitScale, true));

    // The halves follow the node's current pose: turned upside down, above becomes below.
    mAgent->mpNode->SetLocalQuaternion(Quaternion::FromAxisHalfAngle(Vector3(0, 0, 1), 1.5707964f));
    mCamera.SetCullObjects(true);
    EXPECT_FALSE(mCamera.IsBoxVisibleInHalf(cases[0].box, At(Vector3()), kUnitScale, true));
    EXPECT_TRUE(mCamera.IsBoxVisibleInHalf(cases[0].box, At(Vector3()), kUnitScale, false));
}

TEST_F(CameraVisibilityTest, ThePixelScaleHoldsTheDepthWithinItsLimitsAndTheMinimumWinsWhenTheyCross)
{
    float h = 0.0f, v = 0.0f;
    mCamera.GetFOV(h, v);
    const float perUnit = std::tan(h / 2.0f);
    struct Case {
        float depth, maxDepth, minDepth;
        float used;
    };
    const Case cases[] = {
        {10, 0, 0, 10},  {10, 5, 0, 5},   {10, 20, 0, 10}, {10, 0, 15, 15}, {10, 0, 5, 10},
        {10, 5, 15, 15},  // crossed, the depth between them: the minimum wins
        {10, 5, 8, 5},    {-10, 5, 0, -5}, {-10, 0, 15, -15}, {0.5f, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.depth << " within " << c.minDepth << ".." << c.maxDepth);
        const Vector3 world(3, -2, c.depth);
        EXPECT_FLOAT_EQ(mCamera.GetPixelScaleClamped(world, c.maxDepth, c.minDepth), perUnit * c.used * 0.2f);
    }
    // Without limits it is the plain pixel scale.
    EXPECT_EQ(mCamera.GetPixelScaleClamped(Vector3(1, 2, 7), 0, 0), mCamera.GetPixelScale(Vector3(1, 2, 7)));

    // One world unit covers n pixels across at halfW / (n tan(h/2)); no pixels, no depth.
    EXPECT_FLOAT_EQ(mCamera.GetDepthForPixelSize(4), 512.0f / (4.0f * perUnit));
    EXPECT_EQ(mCamera.GetDepthForPixelSize(0), 0.0f);
}

TEST_F(CameraVisibilityTest, AtTheNearClipTheScreenPointLiesOnThePlaneThroughTheNearDistance)
{
    mAgent->mpNode->SetLocalPosition(Vector3(2, 1, -10));
    test::ExpectNear(mCamera.GetWorldPosFromScreenPosAtNearClip(512, 384, false), Vector3(2, 1, -9), 1e-5f);
    // The top-left corner lies up and to the left (+x) of the axis by the half angles.
    const Vector3 corner = mCamera.GetWorldPosFromScreenPosAtNearClip(0, 0, false);
    EXPECT_NEAR(corner.z, -9.0f, 1e-5f);
    EXPECT_NEAR(corner.x - 2.0f, 0.41421356f * 1024.0f / 768.0f, 1e-5f);
    EXPECT_NEAR(corner.y - 1.0f, 0.41421356f, 1e-5f);
    // Clamped, a pixel outside the client area is taken at its edge.
    test::ExpectNear(mCamera.GetWorldPosFromScreenPosAtNearClip(-40, -40, true), corner, 1e-5f);
}

} // namespace
