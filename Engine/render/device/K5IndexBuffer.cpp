#include "render/device/K5IndexBuffer.h"

#include "platform/d3d/D3DDevice.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;

bool K5IndexBuffer::Create(int32_t count, D3DFORMAT format)
{
    ReleaseD3DBuffer();
    IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    if (!device || count < 1 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
        return false;
    const uint64_t bytes = (uint64_t)count * (format == D3DFMT_INDEX16 ? 2u : 4u);
    if (bytes > 0xFFFFFFFFull)
        return false;
    if (FAILED(device->CreateIndexBuffer((UINT)bytes, 0, format, D3DPOOL_MANAGED, &mpD3DBuffer, nullptr))) {
        mpD3DBuffer = nullptr;
        return false;
    }
    mFormat = format;
    mNumIndicies = count;
    return true;
}

void K5IndexBuffer::ReleaseD3DBuffer()
{
    if (mpD3DBuffer)
        mpD3DBuffer->Release();
    mpD3DBuffer = nullptr;
}
