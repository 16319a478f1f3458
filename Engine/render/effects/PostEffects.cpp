#include "render/effects/PostEffects.h"

#include "platform/d3d/OsD3DDevice.h"
#include "render/device/RenderDevice.h"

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
    if (index < 0 || index >= RenderTarget::kCount || !RenderDevice::IsDeviceCreated())
        return;
    os::D3DSetRenderTarget(index);
    os::D3DSetViewport(rect.left, rect.top, rect.right, rect.bottom);
    if (clear)
        os::D3DClear();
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
