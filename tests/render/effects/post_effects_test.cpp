// The post-effect chain over recording effects on a 1024 x 768 device: creation, the choice of
// effects per scene, the instance trees, drawing with its targets and passes, and the chain
// giving back what a draw that stops early took.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PostEffectFixture.h"
#include "render/objects/Camera.h"
#include "render/objects/ScenePostEffects.h"
#include "scene/Scene.h"
#include "support/ConsoleCapture.h"

namespace {

using namespace os::d3d;

// Each test runs on a fresh fixture with the effects already created. The helpers turn the chain's
// state into plain lists of strings or counts, so that a failing comparison prints names instead
// of pointers.
class PostEffectsTest : public test::PostEffectFixture {
protected:
    // Building the instances is the way to read the queue's order here. EndPostEffects then
    // empties queue and instances, so a call consumes what it reports, and the names are copied
    // out before the instances go.
    static std::vector<std::string> Queue()
    {
        std::vector<std::string> names;
        BuildPostEffectInstances();
        for (int i = 0; i < GetPostEffectInstanceCount(); ++i)
            names.push_back(std::string(GetPostEffectInstance(i)->mpPostEffect->mName));
        EndPostEffects();
        return names;
    }
    // Flattens a tree in preorder with each child's subtree in its own pair of brackets, so
    // siblings and nesting stay distinct: a node A with children B and C gives A ( B ) ( C ).
    static std::vector<std::string> Tree(const PostEffectInstance& instance)
    {
        std::vector<std::string> names{std::string(instance.mpPostEffect->mName)};
        for (const auto& child : instance.mChildren) {
            names.push_back("(");
            for (const std::string& n : Tree(*child))
                names.push_back(n);
            names.push_back(")");
        }
        return names;
    }
    // The scene passes of a frame without multisampling: the scenes' picture in target 0 and
    // the glow picture in target 6.
    static void DrawScenes()
    {
        // A failed ASSERT leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(ResetRenderTargets(true, false));
        // ResetRenderTargets has made target 0 the device target. Selecting target 6 replaces it,
        // so the push and pop bring target 0 back before FinishSceneTarget.
        RenderDevice::PushRenderTarget();
        ASSERT_TRUE(SelectRenderTarget(6, nullptr, false, false, Color()));
        // A target must be marked valid before an effect can bind it as input.
        MarkRenderTargetValid(6);
        RenderDevice::PopRenderTarget();
        FinishSceneTarget(true, false);
    }
    // Counts the log lines that end in " Begin". The size test comes first because size() - 6 is
    // unsigned and would wrap around on a shorter line.
    int Begins() const
    {
        int n = 0;
        for (const std::string& line : mLog)
            n += line.size() > 6 && line.compare(line.size() - 6, 6, " Begin") == 0;
        return n;
    }
    // The counterpart of Begins(); after any draw, also one that stopped early, the two counts
    // must agree.
    int Ends() const
    {
        int n = 0;
        for (const std::string& line : mLog)
            n += line.size() > 4 && line.compare(line.size() - 4, 4, " End") == 0;
        return n;
    }

