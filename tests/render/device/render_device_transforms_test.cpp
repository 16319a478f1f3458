// World transforms and the kept world, view and projection, on a device made by the render device
// for a hidden window; matrices expected here are written out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "render/device/WindowDeviceFixture.h"
#include "support/SceneFixture.h"

namespace {

using namespace os::d3d;
using namespace os::d3dx;

using Rows = std::vector<std::vector<float>>;

// Checks how world matrices are composed and which transforms the render device keeps for itself.
// Matrices are in Direct3D's row-vector layout, with the axes in rows 0 to 2 and the translation
// in row 3. Results are compared with hand-written rows within a tolerance, or with another matrix
// exactly when one should be a plain copy of the other. The kept matrices are also compared with
// what the device received and, after shutdown, checked on their own.
void ExpectMatrix(const D3DMATRIX& actual, const Rows& expected, float tolerance = 1e-6f)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected[r][c], tolerance) << "row " << r << " column " << c;
}

// Compares with no tolerance, since a kept matrix should equal the passed one to the last bit; a
// recomputed one might differ slightly.
void ExpectSameMatrix(const D3DMATRIX& a, const D3DMATRIX& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(a.m[r][c], b.m[r][c]) << "row " << r << " column " << c;
}

// D3DXVec3Transform takes the point with w = 1, so the translation row counts. The resulting w is
// dropped without a divide, which holds for the affine matrices used here, where it stays 1.
Vector3 TransformPoint(const D3DXMATRIX& m, const Vector3& p)
{
    const D3DXVECTOR3 in{p.x, p.y, p.z};
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &in, &m);
    return Vector3(out.x, out.y, out.z);
}

// Components are x, y, z, w. A turn by 90 degrees uses the half angle: sin 45 and cos 45 are both
// 0.7071068.
const Quaternion kQuarterTurnY(0.0f, 0.7071068f, 0.0f, 0.7071068f);

using TransformsTest = test::WindowDeviceFixture;

TEST_F(TransformsTest, AxesAreScaledButThePositionIsNot)
{
    RenderDevice::SetWorldTransformFromAxes(Vector3(1, 2, 3), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1),
                                            2.0f, 2.0f, 2.0f);
    ExpectMatrix(Live().world, {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}});
    ExpectSameMatrix(RenderDevice::GetWorldMatrix(), Live().world);

    // Each scale factor goes with its own axis row.
    RenderDevice::SetWorldTransformFromAxes(Vector3(4, 5, 6), Vector3(0, 1, 0), Vector3(-1, 0, 0), Vector3(0, 0, 1),
                                            2.0f, 3.0f, 4.0f);
    // Row 0 is (0, 1, 0) times 2, row 1 is (-1, 0, 0) times 3 and row 2 is (0, 0, 1) times 4.
    // Unequal factors on turned axes would expose a scale applied by column instead of by row.
    ExpectMatrix(Live().world, {{0, 2, 0, 0}, {-3, 0, 0, 0}, {0, 0, 4, 0}, {4, 5, 6, 1}});
}

