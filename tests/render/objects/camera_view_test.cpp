// The camera's frustum planes, view cache and projection, on a camera agent seen through a client
// area and a frame number the test sets. Expected planes and matrices are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "meta/ElementDescription.h"
#include "meta/MetaClassDescriptionGetter.h"
#include "meta/MetaMembers.h"
#include "render/device/RenderDevice.h"
#include "render/objects/Camera.h"
#include "resources/cache/CacheServices.h"
#include "scene/SceneServices.h"
#include "support/MathExpect.h"
#include "support/SceneFixture.h"

namespace {

using os::d3dx::D3DXMATRIX;

Rect sViewClient(0, 1024, 0, 768);
bool sViewWindow = true;
int32_t sViewFrame = 1;

bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b) { return std::memcmp(&a, &b, sizeof(D3DXMATRIX)) == 0; }

bool FiniteMatrix(const D3DXMATRIX& m)
{
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v))
                return false;
    return true;
}

void ExpectPlane(const Camera::Plane& plane, const Vector3& n, float d, const char* name)
{
    SCOPED_TRACE(name);
    test::ExpectNear(plane.n, n, 1e-5f);
    EXPECT_NEAR(plane.d, d, 1e-5f);
}

// A quarter turn about +y: (x, y, z) goes to (z, y, -x), so the camera looks along world +x.
const Quaternion kQuarterTurnY = Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), 0.7853982f);

class CameraViewTest : public ::testing::Test {
protected:
    CameraViewTest() : mAgent("eye")
    {
        sViewClient = Rect(0, 1024, 0, 768);
        sViewWindow = true;
        sViewFrame = 1;
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return sViewWindow; };
        services.mpGetClientRect = [](Rect* out) {
            *out = sViewClient;
            return sViewWindow;
        };
        GetCacheServices().mpGetFrameNumber = [] { return sViewFrame; };
        mCamera.SetAgent(mAgent.GetPtr());
        mCamera.SetHFOV(60.0f);
    }
    ~CameraViewTest() override
    {
        mCamera.SetAgent(nullptr);
        GetSceneServices() = SceneServices();
        GetCacheServices().mpGetFrameNumber = nullptr;
        RenderDevice::SetLetterBoxActive(false);
    }

    void Place(const Vector3& position, const Quaternion& rotation = Quaternion())
    {
        mAgent->mpNode->SetLocalPosition(position);
        mAgent->mpNode->SetLocalQuaternion(rotation);
    }

    test::ScopedAgent mAgent;
    Camera mCamera;
};

TEST_F(CameraViewTest, SidePlanesFollowTheFieldOfViewAndTheScreenShape)
{
    // 60 degrees across a 4:3 screen is 45 degrees up and down.
    float h = 0.0f, v = 0.0f;
    mCamera.GetFOV(h, v);
    EXPECT_FLOAT_EQ(v, 0.7853982f);

    // 80 degrees give 60 vertically; on a 3:2 client the horizontal angle is 90 degrees.
    sViewClient = Rect(0, 1200, 0, 800);
    mCamera.SetNearClip(0.5f);
    mCamera.SetHFOV(80.0f);
    mCamera.GetFOV(h, v);
    EXPECT_NEAR(v, 1.0471976f, 1e-6f);
    EXPECT_NEAR(h, 1.5707964f, 1e-6f);
    // At the origin the world planes are the node's own: the side planes pass through the eye.
    const Camera::Plane* planes = mCamera.GetFrustumPlanes();
    ExpectPlane(planes[Camera::kNearPlane], Vector3(0, 0, 1), -0.5f, "near");
    ExpectPlane(planes[Camera::kLeftPlane], Vector3(-0.7071068f, 0, 0.7071068f), 0.0f, "left");
    ExpectPlane(planes[Camera::kRightPlane], Vector3(0.7071068f, 0, 0.7071068f), 0.0f, "right");
    ExpectPlane(planes[Camera::kTopPlane], Vector3(0, -0.8660254f, 0.5f), 0.0f, "top");
    ExpectPlane(planes[Camera::kBottomPlane], Vector3(0, 0.8660254f, 0.5f), 0.0f, "bottom");

    // Without a window only the degrees are kept; the planes come back when every camera's
    // projection is renewed with a window.
    sViewWindow = false;
    mCamera.SetHFOV(100.0f);
    EXPECT_EQ(mCamera.mHFOV, 100.0f);
    ExpectPlane(mCamera.GetFrustumPlanes()[Camera::kLeftPlane], Vector3(-0.7071068f, 0, 0.7071068f), 0.0f, "kept");
    sViewWindow = true;
    sViewClient = Rect(0, 1600, 0, 800);
    mCamera.mHFOV = 80.0f;
    Camera::UpdateAllProjections();
    // 2:1 now: 120 degrees across.
    ExpectPlane(mCamera.GetFrustumPlanes()[Camera::kLeftPlane], Vector3(-0.5f, 0, 0.8660254f), 0.0f, "renewed");
}

