/*
 * Takes the state changes D3DX reports through its state manager interface and forwards them.
 * Render, texture, stage, sampler and FVF states go through RenderDevice and answer S_OK whatever
 * happens there, while shaders and float constants go directly to the D3D device and return its
 * result. The single instance is made by the first GetEffectStateManager call and is reference
 * counted like a COM object; ReleaseEffectStateManager drops the global reference.
 */
#include "render/effects/K5EffectStateManager.h"

#include "platform/d3d/Direct3D.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderSettings.h"
#include "render/effects/EffectRegistry.h"

using namespace os::d3d;
using namespace os::d3dx;

namespace {
K5EffectStateManager* sStateManager = nullptr;

// Read from the settings at each call and not kept, so a replaced device is picked up at once. It
// may be null, which the callers below test for.
IDirect3DDevice9* StateManagerDevice() { return RenderSettings::Get().mpDevice; }
} // namespace

// Follows the COM rule that a returned interface carries a reference the caller must release. An
// unknown id clears the output, so the caller is not left with a stale pointer.
HRESULT K5EffectStateManager::QueryInterface(const IID& iid, void** out)
{
    if (!out)
        return E_NOINTERFACE;
    if (iid == IID_IUnknown || iid == IID_ID3DXEffectStateManager) {
        *out = this;
        AddRef();
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

uint32_t K5EffectStateManager::AddRef() { return mRefs.fetch_add(1) + 1; }

// fetch_sub returns the value before the subtraction, hence the -1: from 2 it answers 1, from 1 it
// answers 0 and deletes the object. The count is kept in a local because mRefs is gone after the
// delete.
uint32_t K5EffectStateManager::Release()
{
    const uint32_t count = mRefs.fetch_sub(1) - 1;
    if (count == 0)
        delete this;
    return count;
}

HRESULT K5EffectStateManager::SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) { return E_NOTIMPL; }
HRESULT K5EffectStateManager::SetMaterial(const D3DMATERIAL9*) { return E_NOTIMPL; }
HRESULT K5EffectStateManager::SetLight(DWORD, const D3DLIGHT9*) { return E_NOTIMPL; }
HRESULT K5EffectStateManager::LightEnable(DWORD, BOOL) { return E_NOTIMPL; }
HRESULT K5EffectStateManager::SetNPatchMode(float) { return E_NOTIMPL; }

// RenderDevice's outcome is not reported back; the effect is told S_OK in every case.
HRESULT K5EffectStateManager::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    RenderDevice::SetRenderState(state, value);
    return S_OK;
}

HRESULT K5EffectStateManager::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    // The device has stages 0-15: anything beyond is dropped here rather than passed on.
    if (stage < 16)
        RenderDevice::SetD3DTexture((int)stage, texture);
    return S_OK;
}

HRESULT K5EffectStateManager::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    RenderDevice::SetTextureStageState(stage, type, value);
    return S_OK;
}

HRESULT K5EffectStateManager::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    RenderDevice::SetSamplerState(sampler, type, value);
    return S_OK;
}

HRESULT K5EffectStateManager::SetFVF(DWORD fvf)
{
    RenderDevice::SetFVF(fvf);
    return S_OK;
}

// Shaders bypass RenderDevice, so the caller sees the device's own error code.
HRESULT K5EffectStateManager::SetVertexShader(IDirect3DVertexShader9* shader)
{
    IDirect3DDevice9* device = StateManagerDevice();
    return device ? device->SetVertexShader(shader) : D3DERR_INVALIDCALL;
}

HRESULT K5EffectStateManager::SetVertexShaderConstantF(UINT start, const float* data, UINT count)
{
    // In D3D9 start and count are in registers of four floats, so data must hold 4 * count floats.
    IDirect3DDevice9* device = StateManagerDevice();
    return device ? device->SetVertexShaderConstantF(start, data, count) : D3DERR_INVALIDCALL;
}

HRESULT K5EffectStateManager::SetPixelShader(IDirect3DPixelShader9* shader)
{
    IDirect3DDevice9* device = StateManagerDevice();
    return device ? device->SetPixelShader(shader) : D3DERR_INVALIDCALL;
}

HRESULT K5EffectStateManager::SetPixelShaderConstantF(UINT start, const float* data, UINT count)
{
    IDirect3DDevice9* device = StateManagerDevice();
    return device ? device->SetPixelShaderConstantF(start, data, count) : D3DERR_INVALIDCALL;
}

// The device keeps no integer or boolean constants: nothing is set.
HRESULT K5EffectStateManager::SetVertexShaderConstantI(UINT, const int*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT K5EffectStateManager::SetVertexShaderConstantB(UINT, const BOOL*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT K5EffectStateManager::SetPixelShaderConstantI(UINT, const int*, UINT) { return D3DERR_INVALIDCALL; }
HRESULT K5EffectStateManager::SetPixelShaderConstantB(UINT, const BOOL*, UINT) { return D3DERR_INVALIDCALL; }

// The new instance starts with one reference, held by sStateManager. The pointer is returned
// without an AddRef, so callers that keep it beyond ReleaseEffectStateManager need their own.
K5EffectStateManager* GetEffectStateManager()
{
    if (!sStateManager)
        sStateManager = new K5EffectStateManager;
    return sStateManager;
}

void ReleaseEffectStateManager()
{
    if (sStateManager) {
        // Gives up the global reference only. If someone else has called AddRef, the object lives
        // on until they release it, while the next GetEffectStateManager makes a separate one.
        sStateManager->Release();
        sStateManager = nullptr;
    }
    // Done even when no instance was ever made, so the ready flag and the skinning cache are reset
    // on every call.
    SetEffectSystemReady(false);
    GetRenderServices().FreeSkinningMatrices();
}

// Asks without creating, unlike GetEffectStateManager.
bool HasEffectStateManager() { return sStateManager != nullptr; }
