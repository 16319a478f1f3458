// The renderer's own textures and buffers: built at every device creation or reset without
// piling up copies, found by the lookups that use them, and all gone after the release.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/d3d/D3DMachine.h"
#include "render/device/K5Texture.h"
#include "render/device/K5VertexBuffer.h"
#include "render/device/RenderStaticResources.h"
#include "render/device/StaticTextures.h"
#include "TextureTestPixels.h"
#include "WindowDeviceFixture.h"

namespace {

using namespace os::d3d;

// Checks the textures and vertex buffers the renderer keeps for itself, across device creation,
// reset and release. The base fixture has a window and device ready, so a further CreateDevice()
// on the same window acts as the reset. Leaks and copies show as changes in the device layer's
// live object counts, while contents are read back through buffer locks and single texels. The
// lookups return wrapper objects, so the tests also ask for the device texture behind them, which
// can be absent although the wrapper exists.
class StaticResourcesTest : public test::WindowDeviceFixture {};

// Copies the first `count` floats out under a lock. A failed lock gives an empty vector, so a
// comparison with expected values fails instead of reading through a bad pointer.
std::vector<float> BufferFloats(K5VertexBuffer& buffer, int count)
{
    std::vector<float> out;
    if (!buffer.Lock())
        return out;
    out.resize((size_t)count);
    std::memcpy(out.data(), buffer.mpLockedData, out.size() * sizeof(float));
    buffer.Unlock();
    return out;
}

TEST_F(StaticResourcesTest, ResetsRebuildWithoutCopiesAndReleaseFreesAll)
{
    const LiveCounts afterCreate = GetLiveCounts();
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    const LiveCounts afterResets = GetLiveCounts();
    EXPECT_EQ(afterResets.Live(ObjectKind::Texture), afterCreate.Live(ObjectKind::Texture));
    EXPECT_EQ(afterResets.Live(ObjectKind::VertexBuffer), afterCreate.Live(ObjectKind::VertexBuffer));
    // Eleven textures: white, default, lookup, two environment maps, six toon ramps.
    EXPECT_EQ(afterResets.Live(ObjectKind::Texture), 11);

    for (const char* name : {"Static White Texture", "Static Black Texture", "Static Diffuse Env Map",
                             "Static Diffuse Bump Lightmap Env Map"}) {
        K5Texture* texture = FindStaticTexture(name);
        ASSERT_NE(texture, nullptr) << name;
        EXPECT_TRUE(texture->HasD3DTexture()) << name;
        EXPECT_EQ(std::string(texture->mName.c_str()), name);
    }
    ASSERT_NE(GetStaticLookupTexture(), nullptr);
    EXPECT_TRUE(GetStaticLookupTexture()->HasD3DTexture());

    // Read in threes, buffer 0 is the unit square at z = 1: (0,0), (0,1), (1,1), (1,0). Buffer 1
    // has one pair for each of those corners with the second value turned over, 1 - y: (0,1),
    // (0,0), (1,0), (1,1).
    EXPECT_EQ(BufferFloats(GetStaticVertexBuffer(0), 12),
              (std::vector<float>{0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1}));
    EXPECT_EQ(BufferFloats(GetStaticVertexBuffer(1), 8), (std::vector<float>{0, 1, 0, 0, 1, 0, 1, 1}));
    K5VertexBuffer& ones = GetStaticVertexBuffer(2);
    EXPECT_EQ(GetStaticConstantOneBuffer(), &ones);
    EXPECT_EQ(ones.mNumVerts, 65535);
    const std::vector<float> oneValues = BufferFloats(ones, 65535);
    EXPECT_EQ(std::count(oneValues.begin(), oneValues.end(), 1.0f), 65535);

    // Highlight textures are made on request and are not among the eleven, so one is made first to
    // give the release something of that kind to free.
    GetHighlightTexture(0.5f);
    RenderDevice::ReleaseStaticResources();
    const LiveCounts released = GetLiveCounts();
    EXPECT_EQ(released.Live(ObjectKind::Texture), 0);
    EXPECT_EQ(released.Live(ObjectKind::VertexBuffer), 0);
    EXPECT_EQ(FindStaticTexture("Static Black Texture"), nullptr);
    EXPECT_EQ(RenderDevice::GetToonTexture(3), nullptr);
    EXPECT_EQ(GetHighlightTextureCount(), 0);
    // A second release finds nothing.
    RenderDevice::ReleaseStaticResources();
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Texture), 0);
}

