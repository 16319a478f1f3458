// The camera's view and projection on the device, and the line records drawn as screen-space
// ribbons and as a plain line list, read back from the device's journal and draw snapshots.
// Expected matrices and vertices are worked out by hand from the published formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "render/device/RenderLines.h"
#include "render/device/WindowDeviceFixture.h"
#include "render/objects/Camera.h"
#include "scene/SceneServices.h"
#include "support/SceneFixture.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;

using Rows = std::vector<std::vector<float>>;

void ExpectMatrix(const D3DMATRIX& actual, const Rows& expected, float tolerance = 1e-5f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected[r][c], tolerance) << "row " << r << " column " << c;
}

void ExpectSameMatrix(const D3DMATRIX& a, const D3DMATRIX& b)
{
    EXPECT_EQ(std::memcmp(&a, &b, sizeof(D3DMATRIX)), 0);
}

const Quaternion kQuarterTurnY(0.0f, 0.7071068f, 0.0f, 0.7071068f);

// ---- Camera -------------------------------------------------------------------------------------

class CameraTransformsTest : public test::WindowDeviceFixture {
protected:
    void SetUp() override
    {
        test::WindowDeviceFixture::SetUp();
        // The camera sees the device's window through the scene services.
        sWindow = mWindow;
        SceneServices& services = GetSceneServices();
        services.mpGameWindowExists = [] { return true; };
        services.mpGetClientRect = [](Rect* out) {
            os::WindowRect client;
            if (!os::GetClientRect(sWindow, &client))
                return false;
            *out = Rect(client.left, client.right, client.top, client.bottom);
            return true;
        };
        mAgent = std::make_unique<test::ScopedAgent>("camera");
        (*mAgent)->GetNode()->SetLocalPosition(Vector3(1, 2, 3));
        (*mAgent)->GetNode()->SetLocalQuaternion(kQuarterTurnY);
        mCamera.SetAgent(mAgent->GetPtr());
        mCamera.mNearClip = 0.5f;
        mCamera.mFarClip = 100.0f;
    }
    void TearDown() override
    {
        mCamera.SetAgent(nullptr);
        mAgent.reset();
        GetSceneServices() = SceneServices();
        test::WindowDeviceFixture::TearDown();
    }

    static inline os::HWND sWindow = nullptr;
    std::unique_ptr<test::ScopedAgent> mAgent;
    Camera mCamera;
};