TEST_F(TransformsTest, MatrixTransformationScalesThenRotatesThenTranslates)
{
    D3DXMATRIX m;
    // The result is also the output pointer, as with the D3DX matrix functions, so calls can be
    // nested.
    EXPECT_EQ(MatrixTransformation(&m, Vector3(7, -8, 9), Quaternion(0, 0, 0, 1), Vector3(1, 1, 1)), &m);
    ExpectMatrix(m, {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {7, -8, 9, 1}});

    // The case a node tree gives: a parent at (10, 0, 0) turned 90 degrees about +Y carries its
    // child's local (0, 0, 1) to (11, 0, 0).
    test::EnsureNodePool();
    Ptr<Node> parent = test::MakeNode(Symbol("parent"));
    Ptr<Node> child = test::MakeNode(Symbol("child"));
    parent->SetLocalPosition(Vector3(10, 0, 0));
    parent->SetLocalQuaternion(kQuarterTurnY);
    child->SetLocalPosition(Vector3(0, 0, 1));
    ASSERT_TRUE(child->AttachTo(parent, false));
    // Built from the parent's position and rotation with unit scale, this matrix must carry the
    // child's local point to the place the node tree computes, which ties the two rotation
    // conventions together.
    MatrixTransformation(&m, Vector3(10, 0, 0), kQuarterTurnY, Vector3(1, 1, 1));
    const Vector3 byMatrix = TransformPoint(m, Vector3(0, 0, 1));
    const Vector3 byNode = child->GetWorldPosition();
    EXPECT_NEAR(byMatrix.x, byNode.x, 1e-5f);
    EXPECT_NEAR(byMatrix.y, byNode.y, 1e-5f);
    EXPECT_NEAR(byMatrix.z, byNode.z, 1e-5f);
    EXPECT_NEAR(byNode.x, 11.0f, 1e-5f);
    child->Detach(false);

    // Scaling comes first: (1, 0, 0) is stretched along x, then turned onto -z.
    MatrixTransformation(&m, Vector3(0, 1, 0), kQuarterTurnY, Vector3(2, 1, 1));
    // Traced: (1, 0, 0) scales to (2, 0, 0), turns to (0, 0, -2) and moves to (0, 1, -2). Turning
    // first would give (0, 0, -1), which the x scale leaves alone, so z would be -1.
    const Vector3 p = TransformPoint(m, Vector3(1, 0, 0));
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.y, 1.0f, 1e-5f);
    EXPECT_NEAR(p.z, -2.0f, 1e-5f);
}

TEST_F(TransformsTest, TheKeptWorldMatrixIsTheOneTheDeviceGot)
{
    RenderDevice::SetWorldTransform(Vector3(1, 2, 3), kQuarterTurnY, Vector3(2, 3, 4));
    D3DXMATRIX expected;
    MatrixTransformation(&expected, Vector3(1, 2, 3), kQuarterTurnY, Vector3(2, 3, 4));
    ExpectSameMatrix(Live().world, expected);
    ExpectSameMatrix(RenderDevice::GetWorldMatrix(), Live().world);
}

TEST_F(TransformsTest, SetTransformKeepsWorldViewAndProjectionOnly)
{
    // Four different matrices, so one stored in the wrong slot cannot pass for another.
    D3DXMATRIX a, b, c, d;
    D3DXMatrixTranslation(&a, 1, 0, 0);
    D3DXMatrixTranslation(&b, 0, 2, 0);
    D3DXMatrixTranslation(&c, 0, 0, 3);
    D3DXMatrixScaling(&d, 5, 5, 5);
    os::SetCallLogEnabled(true);
    TakeCallRecords();
    RenderDevice::SetTransform(D3DTS_WORLD, a);
    RenderDevice::SetTransform(D3DTS_VIEW, b);
    RenderDevice::SetTransform(D3DTS_PROJECTION, c);
    RenderDevice::SetTransform(D3DTS_TEXTURE0, d);  // passed on, not kept
    std::vector<double> states;
    // Other device calls may be in the log, so it is filtered by method; the first argument is the
    // transform state, and the order of calls is kept.
    for (const CallRecord& call : TakeCallRecords())
        if (call.method == "Device.SetTransform")
            states.push_back(call.args[0]);
    EXPECT_EQ(states, (std::vector<double>{D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION, D3DTS_TEXTURE0}));
    ExpectSameMatrix(RenderDevice::GetWorldMatrix(), a);
    ExpectSameMatrix(RenderDevice::GetViewMatrix(), b);
    ExpectSameMatrix(RenderDevice::GetProjectionMatrix(), c);
    ExpectSameMatrix(Live().projection, c);

    // Without a device the matrices are still kept and nothing is called.
    RenderDevice::Shutdown();
    TakeCallRecords();
    // The kept world was a until now, so finding d afterwards shows that the store happened with
    // no device to pass it to.
    RenderDevice::SetTransform(D3DTS_WORLD, d);
    EXPECT_TRUE(TakeCallRecords().empty());
    ExpectSameMatrix(RenderDevice::GetWorldMatrix(), d);
}

} // namespace
