#pragma once
// Vertices of the rasteriser's tests and the draws they make: positions given in pixels of the
// target (y down) at a depth and w, turned into clip space for an identity world, view and
// projection.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3d/D3DDevice.h"

namespace raster_test {

using namespace os::d3d;

// FVF XYZ | DIFFUSE | TEX1.
struct Vertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
constexpr DWORD kVertexFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// Clip-space x and y of a pixel position on a width x height target.
inline float ClipX(double px, uint32_t width) { return (float)(px / width * 2.0 - 1.0); }
inline float ClipY(double py, uint32_t height) { return (float)(1.0 - py / height * 2.0); }

inline Vertex At(double px, double py, uint32_t width, uint32_t height, uint32_t colour = 0xFFFFFFFFu, float z = 0.5f,
                 float u = 0.0f, float v = 0.0f)
{
    return {ClipX(px, width), ClipY(py, height), z, colour, u, v};
}

// Identity transforms, no culling, no depth, no blending, stage 0 passing the diffuse colour.
inline void PlainStates(IDirect3DDevice9* device)
{
    D3DMATRIX identity;
    for (int i = 0; i < 4; ++i)
        identity.m[i][i] = 1.0f;
    device->SetTransform(D3DTS_WORLD, &identity);
    device->SetTransform(D3DTS_VIEW, &identity);
    device->SetTransform(D3DTS_PROJECTION, &identity);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetFVF(kVertexFvf);
}

// Depth tested and written, nearer or equal passing.
inline void DepthTestStates(IDirect3DDevice9* device)
{
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

inline void DrawList(IDirect3DDevice9* device, const std::vector<Vertex>& v, D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST)
{
    const UINT per = type == D3DPT_LINELIST ? 2 : 3;
    UINT count = (UINT)v.size() / per;
    if (type == D3DPT_TRIANGLESTRIP || type == D3DPT_TRIANGLEFAN)
        count = (UINT)v.size() - 2;
    device->SetFVF(kVertexFvf);
    device->DrawPrimitiveUP(type, count, v.data(), sizeof(Vertex));
}

// A channel as the rasteriser writes it: trunc(v x 255 + 0.5) of the value clamped to 0..1.
inline uint32_t WrittenByte(float v)
{
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return (uint32_t)(c * 255.0f + 0.5f);
}

inline uint32_t BitsOfFloat(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Channels of a B, G, R, A word.
inline uint32_t Red(uint32_t w) { return (w >> 16) & 0xFF; }
inline uint32_t Green(uint32_t w) { return (w >> 8) & 0xFF; }
inline uint32_t Blue(uint32_t w) { return w & 0xFF; }
inline uint32_t Alpha(uint32_t w) { return w >> 24; }

// A texture of `format`; `fill(level, width, height, bits, pitch)` writes each level.
template <class Fill>
IDirect3DTexture9* MakeTexture(IDirect3DDevice9* device, uint32_t width, uint32_t height, D3DFORMAT format,
                               uint32_t levels, Fill fill)
{
    IDirect3DTexture9* texture = nullptr;
    if (device->CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr) != D3D_OK)
        return nullptr;
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        D3DLOCKED_RECT locked;
        texture->LockRect(level, &locked, nullptr, 0);
        D3DSURFACE_DESC desc;
        texture->GetLevelDesc(level, &desc);
        fill(level, desc.Width, desc.Height, (uint8_t*)locked.pBits, (uint64_t)locked.Pitch);
        texture->UnlockRect(level);
    }
    return texture;
}

} // namespace raster_test
