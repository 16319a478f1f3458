#include "render/device/RenderDevice.h"

#include "core/string/Symbol.h"
#include "propset/EnginePrefs.h"
#include "propset/PropertySet.h"
#include "platform/d3d/OsD3DDevice.h"

namespace {
struct DeviceState {
    bool mbCreated = false;
    os::HWND mWindow = nullptr;
    bool mbWindowed = true;
    bool mbLetterBox = false;
    bool mbPostEffectsIntoBackBuffer = false;
    bool mbNewRenderingSystem = true;
    RenderDevice::QualityLevel mQuality;
    int32_t mRenderTargetDepth = 0;
    int32_t mFrameDraws = 0;
    void (*mpWindowedDeviceHook)() = nullptr;
};

DeviceState& State()
{
    static DeviceState state;
    return state;
}
} // namespace

bool RenderDevice::CreateDevice(os::HWND window)
{
    DeviceState& s = State();
    s.mbCreated = false;
    if (!os::D3DCreateDevice(window, s.mbWindowed))
        return false;
    s.mWindow = window;
    s.mbCreated = true;
    if (s.mbWindowed && s.mpWindowedDeviceHook)
        s.mpWindowedDeviceHook();
    return true;
}

bool RenderDevice::IsDeviceCreated() { return State().mbCreated; }
void RenderDevice::SetWindowedDeviceHook(void (*hook)()) { State().mpWindowedDeviceHook = hook; }
bool RenderDevice::IsWindowed() { return State().mbWindowed; }
bool RenderDevice::IsLetterBoxActive() { return State().mbLetterBox; }
bool RenderDevice::IsPostEffectsIntoBackBuffer() { return State().mbPostEffectsIntoBackBuffer; }
int RenderDevice::GetShaderPathCapability() { return os::D3DGetShaderPathCapability(); }
bool RenderDevice::IsNewRenderingSystem() { return State().mbNewRenderingSystem; }
const RenderDevice::QualityLevel& RenderDevice::GetCurQualityLevel() { return State().mQuality; }

Rect RenderDevice::GetViewportRect()
{
    os::WindowRect client;
    if (!State().mWindow || !os::GetClientRect(State().mWindow, &client))
        return Rect();
    return Rect(client.left, client.right, client.top, client.bottom);
}

void RenderDevice::SetNewRenderingSystem(bool on) { State().mbNewRenderingSystem = on; }
void RenderDevice::SetCurQualityLevel(const QualityLevel& level) { State().mQuality = level; }
void RenderDevice::SetLetterBoxActive(bool on) { State().mbLetterBox = on; }
void RenderDevice::SetPostEffectsIntoBackBuffer(bool on) { State().mbPostEffectsIntoBackBuffer = on; }

void RenderDevice::ClearScreen()
{
    if (State().mbCreated)
        os::D3DClear();
}

bool RenderDevice::BeginScene() { return State().mbCreated && os::D3DBeginScene(); }

void RenderDevice::EndScene()
{
    if (State().mbCreated)
        os::D3DEndScene();
}

void RenderDevice::Present()
{
    if (State().mbCreated)
        os::D3DPresent();
}

// Render target 0 is the back buffer; a push saves the current target, a pop goes back to it.
void RenderDevice::PushRenderTarget() { ++State().mRenderTargetDepth; }

void RenderDevice::PopRenderTarget()
{
    DeviceState& s = State();
    if (s.mRenderTargetDepth <= 0)
        return;
    if (--s.mRenderTargetDepth == 0 && s.mbCreated)
        os::D3DSetRenderTarget(0);
}

// A pass ends with nothing batched: no render object has drawn into it.
void RenderDevice::EndPass() {}

void RenderDevice::ResetViewport()
{
    if (!State().mbCreated)
        return;
    const Rect r = GetViewportRect();
    os::D3DSetViewport(r.left, r.top, r.right, r.bottom);
}

// The bars are cleared areas above and below the picture, only while letter-boxing is on.
void RenderDevice::DrawLetterBoxBars()
{
    if (State().mbCreated && State().mbLetterBox)
        os::D3DClear();
}

void RenderDevice::BeginEvent(const char* name)
{
    if (State().mbCreated)
        os::D3DBeginEvent(name);
}

void RenderDevice::EndEvent()
{
    if (State().mbCreated)
        os::D3DEndEvent();
}

void RenderDevice::ResetFrameStatistics() { State().mFrameDraws = 0; }
int32_t RenderDevice::GetFrameDrawCount() { return State().mFrameDraws; }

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

// No static resources are held yet.
void RenderDevice::ReleaseStaticResources() {}

void RenderDevice::Shutdown()
{
    DeviceState& s = State();
    os::D3DReleaseDevice();
    s.mbCreated = false;
    s.mWindow = nullptr;
    s.mRenderTargetDepth = 0;
}

void ShowSplashScreens() {}

void DrawCursor() {}
