// Device creation and reset: reads the render preferences, picks the adapter, fills the
// presentation parameters, decides vertex processing, multisampling, the bump format and the
// filters from the adapter's capabilities, re-creates the shader and effect objects and the
// static resources, and applies the window state. Everything decided goes into RenderSettings.
#include <algorithm>
#include <cstring>

#include "core/console/ConsoleBase.h"
#include "core/math/CheckedConversion.h"
#include "core/string/Symbol.h"
#include "meta/function/Function1.h"
#include "platform/d3d/Direct3D.h"
#include "platform/os/OsCallLog.h"
#include "platform/os/OsSystemInfo.h"
#include "propset/EnginePrefs.h"
#include "propset/PropertySet.h"
#include "render/device/D3DFontCache.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderServices.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderingSystemProps.h"
#include "render/effects/D3DShader.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5PixelShader.h"
#include "render/effects/PostEffects.h"
#include "render/effects/RenderTargets.h"
#include "resources/cache/CacheServices.h"
#include "resources/cache/Handle.h"
#include "resources/files/FileSysBase.h"

using namespace os::d3d;

namespace {
// Logged when an adapter of the frame-profiling driver is taken.
const char* const kProfilingAdapterLine = "Using profiling adapter";

struct CreateState {
    bool mbCallbacksRegistered = false;
};

CreateState& Create()
{
    static CreateState state;
    return state;
}

template <class T>
void ReadPref(PropertySet* prefs, const char* key, T& value)
{
    prefs->GetKeyValue<T>(Symbol(key), value, true);
}

const char* CreateFailureText(HRESULT hr)
{
    switch (hr) {
    case D3DERR_OUTOFVIDEOMEMORY: return "D3DERR_OUTOFVIDEOMEMORY)\n";
    case D3DERR_DEVICELOST: return "D3DERR_DEVICELOST)\n";
    case D3DERR_NOTAVAILABLE: return "D3DERR_NOTAVAILABLE)\n";
    case D3DERR_INVALIDCALL: return "D3DERR_INVALIDCALL)\n";
    default: return "Unknown error)\n";
    }
}

// The first adapter with HAL caps (adapter 0 when none has them), unless an adapter of the
// profiling driver exists: that one wins, with the reference device type.
void ChooseAdapter(IDirect3D9* d3d, const String& marker, UINT* adapter, D3DDEVTYPE* type)
{
    *adapter = 0;
    *type = D3DDEVTYPE_HAL;
    const UINT count = d3d->GetAdapterCount();
    for (UINT i = 0; i < count; ++i) {
        D3DADAPTER_IDENTIFIER9 id;
        d3d->GetAdapterIdentifier(i, 0, &id);
        D3DCAPS9 caps;
        if (SUCCEEDED(d3d->GetDeviceCaps(i, D3DDEVTYPE_HAL, &caps))) {
            *adapter = i;
            break;
        }
    }
    if (marker.empty())
        return;
    for (UINT i = 0; i < count; ++i) {
        D3DADAPTER_IDENTIFIER9 id;
        if (FAILED(d3d->GetAdapterIdentifier(i, 0, &id)))
            continue;
        id.Description[sizeof(id.Description) - 1] = '\0';
        if (std::strstr(id.Description, marker.c_str())) {
            *adapter = i;
            *type = D3DDEVTYPE_REF;
            ConsoleOut(kConsoleLevelMessage, "Render") << kProfilingAdapterLine;
            return;
        }
    }
}

// A full-screen size the display does not offer becomes the nearest offered one; the user's
// window size goes back to its default and both are written back to the preferences.
void CheckFullscreenSize(RenderSettings& rs, PropertySet* prefs)
{
    const int w = CheckedToInt32(rs.mFullscreenSize.x);
    const int h = CheckedToInt32(rs.mFullscreenSize.y);
    if (RenderDevice::IsDisplayModeSupported(w, h))
        return;
    ConsoleOut() << "Display does not support " << w << "x" << h << " in fullscreen.\n";
    RenderDevice::FindNearestDisplayResolution(&rs.mFullscreenSize.x, &rs.mFullscreenSize.y);
    ConsoleOut() << "Switching to " << CheckedToInt32(rs.mFullscreenSize.x) << "x"
                 << CheckedToInt32(rs.mFullscreenSize.y) << ".\n";
    if (!prefs)
        return;
    rs.mWindowSize = RenderSettings::kDefaultWindowSize;
    prefs->SetKeyValue<Vector2>(Symbol("Window Size"), rs.mWindowSize);
    prefs->SetKeyValue<Vector2>(Symbol("Fullscreen Size"), rs.mFullscreenSize);
}

// A window (and its back buffer) is at most as large as the desktop, or as the display's mode
// where the desktop has no size; a side below 1 gives the initial size. A size changed here is
// written back to the preferences. Scripts and preference files set the size: without this, one
// call could ask every frame for a back buffer of gigabytes.
void CheckWindowSize(RenderSettings& rs, PropertySet* prefs, const D3DDISPLAYMODE& mode)
{
    const int w = CheckedToInt32(rs.mWindowSize.x);
    const int h = CheckedToInt32(rs.mWindowSize.y);
    os::WindowRect desktop{};
    os::GetWindowRect(os::GetDesktopWindow(), &desktop);
    int maxW = desktop.right - desktop.left, maxH = desktop.bottom - desktop.top;
    if (maxW < 1 || maxH < 1) {
        maxW = (int)mode.Width;
        maxH = (int)mode.Height;
    }
    Vector2 size = w < 1 || h < 1 ? RenderSettings::kDefaultWindowSize : rs.mWindowSize;
    if (maxW >= 1 && maxH >= 1) {
        size.x = std::min(size.x, (float)maxW);
        size.y = std::min(size.y, (float)maxH);
    }
    if (CheckedToInt32(size.x) == w && CheckedToInt32(size.y) == h)
        return;
    rs.mWindowSize = size;
    ConsoleOut() << "Desktop does not hold a " << w << "x" << h << " window.\n";
    ConsoleOut() << "Switching to " << CheckedToInt32(size.x) << "x" << CheckedToInt32(size.y) << ".\n";
    if (prefs)
        prefs->SetKeyValue<Vector2>(Symbol("Window Size"), rs.mWindowSize);
}

// The objects made for the old device go before it is reset or replaced.
void ReleaseDeviceObjects(const RenderSettings& rs)
{
    ReleaseAllD3DFonts();
    D3DShader::ReleaseAll();
    K5PixelShader::ReleaseDeviceObjects();
    if (rs.mbNewRenderingSystemSupported && K5Effect::IsSystemReady()) {
        K5Effect::ReleaseDeviceObjects();
        if (rs.mPixelShaderLevel == 3) {
            ReleaseRenderTargets();
            DestroyPostEffects();
        }
    }
}

void FillPresentParameters(RenderSettings& rs, bool windowed, D3DFORMAT displayFormat, D3DPRESENT_PARAMETERS* pp)
{
    *pp = D3DPRESENT_PARAMETERS();
    const Vector2& size = windowed ? rs.mWindowSize : rs.mFullscreenSize;
    rs.mBackbufferWidth = CheckedToInt32(size.x);
    rs.mBackbufferHeight = CheckedToInt32(size.y);
    pp->BackBufferWidth = (UINT)rs.mBackbufferWidth;
    pp->BackBufferHeight = (UINT)rs.mBackbufferHeight;
    ConsoleOut(kConsoleLevelDetail, "Render") << "sBackbufferWidth" << "=" << rs.mBackbufferWidth << ","
                                              << "sBackbufferHeight" << "=" << rs.mBackbufferHeight << ","
                                              << "\n";
    const bool rgb32 = displayFormat == D3DFMT_X8R8G8B8 || displayFormat == D3DFMT_A8R8G8B8;
    pp->BackBufferFormat = rgb32 ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
    pp->BackBufferCount = 1;
    pp->SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp->hDeviceWindow = nullptr;
    pp->Windowed = windowed ? 1 : 0;
    pp->EnableAutoDepthStencil = 1;
    pp->AutoDepthStencilFormat = D3DFMT_D24S8;
    pp->Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    pp->FullScreen_RefreshRateInHz = 0;
    pp->PresentationInterval = windowed ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
}

// Counts only the types the card accepts: a card with the non-maskable type stops at it; the
// others take the (M + 1)-th supported sample count, or the highest one found.
void ChooseMultisampling(RenderSettings& rs, IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, int32_t quality,
                         D3DPRESENT_PARAMETERS* pp)
{
    pp->MultiSampleType = D3DMULTISAMPLE_NONE;
    pp->MultiSampleQuality = 0;
    rs.mAntiAliasingLevel = 0;
    if (quality < 1 || rs.mbSoftwareVertexProcessing)
        return;
    int32_t counter = 0;
    for (DWORD t = 1; t <= 15; ++t) {
        DWORD levels = 0;
        if (FAILED(d3d->CheckDeviceMultiSampleType(adapter, type, pp->BackBufferFormat, pp->Windowed,
                                                   (D3DMULTISAMPLE_TYPE)t, &levels)))
            continue;
        const int32_t level = std::min(std::max((int32_t)levels, 1), quality);
        pp->MultiSampleType = (D3DMULTISAMPLE_TYPE)t;
        pp->MultiSampleQuality = (DWORD)(level - 1);
        rs.mAntiAliasingLevel = level;
        if (t == 1 || counter >= quality)
            break;
        ++counter;
    }
}

void ChooseBumpFormat(RenderSettings& rs, IDirect3D9* d3d, const D3DCAPS9& caps, D3DFORMAT displayFormat)
{
    auto supported = [&](D3DFORMAT f) {
        return SUCCEEDED(d3d->CheckDeviceFormat(caps.AdapterOrdinal, caps.DeviceType, displayFormat, 0,
                                                D3DRTYPE_TEXTURE, f));
    };
    const bool v8u8 = supported(D3DFMT_V8U8);
    const bool l6v5u5 = supported(D3DFMT_L6V5U5);
    const bool x8l8v8u8 = supported(D3DFMT_X8L8V8U8);
    const bool luminance = (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE) != 0;
    if (x8l8v8u8 && luminance) {
        rs.mBumpOperation = D3DTOP_BUMPENVMAPLUMINANCE;
        rs.mBumpFormat = D3DFMT_X8L8V8U8;
    } else if (l6v5u5 && luminance) {
        rs.mBumpOperation = D3DTOP_BUMPENVMAPLUMINANCE;
        rs.mBumpFormat = D3DFMT_L6V5U5;
    } else if (v8u8 && (caps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP)) {
        rs.mBumpOperation = D3DTOP_BUMPENVMAP;
        rs.mBumpFormat = D3DFMT_V8U8;
    } else {
        rs.mBumpOperation = D3DTOP_SELECTARG2;
        rs.mBumpFormat = D3DFMT_X8R8G8B8;
    }
}

// The effect-based renderer's objects, then the shader path and quality level: chosen once from
// the processor count and the shader levels, re-applied on every later reset.
void CreateEffectsAndChooseQuality(RenderSettings& rs)
{
    K5Effect::InitializeSystem();
    K5Effect::LoadAll();
    if (rs.mPixelShaderLevel == 3) {
        CreatePostEffects();
        CreateRenderTargets();
    }
    const int processors = os::GetProcessorCount();
    int32_t level = processors < 2 ? 2 : processors < 4 ? 1 : 0;
    int32_t cap = processors < 4 ? 2 : 3;
    if (rs.mbNoHardwareVertexShaders) {
        level = 2;
        cap = 1;
    }
    if (rs.mbQualityChosen) {
        int path = 0, current = 0;
        RenderDevice::GetCurQualityLevel(path, current);
        RenderDevice::SetCurQualityLevel(path, current);
        return;
    }
    int32_t path = 1;
    if (rs.mPixelShaderLevel >= 3 && cap >= 3)
        path = 3;
    else if (rs.mPixelShaderLevel >= 2 && cap >= 2)
        path = 2;
    RenderDevice::SetCurQualityLevel(path, level);
    rs.mbQualityChosen = true;
}

// The preference callbacks: earlier registrations of the same functions go first, then
// "Background Color" is added and every callback of the set is called with its current value,
// then the other six are added.
void RegisterPreferenceCallbacks(PropertySet* prefs)
{
    Function1<bool> windowed(&RenderDevice::SetWindowed);
    Function1<int> quality(&RenderDevice::SetAntiAliasingQuality);
    Function1<Color> background(&RenderDevice::SetBackgroundColor);
    Function1<bool> lightmaps(&RenderDevice::SetLightmapsOnly);
    Function1<bool> baseTexture(&RenderDevice::SetBaseTextureOnly);
    Function1<bool> lowQuality(&RenderDevice::SetLowQualityRender);
    Function1<Vector2> fullscreenSize(&RenderDevice::SetFullscreenSize);
    struct Entry {
        const char* mpKey;
        FunctionBase* mpSearch;
    };
    const Entry entries[] = {
        {"Windowed", &windowed},       {"Fullscreen anti-aliasing quality", &quality},
        {"Background Color", &background}, {"Lightmaps only", &lightmaps},
        {"Base Texture only", &baseTexture}, {"Low Quality Render", &lowQuality},
        {"Fullscreen Size", &fullscreenSize},
    };
    for (const Entry& e : entries)
        prefs->RemoveKeyCallback(Symbol(e.mpKey), e.mpSearch);
    prefs->AddKeyCallback(Symbol("Background Color"), new Function1<Color>(background));
    prefs->CallAllCallbacks();
    prefs->AddKeyCallback(Symbol("Windowed"), new Function1<bool>(windowed));
    prefs->AddKeyCallback(Symbol("Fullscreen anti-aliasing quality"), new Function1<int>(quality));
    prefs->AddKeyCallback(Symbol("Lightmaps only"), new Function1<bool>(lightmaps));
    prefs->AddKeyCallback(Symbol("Base Texture only"), new Function1<bool>(baseTexture));
    prefs->AddKeyCallback(Symbol("Low Quality Render"), new Function1<bool>(lowQuality));
    prefs->AddKeyCallback(Symbol("Fullscreen Size"), new Function1<Vector2>(fullscreenSize));
}

// Windowed: the window goes back to its stored place, then its client area takes Window Size.
void ApplyWindowedPlacement(const RenderSettings& rs)
{
    if (void (*hook)() = RenderDevice::GetWindowedDeviceHook())
        hook();
    os::SetWindowPos(rs.mWindow, nullptr, 0, 0, CheckedToInt32(rs.mWindowSize.x), CheckedToInt32(rs.mWindowSize.y),
                     os::SWP_NOMOVE | os::SWP_NOZORDER);
}
} // namespace

