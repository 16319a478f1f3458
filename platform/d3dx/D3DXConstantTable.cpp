/*
 * Looks constants up by handle or name and writes their values to the device as float4 registers.
 * The public setters resolve the constant with Find and check their arguments; vectors and floats
 * then go straight to Write, matrices through WriteMatrices first. Write picks vertex or pixel
 * registers by the table's target. Handles are the character pointers of the stored names, so they
 * last only as long as the table.
 */
#include "platform/d3dx/D3DXConstantTable.h"

#include <cstring>

#include "platform/d3d/D3DDevice.h"

namespace os::d3dx {

using namespace os::d3d;

UINT ID3DXConstantTable::Release()
{
    const UINT refs = --mRefs;
    if (refs == 0)
        delete this;
    return refs;
}

const ID3DXConstantTable::Constant* ID3DXConstantTable::Find(const char* name) const
{
    if (!name)
        return nullptr;
    // Addresses are compared over the whole table before any text, so a handle finds its own
    // constant even when an earlier one has the same name.
    for (const Constant& c : mConstants)
        if (c.name.c_str() == name)
            return &c;
    for (const Constant& c : mConstants)
        if (c.name == name)
            return &c;
    return nullptr;
}

D3DXHANDLE ID3DXConstantTable::GetConstantByName(D3DXHANDLE parent, const char* name) const
{
    // Only top-level names are known, so any parent gives null. Constants are searched before
    // samplers and win when both share a name.
    if (parent || !name)
        return nullptr;
    for (const Constant& c : mConstants)
        if (c.name == name)
            return c.name.c_str();
    for (const Sampler& s : mSamplers)
        if (s.name == name)
            return s.name.c_str();
    return nullptr;
}

UINT ID3DXConstantTable::GetSamplerIndex(D3DXHANDLE sampler) const
{
    if (!sampler)
        return (UINT)-1;
    for (const Sampler& s : mSamplers)
        if (s.name.c_str() == sampler || s.name == sampler)
            return s.index;
    return (UINT)-1;
}

HRESULT ID3DXConstantTable::Write(IDirect3DDevice9* device, UINT start, const float* data, UINT count)
{
    return mTarget == Target::Pixel ? device->SetPixelShaderConstantF(start, data, count)
                                    : device->SetVertexShaderConstantF(start, data, count);
}

HRESULT ID3DXConstantTable::SetVector(IDirect3DDevice9* device, const char* name, const D3DXVECTOR4* v)
{
    const Constant* c = Find(name);
    // A constant with no registers is refused, since the write below would otherwise spill into a
    // register it does not own.
    if (!device || !c || !v || c->registerCount == 0)
        return D3DERR_INVALIDCALL;
    const float data[4] = {v->x, v->y, v->z, v->w};
    return Write(device, c->registerIndex, data, 1);
}

HRESULT ID3DXConstantTable::SetFloat(IDirect3DDevice9* device, const char* name, float f)
{
    const Constant* c = Find(name);
    if (!device || !c || c->registerCount == 0)
        return D3DERR_INVALIDCALL;
    const float data[4] = {f, 0.0f, 0.0f, 0.0f};
    return Write(device, c->registerIndex, data, 1);
}

HRESULT ID3DXConstantTable::SetMatrix(IDirect3DDevice9* device, const char* name, const D3DXMATRIX* m)
{
    return SetMatrixArray(device, name, m, 1);
}

HRESULT ID3DXConstantTable::SetMatrixArray(IDirect3DDevice9* device, const char* name, const D3DXMATRIX* m,
                                           UINT count)
{
    const Constant* c = Find(name);
    if (!device || !c || !m || (c->kind != Class::MatrixColumns && c->kind != Class::MatrixRows))
        return D3DERR_INVALIDCALL;
    // The matrices that fit are written before the size is judged. With 8 registers and 3
    // matrices, two are written, then 12 > 8 answers D3DERR_INVALIDCALL. The 64-bit product keeps
    // a huge count from wrapping round.
    const HRESULT hr = WriteMatrices(device, *c, m, count);
    if (FAILED(hr))
        return hr;
    return (uint64_t)count * 4 > c->registerCount ? D3DERR_INVALIDCALL : D3D_OK;
}

// Up to four registers per matrix, no more than the constant declares: what does not fit is
// left out, as a shorter declared array takes only its first elements.
HRESULT ID3DXConstantTable::WriteMatrices(IDirect3DDevice9* device, const Constant& c, const D3DXMATRIX* m,
                                          UINT count)
{
    UINT written = 0;
    for (UINT i = 0; i < count && written < c.registerCount; ++i) {
        float rows[4][4];
        // Each row of the scratch array becomes one register. For MatrixColumns, register 1
        // receives m[0][1], m[1][1], m[2][1] and m[3][1], the second column.
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                rows[r][k] = c.kind == Class::MatrixColumns ? m[i].m[k][r] : m[i].m[r][k];
        // The loop condition keeps written below registerCount, so the subtraction cannot wrap.
        // Ten registers and three matrices give writes of 4, 4 and 2. If a write fails, the
        // earlier ones stay on the device.
        const UINT n = c.registerCount - written < 4 ? c.registerCount - written : 4;
        const HRESULT hr = Write(device, c.registerIndex + written, &rows[0][0], n);
        if (FAILED(hr))
            return hr;
        written += n;
    }
    return D3D_OK;
}

} // namespace os::d3dx
