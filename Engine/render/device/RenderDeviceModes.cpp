// Display modes of the default adapter and the game window's styles for windowed and full-screen
// play. The modes are those the adapter lists in X8R8G8B8, in its order (one entry per refresh
// rate); the styles are changed with at most one write per style long, and none when the window
// already has what it should.
#include <cstdlib>

#include "core/math/CheckedConversion.h"
#include "platform/d3d/Direct3D.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;
using render_device::CurrentDevice;

namespace {
// The sizes FindNearestDisplayResolution starts its distances from: farther than any mode.
constexpr int64_t kFarAway = 999999;

os::HWND StyledWindow()
{
    os::HWND window = RenderSettings::Get().mWindow;
    return os::IsWindow(window) ? window : nullptr;
}

uint32_t ReadLong(os::HWND window, int index) { return (uint32_t)os::GetWindowLong(window, index); }
void WriteLong(os::HWND window, int index, uint32_t value) { os::SetWindowLong(window, index, (int32_t)value); }
} // namespace

bool RenderDevice::IsDisplayModeSupported(int width, int height)
{
    IDirect3D9* d3d = RenderSettings::Get().mpD3D;
    if (!d3d)
        return false;
    const UINT count = d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, i, &mode);
        if ((int64_t)mode.Width == width && (int64_t)mode.Height == height)
            return true;
    }
    return false;
}

// Each size once, whatever its refresh rates: a mode is left out when the list already holds a
// size within a squared distance of 1e-6.
void RenderDevice::GetDisplayResolutions(DCArray<Vector2>& list)
{
    IDirect3D9* d3d = RenderSettings::Get().mpD3D;
    if (!d3d)
        return;
    const UINT count = d3d->GetAdapterModeCount(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8);
    for (UINT i = 0; i < count; ++i) {
        D3DDISPLAYMODE mode{};
        d3d->EnumAdapterModes(D3DADAPTER_DEFAULT, D3DFMT_X8R8G8B8, i, &mode);
        const Vector2 size((float)mode.Width, (float)mode.Height);
        bool listed = false;
        for (const Vector2& entry : list) {
            const float dx = entry.x - size.x;
            const float dy = entry.y - size.y;
            if (dx * dx + dy * dy < 1e-6f) {
                listed = true;
                break;
            }
        }
        if (!listed)
            list.Add(size);
    }
}

// The width decides first and the height breaks ties; of two modes that tie on both, the later
// one wins (the comparisons include equality). Sizes are truncated, not rounded, and go through
// the checked conversion since scripts and preferences supply them.
void RenderDevice::FindNearestDisplayResolution(float* width, float* height)
{
    if (!width || !height)
        return;
    const int32_t w0 = CheckedToInt32(*width);
    const int32_t h0 = CheckedToInt32(*height);
    int32_t bestW = w0, bestH = h0;
    int64_t bestWidthDistance = kFarAway, bestHeightDistance = kFarAway;
    DCArray<Vector2> list;
    GetDisplayResolutions(list);
    for (const Vector2& entry : list) {
        const int32_t w = CheckedToInt32(entry.x);
        const int32_t h = CheckedToInt32(entry.y);
        const int64_t dw = std::llabs((int64_t)w - w0);
        const int64_t dh = std::llabs((int64_t)h - h0);
        if (dw < bestWidthDistance)
            bestHeightDistance = kFarAway;
        if (dw <= bestWidthDistance && dh <= bestHeightDistance) {
            bestWidthDistance = dw;
            bestHeightDistance = dh;
            bestW = w;
            bestH = h;
        }
    }
    *width = (float)bestW;
    *height = (float)bestH;
}

// Every test looks at the value read before any change (nothing writes the long in between).
void RenderDevice::SetWindowedStyle()
{
    os::HWND window = StyledWindow();
    if (!window)
        return;

    const uint32_t style = ReadLong(window, os::GWL_STYLE);
    uint32_t newStyle = style;
    if (!(style & os::WS_BORDER))
        newStyle |= os::WS_BORDER;
    if (!(style & os::WS_CAPTION))
        newStyle |= os::WS_CAPTION;
    if (!(style & os::WS_MINIMIZEBOX))
        newStyle |= os::WS_MINIMIZEBOX;
    if (style & os::WS_POPUP)
        newStyle &= ~os::WS_POPUP;
    if (newStyle != style)
        WriteLong(window, os::GWL_STYLE, newStyle);

    const uint32_t exStyle = ReadLong(window, os::GWL_EXSTYLE);
    uint32_t newExStyle = exStyle | os::WS_EX_APPWINDOW | os::WS_EX_WINDOWEDGE;
    newExStyle &= ~os::WS_EX_TOPMOST;
    if (newExStyle != exStyle)
        WriteLong(window, os::GWL_EXSTYLE, newExStyle);
}

void RenderDevice::SetFullscreenStyle()
{
    os::HWND window = StyledWindow();
    if (!window)
        return;

    const uint32_t style = ReadLong(window, os::GWL_STYLE);
    uint32_t newStyle = style & ~(os::WS_BORDER | os::WS_MINIMIZEBOX | os::WS_CAPTION);
    newStyle |= os::WS_POPUP;
    if (newStyle != style)
        WriteLong(window, os::GWL_STYLE, newStyle);

    const uint32_t exStyle = ReadLong(window, os::GWL_EXSTYLE);
    uint32_t newExStyle = exStyle & ~(os::WS_EX_APPWINDOW | os::WS_EX_WINDOWEDGE);
    newExStyle |= os::WS_EX_TOPMOST;
    if (newExStyle != exStyle)
        WriteLong(window, os::GWL_EXSTYLE, newExStyle);
}

void RenderDevice::EvictManagedResources()
{
    if (IDirect3DDevice9* device = CurrentDevice())
        device->EvictManagedResources();
}
