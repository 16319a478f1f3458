#pragma once
// Shared by the render device's source files: the device their calls go to.
namespace os::d3d {
class IDirect3DDevice9;
}

namespace render_device {
// The device once CreateDevice made it, else null: every setter does nothing then.
os::d3d::IDirect3DDevice9* CurrentDevice();
} // namespace render_device
