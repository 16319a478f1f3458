// The camera's screen conversions and box test, on a camera agent seen through a 1024 x 768
// client area given by the scene services.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/BoundingBox.h"
#include "render/device/RenderDevice.h"
#include "render/objects/Camera.h"
#include "scene/SceneServices.h"
#include "support/MathExpect.h"
#include "support/SceneFixture.h"

namespace {
using test::ExpectNear;

// The client area that the scene services report, in the order left, right, top, bottom. It stands
// at file scope because the callback captures nothing, and a test resizes the screen by assigning
// to it.
Rect sClient(0, 1024, 0, 768);

// Puts a camera on an agent's node and feeds it a window through the scene services, so the
// conversions run without a real one. Tests move the camera with Place and change the screen
// through sClient, the letter box flag or the services.
class CameraScreenTest : public ::testing::Test {
protected:
    CameraScreenTest() : mAgent("cam")
    {
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            *out = sClient;
            return true;
        };
        mCamera.SetAgent(mAgent.GetPtr());
        mCamera.SetHFOV(60.0f);
        // The box cases are laid out against this near plane at depth 1.
        mCamera.mNearClip = 1.0f;
        mCamera.mFarClip = 1000.0f;
    }
    ~CameraScreenTest() override
    {
        // The services, the letter box flag and sClient outlive the fixture, so each goes back to
        // its starting value for the next test.
        GetSceneServices() = SceneServices();
        RenderDevice::SetLetterBoxActive(false);
        sClient = Rect(0, 1024, 0, 768);
        // Detached while mAgent is still alive.
        mCamera.SetAgent(nullptr);
    }

    void Place(const Vector3& position, const Quaternion& rotation = Quaternion())
    {
        mAgent->mpNode->SetLocalPosition(position);
        mAgent->mpNode->SetLocalQuaternion(rotation);
    }

    test::ScopedAgent mAgent;
    Camera mCamera;
};

// The vertical field of view in radians: 60 degrees over 4:3 is 45 degrees, or about 0.785. The
// tests compare with exact equality, so the order of these float operations matters.
const float kVertical = 60.0f / 1.3333334f * 0.017453292f;

TEST_F(CameraScreenTest, FieldsOfViewFollowTheClientAspectOrTheLetterBox)
{
    float h = -1.0f, v = -1.0f;
    mCamera.GetFOV(h, v);
    EXPECT_EQ(v, kVertical);
    EXPECT_EQ(h, kVertical * (1024.0f / 768.0f));

    // The letter box replaces the client's 4:3 with 16:9, so the horizontal angle grows from 60 to
    // about 80 degrees.
    RenderDevice::SetLetterBoxActive(true);
    mCamera.GetFOV(h, v);
    EXPECT_EQ(h, kVertical * 1.7777778f);

    // Without a window the outputs stay as they were.
    GetSceneServices().mpGameWindowExists = nullptr;
    // Two different marks, so that a write to either output would show.
    h = -1.0f;
    v = -2.0f;
    mCamera.GetFOV(h, v);
    EXPECT_EQ(h, -1.0f);
    EXPECT_EQ(v, -2.0f);
}

