#pragma once
// Effect library stand-in: effects made from our effect payload (D3DXEffectFile.h). An effect
// holds typed parameters, techniques and their passes; each pass names a registered vertex and
// pixel program (with a macro list) and the render, sampler and stage states it sets. Beginning
// a pass uploads through the device: states, then shader binds, then constants and textures.
// Registers come from the programs, never from the payload.
#include "platform/d3d/D3DTypes.h"
#include "platform/d3dx/D3DXBuffer.h"
#include "platform/d3dx/D3DXMath.h"
#include "platform/d3dx/D3DXShader.h"

namespace os::d3d {
class IDirect3DDevice9;
class IDirect3DBaseTexture9;
} // namespace os::d3d

namespace os::d3dx {

// A parameter, technique or pass of one effect: null for none; stable for the effect's life.
using D3DXHANDLE = const char*;

constexpr os::d3d::DWORD D3DXFX_DONOTSAVESTATE = 1;

struct D3DXTECHNIQUE_DESC {
    const char* Name;
    os::d3d::UINT Passes;
    os::d3d::UINT Annotations;
};

struct D3DXPASS_DESC {
    const char* Name;
    os::d3d::UINT Annotations;
    const os::d3d::DWORD* pVertexShaderFunction;  // null when the pass binds none
    const os::d3d::DWORD* pPixelShaderFunction;
};

class ID3DXEffect {
public:
    virtual os::d3d::UINT AddRef() = 0;
    virtual os::d3d::UINT Release() = 0;
    // Top-level parameters only: `parent` must be null.
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) = 0;
    virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
    virtual D3DXHANDLE GetPass(D3DXHANDLE technique, os::d3d::UINT index) = 0;
    virtual D3DXHANDLE GetPassByName(D3DXHANDLE technique, const char* name) = 0;
    virtual os::d3d::HRESULT GetTechniqueDesc(D3DXHANDLE technique, D3DXTECHNIQUE_DESC* desc) = 0;
    virtual os::d3d::HRESULT GetPassDesc(D3DXHANDLE pass, D3DXPASS_DESC* desc) = 0;
    virtual os::d3d::HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
    // D3D_OK when the device's caps run every pass of the technique.
    virtual os::d3d::HRESULT ValidateTechnique(D3DXHANDLE technique) = 0;
    // Answers the current technique's pass count (0 and a failure without a technique).
    virtual os::d3d::HRESULT Begin(os::d3d::UINT* passes, os::d3d::DWORD flags) = 0;
    virtual os::d3d::HRESULT BeginPass(os::d3d::UINT pass) = 0;
    // Uploads the parameters set since the last upload, inside a pass.
    virtual os::d3d::HRESULT CommitChanges() = 0;
    virtual os::d3d::HRESULT EndPass() = 0;
    virtual os::d3d::HRESULT End() = 0;
    virtual os::d3d::HRESULT SetFloat(D3DXHANDLE parameter, float f) = 0;
    virtual os::d3d::HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* v) = 0;
    virtual os::d3d::HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* m) = 0;
    virtual os::d3d::HRESULT SetMatrixArray(D3DXHANDLE parameter, const D3DXMATRIX* m, os::d3d::UINT count) = 0;
    virtual os::d3d::HRESULT SetTexture(D3DXHANDLE parameter, os::d3d::IDirect3DBaseTexture9* texture) = 0;

protected:
    virtual ~ID3DXEffect() = default;
};

// Reads an effect payload. `defines`, `include` and `pool` are not used (the payload's passes
// carry their macro lists). A payload that is not sound answers D3DXERR_INVALIDDATA with the
// reason in `errors` (when given) and makes nothing.
os::d3d::HRESULT D3DXCreateEffect(os::d3d::IDirect3DDevice9* device, const void* data, os::d3d::UINT size,
                                  const D3DXMACRO* defines, void* include, os::d3d::DWORD flags, void* pool,
                                  ID3DXEffect** effect, ID3DXBuffer** errors);

} // namespace os::d3dx