bool RenderDevice::CheckShaderVersions(const D3DCAPS9& caps)
{
    RenderSettings& rs = RenderSettings::Get();
    const DWORD vs = caps.VertexShaderVersion;
    rs.mVertexShaderLevel = vs >= D3DVS_VERSION(3, 0) ? 3 : vs >= D3DVS_VERSION(2, 0) ? 2 : vs >= D3DVS_VERSION(1, 0) ? 1 : 0;
    const DWORD ps = caps.PixelShaderVersion;
    if (ps < D3DPS_VERSION(1, 4)) {
        rs.mPixelShaderLevel = 0;
        ConsoleOut() << "WARNING: Can't use new renderign system -  PS version < 1.4 \n";
        return false;
    }
    rs.mPixelShaderLevel = ps >= D3DPS_VERSION(3, 0) ? 3 : ps >= D3DPS_VERSION(2, 0) ? 2 : 1;
    if (rs.mVertexShaderLevel == 0) {
        rs.mVertexShaderLevel = rs.mPixelShaderLevel;
        rs.mbNoHardwareVertexShaders = true;
    } else {
        rs.mbNoHardwareVertexShaders = false;
        const int32_t lower = std::min(rs.mVertexShaderLevel, rs.mPixelShaderLevel);
        rs.mVertexShaderLevel = lower;
        rs.mPixelShaderLevel = lower;
    }
    return true;
}

