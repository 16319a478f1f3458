/*
 * Makes byte buffers that are shared by counting references and that delete themselves.
 */
#include "platform/d3dx/D3DXBuffer.h"

namespace os::d3dx {

ID3DXBuffer* ID3DXBuffer::Make(std::vector<uint8_t> bytes) { return new ID3DXBuffer(std::move(bytes)); }

uint32_t ID3DXBuffer::Release()
{
    const uint32_t left = --mRefs;
    // Works on the copy in left, because mRefs is gone after the delete.
    if (left == 0)
        delete this;
    return left;
}

os::d3d::HRESULT D3DXCreateBuffer(os::d3d::DWORD bytes, LPD3DXBUFFER* buffer)
{
    if (!buffer)
        return os::d3d::D3DERR_INVALIDCALL;
    *buffer = ID3DXBuffer::Make(std::vector<uint8_t>(bytes, 0));
    return os::d3d::D3D_OK;
}

} // namespace os::d3dx
