#pragma once
// K5IndexBuffer: an index buffer record holding one device index buffer. The mesh code that
// fills and stores it comes later; what exists is the record and its device buffer, which the
// render device binds with SetIndices.
#include <cstdint>

#include "platform/d3d/D3DTypes.h"

namespace os::d3d {
class IDirect3DIndexBuffer9;
}

class K5IndexBuffer {
public:
    K5IndexBuffer() = default;
    ~K5IndexBuffer() { ReleaseD3DBuffer(); }
    K5IndexBuffer(const K5IndexBuffer&) = delete;
    K5IndexBuffer& operator=(const K5IndexBuffer&) = delete;

    // Makes a managed device buffer of `count` indices (INDEX16 or INDEX32) on the render
    // device, replacing any earlier one; false (and no buffer) without a device, for a count
    // below 1 or another format, or when the device refuses.
    bool Create(int32_t count, os::d3d::D3DFORMAT format);
    void ReleaseD3DBuffer();
    os::d3d::IDirect3DIndexBuffer9* GetD3DBuffer() const { return mpD3DBuffer; }

    bool mbLocked = false;
    os::d3d::D3DFORMAT mFormat = os::d3d::D3DFMT_INDEX16;
    int32_t mNumIndicies = 0;

private:
    os::d3d::IDirect3DIndexBuffer9* mpD3DBuffer = nullptr;
};
