#pragma once
// The nine off-screen render targets of the post-effect chain (ids 0 to 8) and the pool of
// render-target textures they draw into. A target is a record with a size and up to two
// textures; the textures belong to the pool, which is shared by size, so that targets of equal
// size reuse the same textures from one effect to the next and from frame to frame.
//
// Ids: 0 the picture of the scenes and then each effect's result (own and swap texture
// alternate); 1 to 4 the blur levels; 5 the depth-of-field map; 6 the glow or selection picture
// of the scene passes; 7 and 8 unused. Id 10 names no target: it is the effect input that takes
// the previous pass of a multi-pass effect.
#include <cstdint>
#include <vector>

#include "core/math/Color.h"
#include "render/device/K5Texture.h"

class K5Effect;

// A pooled texture: a K5Texture made as a render target, and whether a target holds it.
struct RenderTargetTexture {
    K5Texture mTexture;
    bool mbInUse = false;
};

class RenderTarget {
public:
    static constexpr int kCount = 9;
    // The effect input of a multi-pass effect's previous pass.
    static constexpr int kTempInput = 10;

    // Gives back a held swap texture, then acquires a swap texture of the target's size. With an
    // odd pass count the own texture (acquired when missing) is drawn into first, with an even
    // count the swap texture, so that after passes - 1 swaps the last pass draws into the own
    // texture. False when the pool gives no swap texture, or no own texture for an odd count:
    // the passes would then read the texture they draw into.
    bool AllocateSwap(int passes);
    void ReleaseSwap();
    // Without a swap texture: false, nothing changes. Otherwise the current texture becomes the
    // previous one and the other of the two becomes current.
    bool Swap();
    // The current texture while a swap texture is held, else the own texture.
    RenderTargetTexture* GetCurrentTexture() const;
    // Gives the presented texture back to the pool and forgets the own texture.
    void ReleaseTextures();

    int32_t mId = 0;
    RenderTargetTexture* mpOwnTexture = nullptr;
    RenderTargetTexture* mpSwapTexture = nullptr;
    RenderTargetTexture* mpCurrentTexture = nullptr;
    RenderTargetTexture* mpPreviousTexture = nullptr;
    bool mbValid = false;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
};

// The side of the square first blur target for a back buffer of width x height: the base 512,
// 256 or 128 (from max(width, height) / 4) times width / height in single precision, truncated.
// 0 for an empty back buffer.
int32_t ComputeBlurTargetSize(int32_t width, int32_t height);
// Gives the nine records their sizes for a back buffer of width x height.
void SetRenderTargetSizes(int32_t width, int32_t height);
// Device creation: the nine records anew (no textures, not valid), sized from the back buffer.
void CreateRenderTargets();
// The record of the id, or null for an id that is not a target (or before CreateRenderTargets).
RenderTarget* GetRenderTarget(int id);

// The pool. Acquire hands out the first free texture of exactly that size, or makes one. A
// texture whose GPU texture cannot be made is never handed out nor kept: the answer is null.
RenderTargetTexture* AcquireRenderTargetTexture(int32_t width, int32_t height);
void ReleaseRenderTargetTexture(RenderTargetTexture* texture);
// Pool textures, and those a target holds, for tests.
const std::vector<RenderTargetTexture*>& GetRenderTargetPool();

// When the target has no own texture, one of its size from the pool; false when none can be had.
bool EnsureRenderTargetTexture(int id);
// Both through the id; false (nothing done) for an unknown id.
bool AllocateRenderTargetSwap(int id, int passes);
void ReleaseRenderTargetSwap(int id);
// Makes the target's presented texture device render target 0, detaching the depth-stencil
// surface when asked, and clears it to black or the colour (alpha 0). With an effect, target 0
// sets "sDeltaU" and "sDeltaV" to one over its width and height, targets 1 to 4 both to one
// over the width. False when the target has no texture.
bool SelectRenderTarget(int id, K5Effect* effect, bool detachDepth, bool useBlack, const Color& colour);
// Copies the whole back buffer into the target's presented texture (acquired when missing).
void CopyBackBufferToRenderTarget(int id);
// Binds the target's texture to the effect input of the id: false for a target not valid this
// frame. While a glow tree's first blur step binds, input 0 takes target 6. With a previous
// texture, input 0 (for target 0) or the temporary input 10 (for any other) takes it instead.
bool BindRenderTargetInput(int id, K5Effect* effect);
// Marks the target valid this frame (the scene passes' target 6).
void MarkRenderTargetValid(int id);

// The frame: start (with queued and not multisampled, target 0 becomes the device render
// target, the previous one pushed), end of the scene passes (target 0 valid, swapped, and the
// render target popped when it was pushed), after each effect (target 0 swapped, targets 1 to 5,
// 7 and 8 give their textures back), end (every texture back to the pool).
bool ResetRenderTargets(bool queued, bool multisampled);
void FinishSceneTarget(bool queued, bool multisampled);
void AdvanceSceneTarget();
void EndRenderTargets();
// Before the device is created again or shut down: every target lets go and the pool's
// textures are destroyed.
void ReleaseRenderTargets();
