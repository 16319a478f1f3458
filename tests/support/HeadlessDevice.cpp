/*
 * Creates a Direct3D device on a small window and puts it in the render settings, where rendering
 * code looks for it; the destructor releases the device before its window.
 */
#include "support/HeadlessDevice.h"

#include "render/device/RenderSettings.h"
#include "render/device/VertexDeclarations.h"

namespace test {

using namespace os::d3d;

HeadlessDevice::HeadlessDevice()
{
    ResetForTests();
    RenderSettings::ResetForTests();
    mWindow = os::CreateWindow("device", os::WindowRect{0, 0, 64, 32}, 0, 0,
                               [](os::HWND, uint32_t, uint64_t, int64_t) { return (int64_t)0; });
    mpD3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    // Without the interface no device is made, and mpDevice stays null, which is then what
    // Device() answers.
    if (mpD3D)
        mpD3D->CreateDevice(0, D3DDEVTYPE_HAL, mWindow, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &mpDevice);
    RenderSettings::Get().mpD3D = mpD3D;
    RenderSettings::Get().mpDevice = mpDevice;
}

HeadlessDevice::~HeadlessDevice()
{
    // Declarations are made from the device, so they are released while it still exists.
    ReleaseVertexDeclarations();
    if (mpDevice)
        mpDevice->Release();
    if (mpD3D)
        mpD3D->Release();
    RenderSettings::ResetForTests();
    os::DestroyWindow(mWindow);
    ResetForTests();
}

} // namespace test
