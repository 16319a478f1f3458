#pragma once
// Shared by the render device's source files: the device their calls go to.
#include "render/device/RenderSettings.h"

namespace render_device {
// The device once it was first created, else null: every setter does nothing then. The setters
// may run while CreateDevice resets it.
inline os::d3d::IDirect3DDevice9* CurrentDevice() { return RenderSettings::Get().mpDevice; }
} // namespace render_device
