// The nine render targets and their texture pool on a 1024 x 768 device: sizes, the pool's
// sharing and reuse, ping-pong of one target, input binding, and the frame steps.
#include <gtest/gtest.h>

#include <set>

#include "PostEffectFixture.h"
#include "render/device/RenderDevice.h"

namespace {

using namespace os::d3d;

class RenderTargetsTest : public test::PostEffectFixture {
protected:
    // Created is a running total and Live the number that exist now. An unchanged total shows that
    // a step was served from the pool.
    static int TexturesCreated() { return GetLiveCounts().Created(ObjectKind::Texture); }
    static int TexturesLive() { return GetLiveCounts().Live(ObjectKind::Texture); }
    // Dereferences without a check, so the id must be from 0 to 8; GetRenderTarget returns null
    // for others.
    static RenderTarget& Target(int id) { return *GetRenderTarget(id); }
};

// A plain TEST, because the size is computed from its two arguments and needs no device.
TEST(RenderTargetSizes, BlurTargetFollowsTheBackBuffer)
{
    struct Case {
        int32_t width, height, blur;
    };
    // The rows agree with this rule: round the width up to a power of two, take a quarter,
    // multiply by width / height and drop the fraction. For 1280 x 720 that is 2048 / 4 = 512,
    // times 16 / 9, which is 910. A zero side gives 0 instead of a division by zero.
    const Case cases[] = {{1024, 768, 341}, {640, 480, 341}, {2048, 1536, 682}, {1280, 720, 910},
                          {800, 450, 455},  {512, 512, 128}, {0, 768, 0},       {1024, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ComputeBlurTargetSize(c.width, c.height), c.blur) << c.width << "x" << c.height;
}

TEST_F(RenderTargetsTest, NineTargetsSizedFromTheBackBuffer)
{
    // Targets 1 to 4 are square, and each side is half the one before, rounded down: 341, 170, 85,
    // 42.
    const int32_t sides[] = {341, 170, 85, 42};
    for (int id = 0; id < RenderTarget::kCount; ++id) {
        const RenderTarget& t = Target(id);
        EXPECT_EQ(t.mId, id);
        EXPECT_FALSE(t.mbValid);
        // Creating the targets only sets their sizes; a texture is taken from the pool when a
        // target first needs one.
        EXPECT_EQ(t.mpOwnTexture, nullptr);
        if (id >= 1 && id <= 4) {
            EXPECT_EQ(t.mWidth, sides[id - 1]);
            EXPECT_EQ(t.mHeight, sides[id - 1]);
        } else {
            EXPECT_EQ(t.mWidth, 1024);
            EXPECT_EQ(t.mHeight, 768);
        }
    }
    EXPECT_EQ(GetRenderTarget(9), nullptr);
    EXPECT_EQ(GetRenderTarget(-1), nullptr);
}

TEST_F(RenderTargetsTest, AnEmptyBackBufferGivesTargetsWithoutTextures)
{
    RenderSettings::Get().mBackbufferWidth = 0;
    // The sizes are taken from the settings when the targets are created, so they must be created
    // again after the width changes.
    CreateRenderTargets();
    // Counted after the targets are rebuilt, so that only the attempts below could raise it.
    const int created = TexturesCreated();
    for (int id = 0; id < RenderTarget::kCount; ++id)
        EXPECT_FALSE(EnsureRenderTargetTexture(id)) << id;
    EXPECT_FALSE(SelectRenderTarget(0, nullptr, true, true, Color()));
    EXPECT_FALSE(ResetRenderTargets(false, false));
    EXPECT_EQ(TexturesCreated(), created);
    EXPECT_TRUE(GetRenderTargetPool().empty());
}

TEST_F(RenderTargetsTest, FullSizeTargetsNeverShareATextureAndAllComeBack)
{
    // A set of pointers drops duplicates, so five entries prove that five targets of the same size
    // hold five different textures.
    std::set<RenderTargetTexture*> held;
    for (int id : {0, 5, 6, 7, 8}) {
        ASSERT_TRUE(EnsureRenderTargetTexture(id));
        held.insert(Target(id).mpOwnTexture);
    }
    EXPECT_EQ(held.size(), 5u);
    EXPECT_EQ(GetRenderTargetPool().size(), 5u);

    // Ends the use of the textures but keeps them in the pool, where the next frame can take them
    // again.
    EndRenderTargets();
    for (RenderTargetTexture* texture : GetRenderTargetPool())
        EXPECT_FALSE(texture->mbInUse);
    for (int id = 0; id < RenderTarget::kCount; ++id)
        EXPECT_EQ(Target(id).GetCurrentTexture(), nullptr);

    // The same size again: a free texture of the pool, no new one.
    const int created = TexturesCreated();
    ASSERT_TRUE(EnsureRenderTargetTexture(6));
    EXPECT_TRUE(held.count(Target(6).mpOwnTexture));
    EXPECT_EQ(TexturesCreated(), created);
}

TEST_F(RenderTargetsTest, PoolKeepsNoTextureTheDeviceCouldNotMake)
{
    InjectFailure(Op::CreateTexture, 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(AcquireRenderTargetTexture(64, 64), nullptr);
    // The failed entry must not stay in the pool, or a later request of the same size could be
    // given a texture without a device texture behind it.
    EXPECT_TRUE(GetRenderTargetPool().empty());
    EXPECT_EQ(AcquireRenderTargetTexture(0, 64), nullptr);

    // The single injected failure is used up, so the same size now succeeds. The pool size of 1
    // also shows that the zero-width request left no entry.
    RenderTargetTexture* texture = AcquireRenderTargetTexture(64, 64);
    ASSERT_NE(texture, nullptr);
    EXPECT_TRUE(texture->mTexture.HasD3DTexture());
    EXPECT_TRUE(texture->mbInUse);
    EXPECT_EQ(GetRenderTargetPool().size(), 1u);
}

// Later effects read the own texture, so a multi-pass effect must finish there whatever its number
// of passes.
TEST_F(RenderTargetsTest, TheLastPassOfAnyCountDrawsIntoTheOwnTexture)
{
    RenderTarget& t = Target(1);
    for (int passes = 1; passes <= 4; ++passes) {
        SCOPED_TRACE(passes);
        ASSERT_TRUE(t.AllocateSwap(passes));
        ASSERT_NE(t.mpSwapTexture, nullptr);
        ASSERT_NE(t.mpOwnTexture, t.mpSwapTexture);
        // The start depends on whether the count is odd or even, since passes - 1 swaps follow.
        // Three passes go own, swap, own; two go swap, own.
        EXPECT_EQ(t.GetCurrentTexture(), passes % 2 ? t.mpOwnTexture : t.mpSwapTexture);
        RenderTargetTexture* drawn = t.GetCurrentTexture();
        for (int i = 0; i < passes - 1; ++i) {
            ASSERT_TRUE(t.Swap());
            // The texture just drawn becomes the previous one, which the next pass reads while it
            // draws into the other.
            EXPECT_EQ(t.mpPreviousTexture, drawn);
            EXPECT_NE(t.GetCurrentTexture(), drawn);
            drawn = t.GetCurrentTexture();
        }
        EXPECT_EQ(drawn, t.mpOwnTexture);
    }
    t.ReleaseSwap();
    EXPECT_EQ(t.mpSwapTexture, nullptr);
    EXPECT_EQ(t.mpPreviousTexture, nullptr);
    EXPECT_EQ(t.GetCurrentTexture(), t.mpOwnTexture);
    // Without a swap texture there is nothing to change to: Swap reports false and the own texture
    // stays current.
    EXPECT_FALSE(t.Swap());
    EXPECT_EQ(t.GetCurrentTexture(), t.mpOwnTexture);
}

TEST_F(RenderTargetsTest, SelectionClearsTheTargetAndSetsTheTexelSteps)
{
    test::ChainEffect& effect = Effect("FX_GaussianBlurX2");
    struct Case {
        int id;
        // What the row expects, not an argument of the call: target 5 gets no texel steps,
        // although it is selected in the same way.
        bool deltas;
        float u, v;
    };
    // The steps are one over the target's own width and height, so target 2 uses its side of 170
    // and not the size of the back buffer.
    const Case cases[] = {{0, true, 1.0f / 1024.0f, 1.0f / 768.0f}, {2, true, 1.0f / 170.0f, 1.0f / 170.0f},
                          {5, false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Removes the steps of the previous row, which would hide that target 5 sets none.
        effect.mFloats.clear();
        os::SetCallLogEnabled(true);
        os::TakeCallLog();
        ASSERT_TRUE(SelectRenderTarget(c.id, &effect, true, true, Color(1.0f, 0.0f, 0.0f, 1.0f)));
        EXPECT_EQ(test::CurrentTargetTexture(), D3DOfTarget(c.id));
        // Selecting a target also takes the depth buffer off the device.
        EXPECT_EQ(Live().depthStencil, nullptr);
        EXPECT_EQ(effect.mFloats.count(48), c.deltas ? 1u : 0u);
        if (c.deltas) {
            EXPECT_EQ(effect.mFloats[48], c.u);
            EXPECT_EQ(effect.mFloats[49], c.v);
        }
        // Black when asked, alpha 0, whatever colour was given.
        bool cleared = false;
        for (const std::string& call : os::TakeCallLog())
            cleared |= call.rfind("Device.Clear 0 1 0 ", 0) == 0;
        EXPECT_TRUE(cleared);
    }
}

TEST_F(RenderTargetsTest, InputBindingTable)
{
    test::ChainEffect& effect = Effect("FX_DepthOfField");
    // The textures exist before the first attempt, so its refusal can only come from the target
    // not being marked valid.
    for (int id : {0, 1, 6, 7})
        ASSERT_TRUE(EnsureRenderTargetTexture(id));
    EXPECT_FALSE(BindRenderTargetInput(1, &effect));
    EXPECT_TRUE(effect.mTextures.empty());

    for (int id : {0, 1, 6, 7})
        MarkRenderTargetValid(id);
    struct Case {
        int id;
        int parameter;  // -1: none
    };
    // Target 7 is valid but has no texture parameter: binding it succeeds and sets nothing.
    for (const Case& c : {Case{0, 40}, Case{1, 41}, Case{6, 47}, Case{7, -1}}) {
        effect.mTextures.clear();
        EXPECT_TRUE(BindRenderTargetInput(c.id, &effect)) << c.id;
        if (c.parameter < 0)
            EXPECT_TRUE(effect.mTextures.empty());
        else
            EXPECT_EQ(effect.mTextures[c.parameter], &Target(c.id).mpOwnTexture->mTexture) << c.id;
    }

    // With a previous texture: target 0 hands it to its own input, others to the temporary one.
    for (int id : {0, 1}) {
        ASSERT_TRUE(Target(id).AllocateSwap(2));
        // AllocateSwap(2) starts on the swap texture, so one Swap makes that the previous texture,
        // and binding must prefer it to the own one.
        Target(id).Swap();
        effect.mTextures.clear();
        EXPECT_TRUE(BindRenderTargetInput(id, &effect));
        const int parameter = id == 0 ? 40 : 46;
        EXPECT_EQ(effect.mTextures.size(), 1u);
        EXPECT_EQ(effect.mTextures[parameter], &Target(id).mpPreviousTexture->mTexture) << id;
    }
}

// Covers the four combinations of a queued effect and multisampling. Only a queued effect without
// multisampling draws the scenes directly into target 0.
TEST_F(RenderTargetsTest, FrameStartAndSceneEndInEachRoad)
{
    struct Case {
        bool queued, multisampled;
        bool pushes;   // target 0 becomes the device target until the scenes end
        bool swapped;  // the scenes' picture ends up in target 0's previous texture
    };
    // With an effect queued and multisampling on, nothing is pushed, yet the picture still ends up
    // in target 0's previous texture when the scenes finish. With nothing queued, target 0 stays
    // invalid and has no previous texture.
    const Case cases[] = {{true, false, true, true}, {true, true, false, true}, {false, false, false, false},
                          {false, true, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.queued << " " << c.multisampled);
        const auto depths = StackDepths();
        ASSERT_TRUE(ResetRenderTargets(c.queued, c.multisampled));
        RenderTarget& scene = Target(0);
        ASSERT_NE(scene.mpSwapTexture, nullptr);
        // The scenes count as the first of two passes: they go to the swap texture, which leaves
        // the own texture free for the effect that reads them.
        EXPECT_EQ(scene.GetCurrentTexture(), scene.mpSwapTexture);
        EXPECT_EQ(RenderDevice::GetRenderTargetStackDepth(), depths.first + (c.pushes ? 1 : 0));
        EXPECT_EQ(test::CurrentTargetTexture(), c.pushes ? D3D(scene.mpSwapTexture) : nullptr);

        FinishSceneTarget(c.queued, c.multisampled);
        EXPECT_EQ(StackDepths(), depths);
        EXPECT_EQ(test::CurrentTargetTexture(), nullptr);
        EXPECT_EQ(scene.mbValid, c.queued);
        EXPECT_EQ(scene.mpPreviousTexture, c.swapped ? scene.mpSwapTexture : nullptr);
        // Gives the textures back, so that each row starts like a new frame.
        EndRenderTargets();
    }
}

TEST_F(RenderTargetsTest, FrameStartWithoutATextureForTheScenes)
{
    const auto depths = StackDepths();
    InjectFailure(Op::CreateTexture, 2, D3DERR_OUTOFVIDEOMEMORY);
    // The frame still starts when target 0 gets no texture; the scenes then go to the back buffer.
    EXPECT_TRUE(ResetRenderTargets(true, false));
    EXPECT_EQ(test::CurrentTargetTexture(), nullptr);
    // Nothing was pushed at the start of the frame, so finishing must not pop anything either. The
    // equal stack depths check this.
    FinishSceneTarget(true, false);
    EXPECT_EQ(StackDepths(), depths);
    EndRenderTargets();

    InjectFailure(Op::CreateTexture, 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_FALSE(ResetRenderTargets(false, true));
    EXPECT_EQ(StackDepths(), depths);
}

TEST_F(RenderTargetsTest, AfterAnEffectOnlyTheSceneAndGlowTargetsKeepTheirTextures)
{
    ASSERT_TRUE(ResetRenderTargets(true, true));
    FinishSceneTarget(true, true);
    // Gives all other targets a texture and a valid mark, so that whatever is missing afterwards
    // was released by AdvanceSceneTarget.
    for (int id = 1; id < RenderTarget::kCount; ++id) {
        ASSERT_TRUE(EnsureRenderTargetTexture(id));
        MarkRenderTargetValid(id);
    }
    RenderTargetTexture* picture = Target(0).mpPreviousTexture;
    AdvanceSceneTarget();
    // Target 0 has moved on: the texture that was current is now the one the next effect reads.
    EXPECT_NE(Target(0).mpPreviousTexture, picture);
    for (int id = 1; id < RenderTarget::kCount; ++id) {
        // Target 6 holds the glow picture, which later effects in the same frame may still read.
        // The blur targets must be drawn again from the new scene picture.
        const bool kept = id == 6;
        EXPECT_EQ(Target(id).mbValid, kept) << id;
        EXPECT_EQ(Target(id).GetCurrentTexture() != nullptr, kept) << id;
    }
    EndRenderTargets();
    for (RenderTargetTexture* texture : GetRenderTargetPool())
        EXPECT_FALSE(texture->mbInUse);
}

TEST_F(RenderTargetsTest, SteadyFramesMakeNoTexturesAndReleaseLeavesNone)
{
    const int liveBefore = TexturesLive();
    // One whole frame: the scenes, the glow picture, the four blur targets and the end of the
    // frame. The push and pop restore the device target that the blur selections replace.
    auto frame = [] {
        ResetRenderTargets(true, false);
        SelectRenderTarget(6, nullptr, false, false, Color());
        FinishSceneTarget(true, false);
        RenderDevice::PushRenderTarget();
        for (int id = 1; id <= 4; ++id)
            SelectRenderTarget(id, nullptr, true, true, Color());
        RenderDevice::PopRenderTarget();
        AdvanceSceneTarget();
        EndRenderTargets();
    };
    // The first frame fills the pool; the ten after it must find every texture they need there.
    frame();
    const int created = TexturesCreated();
    for (int i = 0; i < 10; ++i)
        frame();
    EXPECT_EQ(TexturesCreated(), created);

    ReleaseRenderTargets();
    EXPECT_TRUE(GetRenderTargetPool().empty());
    // Back to the count from before the first frame, so the pool held the last use of its textures
    // and none leaked.
    EXPECT_EQ(TexturesLive(), liveBefore);
}

} // namespace
