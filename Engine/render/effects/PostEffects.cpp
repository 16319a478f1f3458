/*
 * Turns effect names queued during a frame into trees of instances and draws those trees by slot.
 * One static state, reached through Chain(), carries the queue, the slots and the name of the tree
 * being drawn from call to call. A frame queues names, calls BuildPostEffectInstances, then
 * DrawPostEffect for each slot, and EndPostEffects to empty everything. The queue and the trees
 * point at PostEffect objects owned by the global list, so they must be gone before
 * DestroyPostEffects deletes those objects. Target textures and their validity live in
 * RenderTargets.cpp, and a tree relies on them to know which blur steps are already drawn.
 */
#include "render/effects/PostEffects.h"

#include <deque>
#include <new>

#include "core/console/ConsoleBase.h"
#include "core/string/Symbol.h"
#include "platform/d3dx/D3DXMath.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceInternal.h"
#include "render/effects/EffectRegistry.h"
#include "render/effects/K5Effect.h"
#include "render/effects/K5EffectInstance.h"
#include "render/effects/PostEffectMask.h"
#include "render/effects/RenderTargets.h"

namespace {
constexpr int kPostWorldViewProjection = 29;  // "sWorldViewProjectionMatrix"
constexpr int kPostDimSelectionIntensity = 60;  // "sDimSelectionIntensity"

struct PostEffectRecipe {
    const char* mName;
    std::vector<int32_t> mInputs;
    int32_t mOutput;
};

// Each row gives the input target ids and the one output id. The blur rows form a chain, each
// reading the level before it, so asking for target 4 pulls in 3, 2 and 1 as well. FX_DepthOfField
// reads only levels 2 and 1.
const PostEffectRecipe kPostEffectRecipes[] = {
    {"FX_Simple", {0}, 0},
    {"FX_GaussianBlurX1", {0, 10}, 1},
    {"FX_GaussianBlurX2", {1, 10}, 2},
    {"FX_GaussianBlurX3", {2, 10}, 3},
    {"FX_GaussianBlurX4", {3, 10}, 4},
    {"FX_DepthOfField", {0, 2, 1}, 0},
    {"FX_Glow", {0, 4}, 0},
    {"FX_DimSelection", {6, 0}, 0},
};

struct PostChainState {
    // Borrowed pointers in draw order; the same effect may stand here more than once.
    std::deque<PostEffect*> mQueue;
    // Owned here. Slots from mInstanceCount on are null.
    PostEffectInstance* mInstances[kPostEffectInstanceSlots] = {};
    int mInstanceCount = 0;
    // Entries left in the queue because every slot was taken.
    bool mbOverflow = false;
    float mDimSelectionAmount = 0.0f;
    // A copy of the top-level effect's name; children drawn within its tree leave it unchanged.
    String mCurrentName;
    bool mbGlowSource = false;
};

PostChainState& Chain()
{
    static PostChainState state;
    return state;
}

// Nulls each slot as well as deleting it, because GetPostEffectInstance checks an index against
// the slot count and not against mInstanceCount.
void DeletePostEffectInstances()
{
    PostChainState& s = Chain();
    for (PostEffectInstance*& instance : s.mInstances) {
        delete instance;
        instance = nullptr;
    }
    s.mInstanceCount = 0;
}

// The depth-stencil surface is saved along with the render target because the draw selects its
// target with the depth detached.
void PushPostEffectTargets()
{
    RenderDevice::PushRenderTarget();
    RenderDevice::PushDepthStencil();
}

void PopPostEffectTargets()
{
    RenderDevice::PopRenderTarget();
    RenderDevice::PopDepthStencil();
}
} // namespace

bool PostEffect::HasValidOutput() const
{
    for (int32_t id : mOutputs)
        if (RenderTarget* target = GetRenderTarget(id); target && target->mbValid)
            return true;
    return false;
}

int PostEffect::BeginPasses()
{
    if (!mpEffect)
        return 0;
    // With no passes the effect is not begun, so callers must match it with End only when the
    // answer is above 0.
    const int passes = mpEffect->GetNumPasses(String());
    if (passes > 0)
        mpEffect->Begin(nullptr, String());
    return passes;
}

