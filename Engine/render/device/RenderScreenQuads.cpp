#include "render/device/RenderScreenQuads.h"

#include <algorithm>
#include <cstdint>

#include "core/console/ConsoleBase.h"
#include "core/container/Set.h"
#include "core/string/String.h"
#include "platform/d3d/Direct3D.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/os/OsTime.h"
#include "platform/window/OsWindow.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/effects/BillboardShader.h"
#include "render/effects/D3DShader.h"
#include "resources/cache/Handle.h"
#include "resources/files/FileSysBase.h"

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
constexpr char kSplashPattern[] = "qvg_splash*.*";
constexpr uint32_t kSplashMs = 2500;

void (*sSystemCursorHook)(bool) = nullptr;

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
    render_device::SetScreenPassStates(device);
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
    RenderDevice::SetTexture(0, texture);

    const float top = bottom + quadH;
    const QuadVertex bl{0.0f, bottom, 1.0f, kOpaqueWhite, 0.0f, 1.0f};
    const QuadVertex tl{0.0f, top, 1.0f, kOpaqueWhite, 0.0f, 0.0f};
    const QuadVertex tr{areaW, top, 1.0f, kOpaqueWhite, 1.0f, 0.0f};
    const QuadVertex br{areaW, bottom, 1.0f, kOpaqueWhite, 1.0f, 1.0f};
    const QuadVertex triangles[6] = {bl, tl, tr, tr, br, bl};
    device->SetFVF(kQuadFVF);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, triangles, sizeof(QuadVertex));
}

// The first archive of the directory's tree (itself, then its children in order) that holds a
// match of the pattern: an archive answers a matching entry's bare name.
FileSys_Directory* FindArchiveWithMatch(FileSys_Directory* directory)
{
    String name(kSplashPattern);
    if (directory->ResolveFileName(name) && !name.HasPathSeparator())
        return directory;
    for (FileSys_Directory* child : directory->GetChildren())
        if (FileSys_Directory* found = FindArchiveWithMatch(child))
            return found;
    return nullptr;
}

// The directory whose files match the splash pattern, made the working directory, or null. A
// folder that holds a match makes the file system take the pattern for a path name, rewritten
// into the folder's full path. Archives are mounted as children of their folders, whose own
// check sees only loose files, so a pattern the file system does not take is also looked for
// in the archives below the search list.
FileSys_Directory* FindSplashDirectory(FileSysBase& fs)
{
    String pattern(kSplashPattern);
    if (fs.IsPathName(pattern) && pattern.HasPathSeparator())
        return fs.SetWorkingDirectory(pattern.FilePath()) ? fs.GetWorkingDirectory().Get() : nullptr;
    for (FileSys_Directory* d = fs.GetSearchList().GetHead(); d; d = LinkedList<FileSys_Directory>::Next(d)) {
        if (FileSys_Directory* archive = FindArchiveWithMatch(d))
            return fs.SetWorkingDirectory(archive) ? archive : nullptr;
    }
    return nullptr;
}

// The splash file names, sorted and without duplicates. Listing asks the directory itself,
// which looks under its own full path.
Set<String> ListSplashNames()
{
    Set<String> names;
    FileSysBase* fs = FileSysBase::Get();
    FileSys_Directory* directory = fs ? FindSplashDirectory(*fs) : nullptr;
    if (!directory)
        return names;
    for (String name = fs->FindFirst(kSplashPattern); !name.empty(); name = fs->FindNext(kSplashPattern))
        names.insert(name);
    directory->EndFind();
    return names;
}

// Whole client area, blending on; false when nothing could be drawn.
bool ShowSplash(K5Texture& texture)
{
    RenderSettings& rs = RenderSettings::Get();
    os::WindowRect client{};
    if (!rs.mpDevice || !os::GetClientRect(rs.mWindow, &client) || !RenderDevice::BeginScene())
        return false;
    DrawDirectQuad(rs.mpDevice, &texture, (float)(client.right - client.left), (float)(client.bottom - client.top),
                   0.0f, (float)(client.bottom - client.top), true);
    RenderDevice::EndScene();
    RenderDevice::Present();
    return true;
}
} // namespace

void SetSystemCursorHook(void (*hook)(bool show)) { sSystemCursorHook = hook; }

// Each splash is shown for 2.5 s, blocking the main loop; one that does not load or whose scene
// cannot begin is skipped at once.
void ShowSplashScreens()
{
    if (sSystemCursorHook)
        sSystemCursorHook(false);
    for (const String& name : ListSplashNames()) {
        Handle<K5Texture> handle(name);
        K5Texture* texture = static_cast<K5Texture*>(handle.GetHandleObjectPointer());
        if (texture && ShowSplash(*texture)) {
            ConsoleOut() << "Splash screen \"" << name << "\"\n";
            os::SleepMs(kSplashMs);
        }
    }
}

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
    render_device::SetScreenPassStates(device);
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
    if (D3DShader* shader = D3DShader::FindShader("Billboard")) {
        // The one-argument form records it as the current shader and binds its declaration.
        RenderDevice::SetVertexShader(shader);
        BillboardShaderParams params(size, offset, colour, &projection);
        shader->SetConstants(nullptr, &params, 0, false);
    }
    SelectDefaultPixelShader();

    if (!setUpOnly)
        device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
}

void DrawDimSelectionRect(int x, int y, int width, int height)
{
    if (!RenderSettings::Get().mpDevice)
        return;
    const Rect area = RenderDevice::GetViewportRect();
    const int areaW = area.right - area.left;
    const int areaH = area.bottom - area.top;
    if (!RenderDevice::IsLetterBoxActive()) {
        x = std::clamp(x, 0, std::max(areaW, 0));
        y = std::clamp(y, 0, std::max(areaH, 0));
    }
    Handle<K5Texture> dim(String("DimSelection.d3dtx"));
    K5Texture* texture = static_cast<K5Texture*>(dim.GetHandleObjectPointer());
    // Binding through the render device enters the stage record; a missing texture binds the
    // default one.
    RenderDevice::SetTexture(0, texture);

    const float screen[2] = {(float)areaW, (float)areaH};
    DrawScreenQuad(screen, Vector3((float)x, (float)(areaH - y - height), 0.0f),
                   Vector3((float)width, (float)height, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), false);
}
