#include "render/device/RenderDevice.h"

#include "core/string/Symbol.h"
#include "propset/EnginePrefs.h"
#include "propset/PropertySet.h"
#include "platform/d3d/Direct3D.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderLines.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/device/VertexDeclarations.h"

using namespace os::d3d;

namespace {
// What the simple device set-up keeps besides the render settings.
struct DeviceState {
    bool mbCreated = false;
    os::HWND mWindow = nullptr;
    bool mbWindowed = true;
    bool mbPostEffectsIntoBackBuffer = false;
    RenderDevice::QualityLevel mQuality;
    int32_t mRenderTargetDepth = 0;
    IDirect3DSurface9* mpSavedTarget = nullptr;  // target 0 of the outermost push
    void (*mpWindowedDeviceHook)() = nullptr;
};

DeviceState& State()
{
    static DeviceState state;
    return state;
}

IDirect3DDevice9* Device() { return State().mbCreated ? RenderSettings::Get().mpDevice : nullptr; }

// The pixel-shader level of the caps: 3 from version 3.0, 2 from 2.0, 1 from 1.4, else 0.
int32_t PixelShaderLevel(const D3DCAPS9& caps)
{
    if (caps.PixelShaderVersion >= D3DPS_VERSION(3, 0))
        return 3;
    if (caps.PixelShaderVersion >= D3DPS_VERSION(2, 0))
        return 2;
    return caps.PixelShaderVersion >= D3DPS_VERSION(1, 4) ? 1 : 0;
}

// Windowed: the window's client size; full screen: the desktop's display mode.
bool FillPresentParameters(IDirect3D9* d3d, os::HWND window, bool windowed, D3DPRESENT_PARAMETERS* pp)
{
    *pp = D3DPRESENT_PARAMETERS();
    if (windowed) {
        os::WindowRect client;
        if (!os::GetClientRect(window, &client))
            return false;
        pp->BackBufferWidth = (UINT)client.right;
        pp->BackBufferHeight = (UINT)client.bottom;
    } else {
        D3DDISPLAYMODE mode;
        if (FAILED(d3d->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &mode)))
            return false;
        pp->BackBufferWidth = mode.Width;
        pp->BackBufferHeight = mode.Height;
    }
    pp->BackBufferFormat = D3DFMT_A8R8G8B8;
    pp->BackBufferCount = 1;
    pp->SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp->Windowed = windowed ? 1 : 0;
    pp->EnableAutoDepthStencil = 1;
    pp->AutoDepthStencilFormat = D3DFMT_D24S8;
    pp->Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    pp->PresentationInterval = windowed ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
    return true;
}
} // namespace

bool RenderDevice::CreateDevice(os::HWND window)
{
    DeviceState& s = State();
    RenderSettings& rs = RenderSettings::Get();
    s.mbCreated = false;
    rs.mbDeviceReady = false;
    ForgetDefaultPixelShader();
    if (!os::IsWindow(window))
        return false;
    if (!rs.mpD3D && !(rs.mpD3D = Direct3DCreate9(D3D_SDK_VERSION)))
        return false;
    D3DCAPS9 caps;
    if (FAILED(rs.mpD3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps)))
        return false;
    rs.mPixelShaderLevel = PixelShaderLevel(caps);
    rs.mbSoftwareVertexProcessing = caps.VertexShaderVersion < D3DVS_VERSION(1, 1);
    D3DPRESENT_PARAMETERS pp;
    if (!FillPresentParameters(rs.mpD3D, window, s.mbWindowed, &pp))
        return false;
    if (rs.mpDevice) {
        // The result is not examined: a refused reset leaves the device lost, and the frame's
        // present reports it.
        rs.mpDevice->Reset(&pp);
    } else {
        const DWORD behaviour =
            rs.mbSoftwareVertexProcessing ? D3DCREATE_SOFTWARE_VERTEXPROCESSING : D3DCREATE_MIXED_VERTEXPROCESSING;
        if (FAILED(rs.mpD3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, behaviour, &pp, &rs.mpDevice)))
            return false;
    }
    rs.mWindow = window;
    rs.mBackbufferWidth = (int32_t)pp.BackBufferWidth;
    rs.mBackbufferHeight = (int32_t)pp.BackBufferHeight;
    s.mWindow = window;
    s.mbCreated = true;
    ForgetDefaultPixelShader();
    InitStaticResources();
    rs.mbDeviceReady = true;
    if (s.mbWindowed && s.mpWindowedDeviceHook)
        s.mpWindowedDeviceHook();
    return true;
}

