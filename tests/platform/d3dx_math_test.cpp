// The maths of the image and maths library stand-in against matrices worked out by hand.
#include <gtest/gtest.h>

#include "platform/d3dx/D3DXMath.h"

namespace {

using namespace os::d3dx;

// Values fill the matrix row by row: value i lands at row i / 4, column i % 4, so the 13th (i =
// 12) opens the bottom row, where translations sit. Callers must pass no more than 16, as nothing
// bounds the index.
D3DXMATRIX Rows(std::initializer_list<float> values)
{
    D3DXMATRIX m;
    int i = 0;
    for (float v : values) {
        m.m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

// A tolerance of 0 demands equal values, though -0 still matches 0. EXPECT rather than ASSERT lets
// one run report each element that differs.
void ExpectNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual(r, c), expected(r, c), tolerance) << "row " << r << " column " << c;
}

TEST(D3DXMath, HandComputedMatrices)
{
    D3DXMATRIX m;
    const D3DXVECTOR3 eye{0, 0, 5}, at{0, 0, 0}, up{0, 1, 0};
    // Right-handed views look down -z, so the z axis is (eye - at) / 5 = (0, 0, 1). The axes stay
    // unrotated and the bottom row holds -dot(eye, z) = -5.
    ExpectNear(*D3DXMatrixLookAtRH(&m, &eye, &at, &up), Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}), 0);
    // An eye on the x axis looking at the origin: the view's x axis is world -z.
    const D3DXVECTOR3 side{3, 0, 0};
    ExpectNear(*D3DXMatrixLookAtRH(&m, &side, &at, &up), Rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -3, 1}),
               1e-7f);

    // Far / (near - far), about -1.0101. With near = 1 it is also the bottom row's near * q. Depth
    // -1 then gives -q + q = 0, and depth -100 gives -99q = 100, which over w = 100 is 1.
    const float q = 100.0f / (1.0f - 100.0f);
    ExpectNear(*D3DXMatrixPerspectiveFovRH(&m, 1.5707964f, 1.0f, 1.0f, 100.0f),
               Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, -1, 0, 0, q, 0}), 1e-6f);
    // The quarter-turn field of view gives a y scale of cot(45 degrees) = 1, and the aspect of 2
    // halves only the x scale.
    ExpectNear(*D3DXMatrixPerspectiveFovRH(&m, 1.5707964f, 2.0f, 1.0f, 100.0f),
               Rows({0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, q, -1, 0, 0, q, 0}), 1e-6f);
    // Here the scales come from the near plane's size: 2 * 1 / 2 = 1 across and 2 * 1 / 4 = 0.5
    // up.
    ExpectNear(*D3DXMatrixPerspectiveRH(&m, 2.0f, 4.0f, 1.0f, 100.0f),
               Rows({1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, q, -1, 0, 0, q, 0}), 1e-6f);

    // x from 0 to 800 maps to -1 to 1, and depth from 0.01 to 100 maps to 0 to 1.
    ExpectNear(*D3DXMatrixOrthoOffCenterLH(&m, 0, 800, 0, 450, 0.01f, 100.0f),
               Rows({2.0f / 800, 0, 0, 0, 0, 2.0f / 450, 0, 0, 0, 0, 1.0f / (100.0f - 0.01f), 0, -1, -1,
                     0.01f / (0.01f - 100.0f), 1}),
               0);

    const D3DXVECTOR3 scaling{2, 3, 4}, translation{5, 6, 7};
    // The unrotated result expected below depends on the default constructor giving the identity
    // rotation.
    const D3DXQUATERNION identity;
    // Scaling comes before translation, so 5, 6, 7 reach the bottom row unscaled.
    ExpectNear(*D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, nullptr, &identity, &translation),
               Rows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}), 0);
    // A quarter turn about z carries x to y (row vectors).
    const D3DXQUATERNION quarter{0, 0, 0.70710677f, 0.70710677f};
    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, &quarter, &translation);
    const D3DXVECTOR3 x{1, 0, 0};
    D3DXVECTOR3 moved;
    D3DXVec3TransformCoord(&moved, &x, &m);
    // (1, 0, 0) turns to (0, 1, 0), then the translation makes it (5, 7, 7).
    EXPECT_NEAR(moved.x, 5.0f, 1e-6f);
    EXPECT_NEAR(moved.y, 7.0f, 1e-6f);
    EXPECT_NEAR(moved.z, 7.0f, 1e-6f);
}

TEST(D3DXMath, MultiplyTransposeAndInverse)
{
    const D3DXMATRIX a = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    D3DXMATRIX identity, r;
    D3DXMatrixIdentity(&identity);
    ExpectNear(*D3DXMatrixMultiply(&r, &a, &identity), a, 0);
    ExpectNear(*D3DXMatrixTranspose(&r, &a), Rows({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}), 0);
    // Starts nonzero so that the 0 checked below must have been written by the call. The rows of a
    // are evenly spaced, hence linearly dependent.
    float det = 1;
    EXPECT_EQ(D3DXMatrixInverse(&r, &det, &a), nullptr);  // singular
    EXPECT_EQ(det, 0.0f);

    // A placement times a view, inverted.
    D3DXMATRIX view, placement, product, inverse, check;
    const D3DXVECTOR3 eye{1, 2, 3}, at{0, 0.5f, -1}, up{0, 1, 0};
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    const D3DXVECTOR3 scaling{1.5f, 0.5f, 2}, translation{-2, 1, 4};
    // (1, 2, 3, 4) / sqrt(30), a unit quaternion about a tilted axis, so the rotation mixes all
    // three axes.
    const D3DXQUATERNION rotation{0.18257418f, 0.36514837f, 0.54772256f, 0.73029674f};
    D3DXMatrixTransformation(&placement, nullptr, nullptr, &scaling, nullptr, &rotation, &translation);
    // With row vectors the left factor applies first: placement, then view.
    D3DXMatrixMultiply(&product, &placement, &view);
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &product), nullptr);
    ExpectNear(*D3DXMatrixMultiply(&check, &inverse, &product), identity, 1e-6f);
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &view), nullptr);
    ExpectNear(*D3DXMatrixMultiply(&check, &inverse, &view), identity, 1e-6f);
    // With a projection the matrix is worse conditioned (near plane 0.1): single precision
    // keeps about five places.
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovRH(&projection, 0.8f, 1.7777778f, 0.1f, 50.0f);
    D3DXMatrixMultiply(&product, &view, &projection);
    ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &product), nullptr);
    ExpectNear(*D3DXMatrixMultiply(&check, &inverse, &product), identity, 2e-5f);

    // w = 1 lets the translation row add in full; these small whole numbers are exact in floats,
    // so equality is checked.
    const D3DXVECTOR4 p{1, 2, 3, 1};
    D3DXVECTOR4 out;
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, 10, 20, 30);
    D3DXVec4Transform(&out, &p, &t);
    EXPECT_EQ(out.x, 11.0f);
    EXPECT_EQ(out.y, 22.0f);
    EXPECT_EQ(out.z, 33.0f);
    EXPECT_EQ(out.w, 1.0f);
}

} // namespace
