/*
 * Answers questions about the device from two stores: the shared RenderSettings, and a small local
 * state holding the created mark and the windowed hook. CreateDevice fills most of these values,
 * and the accessors here pass them on or overwrite them without calling the device. Only the event
 * markers reach Direct3D, and they are skipped while the created mark is clear.
 */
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
    void (*mpWindowedDeviceHook)() = nullptr;
};

DeviceState& State()
{
    static DeviceState state;
    return state;
}

// The mark decides, not the pointer: during a reset mpDevice is still set, but CreateDevice has
// cleared the mark, so callers get null.
IDirect3DDevice9* Device() { return State().mbCreated ? RenderSettings::Get().mpDevice : nullptr; }

} // namespace

bool RenderDevice::IsDeviceCreated() { return State().mbCreated; }
void RenderDevice::SetWindowedDeviceHook(void (*hook)()) { State().mpWindowedDeviceHook = hook; }
bool RenderDevice::IsWindowed() { return RenderSettings::Get().mbWindowed; }

void render_device::SetWindowedSetting(bool windowed) { RenderSettings::Get().mbWindowed = windowed; }

// Shutdown's last step: what the simple set-up keeps besides the settings goes too.
void render_device::ForgetDeviceState() { State().mbCreated = false; }

void (*RenderDevice::GetWindowedDeviceHook())() { return State().mpWindowedDeviceHook; }
// CreateDevice clears this first and sets it last, so an early failure leaves it false.
void RenderDevice::MarkDeviceCreated(bool created) { State().mbCreated = created; }

bool RenderDevice::IsLetterBoxActive() { return RenderSettings::Get().mbLetterBox; }
// CheckShaderVersions lowers this to the vertex level when that is smaller: vertex 2 with pixel 3
// answers 2. Pixel shaders below 1.4 answer 0.
int RenderDevice::GetShaderPathCapability() { return RenderSettings::Get().mPixelShaderLevel; }
bool RenderDevice::IsNewRenderingSystem() { return RenderSettings::Get().mbNewRenderingSystem; }
void RenderDevice::GetCurQualityLevel(int& path, int& level)
{
    path = RenderSettings::Get().mCurShaderPath;
    level = RenderSettings::Get().mCurQualityLevel;
}

// Lasts until the next CreateDevice, which overwrites it from the rendering system properties.
void RenderDevice::SetNewRenderingSystem(bool on) { RenderSettings::Get().mbNewRenderingSystem = on; }
void RenderDevice::SetLetterBoxActive(bool on) { RenderSettings::Get().mbLetterBox = on; }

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
