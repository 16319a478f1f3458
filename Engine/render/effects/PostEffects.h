#pragma once
// The post-effect chain: full-screen effects applied to the picture of the scenes that have
// after effects on (glow, depth of field, dim selection). Each PostEffect is a registered effect
// with the render targets it reads and the one it writes (RenderTargets.h). Each frame the
// chain queues the effects that apply, builds for each a tree of the effects that produce its
// inputs (the blur steps), and draws the trees one after the other, the last one straight onto
// the back buffer. The mask word (PostEffectMask.h) says which effects may run: 1 depth of
// field, 2 glow, 4 dim selection.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/container/LinkedList.h"
#include "core/string/String.h"

class K5EffectInstance;

constexpr uint32_t kPostEffectDepthOfField = 1;
constexpr uint32_t kPostEffectGlow = 2;
constexpr uint32_t kPostEffectDimSelection = 4;

class PostEffect : public ListNode<PostEffect> {
public:
    // Whether any output target holds this frame's content.
    bool HasValidOutput() const;
    // The passes of the effect's current (else default) technique; with passes the effect begins.
    int BeginPasses();
    // One pass: the full-screen quad with the post-effect states.
    void DrawPass(int pass);
    void EndPasses();

    K5EffectInstance* mpEffect = nullptr;
    String mName;
    std::vector<int32_t> mInputs;
    // The first one is the target the effect draws into.
    std::vector<int32_t> mOutputs;
};

class PostEffectInstance {
public:
    explicit PostEffectInstance(PostEffect* effect) : mpPostEffect(effect) {}
    // A child for each input that another PostEffect produces (ids 0, 6 and 10 are never traced
    // back), built in turn; false when an input has no producer.
    bool Build();
    // Draws the children whose output is not valid yet, then the effect into its output target
    // (onto the current target when last and single-pass). A draw that stops early gives back
    // what it took: the targets it pushed, the effect it began, the states, the swap texture.
    bool Draw(bool last);

    PostEffect* mpPostEffect;
    std::vector<std::unique_ptr<PostEffectInstance>> mChildren;
};

// The instance table's slots; queued entries beyond them are dropped with a console line.
constexpr int kPostEffectInstanceSlots = 10;

// Device creation: the eight PostEffects in order, stopping with false at the first name
// without a registered effect (those made before stay); on success the mask becomes 3.
bool CreatePostEffects();
void DestroyPostEffects();
// Null when no effect is registered under the name (nothing is loaded).
PostEffect* CreatePostEffect(const String& name);
LinkedList<PostEffect>& GetPostEffectList();
// Exact bytes.
PostEffect* FindPostEffectByName(const String& name);
PostEffect* FindPostEffectByOutput(int32_t id);
bool QueuePostEffect(const String& name);
bool IsPostEffectQueueEmpty();
int GetPostEffectQueueLength();
// Mask bit 4 from the dim-selection amount (above 0 only), then one scene's entries: glow (unless
// dim selection), depth of field (when the scene's camera has it on), dim selection.
void QueueScenePostEffects(bool cameraDepthOfField);
bool IsPostEffectEnabled(uint32_t bits);
void SetDimSelectionAmount(float amount);
float GetDimSelectionAmount();
// The queue into instance trees, at most one per slot.
bool BuildPostEffectInstances();
int GetPostEffectInstanceCount();
PostEffectInstance* GetPostEffectInstance(int index);
// Draws the instance of the slot; false for an empty slot, true whatever the draw answered.
bool DrawPostEffect(int index, bool last);
// Empties the queue (reporting entries beyond the slots) and deletes the instances.
void EndPostEffects();
// The name of the top-level effect being drawn.
const String& GetCurrentPostEffectName();
// Set while the first blur step of a glow tree binds its inputs: input 0 then takes target 6.
bool IsGlowSourceBinding();

// Effect releases are never put off: nothing to do.
void FlushDeferredEffectReleases();