TEST_F(CameraTransformsTest, ViewLooksAlongTheNodesZAndTheEyeIsKept)
{
    EXPECT_EQ(mCamera.mHFOV, 60.0f);  // the default field of view
    RenderDevice::SetCameraTransforms(&mCamera);
    // Eye (1, 2, 3) looking along +x with +y up: the view axes are x = (0, 0, 1), y = (0, 1, 0)
    // and z = (-1, 0, 0) (a right-handed view looks along its -z), in the matrix's columns.
    ExpectMatrix(Live().view, {{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {-3, -2, 1, 1}});
    ExpectSameMatrix(RenderDevice::GetViewMatrix(), Live().view);
    const Vector3& eye = RenderDevice::GetCameraPosition();
    EXPECT_NEAR(eye.x, 1.0f, 1e-6f);
    EXPECT_NEAR(eye.y, 2.0f, 1e-6f);
    EXPECT_NEAR(eye.z, 3.0f, 1e-6f);
}

TEST_F(CameraTransformsTest, ProjectionFollowsTheClientOrTheLetterBox)
{
    // 60 degrees across a 4:3 screen is 45 degrees vertically: 1 / tan(22.5 degrees) = 2.4142135.
    // z: far / (near - far) = -1.0050251 and near far / (near - far) = -0.50251256.
    struct Case {
        bool letterBox;
        float xScale;
    } cases[] = {
        {false, 2.4142135f * 768.0f / 1024.0f},  // the client's 4:3
        {true, 2.4142135f / 1.7777778f},         // 16:9
    };
    for (const Case& c : cases) {
        RenderDevice::SetLetterBoxActive(c.letterBox);
        RenderDevice::SetCameraTransforms(&mCamera);
        ExpectMatrix(Live().projection,
                     {{c.xScale, 0, 0, 0}, {0, 2.4142135f, 0, 0}, {0, 0, -1.0050251f, -1}, {0, 0, -0.50251256f, 0}});
        ExpectSameMatrix(RenderDevice::GetProjectionMatrix(), Live().projection);
    }
}

TEST_F(CameraTransformsTest, NothingToSetAndAMinimisedWindow)
{
    os::SetCallLogEnabled(true);
    TakeCallRecords();
    RenderDevice::SetCameraTransforms(nullptr);
    Camera withoutAgent;
    RenderDevice::SetCameraTransforms(&withoutAgent);
    EXPECT_TRUE(TakeCallRecords().empty());

    RenderDevice::SetCameraTransforms(&mCamera);
    const D3DMATRIX before = Live().projection;
    // Without client height the projection stays; the view still follows the camera.
    ASSERT_TRUE(os::SetWindowPos(mWindow, nullptr, 0, 0, 1024, 0, os::SWP_NOMOVE | os::SWP_NOZORDER));
    (*mAgent)->GetNode()->SetLocalPosition(Vector3(5, 5, 5));
    TakeCallRecords();
    RenderDevice::SetCameraTransforms(&mCamera);
    ExpectSameMatrix(Live().projection, before);
    EXPECT_NEAR(Live().view.m[3][1], -5.0f, 1e-5f);
    int transforms = 0;
    for (const CallRecord& call : TakeCallRecords())
        transforms += call.method == "Device.SetTransform" ? 1 : 0;
    EXPECT_EQ(transforms, 1);
}

TEST_F(CameraTransformsTest, TheDeviceTakesTheCamerasOwnMatricesBitForBit)
{
    const struct {
        Vector3 position;
        bool letterBox;
    } steps[] = {{Vector3(1, 2, 3), false}, {Vector3(-4, 0.5f, 9), true}, {Vector3(-4.00005f, 0.5f, 9), true}};
    for (const auto& step : steps) {
        (*mAgent)->GetNode()->SetLocalPosition(step.position);
        RenderDevice::SetLetterBoxActive(step.letterBox);
        RenderDevice::SetCameraTransforms(&mCamera);
        ExpectSameMatrix(Live().view, mCamera.GetViewMatrix());
        ExpectSameMatrix(Live().projection, mCamera.GetProjectionMatrix());
        ExpectSameMatrix(RenderDevice::GetViewMatrix(), mCamera.GetViewMatrix());
        ExpectSameMatrix(RenderDevice::GetProjectionMatrix(), mCamera.GetProjectionMatrix());
    }
    // The eye is the view's: a move below 1e-4 leaves both where the view was built.
    const Vector3& eye = RenderDevice::GetCameraPosition();
    EXPECT_EQ(eye, Vector3(-4, 0.5f, 9));
    EXPECT_EQ(eye, mCamera.GetViewPosition());
}

// ---- Lines --------------------------------------------------------------------------------------

struct Vertex {
    float x, y, z;
    uint32_t colour;
};

std::vector<Vertex> VerticesOf(const DrawRecord& draw)
{
    std::vector<Vertex> vertices(draw.vertexBytes.size() / sizeof(Vertex));
    std::memcpy(vertices.data(), draw.vertexBytes.data(), vertices.size() * sizeof(Vertex));
    return vertices;
}

RenderLine Line(const Vector3& start, const Vector3& end, float width = 1.2f)
{
    RenderLine line;
    line.mStart = start;
    line.mEnd = end;
    line.mStartColor = Color(1.0f, 0.5f, 0.0f, 1.0f);  // 0xFFFF7F00
    line.mEndColor = Color(0.0f, 0.0f, 1.0f, 0.25f);   // 0x3F0000FF
    line.mWidth = width;
    return line;
}

constexpr uint32_t kStartColour = 0xFFFF7F00u;
constexpr uint32_t kEndColour = 0x3F0000FFu;

class LinesTest : public test::WindowDeviceFixture {
protected:
    void SetUp() override
    {
        test::WindowDeviceFixture::SetUp();
        // Identity world and view; a projection whose w is the distance in front of the camera
        // and whose x and y scales are 1, so a point (x, y, z) lands at (x, y) / -z.
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        RenderDevice::SetTransform(D3DTS_WORLD, identity);
        RenderDevice::SetTransform(D3DTS_VIEW, identity);
        D3DXMatrixPerspectiveFovRH(&mProjection, 1.5707964f, 1.0f, 1.0f, 100.0f);
        RenderDevice::SetTransform(D3DTS_PROJECTION, mProjection);
        ASSERT_TRUE(RenderDevice::BeginScene());
        SetDrawRecording(true);
        os::SetCallLogEnabled(true);
        TakeCallRecords();
        TakeDrawRecords();
    }
    void TearDown() override
    {
        GetRenderLines().clear();
        test::WindowDeviceFixture::TearDown();
    }
    // The one draw made since the last take.
    DrawRecord OnlyDraw()
    {
        std::vector<DrawRecord> draws = TakeDrawRecords();
        EXPECT_EQ(draws.size(), 1u);
        return draws.empty() ? DrawRecord() : std::move(draws.front());
    }

    D3DXMATRIX mProjection;
};

TEST_F(LinesTest, ARibbonIsTwoFlatColouredTrianglesOfFixedScreenWidth)
{
    // (0, 0, -2) to (1, 0, -2) spans (0, 0) to (0.5, 0) on the screen. Width 1.2 gives an offset
    // of 0.008: the start moves back by 0.008, the end forward by 0.004, and the sides lie 0.008
    // either way; corners are multiplied back by w = 2.
    GetRenderLines().push_back(Line(Vector3(0, 0, -2), Vector3(1, 0, -2)));
    DrawLineRibbons();
    EXPECT_TRUE(GetRenderLines().empty());
    const DrawRecord draw = OnlyDraw();
    EXPECT_EQ(draw.args, (std::vector<double>{D3DPT_TRIANGLELIST, 2, 16}));
    const std::vector<Vertex> v = VerticesOf(draw);
    ASSERT_EQ(v.size(), 6u);
    const float sl[2] = {-0.016f, 0.016f}, sr[2] = {-0.016f, -0.016f};
    const float el[2] = {1.008f, 0.016f}, er[2] = {1.008f, -0.016f};
    const float* corners[6] = {sl, sr, el, sr, er, el};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i].x, corners[i][0], 1e-5f) << "vertex " << i;
        EXPECT_NEAR(v[i].y, corners[i][1], 1e-5f) << "vertex " << i;
        EXPECT_EQ(v[i].z, -2.0f) << "vertex " << i;  // view-space depth
        EXPECT_EQ(v[i].colour, i < 3 ? kStartColour : kEndColour) << "vertex " << i;
    }
}

