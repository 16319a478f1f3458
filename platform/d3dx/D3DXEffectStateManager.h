#pragma once
// Effect library stand-in: the state-manager interface an application implements to receive the
// device-state changes of effects. The operations keep the slot order of the published
// interface (the three reference-counting calls first), so an implementation can be checked
// against it. Interface ids are 128-bit identifiers compared field by field.
#include <cstdint>

#include "platform/d3d/D3DTypes.h"

namespace os::d3d {
class IDirect3DBaseTexture9;
class IDirect3DPixelShader9;
class IDirect3DVertexShader9;
// Fixed-function records that no stand-in keeps: only passed by pointer.
struct D3DMATERIAL9;
struct D3DLIGHT9;
} // namespace os::d3d

namespace os::d3dx {

struct IID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];

    bool operator==(const IID& o) const
    {
        if (Data1 != o.Data1 || Data2 != o.Data2 || Data3 != o.Data3)
            return false;
        for (int i = 0; i < 8; ++i)
            if (Data4[i] != o.Data4[i])
                return false;
        return true;
    }
};

constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr IID IID_ID3DXEffectStateManager = {0x79AAB587, 0x6DBC, 0x4FA7,
                                              {0x82, 0xDE, 0x37, 0xFA, 0x17, 0x81, 0xC5, 0xCE}};

constexpr os::d3d::HRESULT S_OK = 0;
constexpr os::d3d::HRESULT E_NOTIMPL = (os::d3d::HRESULT)0x80004001u;
constexpr os::d3d::HRESULT E_NOINTERFACE = (os::d3d::HRESULT)0x80004002u;

class ID3DXEffectStateManager {
public:
    // Slots 0-2.
    virtual os::d3d::HRESULT QueryInterface(const IID& iid, void** out) = 0;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;
    // Slots 3-20.
    virtual os::d3d::HRESULT SetTransform(os::d3d::D3DTRANSFORMSTATETYPE state, const os::d3d::D3DMATRIX* matrix) = 0;
    virtual os::d3d::HRESULT SetMaterial(const os::d3d::D3DMATERIAL9* material) = 0;
    virtual os::d3d::HRESULT SetLight(os::d3d::DWORD index, const os::d3d::D3DLIGHT9* light) = 0;
    virtual os::d3d::HRESULT LightEnable(os::d3d::DWORD index, os::d3d::BOOL enable) = 0;
    virtual os::d3d::HRESULT SetRenderState(os::d3d::D3DRENDERSTATETYPE state, os::d3d::DWORD value) = 0;
    virtual os::d3d::HRESULT SetTexture(os::d3d::DWORD stage, os::d3d::IDirect3DBaseTexture9* texture) = 0;
    virtual os::d3d::HRESULT SetTextureStageState(os::d3d::DWORD stage, os::d3d::D3DTEXTURESTAGESTATETYPE type,
                                                  os::d3d::DWORD value) = 0;
    virtual os::d3d::HRESULT SetSamplerState(os::d3d::DWORD sampler, os::d3d::D3DSAMPLERSTATETYPE type,
                                             os::d3d::DWORD value) = 0;
    virtual os::d3d::HRESULT SetNPatchMode(float segments) = 0;
    virtual os::d3d::HRESULT SetFVF(os::d3d::DWORD fvf) = 0;
    virtual os::d3d::HRESULT SetVertexShader(os::d3d::IDirect3DVertexShader9* shader) = 0;
    virtual os::d3d::HRESULT SetVertexShaderConstantF(os::d3d::UINT start, const float* data, os::d3d::UINT count) = 0;
    virtual os::d3d::HRESULT SetVertexShaderConstantI(os::d3d::UINT start, const int* data, os::d3d::UINT count) = 0;
    virtual os::d3d::HRESULT SetVertexShaderConstantB(os::d3d::UINT start, const os::d3d::BOOL* data,
                                                      os::d3d::UINT count) = 0;
    virtual os::d3d::HRESULT SetPixelShader(os::d3d::IDirect3DPixelShader9* shader) = 0;
    virtual os::d3d::HRESULT SetPixelShaderConstantF(os::d3d::UINT start, const float* data, os::d3d::UINT count) = 0;
    virtual os::d3d::HRESULT SetPixelShaderConstantI(os::d3d::UINT start, const int* data, os::d3d::UINT count) = 0;
    virtual os::d3d::HRESULT SetPixelShaderConstantB(os::d3d::UINT start, const os::d3d::BOOL* data,
                                                     os::d3d::UINT count) = 0;

protected:
    // Slot 21: an implementation is destroyed through Release only.
    virtual ~ID3DXEffectStateManager() = default;
};

} // namespace os::d3dx
