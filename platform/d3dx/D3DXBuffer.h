#pragma once
// Image library stand-in: the reference-counted byte buffer the save functions answer.
#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/d3d/D3DTypes.h"

namespace os::d3dx {

class ID3DXBuffer {
public:
    // Takes the bytes; the buffer starts with one reference.
    static ID3DXBuffer* Make(std::vector<uint8_t> bytes);

    void* GetBufferPointer() { return mBytes.data(); }
    os::d3d::DWORD GetBufferSize() const { return (os::d3d::DWORD)mBytes.size(); }
    uint32_t AddRef() { return ++mRefs; }
    // Frees the buffer when the last reference goes.
    uint32_t Release();

private:
    explicit ID3DXBuffer(std::vector<uint8_t> bytes) : mBytes(std::move(bytes)) {}
    std::vector<uint8_t> mBytes;
    std::atomic<uint32_t> mRefs{1};
};

using LPD3DXBUFFER = ID3DXBuffer*;

// A buffer of `bytes` zero bytes.
os::d3d::HRESULT D3DXCreateBuffer(os::d3d::DWORD bytes, LPD3DXBUFFER* buffer);

} // namespace os::d3dx
