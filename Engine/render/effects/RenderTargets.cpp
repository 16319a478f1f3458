/*
 * Manages the textures behind the numbered targets: it lends them from a shared pool, selects them
 * for drawing, binds them as effect inputs and tracks which hold this frame's content. Target 0
 * alternates between two textures, so an effect can read the picture so far while drawing the
 * next. A frame runs ResetRenderTargets, the scene passes, FinishSceneTarget, AdvanceSceneTarget
 * between effects and EndRenderTargets. The pool owns the textures; a target only borrows them
 * through its pointers, and giving one back just marks it free.
 */
#include "render/effects/RenderTargets.h"

#include <new>

#include "core/container/Map.h"
#include "core/math/CheckedConversion.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/effects/K5Effect.h"
#include "render/effects/PostEffects.h"

namespace {
constexpr int kDeltaUParameter = 48;  // "sDeltaU"
constexpr int kDeltaVParameter = 49;  // "sDeltaV"

Map<int32_t, RenderTarget>& RenderTargetRecords()
{
    static Map<int32_t, RenderTarget> targets;
    return targets;
}

// The records by id, kept beside the map (which only CreateRenderTargets fills): the chain looks
// its targets up many times a frame.
RenderTarget** RenderTargetsById()
{
    static RenderTarget* byId[RenderTarget::kCount] = {};
    return byId;
}

// Owns its textures. They stay here, free or in use, until ReleaseRenderTargets deletes them.
std::vector<RenderTargetTexture*>& RenderTargetTexturePool()
{
    static std::vector<RenderTargetTexture*> pool;
    return pool;
}

// Whether the frame pushed the device render target in ResetRenderTargets (queued, not
// multisampled), so that FinishSceneTarget pops exactly what was pushed.
bool sPushedSceneTarget = false;
} // namespace

bool RenderTarget::AllocateSwap(int passes)
{
    ReleaseSwap();
    // Taking the swap texture marks it in use, so an own texture acquired afterwards is a
    // different one.
    mpSwapTexture = AcquireRenderTargetTexture(mWidth, mHeight);
    // With 3 passes the order is own, swap, own; with 2 it is swap, own. In the even case a
    // missing own texture is not acquired here, so EnsureRenderTargetTexture has to supply it
    // before the first Swap makes it current.
    if (passes % 2 != 0) {
        if (!mpOwnTexture)
            mpOwnTexture = AcquireRenderTargetTexture(mWidth, mHeight);
        mpCurrentTexture = mpOwnTexture;
    } else {
        mpCurrentTexture = mpSwapTexture;
    }
    return mpSwapTexture && mpCurrentTexture;
}

void RenderTarget::ReleaseSwap()
{
    if (!mpSwapTexture)
        return;
    ReleaseRenderTargetTexture(mpSwapTexture);
    mpSwapTexture = nullptr;
    // Both pointers are cleared with the swap texture: a previous texture left behind would make
    // BindRenderTargetInput go on binding it in place of the own one.
    mpCurrentTexture = nullptr;
    mpPreviousTexture = nullptr;
}

bool RenderTarget::Swap()
{
    if (!mpSwapTexture)
        return false;
    mpPreviousTexture = mpCurrentTexture;
    // With the swap texture current, the call makes it the previous one and the own texture
    // current; the next call reverses that.
    mpCurrentTexture = mpCurrentTexture == mpSwapTexture ? mpOwnTexture : mpSwapTexture;
    return true;
}

RenderTargetTexture* RenderTarget::GetCurrentTexture() const
{
    return mpSwapTexture ? mpCurrentTexture : mpOwnTexture;
}

void RenderTarget::ReleaseTextures()
{
    if (RenderTargetTexture* presented = GetCurrentTexture())
        ReleaseRenderTargetTexture(presented);
    mpOwnTexture = nullptr;
}

// For 1920 x 1080 the quarter is 480, above 256, so the base is 512; times 1.778 this gives 910.
// The limits are strict: a longer side of 1024 gives a quarter of exactly 256 and so the base 256.
int32_t ComputeBlurTargetSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    const int32_t quarter = (width > height ? width : height) / 4;
    const float base = quarter > 256 ? 512.0f : quarter > 128 ? 256.0f : 128.0f;
    const float aspect = (float)width / (float)height;
    return CheckedToInt32(base * aspect);
}

// Changes the recorded sizes only. A texture a target already holds is kept, and the new size
// counts from the next acquisition.
void SetRenderTargetSizes(int32_t width, int32_t height)
{
    if (width < 0 || height < 0)
        width = height = 0;
    const int32_t blur = ComputeBlurTargetSize(width, height);
    for (auto& [id, target] : RenderTargetRecords()) {
        if (id >= 1 && id <= 4) {
            // Each level halves the one before, rounding down: 910, 455, 227, 113.
            target.mWidth = target.mHeight = blur >> (id - 1);
        } else {
            target.mWidth = width;
            target.mHeight = height;
        }
    }
}

