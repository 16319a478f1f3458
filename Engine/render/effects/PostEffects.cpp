#include "render/effects/PostEffects.h"

#include <string>

#include "platform/d3d/D3DDevice.h"
#include "platform/os/OsCallLog.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"

namespace {
RenderTarget* Targets()
{
    static RenderTarget targets[RenderTarget::kCount] = {{0}, {1}, {2}, {3}, {4}, {5}, {6}, {7}};
    return targets;
}
} // namespace

int GetPostEffectCount() { return 0; }
bool IsPostEffectEnabled(int) { return false; }
void UpdatePostEffects(Scene*) {}

void ResetRenderTargets(bool, bool)
{
    for (int i = 0; i < RenderTarget::kCount; ++i)
        Targets()[i].mbHoldsPicture = false;
}

void PreparePostEffectFrame() {}

void SetRenderTarget(int index, const Rect& rect, bool clear)
{
    os::d3d::IDirect3DDevice9* device = RenderSettings::Get().mpDevice;
    if (index < 0 || index >= RenderTarget::kCount || !RenderDevice::IsDeviceCreated() || !device)
        return;
    // The chain's targets come with the effect system; until then choosing one is only noted.
    if (os::IsCallRecordingWanted())
        os::RecordCall("PostEffects.SetRenderTarget " + std::to_string(index));
    os::d3d::D3DVIEWPORT9 viewport;
    viewport.X = (os::d3d::DWORD)rect.left;
    viewport.Y = (os::d3d::DWORD)rect.top;
    viewport.Width = (os::d3d::DWORD)(rect.right - rect.left);
    viewport.Height = (os::d3d::DWORD)(rect.bottom - rect.top);
    device->SetViewport(&viewport);
    if (clear)
        device->Clear(0, nullptr, os::d3d::D3DCLEAR_TARGET | os::d3d::D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

RenderTarget* GetRenderTarget(int index)
{
    return index >= 0 && index < RenderTarget::kCount ? &Targets()[index] : nullptr;
}

void ResolveRenderTargets(bool, bool) {}
void DrawPostEffect(int, bool) {}
void AdvanceRenderTargets() {}
void EndRenderTargetFrame() {}
void EndPostEffectFrame() {}
void FlushDeferredEffectReleases() {}