    // Has no camera until a test pushes one, so by default depth of field is never chosen for it.
    Scene mScene;
};

TEST_F(PostEffectsTest, CreationMakesTheEightInOrderWithTheirTargets)
{
    struct Expected {
        std::vector<int32_t> inputs;
        int32_t output;
    };
    // One row for each name in kPostEffectNames, in the same order: the targets an effect reads,
    // then the one it writes. The order of the inputs matters, because the children of an instance
    // follow it.
    const Expected expected[] = {{{0}, 0},        {{0, 10}, 1},   {{1, 10}, 2}, {{2, 10}, 3},
                                 {{3, 10}, 4},    {{0, 2, 1}, 0}, {{0, 4}, 0},  {{6, 0}, 0}};
    EXPECT_EQ(GetPostEffectList().GetCount(), 8);
    int i = 0;
    for (PostEffect* post = GetPostEffectList().GetHead(); post; post = LinkedList<PostEffect>::Next(post), ++i) {
        EXPECT_EQ(std::string(post->mName), test::kPostEffectNames[i]);
        EXPECT_EQ(post->mInputs, expected[i].inputs) << i;
        EXPECT_EQ(post->mOutputs, std::vector<int32_t>{expected[i].output}) << i;
    }
    EXPECT_EQ(PostEffectMask(), 3u);
    // Lookup by name is exact: neither another case nor a trailing blank matches.
    EXPECT_EQ(FindPostEffectByName(String("fx_glow")), nullptr);
    EXPECT_EQ(FindPostEffectByName(String("FX_Glow ")), nullptr);
    EXPECT_EQ(FindPostEffectByOutput(2)->mName, String("FX_GaussianBlurX2"));
    // Four effects write target 0; the search returns the first in list order. No effect writes
    // target 6, so that search ends in null.
    EXPECT_EQ(FindPostEffectByOutput(0)->mName, String("FX_Simple"));
    EXPECT_EQ(FindPostEffectByOutput(6), nullptr);
}

TEST_F(PostEffectsTest, CreationStopsAtTheFirstMissingEffect)
{
    DestroyPostEffects();
    EXPECT_EQ(GetPostEffectList().GetCount(), 0);
    delete mEffects["FX_Glow"];  // the registry's instance keeps its place without an effect
    GetEffectInstanceMap().erase(Symbol("FX_Glow"));
    // Cleared by hand, so that the later check shows the failed creation did not set the mask
    // again.
    PostEffectMask() = 0;
    EXPECT_FALSE(CreatePostEffects());
    // The six effects ahead of FX_Glow stay in the list. FX_DimSelection comes after it and is not
    // created, although its own effect exists.
    EXPECT_EQ(GetPostEffectList().GetCount(), 6);
    EXPECT_NE(FindPostEffectByName(String("FX_DepthOfField")), nullptr);
    EXPECT_EQ(FindPostEffectByName(String("FX_DimSelection")), nullptr);
    EXPECT_EQ(PostEffectMask(), 0u);
    UpdatePostEffects(&mScene);
    EXPECT_TRUE(IsPostEffectQueueEmpty());
}

// The two effects exclude each other: an amount above zero queues FX_DimSelection in place of
// FX_Glow.
TEST_F(PostEffectsTest, DimAmountChoosesBetweenGlowAndDimSelection)
{
    struct Case {
        float amount;
        uint32_t mask;
        std::vector<std::string> queued;
    };
    // Zero, negative and NaN amounts all count as off and leave the mask at 3. An amount of 0.5
    // adds the bit of value 4, which gives 7.
    const Case cases[] = {
        {0.0f, 3, {"FX_Glow"}},
        {-1.0f, 3, {"FX_Glow"}},
        {std::numeric_limits<float>::quiet_NaN(), 3, {"FX_Glow"}},
        {0.5f, 7, {"FX_DimSelection"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        SetDimSelectionAmount(c.amount);
        UpdatePostEffects(&mScene);
        EXPECT_EQ(PostEffectMask(), c.mask);
        // Queue() also empties the queue, so the next row starts from nothing.
        EXPECT_EQ(Queue(), c.queued);
    }
}

TEST_F(PostEffectsTest, DepthOfFieldNeedsACameraWithItOnAndEveryScenQueuesItsOwn)
{
    Scene second;
    UpdatePostEffects(&mScene);
    EXPECT_EQ(Queue(), std::vector<std::string>{"FX_Glow"});

    Camera camera;
    mScene.PushCameraLayer(String("base"), 0);
    mScene.PushCamera(&camera);
    // Makes sure the scene really has a camera, so the missing depth of field below comes from the
    // camera's switch and not from a missing camera.
    ASSERT_EQ(mScene.GetCamera(), &camera);
    UpdatePostEffects(&mScene);
    EXPECT_EQ(Queue(), std::vector<std::string>{"FX_Glow"});

    camera.SetDOFEnabled(true);
    SetDimSelectionAmount(0.25f);
    UpdatePostEffects(&mScene);
    UpdatePostEffects(&second);
    // Updates add to the queue in call order and repeated names are kept: mScene gives
    // FX_DepthOfField and FX_DimSelection, then the scene without a camera gives another
    // FX_DimSelection.
    EXPECT_EQ(Queue(), (std::vector<std::string>{"FX_DepthOfField", "FX_DimSelection", "FX_DimSelection"}));
    SetDimSelectionAmount(0.0f);
    UpdatePostEffects(&second);
    UpdatePostEffects(&mScene);
    // Depth of field comes after glow but before dim selection. The first FX_Glow belongs to the
    // second scene, the remaining two entries to mScene.
    EXPECT_EQ(Queue(), (std::vector<std::string>{"FX_Glow", "FX_Glow", "FX_DepthOfField"}));
    // The camera is a local of this test while mScene outlives it, so the layers that hold its
    // address are removed first.
    mScene.DeleteCameraLayers();
}

TEST_F(PostEffectsTest, TreesOfTheQueuedEffects)
{
    for (const char* name : {"FX_Glow", "FX_DepthOfField", "FX_DimSelection"})
        ASSERT_TRUE(QueuePostEffect(String(name)));
    // An unknown name is refused and leaves no entry, as the instance count of 3 confirms.
    EXPECT_FALSE(QueuePostEffect(String("FX_Missing")));
    ASSERT_TRUE(BuildPostEffectInstances());
    ASSERT_EQ(GetPostEffectInstanceCount(), 3);
    using Names = std::vector<std::string>;
    // Each input that another effect produces becomes a child: glow reads target 4, X4 reads 3, X3
    // reads 2 and X2 reads 1. The chain ends at X1, because target 0 gets no child even though
    // effects write it.
    EXPECT_EQ(Tree(*GetPostEffectInstance(0)),
              (Names{"FX_Glow", "(", "FX_GaussianBlurX4", "(", "FX_GaussianBlurX3", "(", "FX_GaussianBlurX2", "(",
                     "FX_GaussianBlurX1", ")", ")", ")", ")"}));
    // The inputs are 0, 2 and 1, so the X2 branch comes before X1. X1 appears twice in the tree,
    // once below X2 and once for the effect's own input.
    EXPECT_EQ(Tree(*GetPostEffectInstance(1)),
              (Names{"FX_DepthOfField", "(", "FX_GaussianBlurX2", "(", "FX_GaussianBlurX1", ")", ")", "(",
                     "FX_GaussianBlurX1", ")"}));
    // No effect writes target 6 and target 0 is not followed, so there are no children.
    EXPECT_EQ(Tree(*GetPostEffectInstance(2)), Names{"FX_DimSelection"});
    // Index 3 is one past the last instance and is refused.
    EXPECT_FALSE(DrawPostEffect(3, true));
    EndPostEffects();
    EXPECT_EQ(GetPostEffectInstanceCount(), 0);
    EXPECT_TRUE(IsPostEffectQueueEmpty());
}

TEST_F(PostEffectsTest, MoreQueuedThanSlotsDrawsTenAndSaysHowManyWereDropped)
{
    test::ConsoleCapture console;
    for (int i = 0; i < 12; ++i)
        QueuePostEffect(String("FX_Simple"));
    // Building succeeds even when the queue does not fit; the surplus is reported later, by
    // EndPostEffects.
    EXPECT_TRUE(BuildPostEffectInstances());
    EXPECT_EQ(GetPostEffectInstanceCount(), kPostEffectInstanceSlots);
    DrawScenes();
    for (int i = 0; i < GetPostEffectInstanceCount(); ++i) {
        // Only the last draw goes to the screen. AdvanceSceneTarget turns each earlier result into
        // the input of the next draw.
        EXPECT_TRUE(DrawPostEffect(i, i == GetPostEffectInstanceCount() - 1));
        AdvanceSceneTarget();
    }
    EXPECT_EQ(Effect("FX_Simple").Count("Begin"), 10);
    const size_t mark = console.Mark();
    EndPostEffects();
    EndRenderTargets();
    const auto lines = console.LinesSince(mark);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].channel, "Render");
    // 12 queued less 10 slots leaves 2. The blanks around the digit keep a number such as 12 from
    // matching.
    EXPECT_NE(lines[0].text.find(" 2 "), std::string::npos) << lines[0].text;
    EXPECT_TRUE(IsPostEffectQueueEmpty());
    EXPECT_EQ(console.LinesSince(console.Mark()).size(), 0u);
}

TEST_F(PostEffectsTest, DepthOfFieldDrawsEachBlurStepOnceAndReadsTheScene)
{
    DrawScenes();
    // After the scenes end, their picture is target 0's previous texture. The pointer is taken
    // before the draw, which may change the target's textures.
    RenderTargetTexture* picture = GetRenderTarget(0)->mpPreviousTexture;
    ASSERT_TRUE(QueuePostEffect(String("FX_DepthOfField")));
    ASSERT_TRUE(BuildPostEffectInstances());
    const auto depths = StackDepths();
    EXPECT_TRUE(DrawPostEffect(0, true));
    EXPECT_EQ(StackDepths(), depths);
    // X1 is in the tree twice but begins once: the second visit finds target 1 already valid and
    // uses its content.
    EXPECT_EQ(Effect("FX_GaussianBlurX1").Count("Begin"), 1);
    EXPECT_EQ(Effect("FX_GaussianBlurX2").Count("Begin"), 1);
    EXPECT_EQ(Effect("FX_DepthOfField").Count("Begin"), 1);
    EXPECT_EQ(Effect("FX_GaussianBlurX1").mTextures[40], &picture->mTexture);
    // The children drew into their targets, the last effect onto the back buffer.
    EXPECT_EQ(Effect("FX_GaussianBlurX1").mPassTargets, std::vector<IDirect3DTexture9*>{D3DOfTarget(1)});
    EXPECT_EQ(Effect("FX_DepthOfField").mPassTargets, std::vector<IDirect3DTexture9*>{nullptr});
    EXPECT_EQ(Effect("FX_DepthOfField").mTextures[40], &picture->mTexture);
    EXPECT_EQ(Effect("FX_DepthOfField").mTextures[41], &GetRenderTarget(1)->mpOwnTexture->mTexture);
    EXPECT_EQ(Effect("FX_DepthOfField").mTextures[42], &GetRenderTarget(2)->mpOwnTexture->mTexture);
    EXPECT_EQ(Effect("FX_DepthOfField").mFloats[60], 0.0f);
    // Only the presence of matrix parameter 29 is checked, not its value.
    EXPECT_EQ(Effect("FX_DepthOfField").mMatrices.count(29), 1u);
}

TEST_F(PostEffectsTest, UnderGlowTheFirstBlurStepReadsTheGlowPicture)
{
    DrawScenes();
    RenderTargetTexture* glow = GetRenderTarget(6)->GetCurrentTexture();
    ASSERT_TRUE(QueuePostEffect(String("FX_Glow")));
    ASSERT_TRUE(QueuePostEffect(String("FX_DepthOfField")));
    ASSERT_TRUE(BuildPostEffectInstances());
    EXPECT_TRUE(DrawPostEffect(0, false));
    // Inside the glow tree the input of target 0 is redirected to the texture of target 6, still
    // through parameter 40. The redirection must be off again once the draw returns, or the next
    // effect would blur the wrong picture.
    EXPECT_EQ(Effect("FX_GaussianBlurX1").mTextures[40], &glow->mTexture);
    EXPECT_FALSE(IsGlowSourceBinding());
    AdvanceSceneTarget();
    RenderTargetTexture* glowResult = GetRenderTarget(0)->mpPreviousTexture;
    EXPECT_TRUE(DrawPostEffect(1, true));
    // AdvanceSceneTarget made the blur targets invalid, so depth of field has to run X1 a second
    // time, now on glow's result instead of the glow picture.
    EXPECT_EQ(Effect("FX_GaussianBlurX1").Count("Begin"), 2);
    EXPECT_EQ(Effect("FX_GaussianBlurX1").mTextures[40], &glowResult->mTexture);
    EXPECT_EQ(Effect("FX_DepthOfField").mTextures[40], &glowResult->mTexture);
}

TEST_F(PostEffectsTest, MultiPassEffectPingPongsAndItsLastPassReachesTheScreen)
{
    DrawScenes();
    Effect("FX_DimSelection").mPasses = 3;
    SetDimSelectionAmount(0.5f);
    ASSERT_TRUE(QueuePostEffect(String("FX_DimSelection")));
    ASSERT_TRUE(BuildPostEffectInstances());
    const auto depths = StackDepths();
    EXPECT_TRUE(DrawPostEffect(0, true));
    EXPECT_EQ(StackDepths(), depths);
    const test::ChainEffect& dim = Effect("FX_DimSelection");
    // Passes 0 and 1 alternate between two textures, so that a pass never draws into the one it
    // reads. Pass 2 is the last and goes to the back buffer, recorded as null.
    ASSERT_EQ(dim.mPassTargets.size(), 3u);
    EXPECT_NE(dim.mPassTargets[0], nullptr);
    EXPECT_NE(dim.mPassTargets[1], nullptr);
    EXPECT_NE(dim.mPassTargets[0], dim.mPassTargets[1]);
    EXPECT_EQ(dim.mPassTargets[2], nullptr);
    EXPECT_EQ(dim.mFloats.at(60), 0.5f);
    EXPECT_EQ(GetRenderTarget(0)->mpSwapTexture, nullptr);
}

TEST_F(PostEffectsTest, APasslessEffectStillClearsAndMarksItsTarget)
{
    DrawScenes();
    Effect("FX_GaussianBlurX1").mPasses = 0;
    ASSERT_TRUE(QueuePostEffect(String("FX_DepthOfField")));
    ASSERT_TRUE(BuildPostEffectInstances());
    os::SetCallLogEnabled(true);
    // Throws away the calls logged so far, so that only those of the draw are searched.
    os::TakeCallLog();
    EXPECT_TRUE(DrawPostEffect(0, true));
    EXPECT_EQ(Effect("FX_GaussianBlurX1").Count("Begin"), 0);
    // The target counts as valid although no pass drew into it, so the effects that read it can
    // still bind it.
    EXPECT_TRUE(GetRenderTarget(1)->mbValid);
    // Target 1 was selected and cleared to black before anything drew.
    const auto calls = os::TakeCallLog();
    ASSERT_GE(calls.size(), 2u);
    // rfind from position 0 tests whether the call starts with the text.
    bool clearedBlack = false;
    for (const std::string& call : calls)
        clearedBlack |= call.rfind("Device.Clear 0 1 0 ", 0) == 0;
    EXPECT_TRUE(clearedBlack);
}

// Every row stops the draw at a different point, and all must leave the stacks, the Begin and End
// pairs, the glow redirection and the pool in order.
TEST_F(PostEffectsTest, ADrawThatStopsEarlyGivesBackWhatItTook)
{
    struct Case {
        const char* name;
        const char* effect;
        int passes;
        int failures;  // texture creations that fail once the scenes are drawn
    };
    const Case cases[] = {
        {"input never valid", "FX_DimSelection", 1, 0},
        {"no texture for a child's target", "FX_Glow", 1, 1},
        {"no swap texture", "FX_Glow", 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count is set on all effects, so that the children in the glow tree get it too.
        for (auto& item : mEffects)
            item.second->mPasses = c.passes;
        // The frame is started by hand and not with DrawScenes, which would mark target 6 valid
        // and spoil the first row. Only the glow rows mark it.
        ASSERT_TRUE(ResetRenderTargets(true, false));
        FinishSceneTarget(true, false);
        if (std::string(c.effect) == "FX_Glow")
            MarkRenderTargetValid(6);
        ASSERT_TRUE(QueuePostEffect(String(c.effect)));
        ASSERT_TRUE(BuildPostEffectInstances());
        const auto depths = StackDepths();
        mLog.clear();
        // Armed after the scenes have their textures, so the failure hits the draw and not the
        // start of the frame.
        InjectFailure(Op::CreateTexture, c.failures, D3DERR_OUTOFVIDEOMEMORY);
        // A draw that stops early still returns true; false is the answer to an index without an
        // instance.
        EXPECT_TRUE(DrawPostEffect(0, true));
        // Removes a failure that was not used up, which would otherwise hit the next row.
        InjectFailure(Op::CreateTexture, 0, D3D_OK);
        EXPECT_EQ(StackDepths(), depths);
        EXPECT_EQ(Begins(), Ends());
        EXPECT_FALSE(IsGlowSourceBinding());
        EXPECT_EQ(test::CurrentTargetTexture(), nullptr);
        // Target 0 keeps its swap texture for the rest of the frame, while the other targets must
        // have returned theirs.
        for (int id = 0; id < RenderTarget::kCount; ++id)
            EXPECT_EQ(GetRenderTarget(id)->mpSwapTexture != nullptr, id == 0) << id;
        AdvanceSceneTarget();
        EndPostEffects();
        EndRenderTargets();
        for (RenderTargetTexture* texture : GetRenderTargetPool())
            EXPECT_FALSE(texture->mbInUse);
    }
}

} // namespace
