#pragma once
// Shared by the render device's source files: the device their calls go to.
#include "platform/d3d/Direct3D.h"
#include "platform/os/OsCallLog.h"
#include "render/device/RenderSettings.h"

namespace render_device {
// The device once it was first created, else null: every setter does nothing then. The setters
// may run while CreateDevice resets it.
inline os::d3d::IDirect3DDevice9* CurrentDevice() { return RenderSettings::Get().mpDevice; }

// The user's window-mode choice, kept where IsWindowed and device creation read it.
void SetWindowedSetting(bool windowed);
// Shutdown: the created mark and the window go with the device.
void ForgetDeviceState();
// The named steps of device creation, reset and shutdown write their names into the call
// journal, so the order in which they release and create can be checked.
inline void JournalStep(const char* step)
{
    if (os::IsCallRecordingWanted())
        os::RecordCall(step);
}
// The states of every pass drawn straight to the screen: clipping on, no culling, no depth test
// and no depth writes.
inline void SetScreenPassStates(os::d3d::IDirect3DDevice9* device)
{
    device->SetRenderState(os::d3d::D3DRS_CLIPPING, 1);
    device->SetRenderState(os::d3d::D3DRS_CULLMODE, os::d3d::D3DCULL_NONE);
    device->SetRenderState(os::d3d::D3DRS_ZENABLE, 0);
    device->SetRenderState(os::d3d::D3DRS_ZWRITEENABLE, 0);
}
// Shutdown: the surfaces still held by the render-target and depth-stencil stacks go.
void ReleaseTargetStacks();
} // namespace render_device