void CreateRenderTargets()
{
    render_device::JournalStep("CreateRenderTargets");
    // The old records go without giving their textures back, which would leave those marked in use
    // in the pool. ReleaseRenderTargets therefore has to run first when targets already exist.
    RenderTargetRecords().clear();
    for (int32_t id = 0; id < RenderTarget::kCount; ++id) {
        RenderTargetRecords()[id].mId = id;
        // Clearing the map ended the old records, so every slot of the table is pointed at a new
        // one.
        RenderTargetsById()[id] = RenderTargetRecords().Find(id);
    }
    int width = 0, height = 0;
    RenderDevice::GetBackBufferSize(&width, &height);
    SetRenderTargetSizes(width, height);
    sPushedSceneTarget = false;
}

RenderTarget* GetRenderTarget(int id)
{
    return id >= 0 && id < RenderTarget::kCount ? RenderTargetsById()[id] : nullptr;
}

// The size must match exactly, as a target's own and swap textures take turns and have to be
// interchangeable. An empty size gets null, so targets sized from an empty back buffer cannot be
// selected.
RenderTargetTexture* AcquireRenderTargetTexture(int32_t width, int32_t height)
{
    for (RenderTargetTexture* texture : RenderTargetTexturePool()) {
        if (!texture->mbInUse && (int32_t)texture->mTexture.mWidth == width &&
            (int32_t)texture->mTexture.mHeight == height) {
            texture->mbInUse = true;
            return texture;
        }
    }
    if (width <= 0 || height <= 0)
        return nullptr;
    RenderTargetTexture* texture = new (std::nothrow) RenderTargetTexture();
    if (!texture)
        return nullptr;
    // A texture the device could not make would be selected as a target without a surface.
    if (!texture->mTexture.CreateRenderTarget((uint32_t)width, (uint32_t)height, true)) {
        delete texture;
        return nullptr;
    }
    RenderTargetTexturePool().push_back(texture);
    texture->mbInUse = true;
    return texture;
}

void ReleaseRenderTargetTexture(RenderTargetTexture* texture)
{
    // Only the flag changes; the contents stay until the next holder draws over them.
    if (texture)
        texture->mbInUse = false;
}

const std::vector<RenderTargetTexture*>& GetRenderTargetPool() { return RenderTargetTexturePool(); }

bool EnsureRenderTargetTexture(int id)
{
    RenderTarget* target = GetRenderTarget(id);
    if (!target)
        return false;
    if (!target->mpOwnTexture)
        target->mpOwnTexture = AcquireRenderTargetTexture(target->mWidth, target->mHeight);
    return target->mpOwnTexture != nullptr;
}

bool AllocateRenderTargetSwap(int id, int passes)
{
    RenderTarget* target = GetRenderTarget(id);
    return target && target->AllocateSwap(passes);
}

void ReleaseRenderTargetSwap(int id)
{
    if (RenderTarget* target = GetRenderTarget(id))
        target->ReleaseSwap();
}

// The texture made current is the one GetCurrentTexture answers, so a multi-pass effect must
// allocate its swap texture before the first call and select again after each Swap.
bool SelectRenderTarget(int id, K5Effect* effect, bool detachDepth, bool useBlack, const Color& colour)
{
    if (!EnsureRenderTargetTexture(id))
        return false;
    RenderTarget* target = GetRenderTarget(id);
    RenderTargetTexture* presented = target->GetCurrentTexture();
    if (!presented)
        return false;
    const Color clear = useBlack ? Color(0.0f, 0.0f, 0.0f, 1.0f) : colour;
    RenderDevice::SetRenderTargetTexture(&presented->mTexture, detachDepth, true, clear, 0);
    if (effect) {
        // The own texture exists after the check at the top, and the swap texture has the same
        // size, so these steps hold for whichever of the two is drawn into.
        const K5Texture& own = target->mpOwnTexture->mTexture;
        if (id == 0) {
            effect->SetFloat(kDeltaUParameter, 1.0f / (float)own.mWidth);
            effect->SetFloat(kDeltaVParameter, 1.0f / (float)own.mHeight);
        } else if (id >= 1 && id <= 4) {
            effect->SetFloat(kDeltaUParameter, 1.0f / (float)own.mWidth);
            effect->SetFloat(kDeltaVParameter, 1.0f / (float)own.mWidth);
        }
    }
    return true;
}

// Does not mark the target valid; until MarkRenderTargetValid is called, BindRenderTargetInput
// still refuses it.
void CopyBackBufferToRenderTarget(int id)
{
    if (!EnsureRenderTargetTexture(id))
        return;
    if (RenderTargetTexture* presented = GetRenderTarget(id)->GetCurrentTexture())
        RenderDevice::CopyBackBufferToTexture(&presented->mTexture);
}

