#pragma once
// Shared by the render device's source files: the device their calls go to.
#include "render/device/RenderSettings.h"

namespace render_device {
// The device once it was first created, else null: every setter does nothing then. The setters
// may run while CreateDevice resets it.
inline os::d3d::IDirect3DDevice9* CurrentDevice() { return RenderSettings::Get().mpDevice; }

// The user's window-mode choice, kept where IsWindowed and device creation read it.
void SetWindowedSetting(bool windowed);
// Shutdown: the saved render target and the created mark go with the device.
void ForgetDeviceState();
} // namespace render_device