void PostEffect::DrawPass(int pass)
{
    if (mpEffect)
        mpEffect->BeginPass(pass);
    RenderDevice::PushPostEffectStates();
    if (mpEffect)
        mpEffect->EndPass();
}

void PostEffect::EndPasses()
{
    if (mpEffect)
        mpEffect->End();
    RenderDevice::PopPostEffectStates();
}

// Recurses from the inputs to their producers. FX_Glow reads 0 and 4, so it gets one child,
// FX_GaussianBlurX4, which holds X3, which holds X2, which holds X1; X1 reads only 0 and 10 and
// ends the chain. On failure the children built so far stay in mChildren and go with the instance.
bool PostEffectInstance::Build()
{
    for (int32_t id : mpPostEffect->mInputs) {
        // Tracing id 0 would find FX_Simple first, which itself reads 0, and the recursion would
        // not end. Ids 6 and 10 are no recipe's output, so tracing them would fail the build.
        if (id == 0 || id == 6 || id == RenderTarget::kTempInput)
            continue;
        PostEffect* producer = FindPostEffectByOutput(id);
        if (!producer)
            return false;
        auto child = std::make_unique<PostEffectInstance>(producer);
        if (!child->Build())
            return false;
        mChildren.push_back(std::move(child));
    }
    return true;
}

bool PostEffectInstance::Draw(bool last)
{
    PostEffect& post = *mpPostEffect;
    for (const auto& child : mChildren) {
        // A target drawn earlier in the tree is reused. FX_DepthOfField has children X2 and X1: X2
        // first draws its own child X1, so the second X1 finds target 1 valid and is skipped.
        if (child->mpPostEffect->HasValidOutput())
            continue;
        if (!child->Draw(false))
            return false;
    }

    PostChainState& s = Chain();
    // The first blur step is shared by two trees: under FX_Glow it must blur target 6, under
    // FX_DepthOfField target 0. The flag tells BindRenderTargetInput which one and is cleared on
    // both ways out of the binding loop, so that later bindings of input 0 are not redirected.
    if (post.mName == "FX_GaussianBlurX1" && s.mCurrentName == "FX_Glow")
        s.mbGlowSource = true;
    K5Effect* effect = post.mpEffect ? post.mpEffect->GetEffect() : nullptr;
    if (effect) {
        os::d3dx::D3DXMATRIX projection;
        // Maps x and y from 0..1 to the whole of clip space, -1..1: 0 becomes -1, 0.5 becomes 0
        // and 1 becomes 1.
        os::d3dx::D3DXMatrixOrthoOffCenterLH(&projection, 0.0f, 1.0f, 0.0f, 1.0f, 0.01f, 100.0f);
        effect->SetMatrix(kPostWorldViewProjection, projection);
        effect->SetFloat(kPostDimSelectionIntensity, s.mDimSelectionAmount);
    }
    for (int32_t id : post.mInputs) {
        // There is no previous pass before the first one; this input is bound after each swap in
        // the pass loop.
        if (id == RenderTarget::kTempInput)
            continue;
        if (!BindRenderTargetInput(id, effect)) {
            s.mbGlowSource = false;
            // Nothing has been begun or pushed yet, so a plain return is enough here; from
            // BeginPasses on, early exits go through stop.
            return false;
        }
    }
    s.mbGlowSource = false;

    const int32_t output = post.mOutputs.empty() ? 0 : post.mOutputs[0];
    const int passes = post.BeginPasses();
    bool targetsPushed = false;
    bool statesPushed = false;
    bool swapHeld = false;
    // Gives back what this draw took when it stops early.
    auto stop = [&]() {
        if (statesPushed)
            RenderDevice::PopPostEffectStates();
        if (passes > 0 && post.mpEffect)
            post.mpEffect->End();
        if (targetsPushed)
            PopPostEffectTargets();
        if (swapHeld)
            ReleaseRenderTargetSwap(output);
        return false;
    };
    auto select = [&]() { return SelectRenderTarget(output, effect, true, true, Color()); };

    if (passes >= 2) {
        // Set before the attempt, since a failed allocation may still have taken a swap texture;
        // releasing when none is held does nothing.
        swapHeld = true;
        if (!AllocateRenderTargetSwap(output, passes))
            return stop();
    }
    // A single-pass last effect skips this and draws straight onto the target the caller has set.
    // With more passes even the last effect needs an off-screen target for all but its final pass.
    if (!last || passes >= 2) {
        PushPostEffectTargets();
        targetsPushed = true;
        if (!select())
            return stop();
    }
    for (int i = 0; i < passes; ++i) {
        if (passes == 1)
            RenderDevice::SetFullViewport();
        post.DrawPass(i);
        statesPushed = true;
        // Must come before the bind below, which refuses a target that is not valid.
        MarkRenderTargetValid(output);
        if (passes >= 2 && i < passes - 1) {
            // The texture just drawn becomes the previous one, which the bind hands to the effect,
            // and the next pass gets the other texture, so no pass reads what it writes.
            GetRenderTarget(output)->Swap();
            if (!BindRenderTargetInput(output, effect))
                return stop();
            // Only the final pass is left, so the caller's target comes back for it. With 2 passes
            // this happens after pass 0, with 3 after pass 1.
            if (last && i == passes - 2) {
                PopPostEffectTargets();
                targetsPushed = false;
            } else if (!select()) {
                return stop();
            }
        }
    }
    if (passes > 0 && post.mpEffect)
        post.mpEffect->End();
    RenderDevice::PopPostEffectStates();
    if (!last) {
        MarkRenderTargetValid(output);
        PopPostEffectTargets();
    }
    // The last off-screen pass of a tree's child went into the own texture, which stays as the
    // target's picture once the swap texture is gone. This also clears the previous texture, so
    // the next effect reads the target under its own id.
    if (passes >= 2)
        ReleaseRenderTargetSwap(output);
    return true;
}

