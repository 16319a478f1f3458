// The helpers beside the mesh geometry operations: a texture loaded or made white with its alpha
// halved, opaque texels copied over the area both textures cover, the plane test and the
// liveness test of an animated value.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "anim/AnimationValueInterfaceBase.h"
#include "anim/PlaybackController.h"
#include "platform/d3dx/D3DXTexture.h"
#include "render/device/K5Texture.h"
#include "render/device/TextureTestPixels.h"
#include "render/objects/MeshUtilities.h"
#include "support/ConsoleCapture.h"
#include "support/HeadlessDevice.h"
#include "support/TempFileSystem.h"

namespace {

using namespace os::d3d;
using test::Bgra;
using test::ReadTexel;

// Textures can only be made while a device exists. The fixture's member outlives every local of a
// test body, so textures held in locals are released before the device goes.
class MeshUtilitiesTest : public test::ConsoleTest {
protected:
    test::HeadlessDevice mDevice;
    test::TempFolder mFolder{"mesh_utilities"};
};

TEST_F(MeshUtilitiesTest, ATextureLoadsOrBecomesWhiteAndItsAlphaIsHalvedOnce)
{
    // Nothing writes this file into the temporary folder, so the load fails and the white fallback
    // is what comes back. The caller owns the returned texture.
    std::unique_ptr<K5Texture> white(LoadTextureOrWhite((mFolder.mPath + "/missing.dds").c_str()));
    ASSERT_TRUE(white->HasD3DTexture());
    EXPECT_EQ(white->mWidth, 512u);
    EXPECT_EQ(white->mHeight, 512u);
    // The samples run along the anti-diagonal: (0, 511), (300, 211) and (511, 0), two opposite
    // corners and one inner texel. White's alpha of 255 has already become 127 here.
    for (uint32_t xy : {0u, 300u, 511u})
        EXPECT_EQ(ReadTexel(*white, xy, 511 - xy), Bgra(255, 255, 255, 127)) << xy;

    // A file: alphas of 7 or less stay, the others become 127.
    K5Texture image;
    // One texel for each side of the threshold and for both ends of the range; x picks the alpha,
    // the colour stays the same.
    test::MakeA8R8G8B8(image, 4, 1, [](uint32_t x, uint32_t) {
        const uint8_t alphas[] = {0, 7, 8, 255};
        return Bgra(10, 20, 30, alphas[x]);
    });
    const std::string path = mFolder.mPath + "/alpha.dds";
    ASSERT_TRUE(SUCCEEDED(os::d3dx::D3DXSaveTextureToFileA(path.c_str(), os::d3dx::D3DXIFF_DDS,
                                                           image.GetD3DTexture(), nullptr)));
    std::unique_ptr<K5Texture> loaded(LoadTextureOrWhite(path.c_str()));
    // A failed load would give the 512 wide white texture, so the width proves that the file
    // itself was read.
    ASSERT_EQ(loaded->mWidth, 4u);
    // Above the threshold the result is a fixed 127, not half of the value: 8 rises to 127 just as
    // 255 falls to it.
    const uint8_t halved[] = {0, 7, 127, 127};
    for (uint32_t x = 0; x < 4; ++x)
        EXPECT_EQ(ReadTexel(*loaded, x, 0), Bgra(10, 20, 30, halved[x])) << x;
    // Only once.
    loaded->ForceHalfAlphaOnce();
    EXPECT_EQ(ReadTexel(*loaded, 3, 0)[3], 127);
}

TEST_F(MeshUtilitiesTest, OpaqueTexelsAreCopiedOverTheAreaBothTexturesCover)
{
    // Source: 4 x 2, alpha 8 where x is odd, 7 where it is even.
    auto makeSource = [](K5Texture& source) {
        test::MakeA8R8G8B8(source, 4, 2, [](uint32_t x, uint32_t y) {
            // Blue and green carry the texel's position plus one, so a texel copied to the wrong
            // place, or not at all, differs from the zeroed destination.
            return Bgra((uint8_t)(x + 1), (uint8_t)(y + 1), 50, x % 2 ? 8 : 7);
        });
    };
    // One destination is narrower than the 4 x 2 source and one is larger in both directions, so
    // the overlap is 2 x 2 and then 4 x 2.
    const struct {
        uint32_t width, height;
    } sizes[] = {{2, 2}, {8, 4}};
    for (const auto& size : sizes) {
        K5Texture source;
        makeSource(source);
        K5Texture destination;
        test::MakeA8R8G8B8(destination, size.width, size.height,
                           [](uint32_t, uint32_t) { return Bgra(0, 0, 0, 0); });
        ASSERT_TRUE(CopyOpaqueTexels(source, destination)) << size.width;
        for (uint32_t y = 0; y < size.height; ++y)
            for (uint32_t x = 0; x < size.width; ++x) {
                // In the 2 x 2 destination only column 1 is taken; in the 8 x 4 one columns 1 and
                // 3 of rows 0 and 1. Alpha 7 counts as transparent and 8 as opaque.
                const bool copied = x < 4 && y < 2 && x % 2 == 1;
                EXPECT_EQ(ReadTexel(destination, x, y),
                          copied ? Bgra((uint8_t)(x + 1), (uint8_t)(y + 1), 50, 8) : Bgra(0, 0, 0, 0))
                    << size.width << ": " << x << "," << y;
            }
    }

    // A source of another format is converted first; a destination without 4-byte texels, or
    // without an image, takes nothing.
    K5Texture opaque;
    ASSERT_TRUE(opaque.CreateWithFormat(2, 2, D3DFMT_X8R8G8B8));
    test::FillLevel(opaque, 0, 4, [](uint32_t, uint32_t) { return Bgra(9, 9, 9, 0); });
    K5Texture destination;
    test::MakeA8R8G8B8(destination, 2, 2, [](uint32_t, uint32_t) { return Bgra(0, 0, 0, 0); });
    EXPECT_TRUE(CopyOpaqueTexels(opaque, destination));
    // The conversion happens in the source object itself, so a caller finds its texture in another
    // format afterwards.
    EXPECT_EQ(opaque.mD3DFormat, D3DFMT_A8R8G8B8);
    // The alpha byte of 0 written above has no meaning in X8R8G8B8. Conversion makes it 255, which
    // is why these texels pass the threshold.
    EXPECT_EQ(ReadTexel(destination, 1, 1), Bgra(9, 9, 9, 255));
    K5Texture compressed;
    // DXT1 stores blocks of 4 x 4 texels, so there is no single texel to write to.
    ASSERT_TRUE(compressed.CreateWithFormat(4, 4, D3DFMT_DXT1));
    K5Texture source;
    makeSource(source);
    EXPECT_FALSE(CopyOpaqueTexels(source, compressed));
    K5Texture empty;
    EXPECT_FALSE(CopyOpaqueTexels(source, empty));
    EXPECT_FALSE(CopyOpaqueTexels(empty, destination));
}

TEST(MeshUtilities, ADirectionIsBehindAPlaneWhenItOpposesTheNormal)
{
    // Only the normal takes part, not the distance of -5. For (0, 0, 2) the dot product is 2 and
    // the answer is no; adding the distance would give -3 and turn it round.
    const os::d3dx::D3DXVECTOR4 plane{0.0f, 0.0f, 1.0f, -5.0f};
    EXPECT_TRUE(IsDirectionBehindPlane(Vector3(0.0f, 1.0f, -0.001f), plane));
    EXPECT_FALSE(IsDirectionBehindPlane(Vector3(1.0f, 0.0f, 0.0f), plane));  // along the plane
    EXPECT_FALSE(IsDirectionBehindPlane(Vector3(0.0f, 0.0f, 2.0f), plane));
}

class PlainValue : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueClassDescription() override { return nullptr; }
};

TEST(MeshUtilities, AValueContributesWhenEnabledActiveAndWeighted)
{
    PlainValue value;
    auto* controller = new PlaybackController();
    controller->mFlags = PlaybackController::kPlaybackActive;
    // With a controller its active flag decides and the boolean is ignored, so false still passes.
    // The weight 0.00001 is just enough, 0.0000099 is not.
    EXPECT_TRUE(IsContributionActive(value, controller, false, 0.00001f));
    EXPECT_FALSE(IsContributionActive(value, controller, true, 0.0000099f));
    controller->mFlags = 0;
    EXPECT_FALSE(IsContributionActive(value, controller, true, 1.0f));  // the controller decides
    // Without a controller the boolean takes over that role.
    EXPECT_TRUE(IsContributionActive(value, nullptr, true, 1.0f));
    EXPECT_FALSE(IsContributionActive(value, nullptr, false, 1.0f));
    // This bit on the value itself switches it off, whatever the boolean and the weight say.
    value.mFlags = 0x1;
    EXPECT_FALSE(IsContributionActive(value, nullptr, true, 1.0f));
    delete controller;
}

} // namespace
