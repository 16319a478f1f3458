// The drawing that does not go through effects: the fixed-function default pixel shader and the
// line records meshes contribute. The camera's view and projection are set with the cameras
// (render/objects/CameraDeviceTransforms.cpp), which see the agents' nodes.
#include "render/device/RenderDevice.h"

#include <cmath>

#include "core/math/CheckedConversion.h"
#include "platform/d3d/D3DDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderSettings.h"
#include "render/effects/K5PixelShader.h"
#include "render/effects/ShaderParams.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {

D3DXVECTOR3 ToD3DX(const Vector3& v) { return D3DXVECTOR3{v.x, v.y, v.z}; }

} // namespace

// ---- Default pixel shader -----------------------------------------------------------------------

namespace {

K5PixelShader*& CachedDefaultShader()
{
    static K5PixelShader* shader = nullptr;
    return shader;
}

} // namespace

void SelectDefaultPixelShader()
{
    K5PixelShader*& shader = CachedDefaultShader();
    if (!shader)
        shader = K5PixelShader::FindShader("Default");
    if (!shader)
        return;
    ShaderParams params;
    shader->SetupStages(&params, 0);
}

void ForgetDefaultPixelShader() { CachedDefaultShader() = nullptr; }

// ---- Lines --------------------------------------------------------------------------------------

namespace {

// Position and ARGB colour: the D3DFVF_XYZ | D3DFVF_DIFFUSE layout.
struct LineVertex {
    float x, y, z;
    DWORD colour;
};
static_assert(sizeof(LineVertex) == 16, "line vertices are 16 bytes");

constexpr DWORD kLineFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE;

DWORD ToARGB(const Color& c)
{
    auto byte = [](float channel) { return (DWORD)CheckedToInt32(channel * 255.0f) & 0xFF; };
    return (byte(c.a) << 24) | (byte(c.r) << 16) | (byte(c.g) << 8) | byte(c.b);
}

D3DXVECTOR4 TransformPoint(const Vector3& p, const D3DXMATRIX& m)
{
    const D3DXVECTOR3 in = ToD3DX(p);
    D3DXVECTOR4 out;
    D3DXVec3Transform(&out, &in, &m);
    return out;
}

// The states both drawers set, in order; the plain lines switch clipping off.
void SetLineStates(bool clipping)
{
    RenderDevice::SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    RenderDevice::SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    RenderDevice::SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    RenderDevice::SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    RenderDevice::SetRenderState(D3DRS_CLIPPING, clipping ? 1 : 0);
    RenderDevice::SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    RenderDevice::SetRenderState(D3DRS_ZENABLE, 1);
    RenderDevice::SetRenderState(D3DRS_ZWRITEENABLE, 1);
    RenderDevice::SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

// No vertex shader, the default pixel shader, no textures, position and colour vertices.
void SelectFixedPipeline()
{
    RenderDevice::SetVertexShader(nullptr);
    SelectDefaultPixelShader();
    RenderDevice::UnbindAllTextures();
    RenderDevice::SetFVF(kLineFVF);
}

// The six vertices of one ribbon; false when an end point lies on the camera plane.
bool AppendRibbon(const RenderLine& line, const D3DXMATRIX& wv, const D3DXMATRIX& wvp, std::vector<LineVertex>& out)
{
    const D3DXVECTOR4 c0 = TransformPoint(line.mStart, wvp);
    const D3DXVECTOR4 c1 = TransformPoint(line.mEnd, wvp);
    if (c0.w == 0.0f || c1.w == 0.0f)
        return false;
    const float z0 = TransformPoint(line.mStart, wv).z;
    const float z1 = TransformPoint(line.mEnd, wv).z;
    float s0x = c0.x / c0.w, s0y = c0.y / c0.w;
    float s1x = c1.x / c1.w, s1y = c1.y / c1.w;
    // The offset is made after the perspective divide, so the ribbon's width on the screen does
    // not depend on its distance. Points that project onto one another keep a zero direction and
    // the ribbon collapses.
    float dx = s1x - s0x, dy = s1y - s0y;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length >= 1e-6f) {
        dx /= length;
        dy /= length;
    }
    dx = dx * line.mWidth * 0.008f / 1.2f;
    dy = dy * line.mWidth * 0.008f / 1.2f;
    s0x -= dx;
    s0y -= dy;
    s1x += dx / 2.0f;
    s1y += dy / 2.0f;
    const float nx = -dy, ny = dx;
    auto atStart = [&](float x, float y, DWORD colour) { return LineVertex{x * c0.w, y * c0.w, z0, colour}; };
    auto atEnd = [&](float x, float y, DWORD colour) { return LineVertex{x * c1.w, y * c1.w, z1, colour}; };
    const DWORD startColour = ToARGB(line.mStartColor), endColour = ToARGB(line.mEndColor);
    out.push_back(atStart(s0x + nx, s0y + ny, startColour));  // SL
    out.push_back(atStart(s0x - nx, s0y - ny, startColour));  // SR
    out.push_back(atEnd(s1x + nx, s1y + ny, startColour));    // EL
    out.push_back(atStart(s0x - nx, s0y - ny, endColour));    // SR
    out.push_back(atEnd(s1x - nx, s1y - ny, endColour));      // ER
    out.push_back(atEnd(s1x + nx, s1y + ny, endColour));      // EL
    return true;
}

} // namespace

