// Frame brackets, viewports, letter-boxing, clears and render-target copies.
//
// Letter-boxing draws each scene into a 16:9 viewport centred in the back buffer. The rule's
// arithmetic is exact on purpose: A is 16/9 in single precision, the back buffer's aspect is
// rounded to single precision, and the rows per column R = 1 / A and width x R are doubles. R is
// a little under 9/16, so a width that is a multiple of 16 gets one row less than 9/16 of it
// (1280 gives 719). The bars start at height - bar while the picture ends at y + boxHeight; when
// height - boxHeight is odd the row between them is cleared by neither (1024x768: row 671),
// so it keeps what the frame's first ClearScreen left there.
#include "core/math/CheckedConversion.h"
#include "platform/d3d/Direct3D.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;
using render_device::CurrentDevice;

namespace {
constexpr float kLetterBoxAspect = 16.0f / 9.0f;
const double kRowsPerColumn = 1.0 / (double)kLetterBoxAspect;

float AspectOf(int width, unsigned height) { return (float)((double)width / (double)height); }

// Rows of the picture for a back buffer not wider than 16:9: trunc(width x R).
unsigned PictureRows(int width) { return (unsigned)CheckedToInt32((double)width * kRowsPerColumn); }

// The height of each bar, or 0 when there are no bars.
unsigned BarRows(int width, unsigned height)
{
    if (AspectOf(width, height) > kLetterBoxAspect)
        return 0;
    const unsigned bar = (height - PictureRows(width)) >> 1;
    return bar < 2 ? 0 : bar;
}

void SetViewport(IDirect3DDevice9* device, DWORD x, DWORD y, DWORD width, DWORD height)
{
    const D3DVIEWPORT9 viewport{x, y, width, height, 0.0f, 1.0f};
    device->SetViewport(&viewport);
}

// The back buffer's letter-box viewport.
void SetLetterBoxViewport(IDirect3DDevice9* device)
{
    const RenderSettings& rs = RenderSettings::Get();
    int x = 0, y = 0, width = 0;
    unsigned height = 0;
    RenderDevice::ComputeLetterBox(rs.mBackbufferWidth, (unsigned)rs.mBackbufferHeight, &x, &y, &width, &height);
    SetViewport(device, (DWORD)x, (DWORD)y, (DWORD)width, height);
}

os::HWND ClientWindow()
{
    os::HWND window = RenderSettings::Get().mWindow;
    return os::IsWindow(window) ? window : nullptr;
}

// ClearScreen and ClearDepth: while letter-boxed the clear covers the whole window, bars
// included, and the picture's viewport is put back afterwards.
void ClearWholeWindow(DWORD flags)
{
    IDirect3DDevice9* device = CurrentDevice();
    if (!device)
        return;
    const RenderSettings& rs = RenderSettings::Get();
    D3DVIEWPORT9 saved{};
    bool restore = false;
    os::WindowRect client;
    if (rs.mbLetterBox && ClientWindow() && os::GetClientRect(ClientWindow(), &client)) {
        device->GetViewport(&saved);
        restore = true;
        SetViewport(device, 0, 0, (DWORD)(client.right - client.left), (DWORD)(client.bottom - client.top));
    }
    device->Clear(0, nullptr, flags, RenderDevice::PackClearColour(rs.mClearColor), 1.0f, 0);
    if (restore)
        device->SetViewport(&saved);
}
} // namespace

bool RenderDevice::BeginScene()
{
    IDirect3DDevice9* device = CurrentDevice();
    RenderSettings& rs = RenderSettings::Get();
    if (!device || rs.mbInsideScene)
        return false;
    if (rs.mbLetterBox)
        SetLetterBoxViewport(device);
    device->BeginScene();
    rs.mbInsideScene = true;
    return true;
}

HRESULT RenderDevice::EndScene()
{
    RenderSettings::Get().mbInsideScene = false;
    IDirect3DDevice9* device = CurrentDevice();
    return device ? device->EndScene() : 0;
}

void RenderDevice::GetBackBufferSize(int* width, int* height)
{
    if (width)
        *width = RenderSettings::Get().mBackbufferWidth;
    if (height)
        *height = RenderSettings::Get().mBackbufferHeight;
}

void RenderDevice::SetFullViewport()
{
    if (IDirect3DDevice9* device = CurrentDevice()) {
        const RenderSettings& rs = RenderSettings::Get();
        SetViewport(device, 0, 0, (DWORD)rs.mBackbufferWidth, (DWORD)rs.mBackbufferHeight);
    }
}

void RenderDevice::ResetViewport() { SetFullViewport(); }

Rect RenderDevice::GetViewportRect()
{
    IDirect3DDevice9* device = CurrentDevice();
    if (RenderSettings::Get().mbLetterBox && device) {
        D3DVIEWPORT9 v{};
        device->GetViewport(&v);
        return Rect((int32_t)v.X, (int32_t)(v.X + v.Width), (int32_t)v.Y, (int32_t)(v.Y + v.Height));
    }
    os::WindowRect client;
    if (!ClientWindow() || !os::GetClientRect(ClientWindow(), &client))
        return Rect();
    return Rect(client.left, client.right, client.top, client.bottom);
}

