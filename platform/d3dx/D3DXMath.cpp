/*
 * Builds and applies 4x4 float matrices for points written as row vectors, so products read left
 * to right in the order the transforms happen. The builders start from a zero or identity matrix
 * and set only the elements that differ. The view and perspective builders together take a world
 * point to clip space with depth 0 to 1, and D3DXVec3TransformCoord then does the divide by w.
 * Functions that read a matrix work on local copies or results, so the output may be one of the
 * inputs. Nothing is shared between calls.
 */
#include "platform/d3dx/D3DXMath.h"

#include <cmath>

namespace os::d3dx {

namespace {
D3DXVECTOR3 Sub(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3DXVECTOR3 Cross(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Scales to length 1. A zero vector comes back unchanged, which avoids a division by zero but
// means callers can get a result that is not a unit vector.
D3DXVECTOR3 Normal(const D3DXVECTOR3& v)
{
    const float length = std::sqrt(Dot(v, v));
    if (length == 0.0f)
        return v;
    return {v.x / length, v.y / length, v.z / length};
}
// The empty parentheses value-initialise the matrix; the builders then write only the elements
// that are not zero.
D3DXMATRIX Zero() { return D3DXMATRIX(); }
} // namespace

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    *out = Zero();
    for (int i = 0; i < 4; ++i)
        out->m[i][i] = 1.0f;
    return out;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    D3DXMATRIX r;  // out may be a or b
    // Element (i, j) is row i of a times column j of b. Scaling by 2 and then moving by 5 takes x
    // = 1 to 7; the factors the other way round give 12.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j] +
                        a->m[i][3] * b->m[3][j];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz)
{
    D3DXMatrixIdentity(out);
    out->m[0][0] = sx;
    out->m[1][1] = sy;
    out->m[2][2] = sz;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    D3DXMatrixIdentity(out);
    out->m[3][0] = x;
    out->m[3][1] = y;
    out->m[3][2] = z;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q)
{
    // Expects a unit quaternion, since any other length distorts the result. A quarter turn about
    // z has z = w = 0.7071, so m[0][1] is 1 and m[0][0] is 0, and the row vector (1, 0, 0) becomes
    // (0, 1, 0).
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    D3DXMatrixIdentity(out);
    out->m[0][0] = 1.0f - 2.0f * (y * y + z * z);
    out->m[0][1] = 2.0f * (x * y + z * w);
    out->m[0][2] = 2.0f * (x * z - y * w);
    out->m[1][0] = 2.0f * (x * y - z * w);
    out->m[1][1] = 1.0f - 2.0f * (x * x + z * z);
    out->m[1][2] = 2.0f * (y * z + x * w);
    out->m[2][0] = 2.0f * (x * z + y * w);
    out->m[2][1] = 2.0f * (y * z - x * w);
    out->m[2][2] = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3*, const D3DXQUATERNION*,
                                     const D3DXVECTOR3* scaling, const D3DXVECTOR3*, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation)
{
    // `part` is scratch for one step at a time: each builder fills it and returns its address
    // straight into the multiply. `result` can be both factor and output because
    // D3DXMatrixMultiply finishes its sum before storing.
    D3DXMATRIX result, part;
    D3DXMatrixIdentity(&result);
    if (scaling)
        D3DXMatrixMultiply(&result, &result, D3DXMatrixScaling(&part, scaling->x, scaling->y, scaling->z));
    if (rotation)
        D3DXMatrixMultiply(&result, &result, D3DXMatrixRotationQuaternion(&part, rotation));
    if (translation)
        D3DXMatrixMultiply(&result, &result, D3DXMatrixTranslation(&part, translation->x, translation->y, translation->z));
    *out = result;
    return out;
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    // The axis points from the target back to the eye, so what the eye looks at gets a negative z.
    const D3DXVECTOR3 zAxis = Normal(Sub(*eye, *at));
    const D3DXVECTOR3 xAxis = Normal(Cross(*up, zAxis));
    // Needs no normalising, because zAxis and xAxis are perpendicular unit vectors. With eye equal
    // to at, or up parallel to the view direction, xAxis is zero and so is this one.
    const D3DXVECTOR3 yAxis = Cross(zAxis, xAxis);
    D3DXMatrixIdentity(out);
    const D3DXVECTOR3 axes[3] = {xAxis, yAxis, zAxis};
    for (int c = 0; c < 3; ++c) {
        // The axes go into the columns, so each output coordinate is a dot product with one axis.
        // The fourth row moves the eye to the origin: from eye (0, 0, 5) looking at the origin,
        // m[3][2] is -5 and the target lands at z = -5.
        out->m[0][c] = axes[c].x;
        out->m[1][c] = axes[c].y;
        out->m[2][c] = axes[c].z;
        out->m[3][c] = -Dot(axes[c], *eye);
    }
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveRH(D3DXMATRIX* out, float width, float height, float zNear, float zFar)
{
    *out = Zero();
    // Width and height are those of the view volume at the near plane: x = width / 2 at z = -zNear
    // comes out as 1 after the divide.
    out->m[0][0] = 2.0f * zNear / width;
    out->m[1][1] = 2.0f * zNear / height;
    // With m[2][3] = -1, w becomes -z. For zNear 1 and zFar 101 both this element and m[3][2] are
    // -1.01, so z = -1 gives depth 0 and z = -101 gives 101 / 101 = 1.
    out->m[2][2] = zFar / (zNear - zFar);
    out->m[2][3] = -1.0f;
    out->m[3][2] = zNear * zFar / (zNear - zFar);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    // fovY is the full vertical angle in radians. A quarter turn gives yScale 1, and an aspect of
    // 2 (width over height) then halves the x scale to 0.5.
    const float yScale = 1.0f / std::tan(fovY / 2.0f);
    *out = Zero();
    out->m[0][0] = yScale / aspect;
    out->m[1][1] = yScale;
    out->m[2][2] = zFar / (zNear - zFar);
    out->m[2][3] = -1.0f;
    out->m[3][2] = zNear * zFar / (zNear - zFar);
    return out;
}

D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float left, float right, float bottom, float top, float zNear,
                                       float zFar)
{
    D3DXMatrixIdentity(out);
    // Maps left to -1 and right to 1, bottom to -1 and top to 1, zNear to 0 and zFar to 1. With
    // left 0 and right 640 the scale is 1/320 and the offset -1, so x = 640 gives 1. A bottom
    // greater than top flips y.
    out->m[0][0] = 2.0f / (right - left);
    out->m[1][1] = 2.0f / (top - bottom);
    out->m[2][2] = 1.0f / (zFar - zNear);
    out->m[3][0] = (left + right) / (left - right);
    out->m[3][1] = (top + bottom) / (bottom - top);
    out->m[3][2] = zNear / (zNear - zFar);
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    // A separate result lets out be m itself.
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m->m[j][i];
    *out = r;
    return out;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    // Cofactors of the 2x2 minors of the upper and lower halves.
    const float* a = &m->m[0][0];
    // The s values are the 2x2 determinants of rows 0 and 1, the c values those of rows 2 and 3;
    // the determinant and all sixteen cofactors are built from these twelve.
    const float s0 = a[0] * a[5] - a[4] * a[1];
    const float s1 = a[0] * a[6] - a[4] * a[2];
    const float s2 = a[0] * a[7] - a[4] * a[3];
    const float s3 = a[1] * a[6] - a[5] * a[2];
    const float s4 = a[1] * a[7] - a[5] * a[3];
    const float s5 = a[2] * a[7] - a[6] * a[3];
    const float c5 = a[10] * a[15] - a[14] * a[11];
    const float c4 = a[9] * a[15] - a[13] * a[11];
    const float c3 = a[9] * a[14] - a[13] * a[10];
    const float c2 = a[8] * a[15] - a[12] * a[11];
    const float c1 = a[8] * a[14] - a[12] * a[10];
    const float c0 = a[8] * a[13] - a[12] * a[9];
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // Written before the test below, so a caller also gets the determinant of a matrix that is
    // refused.
    if (determinant)
        *determinant = det;
    // An overflowed or NaN determinant is refused like 0, and out keeps its old contents.
    if (det == 0.0f || !std::isfinite(det))
        return nullptr;
    const float inv = 1.0f / det;
    // Collected apart from m, since out may be m and every element is still needed until the last
    // line. For a scaling by 2, det is 4 * 2 = 8 and r[0] is 2 * 2 / 8 = 0.5.
    float r[16];
    r[0] = (a[5] * c5 - a[6] * c4 + a[7] * c3) * inv;
    r[1] = (-a[1] * c5 + a[2] * c4 - a[3] * c3) * inv;
    r[2] = (a[13] * s5 - a[14] * s4 + a[15] * s3) * inv;
    r[3] = (-a[9] * s5 + a[10] * s4 - a[11] * s3) * inv;
    r[4] = (-a[4] * c5 + a[6] * c2 - a[7] * c1) * inv;
    r[5] = (a[0] * c5 - a[2] * c2 + a[3] * c1) * inv;
    r[6] = (-a[12] * s5 + a[14] * s2 - a[15] * s1) * inv;
    r[7] = (a[8] * s5 - a[10] * s2 + a[11] * s1) * inv;
    r[8] = (a[4] * c4 - a[5] * c2 + a[7] * c0) * inv;
    r[9] = (-a[0] * c4 + a[1] * c2 - a[3] * c0) * inv;
    r[10] = (a[12] * s4 - a[13] * s2 + a[15] * s0) * inv;
    r[11] = (-a[8] * s4 + a[9] * s2 - a[11] * s0) * inv;
    r[12] = (-a[4] * c3 + a[5] * c1 - a[6] * c0) * inv;
    r[13] = (a[0] * c3 - a[1] * c1 + a[2] * c0) * inv;
    r[14] = (-a[12] * s3 + a[13] * s1 - a[14] * s0) * inv;
    r[15] = (a[8] * s3 - a[9] * s1 + a[10] * s0) * inv;
    for (int i = 0; i < 16; ++i)
        out->m[i / 4][i % 4] = r[i];
    return out;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m)
{
    // The copy lets out and v be the same vector.
    const D3DXVECTOR4 in = *v;
    const float c[4] = {in.x, in.y, in.z, in.w};
    float r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = c[0] * m->m[0][j] + c[1] * m->m[1][j] + c[2] * m->m[2][j] + c[3] * m->m[3][j];
    *out = {r[0], r[1], r[2], r[3]};
    return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    // The w of 1 is what lets the translation row take effect.
    const D3DXVECTOR4 in{v->x, v->y, v->z, 1.0f};
    return D3DXVec4Transform(out, &in, m);
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m)
{
    // The point must not have a transformed w of 0, as a point at z = 0 has under the perspective
    // matrices above; the division is not guarded.
    D3DXVECTOR4 r;
    D3DXVec3Transform(&r, v, m);
    *out = {r.x / r.w, r.y / r.w, r.z / r.w};
    return out;
}

} // namespace os::d3dx
