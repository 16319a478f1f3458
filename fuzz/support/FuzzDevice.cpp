/*
 * Creates a window and a Direct3D device on demand and keeps the device in RenderSettings, where
 * later calls find it.
 */
#include "FuzzDevice.h"

#include "render/device/RenderSettings.h"

namespace fuzz {

os::d3d::IDirect3DDevice9* EnsureDevice()
{
    using namespace os::d3d;
    RenderSettings& settings = RenderSettings::Get();
    // The stored pointer is the only mark that a device exists, so one set elsewhere is reused
    // too.
    if (settings.mpDevice)
        return settings.mpDevice;
    os::HWND window = os::CreateWindow("fuzz", os::WindowRect{0, 0, 16, 16}, 0, 0,
                                       [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    settings.mpD3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = 1;
    settings.mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &settings.mpDevice);
    return settings.mpDevice;
}

} // namespace fuzz
