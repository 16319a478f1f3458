#include "render/effects/ShaderParams.h"

#include "render/device/RenderDevice.h"

// The world matrix the render device set last.
os::d3dx::D3DXMATRIX ShaderParams::GetMatrix() const { return RenderDevice::GetWorldMatrix(); }