TEST_F(CameraViewTest, WorldPlanesOfATurnedAndMovedCamera)
{
    sViewClient = Rect(0, 1200, 0, 800);
    mCamera.SetHFOV(80.0f);
    mCamera.SetNearClip(0.5f);
    Place(Vector3(1, 2, 3), kQuarterTurnY);
    const Camera::Plane* planes = mCamera.GetFrustumPlanes();
    // Normals turned (x, y, z) -> (z, y, -x); each plane through its point turned and moved.
    ExpectPlane(planes[Camera::kNearPlane], Vector3(1, 0, 0), -1.5f, "near");
    ExpectPlane(planes[Camera::kLeftPlane], Vector3(0.7071068f, 0, 0.7071068f), -2.8284271f, "left");
    ExpectPlane(planes[Camera::kRightPlane], Vector3(0.7071068f, 0, -0.7071068f), 1.4142135f, "right");
    ExpectPlane(planes[Camera::kTopPlane], Vector3(0.5f, -0.8660254f, 0), 1.2320508f, "top");
    ExpectPlane(planes[Camera::kBottomPlane], Vector3(0.5f, 0.8660254f, 0), -2.2320508f, "bottom");
    test::ExpectNear(mCamera.GetViewPosition(), Vector3(1, 2, 3));

    // The right-handed look-at: the view's x axis is the camera's -x (its right), z its -forward.
    const D3DXMATRIX& view = mCamera.GetViewMatrix();
    const std::vector<std::vector<float>> expected = {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {-3, -2, 1, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(view.m[r][c], expected[r][c], 1e-5f) << r << "," << c;
}

// What the view cache holds: the eye and the five world planes.
struct CachedView {
    Vector3 eye;
    Camera::Plane planes[Camera::kWorldPlaneCount];

    explicit CachedView(const Camera& camera) : eye(camera.GetViewPosition())
    {
        std::memcpy(planes, camera.GetFrustumPlanes(), sizeof planes);
    }
    bool operator==(const CachedView& o) const
    {
        return eye == o.eye && std::memcmp(planes, o.planes, sizeof planes) == 0;
    }
};

TEST_F(CameraViewTest, TheViewIsRebuiltOnlyForAMoveOf1e4OrMoreAnyTurnOrANewFrustum)
{
    Place(Vector3(1, 2, 3));
    const D3DXMATRIX first = mCamera.GetViewMatrix();
    const Quaternion smallestTurn = Quaternion::FromAxisHalfAngle(Vector3(0, 1, 0), 1e-6f);
    struct Step {
        const char* what;
        std::function<void()> change;
        bool rebuilt;
    };
    const Step steps[] = {
        {"nothing", [] {}, false},
        {"5e-5 along x", [this] { Place(Vector3(1.00005f, 2, 3)); }, false},
        // Both measured from the pose of the last rebuild: 9.8e-9 squared.
        {"7e-5 along x and y", [this] { Place(Vector3(1.00007f, 2.00007f, 3)); }, false},
        {"just under 1e-4 along y", [this] { Place(Vector3(1, 2.0001f, 3)); }, false},
        {"just over 1e-4 along y", [this] { Place(Vector3(1, 2.000105f, 3)); }, true},
        {"the smallest turn", [&] { Place(Vector3(1, 2.000105f, 3), smallestTurn); }, true},
        {"the same pose again", [&] { Place(Vector3(1, 2.000105f, 3), smallestTurn); }, false},
        {"a near clip distance", [this] { mCamera.SetNearClip(0.25f); }, true},
        {"a near clip distance written directly", [this] { mCamera.mNearClip = 0.75f; }, true},
        {"a field of view", [this] { mCamera.SetHFOV(70.0f); }, true},
    };
    CachedView before(mCamera);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const CachedView after(mCamera);
        EXPECT_EQ(!(after == before), step.rebuilt);
        if (step.rebuilt) {
            EXPECT_EQ(after.eye, mAgent->mpNode->GetWorldPosition());
        }
        before = after;
    }
    EXPECT_FALSE(SameMatrix(first, mCamera.GetViewMatrix()));
    EXPECT_NEAR(mCamera.GetFrustumPlanes()[Camera::kNearPlane].d, -(3.0f + 0.75f), 1e-4f);
}

// A right-handed perspective with half angle v/2 up and down: y scale cot(v/2), x scale that over
// the aspect, and the depth terms of the clip distances.
void ExpectPerspective(const D3DXMATRIX& m, float v, float aspect, float zn, float zf)
{
    const float y = 1.0f / std::tan(v / 2.0f);
    EXPECT_NEAR(m.m[0][0], y / aspect, 1e-5f);
    EXPECT_NEAR(m.m[1][1], y, 1e-5f);
    EXPECT_NEAR(m.m[2][2], zf / (zn - zf), 1e-5f);
    EXPECT_EQ(m.m[2][3], -1.0f);
    EXPECT_NEAR(m.m[3][2], zn * zf / (zn - zf), 1e-5f);
    EXPECT_EQ(m.m[3][3], 0.0f);
}

TEST_F(CameraViewTest, TheProjectionIsBuiltOncePerFrameAndAgainForANewScreenShape)
{
    mCamera.SetNearClip(1.0f);
    mCamera.SetFarClip(100.0f);
    ASSERT_TRUE(mCamera.UpdateProjection());
    const D3DXMATRIX first = mCamera.GetProjectionMatrix();
    ExpectPerspective(first, 0.7853982f, 1024.0f / 768.0f, 1.0f, 100.0f);

    // Within the frame a new field of view does not reach the matrix; the next frame it does.
    mCamera.SetHFOV(80.0f);
    EXPECT_TRUE(SameMatrix(mCamera.GetProjectionMatrix(), first));
    sViewFrame = 2;
    ExpectPerspective(mCamera.GetProjectionMatrix(), 1.0471976f, 1024.0f / 768.0f, 1.0f, 100.0f);

    // A new client size, and letter-boxing on and off, rebuild it within the frame.
    sViewClient = Rect(0, 800, 0, 400);
    ExpectPerspective(mCamera.GetProjectionMatrix(), 1.0471976f, 2.0f, 1.0f, 100.0f);
    RenderDevice::SetLetterBoxActive(true);
    ExpectPerspective(mCamera.GetProjectionMatrix(), 1.0471976f, 1.7777778f, 1.0f, 100.0f);
    sViewClient = Rect(0, 300, 0, 900);  // the letter box keeps 16:9 whatever the window's shape
    ExpectPerspective(mCamera.GetProjectionMatrix(), 1.0471976f, 1.7777778f, 1.0f, 100.0f);
    RenderDevice::SetLetterBoxActive(false);
    ExpectPerspective(mCamera.GetProjectionMatrix(), 1.0471976f, 1.0f / 3.0f, 1.0f, 100.0f);
}

TEST_F(CameraViewTest, WhatGivesNoFiniteProjectionKeepsTheLastOne)
{
    ASSERT_TRUE(mCamera.UpdateProjection());
    const D3DXMATRIX kept = mCamera.GetProjectionMatrix();
    struct Case {
        const char* what;
        Rect client;
        bool window;
        float fov, zn, zf;
    };
    const Case cases[] = {
        {"a minimised window", Rect(0, 0, 0, 0), true, 60.0f, 0.01f, 200.0f},
        {"a client without height", Rect(0, 1024, 0, 0), true, 60.0f, 0.01f, 200.0f},
        {"a client without width", Rect(0, 0, 0, 768), true, 60.0f, 0.01f, 200.0f},
        {"no window", Rect(0, 1024, 0, 768), false, 60.0f, 0.01f, 200.0f},
        {"a field of view of 0", Rect(0, 1024, 0, 768), true, 0.0f, 0.01f, 200.0f},
        {"a near clip distance of 0", Rect(0, 1024, 0, 768), true, 60.0f, 0.0f, 200.0f},
        {"equal clip distances", Rect(0, 1024, 0, 768), true, 60.0f, 5.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++sViewFrame;
        sViewClient = c.client;
        sViewWindow = c.window;
        mCamera.mHFOV = c.fov;
        mCamera.mNearClip = c.zn;
        mCamera.mFarClip = c.zf;
        EXPECT_FALSE(mCamera.UpdateProjection());
        EXPECT_TRUE(SameMatrix(mCamera.GetProjectionMatrix(), kept));
    }
    EXPECT_TRUE(FiniteMatrix(kept));

    // The conversions answer as for an empty screen, never with infinities.
    sViewWindow = true;
    sViewClient = Rect(0, 1024, 0, 0);
    mCamera.mHFOV = 60.0f;
    test::ExpectNear(mCamera.GetScreenPosFromWorldPos(Vector3(1, 2, 10)), Vector3(0, 0, 0));
    sViewClient = Rect(0, 1024, 0, 768);
    mCamera.SetHFOV(0.0f);
    test::ExpectNear(mCamera.GetScreenPosFromWorldPos(Vector3(1, 2, 10)), Vector3(0, 0, 0));
    test::ExpectNear(mCamera.GetWorldDirFromScreenPos(100, 100), Vector3(0, 0, 1));
    test::ExpectNear(mCamera.GetWorldPosFromScreenPos(100, 100, 5.0f, false), Vector3(0, 0, 1));
}

TEST_F(CameraViewTest, DepthOfFieldStartsAtTheModuleDefaultsAndTakesItsArgumentsFarFirst)
{
    float far = 0, near = 0, farRamp = 0, nearRamp = 0;
    mCamera.GetDOFParameters(far, near, farRamp, nearRamp);
    EXPECT_EQ(std::vector<float>({far, near, farRamp, nearRamp}), std::vector<float>({4.0f, 2.0f, 4.0f, 1.0f}));
    EXPECT_FALSE(mCamera.mbDOFEnabled);
    mCamera.SetDOFParameters(10.0f, 3.0f, 5.0f, 0.5f);
    EXPECT_EQ(mCamera.mDOFFar, 10.0f);
    EXPECT_EQ(mCamera.mDOFNear, 3.0f);
    EXPECT_EQ(mCamera.mDOFFarRamp, 5.0f);
    EXPECT_EQ(mCamera.mDOFNearRamp, 0.5f);
    mCamera.GetDOFParameters(far, near, farRamp, nearRamp);
    EXPECT_EQ(std::vector<float>({far, near, farRamp, nearRamp}), std::vector<float>({10.0f, 3.0f, 5.0f, 0.5f}));
}

TEST(CameraDescription, NineMembersInOrder)
{
    MetaClassDescription* d = GetMetaClassDescription<Camera>();
    MetaClassDescription* f = GetMetaClassDescription<float>();
    const std::vector<std::pair<std::string, MetaClassDescription*>> expected = {
        {"mpAgent", GetElementClassDescription<Ptr<Agent>>()},
        {"mHFOV", f},
        {"mNearClip", f},
        {"mFarClip", f},
        {"mDOFNear", f},
        {"mDOFFar", f},
        {"mDOFNearRamp", f},
        {"mDOFFarRamp", f},
        {"mbDOFEnabled", GetMetaClassDescription<bool>()},
    };
    size_t i = 0;
    for (MetaMemberDescription* m = d->mpFirstMember; m; m = m->mpNextMember, ++i) {
        ASSERT_LT(i, expected.size());
        EXPECT_EQ(m->mpName, expected[i].first);
        EXPECT_EQ(m->mpMemberType.mpGetter(), expected[i].second) << m->mpName;
    }
    EXPECT_EQ(i, expected.size());

    // Made through its description (object data asked for with creation), a camera has the
    // module's defaults.
    auto* camera = static_cast<Camera*>(d->New());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->mHFOV, 60.0f);
    EXPECT_EQ(camera->mNearClip, 0.01f);
    EXPECT_EQ(camera->mFarClip, 200.0f);
    EXPECT_TRUE(camera->mbCullObjects);
    EXPECT_EQ(Camera::FromId(camera->GetId()), camera);
    const uint32_t id = camera->GetId();
    d->Delete(camera);
    EXPECT_EQ(Camera::FromId(id), nullptr);
}

} // namespace