TEST_F(CameraScreenTest, ScreenAndWorldAgreeForATurnedCamera)
{
    // The angle given is half the turn, so the camera is rotated by 0.8 radians.
    const Quaternion turn = Quaternion::FromAxisHalfAngle(Vector3(0.3f, 1.0f, 0.2f).Normalized(), 0.4f);
    const Vector3 eye(1.0f, 2.0f, 3.0f);
    Place(eye, turn);

    // The centre of an even-sized screen looks straight ahead.
    ExpectNear(mCamera.GetWorldDirFromScreenPos(512, 384), turn * Vector3(0, 0, 1));
    // x and y come back as fractions of the screen and z as the depth in front of the camera, here
    // 5.
    ExpectNear(mCamera.GetScreenPosFromWorldPos(eye + turn * Vector3(0, 0, 5)), Vector3(0.5f, 0.5f, 5.0f), 1e-5f);
    // +x of the camera is the left of the screen, +y the top.
    const Vector3 upLeft = mCamera.GetScreenPosFromWorldPos(eye + turn * Vector3(1, 1, 5));
    EXPECT_LT(upLeft.x, 0.5f);
    EXPECT_LT(upLeft.y, 0.5f);
    EXPECT_LT(mCamera.GetScreenPosFromWorldPos(eye + turn * Vector3(0, 0, -5)).z, 0.0f);

    // The world point under a pixel lies on that pixel's ray and projects back onto the pixel.
    const Vector3 world = mCamera.GetWorldPosFromScreenPos(100, 600, 20.0f, false);
    ExpectNear((world - eye).Normalized(), mCamera.GetWorldDirFromScreenPos(100, 600), 1e-5f);
    const Vector3 back = mCamera.GetScreenPosFromWorldPos(world);
    // The pixel comes back as a fraction: 100 of 1024 is about 0.098, and 600 of 768 is about
    // 0.781.
    EXPECT_NEAR(back.x, 100.0f / 1024.0f, 1e-5f);
    EXPECT_NEAR(back.y, 600.0f / 768.0f, 1e-5f);

    // A point exactly at the camera's own depth counts as just behind it.
    Place(eye);
    // The point is 2 units to the side at depth 0. The tiny negative z lets a caller that tests
    // for z below zero treat it as behind.
    EXPECT_EQ(mCamera.GetScreenPosFromWorldPos(eye + Vector3(2, 0, 0)).z, -1e-6f);
}

TEST_F(CameraScreenTest, WorldPositionsTakeTheDepthOfTheWorldPointAndClampOnlyWhenAsked)
{
    Place(Vector3(0, 0, -10));  // looking along world +z
    // The 5 is not a distance from the eye: with the camera at z = -10 the point lies at world z =
    // 5, which is 15 units ahead.
    EXPECT_NEAR(mCamera.GetWorldPosFromScreenPos(100, 600, 5.0f, false).z, 5.0f, 1e-5f);
    ExpectNear(mCamera.GetWorldPosFromScreenPos(512, 384, 5.0f, false), Vector3(0, 0, 5.0f));
    // Clamping takes -50 to 0 and 2000 to 768, the full height and not the last pixel row.
    ExpectNear(mCamera.GetWorldPosFromScreenPos(-50, 2000, 5.0f, true),
               mCamera.GetWorldPosFromScreenPos(0, 768, 5.0f, false));
    EXPECT_NE(mCamera.GetWorldPosFromScreenPos(-50, 2000, 5.0f, false).x,
              mCamera.GetWorldPosFromScreenPos(0, 768, 5.0f, false).x);

    float h = 0.0f, v = 0.0f;
    mCamera.GetFOV(h, v);
    // The scale uses depth along the view, which is 10 here, and not the distance to the point,
    // about 11.2. With h at 60 degrees the result is tan(30 degrees) * 10 * 0.2, about 1.155.
    EXPECT_FLOAT_EQ(mCamera.GetPixelScale(Vector3(3, 4, 0)), std::tan(h / 2.0f) * 10.0f * 0.2f);
}

TEST_F(CameraScreenTest, WithoutAWindowOrWithAnEmptyScreenTheFixedAnswersCome)
{
    Place(Vector3(4, 5, 6));
    // The window still exists but has no area, so there is no aspect to work with. Both answers
    // are then (0, 0, 1), even though the camera stands at (4, 5, 6).
    sClient = Rect(0, 0, 0, 0);
    ExpectNear(mCamera.GetWorldDirFromScreenPos(10, 10), Vector3(0, 0, 1));
    ExpectNear(mCamera.GetWorldPosFromScreenPos(10, 10, 3.0f, false), Vector3(0, 0, 1));

    // With no window the direction stays (0, 0, 1), but both position conversions give the zero
    // vector and the pixel scale is 0.
    GetSceneServices().mpGameWindowExists = nullptr;
    ExpectNear(mCamera.GetWorldDirFromScreenPos(10, 10), Vector3(0, 0, 1));
    ExpectNear(mCamera.GetScreenPosFromWorldPos(Vector3(4, 5, 20)), Vector3(0, 0, 0));
    ExpectNear(mCamera.GetWorldPosFromScreenPos(10, 10, 3.0f, true), Vector3(0, 0, 0));
    EXPECT_EQ(mCamera.GetPixelScale(Vector3(4, 5, 20)), 0.0f);
}