bool RenderDevice::IsDeviceCreated() { return State().mbCreated; }
void RenderDevice::SetWindowedDeviceHook(void (*hook)()) { State().mpWindowedDeviceHook = hook; }
bool RenderDevice::IsWindowed() { return State().mbWindowed; }
bool RenderDevice::IsLetterBoxActive() { return RenderSettings::Get().mbLetterBox; }
bool RenderDevice::IsPostEffectsIntoBackBuffer() { return State().mbPostEffectsIntoBackBuffer; }
int RenderDevice::GetShaderPathCapability() { return RenderSettings::Get().mPixelShaderLevel; }
bool RenderDevice::IsNewRenderingSystem() { return RenderSettings::Get().mbNewRenderingSystem; }
const RenderDevice::QualityLevel& RenderDevice::GetCurQualityLevel() { return State().mQuality; }

void RenderDevice::SetNewRenderingSystem(bool on) { RenderSettings::Get().mbNewRenderingSystem = on; }
void RenderDevice::SetCurQualityLevel(const QualityLevel& level) { State().mQuality = level; }
void RenderDevice::SetLetterBoxActive(bool on) { RenderSettings::Get().mbLetterBox = on; }
void RenderDevice::SetPostEffectsIntoBackBuffer(bool on) { State().mbPostEffectsIntoBackBuffer = on; }

void RenderDevice::Present()
{
    if (IDirect3DDevice9* device = Device())
        device->Present(nullptr, nullptr, nullptr, nullptr);
}

// A push saves render target 0, the matching pop makes it current again.
void RenderDevice::PushRenderTarget()
{
    DeviceState& s = State();
    if (s.mRenderTargetDepth++ == 0 && Device() && !s.mpSavedTarget)
        Device()->GetRenderTarget(0, &s.mpSavedTarget);
}

void RenderDevice::PopRenderTarget()
{
    DeviceState& s = State();
    if (s.mRenderTargetDepth <= 0 || --s.mRenderTargetDepth > 0 || !s.mpSavedTarget)
        return;
    if (IDirect3DDevice9* device = Device())
        device->SetRenderTarget(0, s.mpSavedTarget);
    s.mpSavedTarget->Release();
    s.mpSavedTarget = nullptr;
}

// A pass ends with nothing batched: no render object has drawn into it.
void RenderDevice::EndPass() {}

void RenderDevice::BeginEvent(const char* name)
{
    if (IDirect3DDevice9* device = Device())
        device->BeginEvent(0, name);
}

void RenderDevice::EndEvent()
{
    if (IDirect3DDevice9* device = Device())
        device->EndEvent();
}

void RenderDevice::ResetFrameStatistics()
{
    RenderSettings::Get().mFrameDraws = 0;
    RenderSettings::Get().mFramePrimitives = 0;
}

int32_t RenderDevice::GetFrameDrawCount() { return RenderSettings::Get().mFrameDraws; }

void RenderDevice::ToggleFullScreen()
{
    DeviceState& s = State();
    s.mbWindowed = !s.mbWindowed;
    if (PropertySet* prefs = GetEnginePrefsSet())
        prefs->SetKeyValue<bool>(Symbol("Windowed"), s.mbWindowed);
    if (s.mbCreated)
        CreateDevice(s.mWindow);
}

void RenderDevice::SetWindowed(bool windowed)
{
    if (windowed != State().mbWindowed)
        ToggleFullScreen();
}

void RenderDevice::SetScreenSize(const Vector2& size)
{
    if (PropertySet* prefs = GetEnginePrefsSet())
        prefs->SetKeyValue<Vector2>(Symbol("Window Size"), size);
    // The device is reset at once: it holds nothing that a reset could lose.
    DeviceState& s = State();
    if (s.mbCreated)
        CreateDevice(s.mWindow);
}

void RenderDevice::Shutdown()
{
    DeviceState& s = State();
    RenderSettings& rs = RenderSettings::Get();
    ReleaseStaticResources();
    if (s.mpSavedTarget)
        s.mpSavedTarget->Release();
    s.mpSavedTarget = nullptr;
    if (!GetVertexDeclarationCache().empty())
        ReleaseVertexDeclarations();
    if (rs.mpDevice)
        rs.mpDevice->Release();
    rs.mpDevice = nullptr;
    if (rs.mpD3D)
        rs.mpD3D->Release();
    rs.mpD3D = nullptr;
    rs.mbDeviceReady = false;
    s.mbCreated = false;
    s.mWindow = nullptr;
    s.mRenderTargetDepth = 0;
    ForgetDefaultPixelShader();
}

void ShowSplashScreens() {}

void DrawCursor() {}
