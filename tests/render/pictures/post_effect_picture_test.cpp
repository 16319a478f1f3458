// The shared scene through the post-effect chain: glow brightens the pixels around a glowing
// object, depth of field softens a far object's edges, and dimming by half leaves a selectable
// agent as it was while the others lose half their brightness.
#include <gtest/gtest.h>

#include "render/effects/PostEffectMask.h"
#include "render/objects/AfterEffect.h"
#include "render/pictures/PictureSceneFixture.h"

namespace {

class PostEffectPicture : public test::PictureSceneFixture {
protected:
    void SetUp() override
    {
        PictureSceneFixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(MakeScene(320, 240, true));
        ASSERT_EQ(test::CurrentQuality().first, 3);
        mpScene->Get().mbAfterEffectEnabled = true;
        // The scene's picture starts black under the chain: so does the screen here, so that
        // frames with and without an effect compare.
        mClear = 0;
        PostEffectMask() = 0;
    }
    void TearDown() override
    {
        PostEffectMask() = 0;
        SetDimSelectionAmount(0.0f);
        PictureSceneFixture::TearDown();
    }
    // The frame with the effects of the mask.
    std::vector<uint32_t> FrameWith(uint32_t mask)
    {
        PostEffectMask() = mask;
        DrawFrame();
        return Frame();
    }
    // Pixels outside the crate's outline by between `from` and `to` pixels.
    std::vector<size_t> AroundCrate(float from, float to) const
    {
        const std::vector<Vector2> hull = CrateOutline();
        std::vector<size_t> out;
        for (uint32_t y = 0; y < mHeight; ++y)
            for (uint32_t x = 0; x < mWidth; ++x) {
                const float inside = InsideBy(hull, (float)x + 0.5f, (float)y + 0.5f);
                if (inside <= -from && inside >= -to)
                    out.push_back((size_t)y * mWidth + x);
            }
        return out;
    }
};

TEST_F(PostEffectPicture, GlowBrightensThePixelsAroundAGlowingObject)
{
    ASSERT_NO_FATAL_FAILURE(BuildCrateScene(1.0f));
    const std::vector<uint32_t> plain = FrameWith(0);
    const std::vector<uint32_t> glowing = FrameWith(kPostEffectGlow);
    SavePicture(plain, "no_glow");
    SavePicture(glowing, "glow");
    const std::vector<size_t> around = AroundCrate(1.5f, 3.0f);
    ASSERT_GT(around.size(), 50u);
    size_t brighter = 0;
    for (size_t at : around) {
        ASSERT_EQ(plain[at] & 0xFFFFFFu, mClear) << at % mWidth << "," << at / mWidth;
        brighter += test::Brightness(glowing[at]) > test::Brightness(plain[at]);
    }
    EXPECT_GT(brighter, around.size() * 9 / 10);
    EXPECT_TRUE(FrameWith(kPostEffectGlow) == glowing) << "drawn again, the same bytes";
}

TEST_F(PostEffectPicture, DepthOfFieldSoftensAFarObjectsEdges)
{
    ASSERT_NO_FATAL_FAILURE(BuildCrateScene());
    // In focus up to 3 units ahead, wholly blurred from 5 on: the crate stands 7 to 9 away.
    Camera* camera = GetCamera();
    camera->SetDOFEnabled(true);
    camera->SetDOFNear(0.0f);
    camera->SetDOFNearRamp(0.0f);
    camera->SetDOFFar(3.0f);
    camera->SetDOFFarRamp(2.0f);
    const std::vector<uint32_t> sharp = FrameWith(0);
    const std::vector<uint32_t> soft = FrameWith(kPostEffectDepthOfField);
    SavePicture(sharp, "no_depth_of_field");
    SavePicture(soft, "depth_of_field");
    // The step across the crate's outline: a pixel two inside against one two outside, along
    // the outline's edges.
    const std::vector<Vector2> hull = CrateOutline();
    auto contrast = [&](const std::vector<uint32_t>& frame) {
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i < hull.size(); ++i) {
            const Vector2 a = hull[i], b = hull[(i + 1) % hull.size()];
            const float ex = b.x - a.x, ey = b.y - a.y, length = std::sqrt(ex * ex + ey * ey);
            for (float t = 4.0f; t < length - 4.0f; t += 2.0f) {
                const float x = a.x + ex * t / length, y = a.y + ey * t / length;
                // Both ways across the edge; the outline decides which side is inside.
                const float nx = -ey / length, ny = ex / length;
                const float s = InsideBy(hull, x + nx, y + ny) > InsideBy(hull, x - nx, y - ny) ? 1.0f : -1.0f;
                const int ix = (int)(x + s * nx * 2.5f), iy = (int)(y + s * ny * 2.5f);
                const int ox = (int)(x - s * nx * 2.5f), oy = (int)(y - s * ny * 2.5f);
                if (ix < 0 || iy < 0 || ox < 0 || oy < 0 || ix >= (int)mWidth || ox >= (int)mWidth ||
                    iy >= (int)mHeight || oy >= (int)mHeight)
                    continue;
                sum += std::abs(test::Brightness(frame[(size_t)iy * mWidth + ix]) -
                                test::Brightness(frame[(size_t)oy * mWidth + ox]));
                ++count;
            }
        }
        return count ? sum / count : 0.0;
    };
    EXPECT_LT(contrast(soft), contrast(sharp) * 0.8);
}