TEST_F(LinesTest, RibbonWidthOnScreenIsTheSameNearAndFarAndAZeroDirectionCollapses)
{
    GetRenderLines() = {Line(Vector3(0, 0, -2), Vector3(1, 0, -2)), Line(Vector3(0, 0, -20), Vector3(10, 0, -20)),
                        Line(Vector3(0, 1, -2), Vector3(0, 2, -4))};  // both ends at (0, 0.5)
    DrawLineRibbons();
    const std::vector<Vertex> v = VerticesOf(OnlyDraw());
    ASSERT_EQ(v.size(), 18u);
    for (int i = 0; i < 6; ++i) {
        const Vertex& near = v[i];
        const Vertex& far = v[6 + i];
        EXPECT_NEAR(near.x / -near.z, far.x / -far.z, 1e-6f) << "corner " << i;
        EXPECT_NEAR(near.y / -near.z, far.y / -far.z, 1e-6f) << "corner " << i;
        const Vertex& point = v[12 + i];
        EXPECT_NEAR(point.x / -point.z, 0.0f, 1e-6f) << "corner " << i;
        EXPECT_NEAR(point.y / -point.z, 0.5f, 1e-6f) << "corner " << i;
    }
}

TEST_F(LinesTest, RibbonsDrawWithTheirStatesAndPutTheTransformsBack)
{
    D3DXMATRIX world, view;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    D3DXMatrixTranslation(&view, 0, 0, -5);
    RenderDevice::SetTransform(D3DTS_WORLD, world);
    RenderDevice::SetTransform(D3DTS_VIEW, view);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(Device()->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    RenderDevice::SetD3DTexture(3, texture);
    TakeCallRecords();

    GetRenderLines().push_back(Line(Vector3(0, 0, 0), Vector3(1, 0, 0)));
    DrawLineRibbons();
    std::vector<std::pair<double, double>> states;
    for (const CallRecord& call : TakeCallRecords())
        if (call.method == "Device.SetRenderState")
            states.push_back({call.args[0], call.args[1]});
    const std::vector<std::pair<double, double>> expected = {
        {D3DRS_ALPHATESTENABLE, 0},        {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_BLENDOP, D3DBLENDOP_ADD},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}, {D3DRS_CLIPPING, 1},
        {D3DRS_CULLMODE, D3DCULL_NONE},    {D3DRS_ZENABLE, 1},          {D3DRS_ZWRITEENABLE, 1},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}};
    EXPECT_EQ(states, expected);

    const DrawRecord draw = OnlyDraw();
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectSameMatrix(draw.world, identity);
    ExpectSameMatrix(draw.view, identity);
    // The projection keeps only its z and w columns.
    const D3DXMATRIX& p = mProjection;
    ExpectMatrix(draw.projection,
                 {{1, 0, p(0, 2), p(0, 3)}, {0, 1, p(1, 2), p(1, 3)}, {0, 0, p(2, 2), p(2, 3)}, {0, 0, p(3, 2), p(3, 3)}},
                 0.0f);
    EXPECT_EQ(draw.fvf, D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_EQ(draw.vertexShader, 0u);
    for (uint32_t stage : draw.textures)
        EXPECT_EQ(stage, 0u);

    // Afterwards the device and the kept matrices are as before.
    ExpectSameMatrix(Live().world, world);
    ExpectSameMatrix(Live().view, view);
    ExpectSameMatrix(Live().projection, mProjection);
    ExpectSameMatrix(RenderDevice::GetWorldMatrix(), world);
    ExpectSameMatrix(RenderDevice::GetViewMatrix(), view);
    ExpectSameMatrix(RenderDevice::GetProjectionMatrix(), mProjection);
    texture->Release();
}

