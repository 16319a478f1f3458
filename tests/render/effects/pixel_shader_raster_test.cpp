// The Bump and Lightmap stage rows drawn by the rasteriser: a quad over the whole target with
// every texture read at one texel, against the colour the rows' operations give, worked out here
// from the texels and vertex colours.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/d3d/D3DDevice.h"
#include "platform/d3d/D3DResources.h"
#include "render/device/K5Texture.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderSettings.h"
#include "render/device/RenderStaticResources.h"
#include "render/device/StaticTextures.h"
#include "render/effects/K5PixelShader.h"
#include "render/effects/ShaderParams.h"
#include "support/RasterFixture.h"

namespace {

using namespace os::d3d;

struct QuadVertex {
    float x, y, z;
    uint32_t diffuse, specular;
    float uv[4][2];
};
constexpr DWORD kQuadFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | (4u << 8);

struct DrawnMaterial : ShaderParams {
    K5Texture* GetLightMap() const override { return lightMap; }
    float GetEccentricity() const override { return 0.3f; }
    K5Texture* lightMap = nullptr;
};

struct Rgba {
    float c[4];  // r, g, b, a
};

Rgba FromArgb(uint32_t argb)
{
    return {{((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
             (argb >> 24) / 255.0f}};
}

float Clamp01(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// Texel (x, y) of level 0 of an A8R8G8B8 texture.
Rgba TexelOf(K5Texture* texture, int x, int y)
{
    IDirect3DTexture9* t = texture->GetD3DTexture();
    D3DLOCKED_RECT locked;
    EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
    uint32_t word = 0;
    if (locked.pBits)
        word = *(const uint32_t*)((const uint8_t*)locked.pBits + y * locked.Pitch + x * 4);
    t->UnlockRect(0);
    return FromArgb(word);
}

void Fill(K5Texture& texture, uint32_t argb)
{
    ASSERT_TRUE(texture.Create(8, 8, true, false));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture.GetD3DTexture()->LockRect(0, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            *(uint32_t*)((uint8_t*)locked.pBits + y * locked.Pitch + x * 4) = argb;
    texture.GetD3DTexture()->UnlockRect(0);
}

class PixelShaderRaster : public test::RasterFixture {
protected:
    void SetUp() override
    {
        MakeDevice(16, 16);
        RenderSettings& rs = RenderSettings::Get();
        rs.mpDevice = Device();
        // Point samples and a bump operation that only moves coordinates: with a zero bump
        // matrix every stage reads the one texel under the coordinates.
        rs.mMinFilter = rs.mMagFilter = D3DTEXF_POINT;
        rs.mBumpOperation = D3DTOP_BUMPENVMAP;
        RenderDevice::InitStaticResources();
        K5PixelShader::CreateAll();
        Fill(mDiffuse, 0xFF664D99u);   // (0.4, 0.3, 0.6, 1)
        Fill(mLightMap, 0xC0B38033u);  // alpha 192 becomes 127 once the light map is set up
        Device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        Device()->SetRenderState(D3DRS_ZENABLE, 0);
        Device()->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        D3DMATRIX identity;
        for (int i = 0; i < 4; ++i)
            identity.m[i][i] = 1.0f;
        for (D3DTRANSFORMSTATETYPE t : {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION})
            Device()->SetTransform(t, &identity);
    }
    void TearDown() override
    {
        K5PixelShader::ClearAll();
        RenderDevice::ReleaseStaticResources();
        ClearStaticTextures();
        mDiffuse = K5Texture();
        mLightMap = K5Texture();
        RenderSettings::ResetForTests();
        test::RasterFixture::TearDown();
    }

    // A quad over the target whose every coordinate set reads texel (4, 4) of an 8 x 8 texture
    // and the highlight's texel (32, 32).
    void DrawQuad(uint32_t diffuse, uint32_t specular)
    {
        const float u = 4.5f / 8.0f;
        std::vector<QuadVertex> v;
        const float corners[6][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, 1}, {1, -1}, {-1, -1}};
        for (const auto& c : corners) {
            QuadVertex q{c[0], c[1], 0.5f, diffuse, specular, {}};
            for (auto& set : q.uv)
                set[0] = set[1] = u;
            q.uv[3][0] = q.uv[3][1] = 32.5f / 64.0f;
            v.push_back(q);
        }
        Device()->SetFVF(kQuadFvf);
        ASSERT_EQ(Device()->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, v.data(), sizeof(QuadVertex)), D3D_OK);
    }

    void ExpectQuad(const float rgb[3])
    {
        const uint32_t word = Pixel(8, 8);
        const int got[3] = {(int)((word >> 16) & 0xFF), (int)((word >> 8) & 0xFF), (int)(word & 0xFF)};
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(got[ch], Clamp01(rgb[ch]) * 255.0f, 1.0f) << "channel " << ch;
    }

    K5Texture mDiffuse, mLightMap;
    DrawnMaterial mMaterial;
};

TEST_F(PixelShaderRaster, BumpRowsDoubleTheDiffuseAndAddTheHighlightByAlpha)
{
    K5PixelShader* bump = K5PixelShader::FindShader(Symbol("Bump"));
    bump->SetupStages(&mMaterial, 0);
    RenderDevice::SetTexture(bump->GetDiffuseStage(), &mDiffuse);
    const uint32_t diffuse = 0xFF8099CCu, specular = 0x80000000u;
    DrawQuad(diffuse, specular);

    // Stage 0: 2 x texture x diffuse, alpha from the specular colour; stage 1 modulates by the
    // white detail texture; stage 2 only moves coordinates; stage 3 adds the highlight times the
    // current alpha.
    const Rgba t = TexelOf(&mDiffuse, 4, 4), d = FromArgb(diffuse), s = FromArgb(specular);
    const Rgba h = TexelOf(GetHighlightTexture(0.3f), 32, 32);
    float rgb[3];
    for (int ch = 0; ch < 3; ++ch) {
        const float current = Clamp01(2.0f * t.c[ch] * d.c[ch]);
        rgb[ch] = current + s.c[3] * h.c[ch];
    }
    ExpectQuad(rgb);
}

TEST_F(PixelShaderRaster, LightmapRowsBlendByTheHalvedAlphaAndDoubleTheDiffuseTexture)
{
    mMaterial.lightMap = &mLightMap;
    K5PixelShader* lightmap = K5PixelShader::FindShader(Symbol("Lightmap"));
    lightmap->SetupStages(&mMaterial, 0);
    RenderDevice::SetTexture(lightmap->GetDiffuseStage(), &mDiffuse);
    const uint32_t diffuse = 0xFF406080u;
    DrawQuad(diffuse, 0);

    // Stage 0: the light map blended over the diffuse colour by its alpha, now 127; stage 1:
    // 2 x the diffuse texture x that.
    const Rgba l = TexelOf(&mLightMap, 4, 4), t = TexelOf(&mDiffuse, 4, 4), d = FromArgb(diffuse);
    EXPECT_EQ(l.c[3], 127.0f / 255.0f);
    float rgb[3];
    for (int ch = 0; ch < 3; ++ch) {
        const float blended = l.c[ch] * l.c[3] + d.c[ch] * (1.0f - l.c[3]);
        rgb[ch] = 2.0f * t.c[ch] * blended;
    }
    ExpectQuad(rgb);
}

} // namespace