// A null effect binds nothing, but the answer still tells whether the target is valid.
bool BindRenderTargetInput(int id, K5Effect* effect)
{
    RenderTarget* target = GetRenderTarget(id);
    if (!target || !target->mbValid)
        return false;
    auto texture = [](RenderTargetTexture* t) { return t ? &t->mTexture : nullptr; };
    // Validity was tested on target 0, the id asked for, although the picture comes from target 6.
    if (IsGlowSourceBinding() && id == 0) {
        RenderTarget* glow = GetRenderTarget(6);
        if (effect)
            effect->SetRenderTargetTexture(0, texture(glow ? glow->GetCurrentTexture() : nullptr));
    } else if (!target->mpPreviousTexture) {
        if (effect)
            effect->SetRenderTargetTexture(id, texture(target->GetCurrentTexture()));
    } else if (effect) {
        // The previous texture holds the finished picture while the current one is being drawn
        // into. Target 0 keeps its own input because effects read it as the scene; the others use
        // the separate input for the pass before.
        effect->SetRenderTargetTexture(id == 0 ? 0 : RenderTarget::kTempInput, texture(target->mpPreviousTexture));
    }
    return true;
}

void MarkRenderTargetValid(int id)
{
    if (RenderTarget* target = GetRenderTarget(id))
        target->mbValid = true;
}

bool ResetRenderTargets(bool queued, bool multisampled)
{
    // Last frame's contents must not count, or the chain would skip blur steps whose output still
    // looked valid.
    for (auto& item : RenderTargetRecords())
        item.second.mbValid = false;
    RenderTarget* scene = GetRenderTarget(0);
    if (!scene)
        return false;
    if (queued && !multisampled) {
        RenderDevice::PushRenderTarget();
        // Set right after the push, so FinishSceneTarget pops the target even when the texture
        // below cannot be had.
        sPushedSceneTarget = true;
        // The even count makes the swap texture current, so the scene is drawn there. The Swap in
        // FinishSceneTarget then makes it the previous texture, which effects read as input 0, and
        // leaves the own texture as the one to draw into.
        scene->AllocateSwap(2);
        if (!EnsureRenderTargetTexture(0))
            return true;
        if (RenderTargetTexture* presented = scene->GetCurrentTexture())
            RenderDevice::SetRenderTargetTexture(&presented->mTexture, false, true, Color(0.0f, 0.0f, 0.0f, 1.0f), 0);
        return true;
    }
    if (!EnsureRenderTargetTexture(0))
        return false;
    scene->AllocateSwap(2);
    return true;
}

void FinishSceneTarget(bool queued, bool multisampled)
{
    if (!queued)
        return;
    RenderTarget* scene = GetRenderTarget(0);
    // ResetRenderTargets pushed nothing in this case, so there is nothing to pop; the swap still
    // turns the texture holding the scene into the input.
    if (multisampled) {
        if (scene) {
            scene->mbValid = true;
            scene->Swap();
        }
        return;
    }
    if (scene)
        scene->Swap();
    if (sPushedSceneTarget) {
        RenderDevice::PopRenderTarget();
        sPushedSceneTarget = false;
    }
    if (scene)
        scene->mbValid = true;
}

// The effect just drawn wrote target 0's current texture; the swap makes that result the input of
// the next effect.
void AdvanceSceneTarget()
{
    if (RenderTarget* scene = GetRenderTarget(0))
        scene->Swap();
    for (auto& [id, target] : RenderTargetRecords()) {
        // Target 6 keeps the scene passes' picture for later trees. The blur levels are dropped
        // because each tree blurs its own source: after glow has blurred target 6, depth of field
        // must blur target 0 afresh.
        if (id == 0 || id == 6 || !target.GetCurrentTexture())
            continue;
        target.ReleaseTextures();
        target.mbValid = false;
    }
}

void EndRenderTargets()
{
    // Released first, so that GetCurrentTexture falls back to the own texture and the loop below
    // gives that one back.
    if (RenderTarget* scene = GetRenderTarget(0))
        scene->ReleaseSwap();
    for (auto& item : RenderTargetRecords())
        item.second.ReleaseTextures();
}

void ReleaseRenderTargets()
{
    render_device::JournalStep("ReleaseRenderTargets");
    // Each target lets go of its textures before the pool deletes them, so no record keeps a
    // pointer to a deleted texture.
    for (auto& item : RenderTargetRecords()) {
        item.second.ReleaseSwap();
        item.second.ReleaseTextures();
    }
    for (RenderTargetTexture* texture : RenderTargetTexturePool())
        delete texture;
    RenderTargetTexturePool().clear();
    // Forgets a push still open, so a later FinishSceneTarget does not pop a render target for it.
    sPushedSceneTarget = false;
}