TEST_F(LinesTest, ARibbonEndOnTheCameraPlaneIsSkipped)
{
    // z = 0 gives w = 0: that line cannot be projected, the other one is drawn.
    GetRenderLines() = {Line(Vector3(0, 0, 0), Vector3(1, 0, -2)), Line(Vector3(0, 0, -2), Vector3(1, 0, -2))};
    DrawLineRibbons();
    const std::vector<Vertex> v = VerticesOf(OnlyDraw());
    ASSERT_EQ(v.size(), 6u);
    for (const Vertex& vertex : v) {
        EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y));
        EXPECT_EQ(vertex.z, -2.0f);
    }
    // Nothing left to draw: no draw at all, and the list is empty again.
    GetRenderLines() = {Line(Vector3(0, 0, 0), Vector3(0, 1, 0))};
    DrawLineRibbons();
    EXPECT_TRUE(TakeDrawRecords().empty());
    EXPECT_TRUE(GetRenderLines().empty());
}

TEST_F(LinesTest, TheLineListGivesEachEndItsColourUnderAnIdentityWorld)
{
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    RenderDevice::SetTransform(D3DTS_WORLD, world);
    GetRenderLines() = {Line(Vector3(0, 0, -2), Vector3(1, 0, -2)), Line(Vector3(4, 5, 6), Vector3(7, 8, 9))};
    DrawLineList();
    EXPECT_TRUE(GetRenderLines().empty());
    const DrawRecord draw = OnlyDraw();
    EXPECT_EQ(draw.args, (std::vector<double>{D3DPT_LINELIST, 2, 16}));
    EXPECT_EQ(draw.renderStates[D3DRS_CLIPPING], 0u);
    EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], 1u);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    ExpectSameMatrix(draw.world, identity);
    ExpectSameMatrix(draw.projection, mProjection);
    const std::vector<Vertex> v = VerticesOf(draw);
    ASSERT_EQ(v.size(), 4u);
    const float points[4][3] = {{0, 0, -2}, {1, 0, -2}, {4, 5, 6}, {7, 8, 9}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].x, points[i][0]);
        EXPECT_EQ(v[i].y, points[i][1]);
        EXPECT_EQ(v[i].z, points[i][2]);
        EXPECT_EQ(v[i].colour, i % 2 == 0 ? kStartColour : kEndColour) << "vertex " << i;
    }
}

TEST_F(LinesTest, AnEmptyListMakesNoCall)
{
    DrawLineRibbons();
    DrawLineList();
    EXPECT_TRUE(TakeCallRecords().empty());
    EXPECT_TRUE(TakeDrawRecords().empty());
}

} // namespace