LinkedList<PostEffect>& GetPostEffectList()
{
    static LinkedList<PostEffect> list;
    return list;
}

// The list takes ownership until DestroyPostEffects. Inputs and outputs are left empty for the
// caller to fill, and a name already in the list is not refused: a second entry is added behind
// the first, which name lookups keep finding.
PostEffect* CreatePostEffect(const String& name)
{
    K5EffectInstance* instance = FindEffectInstance(Symbol(name));
    if (!instance)
        return nullptr;
    PostEffect* post = new (std::nothrow) PostEffect();
    if (!post)
        return nullptr;
    post->mpEffect = instance;
    post->mName = name;
    GetPostEffectList().AddTail(post);
    return post;
}

bool CreatePostEffects()
{
    render_device::JournalStep("CreatePostEffects");
    for (const PostEffectRecipe& d : kPostEffectRecipes) {
        PostEffect* post = CreatePostEffect(String(d.mName));
        if (!post)
            return false;
        post->mInputs = d.mInputs;
        post->mOutputs = {d.mOutput};
    }
    DeletePostEffectInstances();
    // The dim-selection bit is left out because QueueScenePostEffects sets or clears it from the
    // amount on each call.
    PostEffectMask() = kPostEffectDepthOfField | kPostEffectGlow;
    return true;
}

void DestroyPostEffects()
{
    render_device::JournalStep("DestroyPostEffects");
    // The queue and the instances hold plain pointers to the effects, so both are emptied before
    // the effects are deleted.
    PostChainState& s = Chain();
    s.mQueue.clear();
    s.mbOverflow = false;
    DeletePostEffectInstances();
    while (PostEffect* post = GetPostEffectList().GetHead()) {
        GetPostEffectList().Remove(post);
        delete post;
    }
}

PostEffect* FindPostEffectByName(const String& name)
{
    for (PostEffect* post = GetPostEffectList().GetHead(); post; post = LinkedList<PostEffect>::Next(post))
        if (post->mName.size() == name.size() && post->mName == name)
            return post;
    return nullptr;
}

// The first match in list order wins. Several recipes write target 0, so the answer is unique only
// for the blur targets 1 to 4.
PostEffect* FindPostEffectByOutput(int32_t id)
{
    for (PostEffect* post = GetPostEffectList().GetHead(); post; post = LinkedList<PostEffect>::Next(post))
        for (int32_t output : post->mOutputs)
            if (output == id)
                return post;
    return nullptr;
}

