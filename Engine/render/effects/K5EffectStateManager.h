#pragma once
// The engine's effect state manager: device-state changes of effects go to the render device,
// through its mirrors where it keeps them. One instance per process, made on first use; the
// effects set their samplers' address modes through it. Effects are not given it, so their own
// state assignments go straight to the device.
#include <atomic>

#include "platform/d3dx/D3DXEffectStateManager.h"

class K5EffectStateManager : public os::d3dx::ID3DXEffectStateManager {
public:
    K5EffectStateManager() = default;

    os::d3d::HRESULT QueryInterface(const os::d3dx::IID& iid, void** out) override;
    uint32_t AddRef() override;
    uint32_t Release() override;
    // Fixed-function state is not used: E_NOTIMPL.
    os::d3d::HRESULT SetTransform(os::d3d::D3DTRANSFORMSTATETYPE state, const os::d3d::D3DMATRIX* matrix) override;
    os::d3d::HRESULT SetMaterial(const os::d3d::D3DMATERIAL9* material) override;
    os::d3d::HRESULT SetLight(os::d3d::DWORD index, const os::d3d::D3DLIGHT9* light) override;
    os::d3d::HRESULT LightEnable(os::d3d::DWORD index, os::d3d::BOOL enable) override;
    os::d3d::HRESULT SetRenderState(os::d3d::D3DRENDERSTATETYPE state, os::d3d::DWORD value) override;
    // Stages 0-15; a stage beyond them is ignored (and still answers S_OK); null binds the
    // default texture.
    os::d3d::HRESULT SetTexture(os::d3d::DWORD stage, os::d3d::IDirect3DBaseTexture9* texture) override;
    os::d3d::HRESULT SetTextureStageState(os::d3d::DWORD stage, os::d3d::D3DTEXTURESTAGESTATETYPE type,
                                          os::d3d::DWORD value) override;
    os::d3d::HRESULT SetSamplerState(os::d3d::DWORD sampler, os::d3d::D3DSAMPLERSTATETYPE type,
                                     os::d3d::DWORD value) override;
    os::d3d::HRESULT SetNPatchMode(float segments) override;
    os::d3d::HRESULT SetFVF(os::d3d::DWORD fvf) override;
    // Shaders and their constants: the device's own calls and results (D3DERR_INVALIDCALL
    // without a device, or for a call the device does not offer).
    os::d3d::HRESULT SetVertexShader(os::d3d::IDirect3DVertexShader9* shader) override;
    os::d3d::HRESULT SetVertexShaderConstantF(os::d3d::UINT start, const float* data, os::d3d::UINT count) override;
    os::d3d::HRESULT SetVertexShaderConstantI(os::d3d::UINT start, const int* data, os::d3d::UINT count) override;
    os::d3d::HRESULT SetVertexShaderConstantB(os::d3d::UINT start, const os::d3d::BOOL* data,
                                              os::d3d::UINT count) override;
    os::d3d::HRESULT SetPixelShader(os::d3d::IDirect3DPixelShader9* shader) override;
    os::d3d::HRESULT SetPixelShaderConstantF(os::d3d::UINT start, const float* data, os::d3d::UINT count) override;
    os::d3d::HRESULT SetPixelShaderConstantI(os::d3d::UINT start, const int* data, os::d3d::UINT count) override;
    os::d3d::HRESULT SetPixelShaderConstantB(os::d3d::UINT start, const os::d3d::BOOL* data,
                                             os::d3d::UINT count) override;

    uint32_t GetRefCount() const { return mRefs.load(); }

protected:
    ~K5EffectStateManager() override = default;

private:
    std::atomic<uint32_t> mRefs{1};
};

// The instance, made on first use with one reference.
K5EffectStateManager* GetEffectStateManager();
// Releases the instance once and forgets it, clears the effect system's ready flag and frees the
// skinning-matrix cache. A later use makes a new instance.
void ReleaseEffectStateManager();
// Whether the instance exists.
bool HasEffectStateManager();
