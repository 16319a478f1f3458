#pragma once
// The post-effect chain as the render frame drives it: the global list of post-effect
// instances, the render targets the scenes draw into before the chain, and the frame steps
// around them. No post effect exists until the effect files are read, so the list is empty,
// no effect is enabled and the chain draws nothing.
#include <cstdint>

#include "meta/Rect.h"

class Scene;

// A render target of the chain; index 0 is the back buffer.
struct RenderTarget {
    static constexpr int kCount = 8;
    int32_t mIndex = 0;
    bool mbHoldsPicture = false;  // something was drawn into it this frame
};

// Post-effect kinds asked by IsPostEffectEnabled.
constexpr int kPostEffectGlow = 2;
constexpr int kPostEffectDimSelection = 4;

// The post-effect instances of the global list.
int GetPostEffectCount();
bool IsPostEffectEnabled(int kind);
// Lets the scene's post effects take their parameters for this frame.
void UpdatePostEffects(Scene* scene);

void ResetRenderTargets(bool chain, bool backBuffer);
void PreparePostEffectFrame();
// Makes the target current over the rectangle; a target drawn straight into the back buffer is
// cleared there first.
void SetRenderTarget(int index, const Rect& rect, bool clear);
RenderTarget* GetRenderTarget(int index);
void ResolveRenderTargets(bool chain, bool backBuffer);
void DrawPostEffect(int index, bool last);
void AdvanceRenderTargets();
void EndRenderTargetFrame();
void EndPostEffectFrame();

// Releases the effect objects whose release was put off.
void FlushDeferredEffectReleases();

// How strongly the dim-selection effect darkens what is not selected; 0 at start. Set by
// scripts, read by the chain's dim-selection pass.
void SetDimSelectionAmount(float amount);
float GetDimSelectionAmount();
