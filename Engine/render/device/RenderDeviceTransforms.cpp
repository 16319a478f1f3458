// World transforms and the one entry through which every transform reaches the device.
#include "render/device/RenderDevice.h"

#include "platform/d3d/D3DDevice.h"
#include "render/device/RenderDeviceInternal.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {

// World, view and projection as last set; all zero until then.
struct KeptTransforms {
    D3DXMATRIX world, view, projection;
};

// The static storage is what provides the initial zeros. The matrices do not depend on a device,
// so they outlast its release and re-creation.
KeptTransforms& Kept()
{
    static KeptTransforms kept;
    return kept;
}

D3DXVECTOR3 ToD3DX(const Vector3& v) { return D3DXVECTOR3{v.x, v.y, v.z}; }
D3DXQUATERNION ToD3DX(const Quaternion& q) { return D3DXQUATERNION{q.x, q.y, q.z, q.w}; }

} // namespace

// Scales first, then rotates, then translates; the null arguments leave out the scaling and
// rotation centres and the scaling rotation. With scale 2, no rotation and translation (10, 0, 0),
// the point (1, 0, 0) goes to (12, 0, 0).
D3DXMATRIX* MatrixTransformation(D3DXMATRIX* out, const Vector3& translation, const Quaternion& rotation,
                                 const Vector3& scaling)
{
    const D3DXVECTOR3 s = ToD3DX(scaling), t = ToD3DX(translation);
    const D3DXQUATERNION r = ToD3DX(rotation);
    return D3DXMatrixTransformation(out, nullptr, nullptr, &s, nullptr, &r, &t);
}

// Keeps the matrix even without a device, so the getters still answer. States other than these
// three are passed on but not kept.
void RenderDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX& matrix)
{
    KeptTransforms& kept = Kept();
    if (state == D3DTS_WORLD)
        static_cast<D3DMATRIX&>(kept.world) = matrix;
    else if (state == D3DTS_VIEW)
        static_cast<D3DMATRIX&>(kept.view) = matrix;
    else if (state == D3DTS_PROJECTION)
        static_cast<D3DMATRIX&>(kept.projection) = matrix;
    if (IDirect3DDevice9* device = render_device::CurrentDevice())
        device->SetTransform(state, &matrix);
}

// These getters return references to the kept matrices, which the next SetTransform overwrites.
// Copy the value to restore it later.
const D3DXMATRIX& RenderDevice::GetWorldMatrix() { return Kept().world; }
const D3DXMATRIX& RenderDevice::GetViewMatrix() { return Kept().view; }
const D3DXMATRIX& RenderDevice::GetProjectionMatrix() { return Kept().projection; }

void RenderDevice::SetWorldTransform(const Vector3& position, const Quaternion& rotation, const Vector3& scale)
{
    D3DXMATRIX world;
    MatrixTransformation(&world, position, rotation, scale);
    SetTransform(D3DTS_WORLD, world);
}

void RenderDevice::SetWorldTransformFromAxes(const Vector3& position, const Vector3& xAxis, const Vector3& yAxis,
                                             const Vector3& zAxis, float sx, float sy, float sz)
{
    D3DXMATRIX axes;
    // Row vectors are used, so the axes fill the first three rows and the position the fourth.
    const Vector3* rows[4] = {&xAxis, &yAxis, &zAxis, &position};
    for (int r = 0; r < 4; ++r) {
        axes.m[r][0] = rows[r]->x;
        axes.m[r][1] = rows[r]->y;
        axes.m[r][2] = rows[r]->z;
        axes.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    D3DXMATRIX scaling, world;
    // Scaling is on the left, so it applies before the axes: sx = 2 turns an x axis of (0, 1, 0)
    // into the row (0, 2, 0), and the position stays unscaled. The axes are not normalised, so
    // their own length scales too.
    D3DXMatrixMultiply(&world, D3DXMatrixScaling(&scaling, sx, sy, sz), &axes);
    SetTransform(D3DTS_WORLD, world);
}