TEST_F(CameraScreenTest, BoxesAreCulledOnlyWhollyOutsideOnePlane)
{
    // At the origin and unturned, world space equals camera space, so +x in the table is the left
    // of the screen.
    Place(Vector3(0, 0, 0));
    const BoundingBox unit(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    const Vector3 one(1, 1, 1);
    struct Case {
        const char* name;
        BoundingBox box;
        Transform place;
        Vector3 scale;
        bool visible;
    };
    // A box is rejected only when all its corners are outside the same plane. At x = 5.5 the unit
    // box spans 5 to 6 and still reaches inside the left plane; at x = 7 it starts at 6.5, past
    // the 6.1 the plane reaches at depth 10.5. The far plane rejects nothing: the box at 5000
    // counts as visible with the far clip at 1000.
    const Case cases[] = {
        {"ahead", unit, Transform(Quaternion(), Vector3(0, 0, 10)), one, true},
        {"straddling the near plane", unit, Transform(Quaternion(), Vector3(0, 0, 1)), one, true},
        {"behind", unit, Transform(Quaternion(), Vector3(0, 0, -10)), one, false},
        {"beyond the far plane", unit, Transform(Quaternion(), Vector3(0, 0, 5000)), one, true},
        {"far to the left", unit, Transform(Quaternion(), Vector3(100, 0, 10)), one, false},
        {"far below", unit, Transform(Quaternion(), Vector3(0, -100, 10)), one, false},
        // The unit boxes reach from depth 9.5 to 10.5, where the side planes stand at x = 5.5 to 6.1
        // (tan(h/2) = 0.577) and y = 3.9 to 4.3 (tan(v/2) = 0.414).
        {"just inside the left edge", unit, Transform(Quaternion(), Vector3(5.5f, 0, 10)), one, true},
        {"just past the left edge", unit, Transform(Quaternion(), Vector3(7.0f, 0, 10)), one, false},
        {"just past the right edge", unit, Transform(Quaternion(), Vector3(-7.0f, 0, 10)), one, false},
        {"just inside the top edge", unit, Transform(Quaternion(), Vector3(0, 4.5f, 10)), one, true},
        {"just past the top edge", unit, Transform(Quaternion(), Vector3(0, 5.0f, 10)), one, false},
        {"just past the bottom edge", unit, Transform(Quaternion(), Vector3(0, -5.0f, 10)), one, false},
        // All corners exactly in the near plane count as outside.
        {"flat in the near plane", BoundingBox(Vector3(-1, -1, 1), Vector3(1, 1, 1)), Transform(), one, false},
        // The scale is applied in the object's frame before the transform.
        {"scaled into view", BoundingBox(Vector3(0, 0, 0.2f), Vector3(0.1f, 0.1f, 0.3f)), Transform(),
         Vector3(10, 10, 10), true},
        {"unscaled before the near plane", BoundingBox(Vector3(0, 0, 0.2f), Vector3(0.1f, 0.1f, 0.3f)), Transform(),
         one, false},
        {"turned round in front", BoundingBox(Vector3(-0.5f, -0.5f, -12), Vector3(0.5f, 0.5f, -8)),
         Transform(Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), 1.5707964f), Vector3()), one, true},
    };
    // The name is printed with a failure, since the line number is the same for every case.
    for (const Case& c : cases)
        EXPECT_EQ(mCamera.IsBoxVisible(c.box, c.place, c.scale), c.visible) << c.name;

    // With culling off, the box behind the camera that the table expects to be rejected is
    // reported visible.
    mCamera.mbCullObjects = false;
    EXPECT_TRUE(mCamera.IsBoxVisible(unit, Transform(Quaternion(), Vector3(0, 0, -10)), one));
}

} // namespace
