#include "render/device/RenderScreenQuads.h"

#include <cstdint>

#include "platform/d3d/Direct3D.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/window/OsWindow.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/BillboardShader.h"
#include "render/effects/D3DShader.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {
// Position, diffuse colour and one texture coordinate pair: the direct quads' vertex format.
struct QuadVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 24, "the direct quads use a 24-byte stride");
constexpr DWORD kQuadFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

D3DMATRIX Identity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// The states a direct quad needs, set here because whatever drew before may have changed
// them; then two triangles over x 0..width, y bottom..bottom+height (y up) at z = 1.
void DrawDirectQuad(IDirect3DDevice9* device, K5Texture* texture, float areaW, float areaH, float bottom,
                    float quadH, bool blend)
{
    RenderSettings& rs = RenderSettings::Get();
    const D3DMATRIX identity = Identity();
    RenderDevice::SetTransform(D3DTS_WORLD, identity);
    RenderDevice::SetTransform(D3DTS_VIEW, identity);
    D3DXMATRIX projection;
    D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, areaW, 0.0f, areaH, 0.01f, 100.0f);
    RenderDevice::SetTransform(D3DTS_PROJECTION, projection);

    RenderDevice::SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    if (blend) {
        RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        RenderDevice::SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
        RenderDevice::SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        RenderDevice::SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    } else {
        RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    }
    device->SetRenderState(D3DRS_CLIPPING, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);

    RenderDevice::SetVertexShader(nullptr);
    SelectDefaultPixelShader();

    device->SetSamplerState(0, D3DSAMP_MINFILTER, rs.mMinFilter);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, rs.mMagFilter);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Binding through the render device enters the stage record and falls back to the default
    // texture when there is no image.
    RenderDevice::SetTexture(0, texture && texture->HasD3DTexture() ? texture : GetStaticDefaultTexture());

    const float top = bottom + quadH;
    const QuadVertex bl{0.0f, bottom, 1.0f, kOpaqueWhite, 0.0f, 1.0f};
    const QuadVertex tl{0.0f, top, 1.0f, kOpaqueWhite, 0.0f, 0.0f};
    const QuadVertex tr{areaW, top, 1.0f, kOpaqueWhite, 1.0f, 0.0f};
    const QuadVertex br{areaW, bottom, 1.0f, kOpaqueWhite, 1.0f, 1.0f};
    const QuadVertex triangles[6] = {bl, tl, tr, tr, br, bl};
    device->SetFVF(kQuadFVF);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(QuadVertex));
}
} // namespace

void DrawFullscreenTexture(K5Texture* texture, bool keep16by9)
{
    RenderSettings& rs = RenderSettings::Get();
    IDirect3DDevice9* device = rs.mpDevice;
    if (!device || !os::IsWindow(rs.mWindow))
        return;
    float w = (float)rs.mBackbufferWidth;
    float h = (float)rs.mBackbufferHeight;
    if (RenderDevice::IsWindowed()) {
        os::WindowRect client{};
        if (!os::GetClientRect(rs.mWindow, &client))
            return;
        w = (float)(client.right - client.left);
        h = (float)(client.bottom - client.top);
    }
    if (w <= 0.0f || h <= 0.0f)
        return;
    float quadH = h;
    float bottom = 0.0f;
    if (keep16by9) {
        quadH = h * ((w / h) / 1.7777778f);
        bottom = ((float)(int)h - quadH) / 2.0f;
    }
    DrawDirectQuad(device, texture, w, h, bottom, quadH, false);
}

void DrawScreenQuad(const float screenSize[2], const Vector3& offset, const Vector3& size, const Color& colour,
                    bool setUpOnly)
{
    IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    if (!device)
        return;
    // These quads always filter linearly, whatever the filter settings.
    device->SetRenderState(D3DRS_CLIPPING, 1);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ZENABLE, 0);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    if (!setUpOnly) {
        RenderDevice::SetStreamSource(0, GetStaticQuadPositions());
        RenderDevice::SetStreamSource(1, GetStaticQuadTexCoords());
    }

    D3DXMATRIX projection;
    D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, screenSize[0], 0.0f, screenSize[1], 0.01f, 100.0f);
    if (D3DShader* shader = D3DShader::FindShader(Symbol("Billboard"))) {
        // The one-argument form records it as the current shader and binds its declaration.
        RenderDevice::SetVertexShader(shader);
        shader->UploadConstants(BillboardShaderParams(size, offset, colour, &projection));
    }
    SelectDefaultPixelShader();

    if (!setUpOnly)
        device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
}
