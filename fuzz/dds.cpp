// Reads the input as a DDS file: its image information first, then a texture from memory,
// once at the sizes rounded up to powers of two (level 0 scaled, levels made with the box
// filter) and once at the file's own sizes and levels (levels copied as stored). The reader
// must refuse what it cannot read without reading past the input.
#include <cstddef>
#include <cstdint>

#include "FuzzDevice.h"
#include "FuzzEnvironment.h"
#include "platform/d3dx/D3DXTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace os::d3dx;
    fuzz::BeginInput();
    os::d3d::IDirect3DDevice9* device = fuzz::EnsureDevice();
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