std::vector<RenderLine>& GetRenderLines()
{
    static std::vector<RenderLine> lines;
    return lines;
}

void DrawLineRibbons()
{
    std::vector<RenderLine>& lines = GetRenderLines();
    if (lines.empty())
        return;
    IDirect3DDevice9* device = render_device::CurrentDevice();
    if (!device) {
        lines.clear();
        return;
    }
    D3DXMATRIX world, view, projection, wv, wvp;
    device->GetTransform(D3DTS_WORLD, &world);
    device->GetTransform(D3DTS_VIEW, &view);
    device->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXMatrixMultiply(&wv, &world, &view);
    D3DXMatrixMultiply(&wvp, &wv, &projection);

    std::vector<LineVertex> vertices;
    vertices.reserve(lines.size() * 6);
    UINT ribbons = 0;
    for (const RenderLine& line : lines)
        ribbons += AppendRibbon(line, wv, wvp, vertices) ? 1 : 0;
    lines.clear();
    if (ribbons == 0)
        return;

    SetLineStates(true);
    // The vertices hold projected x and y already multiplied back by w, and view-space z: an
    // identity projection except its z and w columns passes x and y through and projects z.
    D3DXMATRIX passThrough, identity;
    D3DXMatrixIdentity(&passThrough);
    D3DXMatrixIdentity(&identity);
    for (int r = 0; r < 4; ++r) {
        passThrough.m[r][2] = projection.m[r][2];
        passThrough.m[r][3] = projection.m[r][3];
    }
    RenderDevice::SetTransform(D3DTS_PROJECTION, passThrough);
    RenderDevice::SetTransform(D3DTS_WORLD, identity);
    RenderDevice::SetTransform(D3DTS_VIEW, identity);
    SelectFixedPipeline();
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2 * ribbons, vertices.data(), sizeof(LineVertex));
    RenderDevice::SetTransform(D3DTS_PROJECTION, projection);
    RenderDevice::SetTransform(D3DTS_WORLD, world);
    RenderDevice::SetTransform(D3DTS_VIEW, view);
}

void DrawLineList()
{
    std::vector<RenderLine>& lines = GetRenderLines();
    if (lines.empty())
        return;
    IDirect3DDevice9* device = render_device::CurrentDevice();
    if (!device) {
        lines.clear();
        return;
    }
    std::vector<LineVertex> vertices;
    vertices.reserve(lines.size() * 2);
    for (const RenderLine& line : lines) {
        vertices.push_back({line.mStart.x, line.mStart.y, line.mStart.z, ToARGB(line.mStartColor)});
        vertices.push_back({line.mEnd.x, line.mEnd.y, line.mEnd.z, ToARGB(line.mEndColor)});
    }
    const UINT count = (UINT)lines.size();
    lines.clear();
    D3DXMATRIX identity;
    RenderDevice::SetTransform(D3DTS_WORLD, *D3DXMatrixIdentity(&identity));
    SetLineStates(false);
    SelectFixedPipeline();
    device->DrawPrimitiveUP(D3DPT_LINELIST, count, vertices.data(), sizeof(LineVertex));
}
