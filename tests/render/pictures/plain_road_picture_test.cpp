// The shared scene on the classic shaders: the crate fills the projection of its corners, its
// lit side is brighter than the side away from the light, its checker edges lie where the
// texture coordinates put them; the toon box without outline shows only its ramp's shades, the
// one with outline wears a ring of the outline colour; the corners keep the clear colour.
#include <gtest/gtest.h>

#include <set>

#include "render/pictures/PictureSceneFixture.h"

namespace {

using test::Brightness;

class PlainRoadPicture : public test::PictureSceneFixture {};

TEST_F(PlainRoadPicture, CrateAndToonBoxesShowWhatTheSceneHolds)
{
    ASSERT_NO_FATAL_FAILURE(MakeScene(320, 240, false));
    ASSERT_NO_FATAL_FAILURE(BuildCrateScene());
    DrawFrame();
    const std::vector<uint32_t> frame = Frame();
    SavePicture(frame, "plain_road");

    ASSERT_NO_FATAL_FAILURE(ExpectClearCorners(frame));
    ASSERT_NO_FATAL_FAILURE(ExpectCrateFillsItsOutline(frame));

    const std::vector<FaceShade> sides = CrateSideShades(frame);
    ASSERT_GE(sides.size(), 2u);
    // The visible side most turned towards the light against the one most turned away.
    EXPECT_GT(sides.front().towardsLight, sides.back().towardsLight);
    EXPECT_GT(sides.front().lightCells, sides.back().lightCells + 30.0) << "lit side " << sides.front().face
                                                                          << ", side away " << sides.back().face;
    ASSERT_NO_FATAL_FAILURE(ExpectCheckerWhereUvSays(frame));

    // The toon box without outline: every pixel one of its ramp's shades, at least two of them.
    std::set<uint32_t> shades;
    const PixelBox flat = ProjectedBox(mpToonFlat->GetAgent(), 0.6f, 2);
    for (int y = flat.top; y < flat.bottom; ++y)
        for (int x = flat.left; x < flat.right; ++x) {
            const uint32_t word = frame[(size_t)y * mWidth + x] & 0xFFFFFFu;
            if (word == mClear)
                continue;
            bool inRamp = false;
            for (uint32_t shade : kRampShades)
                inRamp |= word == (shade & 0xFFFFFFu);
            ASSERT_TRUE(inRamp) << std::hex << word << std::dec << " at " << x << "," << y;
            shades.insert(word);
        }
    EXPECT_GE(shades.size(), 2u);

    ASSERT_NO_FATAL_FAILURE(ExpectOutlineRing(frame, mpToonRing->GetAgent(), 0.6f, 0xFF0000u));

    // Drawn again, the same bytes.
    DrawFrame();
    EXPECT_TRUE(Frame() == frame);
}

} // namespace
