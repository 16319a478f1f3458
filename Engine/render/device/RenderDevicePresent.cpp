// Present, device loss and recovery, screenshots in place of a present, and the final release
// of the device.
#include "platform/d3d/Direct3D.h"
#include "render/device/D3DFontCache.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderSettings.h"
#include "render/device/VertexDeclarations.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5PixelShader.h"
#include "render/effects/PostEffects.h"
#include "render/effects/RenderTargets.h"

using namespace os::d3d;

// A lost device is not drawn into: its frames are skipped with one cooperative-level test each
// until the device can be reset, and the reset (also the one a mode change asks for) happens
// through CreateDevice at the first present where the device is usable.
void RenderDevice::Present()
{
    RenderSettings& rs = RenderSettings::Get();
    IDirect3DDevice9* device = render_device::CurrentDevice();
    if (!device)
        return;
    if (!rs.mPendingScreenshot.empty()) {
        // The screenshot takes this frame's place, also while the device is lost.
        const String name = rs.mPendingScreenshot;
        rs.mPendingScreenshot = String();
        WriteScreenshot(name);
        return;
    }
    if (rs.mbPresentable) {
        // Any failure other than loss counts as presented.
        if (device->Present(nullptr, nullptr, rs.mWindow, nullptr) == D3DERR_DEVICELOST)
            rs.mbPresentable = false;
    } else if (device->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
        rs.mbResetNeeded = true;
        rs.mbPresentable = true;
    }
    if (!rs.mbResetNeeded)
        return;
    const HRESULT level = device->TestCooperativeLevel();
    // A refused reset leaves the device not-reset: the next present finds it lost again and
    // comes back here.
    if (level == D3DERR_DEVICENOTRESET || level == D3D_OK)
        CreateDevice(rs.mWindow);
}

void RenderDevice::RequestScreenshot(const String& fileName) { RenderSettings::Get().mPendingScreenshot = fileName; }

// The end of the run, in dependency order: what was made for the device goes before the device,
// the device before the Direct3D object. Each step releases only what exists, so Shutdown after
// a failed creation, or a second Shutdown, is harmless.
bool RenderDevice::Shutdown()
{
    RenderSettings& rs = RenderSettings::Get();
    ReleaseStaticResources();
    ReleaseAllD3DFonts();
    D3DShader::ClearAll();
    K5PixelShader::ClearAll();
    if (rs.mbNewRenderingSystemSupported && K5Effect::IsSystemReady()) {
        K5Effect::ReleaseAll();
        K5Effect::ShutdownSystem();
        if (rs.mPixelShaderLevel == 3) {
            ReleaseRenderTargets();
            DestroyPostEffects();
        }
    } else if (K5Effect::HasLiveObjects()) {
        // Instances kept through a reset that was not followed by a registration, or a state
        // manager made without the system: nothing of the effects outlives the device.
        K5Effect::ShutdownSystem();
    }
    if (!GetVertexDeclarationCache().empty())
        ReleaseVertexDeclarations();
    render_device::ReleaseTargetStacks();
    render_device::ForgetDeviceState();
    if (rs.mpDevice)
        rs.mpDevice->Release();
    rs.mpDevice = nullptr;
    if (rs.mpD3D)
        rs.mpD3D->Release();
    rs.mpD3D = nullptr;
    rs.mbDeviceReady = false;
    rs.mbPresentable = true;
    rs.mbResetNeeded = false;
    return true;
}