int32_t RenderDevice::GetAntiAliasingQuality(D3DCAPS9 caps)
{
    int32_t quality = 0;
    if (PropertySet* prefs = GetEnginePrefsSet())
        prefs->GetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), quality, true);
    if (quality != -1 || RenderSettings::Get().mbSoftwareVertexProcessing)
        return quality;
    if (caps.PixelShaderVersion >= D3DPS_VERSION(1, 4) && caps.MaxSimultaneousTextures >= 8)
        return 2;
    if (caps.VertexShaderVersion >= D3DVS_VERSION(1, 1))
        return 1;
    return quality;
}

String& RenderDevice::ProfilingAdapterMarker()
{
    // Empty until a tool names its profiling driver: no adapter is taken for it.
    static String marker;
    return marker;
}

void RenderingSystemProps::AddKeys(PropertySet& set)
{
    set.SetKeyValue<bool>(Symbol(kUseNewRenderingSystem), kDefaultUseNewRenderingSystem);
}

bool RenderDevice::CreateDevice(os::HWND window)
{
    RenderSettings& rs = RenderSettings::Get();
    rs.mbDeviceReady = false;
    MarkDeviceCreated(false);

    // The preferences, each kept when absent.
    PropertySet* prefs = GetEnginePrefsSet();
    bool forceSoftwareVertexProcessing = false;
    if (prefs) {
        ReadPref(prefs, "Windowed", rs.mbWindowed);
        ReadPref(prefs, "Force software vertex processing", forceSoftwareVertexProcessing);
        ReadPref(prefs, "Lightmaps only", rs.mbLightmapsOnly);
        ReadPref(prefs, "Base Texture only", rs.mbBaseTextureOnly);
        ReadPref(prefs, "Low Quality Render", rs.mbLowQualityRender);
        ReadPref(prefs, "Window Size", rs.mWindowSize);
        ReadPref(prefs, "Fullscreen Size", rs.mFullscreenSize);
    }
    rs.mWindowSize = RenderSettings::CheckedSize(rs.mWindowSize, RenderSettings::kDefaultWindowSize);
    rs.mFullscreenSize = RenderSettings::CheckedSize(rs.mFullscreenSize, RenderSettings::kDefaultFullscreenSize);
    {
        bool newSystem = RenderingSystemProps::kDefaultUseNewRenderingSystem;
        Handle<PropertySet> handle{String(RenderingSystemProps::kName)};
        if (PropertySet* set = PropertySet::FromHandle(handle))
            set->GetKeyValue<bool>(Symbol(RenderingSystemProps::kUseNewRenderingSystem), newSystem, true);
        rs.mbNewRenderingSystem = newSystem;
    }
    // Start-up always opens a window; frame 3 applies the preference.
    const bool windowed = rs.mbWindowed || CacheService::GetFrameNumber() <= 2;
    if (window)
        rs.mWindow = window;

    if (!rs.mpD3D && !(rs.mpD3D = Direct3DCreate9(32)))
        return false;
    IDirect3D9* d3d = rs.mpD3D;
    UINT adapter = 0;
    D3DDEVTYPE type = D3DDEVTYPE_HAL;
    ChooseAdapter(d3d, ProfilingAdapterMarker(), &adapter, &type);
    D3DCAPS9 caps;
    if (FAILED(d3d->GetDeviceCaps(adapter, type, &caps)))
        caps = D3DCAPS9();
    rs.mbNewRenderingSystemSupported = CheckShaderVersions(caps);

    if (!windowed)
        CheckFullscreenSize(rs, prefs);
    D3DDISPLAYMODE mode;
    if (FAILED(d3d->GetAdapterDisplayMode(adapter, &mode)))
        return false;
    if (windowed)
        CheckWindowSize(rs, prefs, mode);
    ReleaseDeviceObjects(rs);

    D3DPRESENT_PARAMETERS pp;
    FillPresentParameters(rs, windowed, mode.Format, &pp);
    rs.mbPixelShadersAvailable = caps.PixelShaderVersion >= D3DPS_VERSION(1, 1);
    if (!rs.mbPixelShadersAvailable)
        ConsoleOut() << "Display adapter does not support pixel shaders. Using fixed pipeline.\n";
    rs.mbSoftwareVertexProcessing = caps.VertexShaderVersion < D3DVS_VERSION(1, 1) || forceSoftwareVertexProcessing;
    if (rs.mbSoftwareVertexProcessing)
        ConsoleOut() << "Display adapter does not support vertex shaders. Using software processing.\n";
    ChooseMultisampling(rs, d3d, adapter, type, GetAntiAliasingQuality(caps), &pp);

    if (rs.mpDevice) {
        rs.mpDevice->SetSoftwareVertexProcessing(rs.mbSoftwareVertexProcessing ? 1 : 0);
        D3DShader::ReleaseAll();
        K5PixelShader::ReleaseDeviceObjects();
        // A refused reset shows as device loss at the next present. One that succeeds makes the
        // device presentable again: a reset that recovers from a loss noticed while this reset
        // was already due never sees the device ask for one, which is where Present would set it.
        if (SUCCEEDED(rs.mpDevice->Reset(&pp)))
            rs.mbPresentable = true;
    } else {
        const DWORD behaviour = caps.VertexShaderVersion >= D3DVS_VERSION(1, 1) ? D3DCREATE_MIXED_VERTEXPROCESSING
                                                                                : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
        const HRESULT hr = d3d->CreateDevice(adapter, type, rs.mWindow, behaviour, &pp, &rs.mpDevice);
        if (FAILED(hr)) {
            rs.mpDevice = nullptr;
            ConsoleOut() << "Failed to create D3D device! (" << CreateFailureText(hr);
            return false;
        }
        rs.mpDevice->SetSoftwareVertexProcessing(rs.mbSoftwareVertexProcessing ? 1 : 0);
        if (prefs && !Create().mbCallbacksRegistered) {
            RegisterPreferenceCallbacks(prefs);
            Create().mbCallbacksRegistered = true;
        }
    }
    IDirect3DDevice9* device = rs.mpDevice;

    const bool weak = caps.MaxTextureBlendStages < 4 || caps.MaxSimultaneousTextures < 4 ||
                      !(caps.TextureOpCaps & D3DTEXOPCAPS_MODULATE2X) ||
                      !(caps.TextureOpCaps & D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR);
    rs.mbForcedLowQuality = weak;
    if (weak)
        ConsoleOut() << "Forcing low quality render mode because of the video hardware caps\n";
    ResetStateCache();
    ChooseBumpFormat(rs, d3d, caps, mode.Format);
    rs.mMinFilter = (caps.TextureFilterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
    rs.mMagFilter = (caps.TextureFilterCaps & D3DPTFILTERCAPS_MAGFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;

    D3DShader::CreateAll();
    K5PixelShader::CreateAll();
    if (rs.mbNewRenderingSystemSupported && rs.mbNewRenderingSystem)
        CreateEffectsAndChooseQuality(rs);
    InitStaticResources();

    if (windowed)
        ApplyWindowedPlacement(rs);
    device->SetRenderState(D3DRS_LIGHTING, 0);
    // The game data folder becomes the working folder; nothing here reads through it.
    if (FileSysBase* fs = FileSysBase::Get())
        fs->SetWorkingDirectory(FileSysBase::kGameDataDirectory);
    device->EvictManagedResources();
    if (!rs.mbWindowed)
        SetFullscreenStyle();
    os::SetForegroundWindow(rs.mWindow);
    GetRenderServices().UpdateAllProjections();
    if (rs.mbLetterBox) {
        int x = 0, y = 0, w = 0;
        unsigned h = 0;
        ComputeLetterBox(rs.mBackbufferWidth, (unsigned)rs.mBackbufferHeight, &x, &y, &w, &h);
        D3DVIEWPORT9 viewport;
        viewport.X = (DWORD)x;
        viewport.Y = (DWORD)y;
        viewport.Width = (DWORD)w;
        viewport.Height = (DWORD)h;
        viewport.MinZ = 0.0f;
        viewport.MaxZ = 1.0f;
        device->SetViewport(&viewport);
    }

    rs.mbResetNeeded = false;
    rs.mbDeviceReady = true;
    MarkDeviceCreated(true);
    return true;
}

void RenderDevice::ResetCreateStateForTests() { Create() = CreateState(); }