void RenderDevice::ComputeLetterBox(int width, unsigned height, int* x, int* y, int* boxWidth, unsigned* boxHeight)
{
    if (AspectOf(width, height) > kLetterBoxAspect) {
        // Wider than 16:9: full height, columns left out on both sides.
        *boxHeight = height;
        *boxWidth = CheckedToInt32((double)height * kLetterBoxAspect);
        *y = 0;
        *x = (int)(((unsigned)width - (unsigned)*boxWidth) >> 1);
    } else {
        *boxWidth = width;
        *boxHeight = PictureRows(width);
        *x = 0;
        *y = (int)((height - *boxHeight) >> 1);
    }
}

bool RenderDevice::GetLetterBoxTopBar(int width, unsigned height, int* x, int* y, int* barWidth, int* barHeight)
{
    const unsigned bar = BarRows(width, height);
    if (bar == 0)
        return false;
    *x = 0;
    *y = 0;
    *barWidth = width;
    *barHeight = (int)bar;
    return true;
}

bool RenderDevice::GetLetterBoxBottomBar(int width, unsigned height, int* x, int* y, int* barWidth, int* barHeight)
{
    const unsigned bar = BarRows(width, height);
    if (bar == 0)
        return false;
    *x = 0;
    *y = (int)(height - bar);
    *barWidth = width;
    *barHeight = (int)bar;
    return true;
}

// Both bars to black with alpha 0, or nothing. The viewport is left on the bottom bar: the next
// BeginScene sets the picture's viewport again.
void RenderDevice::ClearLetterBoxBars()
{
    IDirect3DDevice9* device = CurrentDevice();
    const RenderSettings& rs = RenderSettings::Get();
    if (!device || !rs.mbLetterBox)
        return;
    const int width = rs.mBackbufferWidth;
    const unsigned height = (unsigned)rs.mBackbufferHeight;
    int top[4], bottom[4];
    if (!GetLetterBoxTopBar(width, height, &top[0], &top[1], &top[2], &top[3]) ||
        !GetLetterBoxBottomBar(width, height, &bottom[0], &bottom[1], &bottom[2], &bottom[3]))
        return;
    for (const int* bar : {top, bottom}) {
        SetViewport(device, (DWORD)bar[0], (DWORD)bar[1], (DWORD)bar[2], (DWORD)bar[3]);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    }
}

void RenderDevice::ClearScreen() { ClearWholeWindow(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER); }

void RenderDevice::ClearDepth() { ClearWholeWindow(D3DCLEAR_ZBUFFER); }

void RenderDevice::ClearTarget(bool useClearColour, const Color& colour)
{
    if (IDirect3DDevice9* device = CurrentDevice())
        device->Clear(0, nullptr, D3DCLEAR_TARGET,
                      PackClearColour(useClearColour ? RenderSettings::Get().mClearColor : colour), 1.0f, 0);
}

// Channels come from scripts and property files: the conversion is the checked one.
D3DCOLOR RenderDevice::PackClearColour(const Color& colour)
{
    auto byte = [](float channel) { return (D3DCOLOR)CheckedToInt32(channel * 255.0f) & 0xFF; };
    return (byte(colour.r) << 16) | (byte(colour.g) << 8) | byte(colour.b);
}

int RenderDevice::SetRenderTargetTexture(K5Texture* texture, bool dropDepthStencil, bool clear, const Color& colour,
                                         int index)
{
    IDirect3DDevice9* device = CurrentDevice();
    IDirect3DSurface9* surface = nullptr;
    if (!device || !texture || !texture->GetD3DTexture() ||
        FAILED(texture->GetD3DTexture()->GetSurfaceLevel(0, &surface)) || !surface)
        return -1;
    device->SetRenderTarget((DWORD)index, surface);
    if (dropDepthStencil)
        device->SetDepthStencilSurface(nullptr);
    if (clear)
        device->Clear(0, nullptr, D3DCLEAR_TARGET, PackClearColour(colour), 0.0f, 0);
    surface->Release();
    return 0;
}

void RenderDevice::CopyBackBufferToTexture(K5Texture* texture)
{
    IDirect3DDevice9* device = CurrentDevice();
    if (!device || !texture || !texture->GetD3DTexture())
        return;
    IDirect3DSurface9* back = nullptr;
    IDirect3DSurface9* surface = nullptr;
    device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    texture->GetD3DTexture()->GetSurfaceLevel(0, &surface);
    if (back && surface)
        device->StretchRect(back, nullptr, surface, nullptr, D3DTEXF_NONE);
    if (back)
        back->Release();
    if (surface)
        surface->Release();
}

IDirect3DSurface9* RenderDevice::GetBackBufferSurface()
{
    IDirect3DDevice9* device = CurrentDevice();
    IDirect3DSurface9* surface = nullptr;
    if (device)
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
    return surface;
}
