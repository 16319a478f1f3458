#include "render/effects/ShaderParams.h"

// The kept world matrix of the render device; the identity until the device keeps its
// transforms.
os::d3dx::D3DXMATRIX ShaderParams::GetMatrix() const
{
    os::d3dx::D3DXMATRIX m;
    os::d3dx::D3DXMatrixIdentity(&m);
    return m;
}
