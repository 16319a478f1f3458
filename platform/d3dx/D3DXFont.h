#pragma once
// Image library stand-in: the text font object. It draws nothing; it keeps the arguments it was
// created with, which GetDesc answers, and a reference count. Live fonts are counted so tests
// can see every one released.
#include <atomic>
#include <cstdint>

#include "platform/d3d/D3DTypes.h"

namespace os::d3d {
class IDirect3DDevice9;
}

namespace os::d3dx {

struct D3DXFONT_DESCA {
    int32_t Height = 0;
    os::d3d::UINT Width = 0;
    os::d3d::UINT Weight = 0;
    os::d3d::UINT MipLevels = 0;
    os::d3d::BOOL Italic = 0;
    uint8_t CharSet = 0;
    uint8_t OutputPrecision = 0;
    uint8_t Quality = 0;
    uint8_t PitchAndFamily = 0;
    char FaceName[32] = {};
};

class ID3DXFont {
public:
    uint32_t AddRef() { return ++mRefs; }
    // Frees the font when the last reference goes.
    uint32_t Release();
    os::d3d::HRESULT GetDesc(D3DXFONT_DESCA* desc) const;
    os::d3d::IDirect3DDevice9* GetDevice() const { return mpDevice; }

private:
    friend os::d3d::HRESULT D3DXCreateFontA(os::d3d::IDirect3DDevice9*, int32_t, os::d3d::UINT, os::d3d::UINT,
                                            os::d3d::UINT, os::d3d::BOOL, os::d3d::DWORD, os::d3d::DWORD,
                                            os::d3d::DWORD, os::d3d::DWORD, const char*, ID3DXFont**);
    ID3DXFont(os::d3d::IDirect3DDevice9* device, const D3DXFONT_DESCA& desc);
    ~ID3DXFont();

    os::d3d::IDirect3DDevice9* mpDevice;  // not referenced, as the device's own objects do
    D3DXFONT_DESCA mDesc;
    std::atomic<uint32_t> mRefs{1};
};

using LPD3DXFONT = ID3DXFont*;

// A font with the given description (the face name cut to 31 characters), one reference; the
// byte-sized arguments keep their low 8 bits. D3DERR_INVALIDCALL without a device or an out
// pointer. Journalled as "D3DXCreateFontA" with the height and the face name.
os::d3d::HRESULT D3DXCreateFontA(os::d3d::IDirect3DDevice9* device, int32_t height, os::d3d::UINT width,
                                 os::d3d::UINT weight, os::d3d::UINT mipLevels, os::d3d::BOOL italic,
                                 os::d3d::DWORD charSet, os::d3d::DWORD outputPrecision, os::d3d::DWORD quality,
                                 os::d3d::DWORD pitchAndFamily, const char* faceName, LPD3DXFONT* font);

// Tests: fonts not yet released.
int GetLiveFontCount();

} // namespace os::d3dx