// Duplicates are kept: two scenes that both want glow take two slots.
bool QueuePostEffect(const String& name)
{
    PostEffect* post = FindPostEffectByName(name);
    if (!post)
        return false;
    Chain().mQueue.push_back(post);
    return true;
}

bool IsPostEffectQueueEmpty() { return Chain().mQueue.empty(); }
int GetPostEffectQueueLength() { return (int)Chain().mQueue.size(); }

void QueueScenePostEffects(bool cameraDepthOfField)
{
    // A reference, so the dim-selection bit worked out here is stored and IsPostEffectEnabled sees
    // it. With mask 3, amount 0.5 and camera depth of field on, the mask becomes 7 and the queue
    // gets FX_DepthOfField, then FX_DimSelection.
    uint32_t& mask = PostEffectMask();
    // A NaN amount compares false: dim selection off.
    if (Chain().mDimSelectionAmount > 0.0f)
        mask |= kPostEffectDimSelection;
    else
        mask &= ~kPostEffectDimSelection;
    if ((mask & kPostEffectGlow) && !(mask & kPostEffectDimSelection))
        QueuePostEffect(String("FX_Glow"));
    if ((mask & kPostEffectDepthOfField) && cameraDepthOfField)
        QueuePostEffect(String("FX_DepthOfField"));
    if (mask & kPostEffectDimSelection)
        QueuePostEffect(String("FX_DimSelection"));
}

bool IsPostEffectEnabled(uint32_t bits) { return (PostEffectMask() & bits) != 0; }
void SetDimSelectionAmount(float amount) { Chain().mDimSelectionAmount = amount; }
float GetDimSelectionAmount() { return Chain().mDimSelectionAmount; }

bool BuildPostEffectInstances()
{
    PostChainState& s = Chain();
    DeletePostEffectInstances();
    while (!s.mQueue.empty()) {
        // Tested before the pop, so the entries left over stay queued for EndPostEffects to count:
        // of 12 queued, 10 become instances and 2 are reported.
        if (s.mInstanceCount == kPostEffectInstanceSlots) {
            s.mbOverflow = true;
            break;
        }
        PostEffect* post = s.mQueue.front();
        s.mQueue.pop_front();
        auto* instance = new (std::nothrow) PostEffectInstance(post);
        if (!instance)
            return false;
        // The failed entry is already off the queue. Instances built before it keep their slots
        // and later entries stay queued until EndPostEffects.
        if (!instance->Build()) {
            delete instance;
            return false;
        }
        s.mInstances[s.mInstanceCount++] = instance;
    }
    return true;
}

int GetPostEffectInstanceCount() { return Chain().mInstanceCount; }

PostEffectInstance* GetPostEffectInstance(int index)
{
    return index >= 0 && index < kPostEffectInstanceSlots ? Chain().mInstances[index] : nullptr;
}

bool DrawPostEffect(int index, bool last)
{
    PostEffectInstance* instance = GetPostEffectInstance(index);
    if (!instance)
        return false;
    // Must be set before the draw, which compares it with FX_Glow to choose the source of the
    // first blur step.
    Chain().mCurrentName = instance->mpPostEffect->mName;
    instance->Draw(last);
    return true;
}

void EndPostEffects()
{
    PostChainState& s = Chain();
    // Reported before the queue is cleared, as its length is the number dropped. Entries left by a
    // failed build are cleared without a message, since only running out of slots sets the flag.
    if (s.mbOverflow && !s.mQueue.empty())
        ConsoleOut(kConsoleLevelNotice, "Render") << "Post effects: " << (int)s.mQueue.size()
                                                  << " queued beyond the " << kPostEffectInstanceSlots
                                                  << " a frame draws were dropped\n";
    s.mbOverflow = false;
    s.mQueue.clear();
    DeletePostEffectInstances();
}

const String& GetCurrentPostEffectName() { return Chain().mCurrentName; }
bool IsGlowSourceBinding() { return Chain().mbGlowSource; }

void FlushDeferredEffectReleases() {}
