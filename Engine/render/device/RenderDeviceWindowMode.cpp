// Window mode, window and full-screen sizes and the anti-aliasing preference. The setters only
// store the value and mark a reset; Present resets the device, so the game window, scripts and
// preference callbacks never touch the device in the middle of a frame.
#include "core/string/Symbol.h"
#include "propset/EnginePrefs.h"
#include "propset/PropertySet.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/device/RenderSettings.h"

namespace {
// Skipped while no preferences are loaded; the key is created when missing.
template <typename T>
void WritePreference(const char* key, const T& value)
{
    if (PropertySet* prefs = GetEnginePrefsSet())
        prefs->SetKeyValue<T>(Symbol(key), value);
}
} // namespace

void RenderDevice::ToggleFullscreen()
{
    const bool windowed = !IsWindowed();
    // Set first: the "Windowed" callback this write may run then finds nothing to change.
    render_device::SetWindowedSetting(windowed);
    WritePreference<bool>("Windowed", windowed);
    if (windowed)
        SetWindowedStyle();
    RenderSettings::Get().mbResetNeeded = true;
}

void RenderDevice::SetWindowed(bool windowed)
{
    if (windowed != IsWindowed())
        ToggleFullscreen();
}

void RenderDevice::SetScreenSize(const Vector2& size)
{
    const Vector2 checked = RenderSettings::CheckedSize(size, RenderSettings::kDefaultWindowSize);
    RenderSettings::Get().mWindowSize = checked;
    WritePreference<Vector2>("Window Size", checked);
    RenderSettings::Get().mbResetNeeded = true;
}

void RenderDevice::SetFullscreenSize(const Vector2& size)
{
    const Vector2 checked = RenderSettings::CheckedSize(size, RenderSettings::kDefaultFullscreenSize);
    RenderSettings::Get().mFullscreenSize = checked;
    WritePreference<Vector2>("Fullscreen Size", checked);
    RenderSettings::Get().mbResetNeeded = true;
}

void RenderDevice::SetAntiAliasingQuality(int quality)
{
    WritePreference<int32_t>("Fullscreen anti-aliasing quality", quality < -1 ? -1 : quality);
    RenderSettings::Get().mbResetNeeded = true;
}

bool RenderDevice::IsResetNeeded() { return RenderSettings::Get().mbResetNeeded; }