TEST_F(StaticResourcesTest, UnboundStageShowsTheMidGreyDefault)
{
    K5Texture* grey = GetStaticDefaultTexture();
    ASSERT_NE(grey, nullptr);
    // Colour bytes only: the solid textures have no alpha channel.
    EXPECT_EQ(test::ReadTexel(*grey, 0, 2, 3), test::Bgra(127, 127, 127, 0));
    EXPECT_EQ(test::ReadTexel(*GetStaticWhiteTexture(), 0, 2, 3), test::Bgra(254, 254, 254, 0));

    RenderDevice::SetTexture(3, nullptr);
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture() adds a reference to what it returns, hence the Release() below; without it the
    // default texture would stay alive after the renderer lets go of it.
    Device()->GetTexture(3, &bound);
    EXPECT_EQ(bound, grey->GetD3DTexture());
    if (bound)
        bound->Release();
    RenderDevice::UnbindAllTextures();
}

TEST_F(StaticResourcesTest, ToonRampsFoundByLevelCount)
{
    for (int n = 2; n <= 7; ++n) {
        K5Texture* ramp = RenderDevice::GetToonTexture(n);
        ASSERT_NE(ramp, nullptr) << n;
        EXPECT_EQ(std::string(ramp->mName.c_str()), "ToonTexture_" + std::to_string(n));
    }
    // Unsupported counts fall back to the four-level ramp.
    EXPECT_EQ(RenderDevice::GetToonTexture(0), RenderDevice::GetToonTexture(4));
    K5Texture* four = RenderDevice::GetToonTexture(4);
    // Shadow (0.7 grey) on the left, white on the right.
    EXPECT_EQ(test::ReadTexel(*four, 0, 10), test::Bgra(178, 178, 178, 255));
    EXPECT_EQ(test::ReadTexel(*four, 63, 10), test::Bgra(255, 255, 255, 255));
}

TEST_F(StaticResourcesTest, HighlightTexturesKeyedByClampedGlossiness)
{
    // The key is the glossiness in hundredths, held to 1..100: 0.001 lies below 1 and is raised to
    // it, 0.01 is 1 exactly, and 2.0 would be 200 and drops to 100. The four calls therefore make
    // two textures.
    K5Texture* low = GetHighlightTexture(0.001f);
    EXPECT_EQ(GetHighlightTexture(0.01f), low);  // both clamp to key 1
    K5Texture* high = GetHighlightTexture(2.0f);
    EXPECT_EQ(GetHighlightTexture(1.0f), high);  // key 100
    EXPECT_NE(low, high);
    EXPECT_EQ(GetHighlightTextureCount(), 2);

    ASSERT_TRUE(high->HasD3DTexture());
    EXPECT_EQ(high->mD3DFormat, D3DFMT_A8R8G8B8);
    EXPECT_EQ(high->GetLevelCount(), 7u);  // 64 .. 1
    // The centre is at (32, 32), where r = 0 and the cosine is 1. The next sample lies 16 texels
    // away: r = 0.516, cosine 0.689, squared 0.475, times 255 is 121.
    EXPECT_EQ(test::ReadTexel(*high, 32, 32), test::Bgra(255, 255, 255, 255));
    // r = 16 / 31 at gloss 1: cos(r * pi / 2) squared, times 255.
    EXPECT_EQ(test::ReadTexel(*high, 32, 48), test::Bgra(121, 121, 121, 255));
    // On the rim (r = 1) and in the corner nothing is lit.
    EXPECT_EQ(test::ReadTexel(*high, 32, 63), test::Bgra(0, 0, 0, 255));
    EXPECT_EQ(test::ReadTexel(*high, 0, 0), test::Bgra(0, 0, 0, 255));
}

TEST_F(StaticResourcesTest, FailedCreationLeavesTheRestAndTheNextResetRepairs)
{
    InjectFailure(Op::CreateTexture, 1, E_OUTOFMEMORY);
    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    // The wrapper is there without its device texture, so a null check alone does not tell a
    // caller that there is something to bind.
    ASSERT_NE(GetStaticWhiteTexture(), nullptr);
    EXPECT_FALSE(GetStaticWhiteTexture()->HasD3DTexture());
    EXPECT_TRUE(GetStaticDefaultTexture()->HasD3DTexture());
    EXPECT_TRUE(RenderDevice::GetToonTexture(7)->HasD3DTexture());

    ASSERT_TRUE(RenderDevice::CreateDevice(mWindow));
    EXPECT_TRUE(GetStaticWhiteTexture()->HasD3DTexture());
    // Eleven again: the missing texture came back and the survivors were not doubled.
    EXPECT_EQ(GetLiveCounts().Live(ObjectKind::Texture), 11);
}

} // namespace
