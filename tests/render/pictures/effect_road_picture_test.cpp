// The shared scene through the effect set on shader path 3: the crate in the same box as on the
// classic road, its side towards the light brighter than the side away, its pixels nearer the
// light brighter, and its normal-mapped form drawn otherwise.
#include <gtest/gtest.h>

#include "render/pictures/PictureSceneFixture.h"

namespace {

class EffectRoadPicture : public test::PictureSceneFixture {};

TEST_F(EffectRoadPicture, TheCrateKeepsItsBoxIsLitByDistanceAndShowsItsNormalMap)
{
    ASSERT_NO_FATAL_FAILURE(MakeScene(320, 240, true));
    ASSERT_EQ(test::CurrentQuality().first, 3);
    ASSERT_NO_FATAL_FAILURE(BuildCrateScene());
    DrawFrame();
    const std::vector<uint32_t> frame = Frame();
    SavePicture(frame, "effect_road");
    ASSERT_TRUE(mpCrate->GetMeshHandle().GetPtr()->mTriangleSets[0].mbUseEffect);
    ASSERT_NO_FATAL_FAILURE(ExpectClearCorners(frame));
    ASSERT_NO_FATAL_FAILURE(ExpectCrateFillsItsOutline(frame));

    // On the side most turned towards the light, the light cells' tenth nearest the light
    // against the tenth farthest from it.
    const std::vector<FaceShade> sides = CrateSideShades(frame);
    ASSERT_GE(sides.size(), 2u);
    EXPECT_GT(sides.front().lightCells, sides.back().lightCells + 30.0) << "lit side " << sides.front().face
                                                                          << ", side away " << sides.back().face;
    const std::vector<std::vector<FacePixel>> pixels = CrateFacePixels({sides.front().face});
    const test::BoxFace face = test::BoxFaces(Vector3(kCrateHalf, kCrateHalf, kCrateHalf))[(size_t)sides.front().face];
    std::vector<std::pair<float, int>> byDistance;
    for (const FacePixel& p : pixels[0]) {
        if (!ClearOfEdges(p) || !test::CheckerLightAt(p.u, p.v))
            continue;
        const Vector3 world = WorldOf(CrateAgent(), face.origin + face.alongU * (float)p.u + face.alongV * (float)p.v);
        byDistance.emplace_back((world - mpLight->GetWorldPosition()).Length(),
                                test::Brightness(frame[(size_t)p.y * mWidth + p.x]));
    }
    ASSERT_GE(byDistance.size(), 50u);
    std::sort(byDistance.begin(), byDistance.end());
    const size_t tenth = byDistance.size() / 10;
    double nearSum = 0.0, farSum = 0.0;
    for (size_t i = 0; i < tenth; ++i) {
        nearSum += byDistance[i].second;
        farSum += byDistance[byDistance.size() - 1 - i].second;
    }
    EXPECT_GT(nearSum / tenth, farSum / tenth + 6.0);
    DrawFrame();
    EXPECT_TRUE(Frame() == frame) << "drawn again, the same bytes";

    // The normal-mapped crate in its place: its sides are drawn otherwise, its outline is the same.
    mpCrate->SetMesh(Handle<D3DMesh>(String("crate_bumpy.d3dmesh")));
    DrawFrame();
    const std::vector<uint32_t> bumpy = Frame();
    SavePicture(bumpy, "effect_road_normal_map");
    ASSERT_NO_FATAL_FAILURE(ExpectCrateFillsItsOutline(bumpy));
    int differing = 0, compared = 0;
    for (const FacePixel& p : pixels[0]) {
        const size_t at = (size_t)p.y * mWidth + p.x;
        ++compared;
        differing += (frame[at] & 0xFFFFFFu) != (bumpy[at] & 0xFFFFFFu);
    }
    EXPECT_GT(differing, compared / 4);
}

} // namespace