TEST_F(PostEffectPicture, DimmingByHalfSparesTheSelectableAgent)
{
    ASSERT_NO_FATAL_FAILURE(BuildCrateScene());
    // The crate is selectable, its extents its box; the toon boxes are not.
    Agent* crate = CrateAgent();
    crate->mhProps = GetOrCreateRuntimePropertySet(String("Crate_runtime.prop"));
    PropertySet* props = PropertySet::FromHandle(crate->mhProps);
    props->SetKeyValue<Vector3>(Symbol("Extents Min"), Vector3(-kCrateHalf, -kCrateHalf, -kCrateHalf));
    props->SetKeyValue<Vector3>(Symbol("Extents Max"), Vector3(kCrateHalf, kCrateHalf, kCrateHalf));
    crate->mpNode->AddObjData<AfterEffect>(new AfterEffect, Symbol())->mSelectable = true;
    Agent* toon = mpToonFlat->GetAgent();
    toon->mpNode->AddObjData<AfterEffect>(new AfterEffect, Symbol())->mSelectable = false;
    for (Agent* agent : {crate, toon, mpToonRing->GetAgent()})
        test::AddAgentInfo(mpScene->Get(), agent->mName.c_str())->mpAgent = Ptr<Agent>(agent);

    const std::vector<uint32_t> plain = FrameWith(0);
    SetDimSelectionAmount(0.5f);
    const std::vector<uint32_t> dimmed = FrameWith(0);
    SavePicture(plain, "no_dim");
    SavePicture(dimmed, "dim_half");

    const PixelBox toonBox = ProjectedBox(toon, 0.6f, 0);
    int toonPixels = 0;
    for (int y = toonBox.top; y < toonBox.bottom; ++y)
        for (int x = toonBox.left; x < toonBox.right; ++x) {
            const size_t at = (size_t)y * mWidth + x;
            if ((plain[at] & 0xFFFFFFu) == mClear)
                continue;
            ++toonPixels;
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(test::Channel(dimmed[at], c), test::Channel(plain[at], c) * 0.5, 2.0)
                    << "toon pixel " << x << "," << y << " channel " << c;
        }
    EXPECT_GT(toonPixels, 100);
    // The crate's pixels well inside its outline are as they were.
    const std::vector<Vector2> hull = CrateOutline();
    int cratePixels = 0;
    for (uint32_t y = 0; y < mHeight; ++y)
        for (uint32_t x = 0; x < mWidth; ++x) {
            if (InsideBy(hull, (float)x + 0.5f, (float)y + 0.5f) < 2.0f)
                continue;
            const size_t at = (size_t)y * mWidth + x;
            ++cratePixels;
            for (int c = 0; c < 3; ++c)
                ASSERT_NEAR(test::Channel(dimmed[at], c), test::Channel(plain[at], c), 1.0)
                    << "crate pixel " << x << "," << y << " channel " << c;
        }
    EXPECT_GT(cratePixels, 500);
}

} // namespace
