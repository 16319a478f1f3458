// Reads the input as a DDS file: its image information first, then a texture from memory,
// once at the sizes rounded up to powers of two (level 0 scaled, levels made with the box
// filter) and once at the file's own sizes and levels (levels copied as stored). The reader
// must refuse what it cannot read without reading past the input.
#include <cstddef>
#include <cstdint>

#include "FuzzEnvironment.h"
#include "platform/d3d/Direct3D.h"
#include "platform/d3dx/D3DXTexture.h"
#include "render/device/RenderSettings.h"

namespace {
// One headless device for the whole run.
os::d3d::IDirect3DDevice9* EnsureDevice()
{
    using namespace os::d3d;
    RenderSettings& settings = RenderSettings::Get();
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
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace os::d3dx;
    fuzz::BeginInput();
    os::d3d::IDirect3DDevice9* device = EnsureDevice();
    D3DXIMAGE_INFO info;
    if (os::d3d::FAILED(D3DXGetImageInfoFromFileInMemory(data, (UINT)size, &info)))
        return 0;
    for (UINT side : {D3DX_DEFAULT, D3DX_DEFAULT_NONPOW2}) {
        os::d3d::IDirect3DTexture9* texture = nullptr;
        D3DXCreateTextureFromFileInMemoryEx(device, data, (UINT)size, side, side,
                                            side == D3DX_DEFAULT ? D3DX_DEFAULT : D3DX_FROM_FILE, 0,
                                            os::d3d::D3DFMT_UNKNOWN, os::d3d::D3DPOOL_MANAGED, D3DX_DEFAULT,
                                            D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
        if (texture)
            texture->Release();
    }
    return 0;
}
