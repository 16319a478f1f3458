// Saving and restoring the render target and the depth-stencil surface around off-screen passes,
// the states and the quad of a full-screen pass, and single vertex-shader constant registers.
#include <deque>

#include "platform/d3d/D3DDevice.h"
#include "platform/window/OsWindow.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderSettings.h"

using namespace os::d3d;

namespace {
// Each entry holds the reference the device's getter handed out (null when it had none).
struct TargetStacks {
    std::deque<IDirect3DSurface9*> mRenderTargets;
    std::deque<IDirect3DSurface9*> mDepthStencils;
    // The cull mode in force when the last full-screen pass began; 0 before any.
    DWORD mSavedCullMode = 0;
};

TargetStacks& Stacks()
{
    static TargetStacks stacks;
    return stacks;
}

// Takes the back entry off the stack; null when the stack is empty or the entry was.
IDirect3DSurface9* PopBack(std::deque<IDirect3DSurface9*>& stack)
{
    if (stack.empty())
        return nullptr;
    IDirect3DSurface9* surface = stack.back();
    stack.pop_back();
    return surface;
}

void ReleaseAll(std::deque<IDirect3DSurface9*>& stack)
{
    for (IDirect3DSurface9* surface : stack)
        if (surface)
            surface->Release();
    stack.clear();
}
} // namespace

// Without a device the push keeps a null entry, so pushes and pops stay paired.
void RenderDevice::PushRenderTarget()
{
    IDirect3DSurface9* surface = nullptr;
    if (IDirect3DDevice9* device = render_device::CurrentDevice())
        device->GetRenderTarget(0, &surface);
    Stacks().mRenderTargets.push_back(surface);
}

void RenderDevice::PopRenderTarget()
{
    IDirect3DSurface9* surface = PopBack(Stacks().mRenderTargets);
    if (!surface)
        return;
    if (IDirect3DDevice9* device = render_device::CurrentDevice())
        device->SetRenderTarget(0, surface);
    surface->Release();
}

void RenderDevice::PushDepthStencil()
{
    IDirect3DSurface9* surface = nullptr;
    if (IDirect3DDevice9* device = render_device::CurrentDevice())
        device->GetDepthStencilSurface(&surface);
    Stacks().mDepthStencils.push_back(surface);
}

void RenderDevice::PopDepthStencil()
{
    IDirect3DSurface9* surface = PopBack(Stacks().mDepthStencils);
    if (!surface)
        return;
    if (IDirect3DDevice9* device = render_device::CurrentDevice())
        device->SetDepthStencilSurface(surface);
    surface->Release();
}

int RenderDevice::GetRenderTargetStackDepth() { return (int)Stacks().mRenderTargets.size(); }
int RenderDevice::GetDepthStencilStackDepth() { return (int)Stacks().mDepthStencils.size(); }

void render_device::ReleaseTargetStacks()
{
    ReleaseAll(Stacks().mRenderTargets);
    ReleaseAll(Stacks().mDepthStencils);
    Stacks().mSavedCullMode = 0;
}

void RenderDevice::PushPostEffectStates()
{
    const RenderSettings& rs = RenderSettings::Get();
    IDirect3DDevice9* device = render_device::CurrentDevice();
    if (!device || !os::IsWindow(rs.mWindow))
        return;
    device->GetRenderState(D3DRS_CULLMODE, &Stacks().mSavedCullMode);
    render_device::SetScreenPassStates(device);
    SetStreamSource(0, &GetStaticVertexBuffer(0));
    SetStreamSource(1, &GetStaticVertexBuffer(1));
    device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
}

void RenderDevice::PopPostEffectStates()
{
    IDirect3DDevice9* device = render_device::CurrentDevice();
    if (!device)
        return;
    device->SetRenderState(D3DRS_CLIPPING, 1);
    SetCullMode((int)Stacks().mSavedCullMode);
    device->SetRenderState(D3DRS_ZENABLE, 1);
    device->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    // Straight to the device: the render device's record of the current shader is left as it was.
    device->SetPixelShader(nullptr);
    device->SetVertexShader(nullptr);
}

void RenderDevice::SetVertexShaderConstant(int reg, const Vector3& v, float w)
{
    const float value[4] = {v.x, v.y, v.z, w};
    SetVertexShaderConstants(reg, value, 1);
}

void RenderDevice::SetVertexShaderConstant(int reg, const os::d3dx::D3DXVECTOR4& v)
{
    const float value[4] = {v.x, v.y, v.z, v.w};
    SetVertexShaderConstants(reg, value, 1);
}
