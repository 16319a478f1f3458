// The texture stages: every operation on fixed inputs against the same float formula, argument
// modifiers, the temporary register, DISABLE ending the chain, colour and alpha apart, and the
// specular colour added at the end.
#include <gtest/gtest.h>

#include <cstring>

#include "RasterDraws.h"
#include "support/RasterFixture.h"

namespace {

using namespace raster_test;

// Draws a uniformly coloured quad through Direct3D 9 texture stages and compares the resulting
// pixel with a value computed on the CPU. Each test programs the stages with Stage, builds the
// expected colour in floats from the same packed constants, and checks Draw against Pack of it.
// The fixture holds the device state and a one-texel texture, so stage settings persist from one
// draw to the next until they are overwritten. This vertex layout must keep the field order that
// kLitFvf declares, since its size is the stride.
struct LitVertex {
    float x, y, z;
    uint32_t diffuse, specular;
    float u, v;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX1;

// The fixed inputs, as the pipeline reads them (byte / 255).
constexpr uint32_t kDiffuse = 0x663399E6u, kSpecular = 0x00305070u, kTexel = 0xC08020F0u, kFactor = 0x4010A0E0u;

struct Rgba {
    float c[4];
};

// Reorders packed ARGB into red, green, blue, alpha, so index 3 is alpha wherever a channel is
// indexed.
Rgba Of(uint32_t argb)
{
    return {{((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f, (argb >> 24) / 255.0f}};
}

float Clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

uint32_t Pack(const Rgba& r)
{
    // Adding 0.5 before truncation rounds to the nearest byte. The clamp comes first, so a sum
    // above 1 cannot spill into the neighbouring channel.
    auto b = [](float v) { return (uint32_t)(Clamp01(v) * 255.0f + 0.5f); };
    return b(r.c[2]) | (b(r.c[1]) << 8) | (b(r.c[0]) << 16) | (b(r.c[3]) << 24);
}

// The operation's formula on channel c (3: alpha). Blend alphas: diffuse, texture, factor, current.
float Formula(DWORD op, int c, const Rgba& a0, const Rgba& a1, const Rgba& a2, const float blend[4],
              const Rgba& current)
{
    // Results are returned unclamped and may fall below 0 or above 1; callers apply Clamp01.
    const float x = a1.c[c], y = a2.c[c];
    const bool alpha = c == 3;
    switch (op) {
    case D3DTOP_SELECTARG1: return x;
    case D3DTOP_SELECTARG2: return y;
    case D3DTOP_MODULATE: return x * y;
    case D3DTOP_MODULATE2X: return x * y * 2.0f;
    case D3DTOP_MODULATE4X: return x * y * 4.0f;
    case D3DTOP_ADD: return x + y;
    case D3DTOP_ADDSIGNED: return x + y - 0.5f;
    case D3DTOP_ADDSIGNED2X: return (x + y - 0.5f) * 2.0f;
    case D3DTOP_SUBTRACT: return x - y;
    case D3DTOP_ADDSMOOTH: return x + y - x * y;
    case D3DTOP_BLENDDIFFUSEALPHA: return x * blend[0] + y * (1.0f - blend[0]);
    case D3DTOP_BLENDTEXTUREALPHA: return x * blend[1] + y * (1.0f - blend[1]);
    case D3DTOP_BLENDFACTORALPHA: return x * blend[2] + y * (1.0f - blend[2]);
    case D3DTOP_BLENDCURRENTALPHA: return x * blend[3] + y * (1.0f - blend[3]);
    // The texture colour counts as already multiplied by its alpha, so only the second argument is
    // scaled.
    case D3DTOP_BLENDTEXTUREALPHAPM: return x + y * (1.0f - blend[1]);
    case D3DTOP_PREMODULATE: return x;
    // This and the next three mix alpha into colour, so they have no alpha form of their own; the
    // alpha channel passes argument 1 through.
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return alpha ? x : x + a1.c[3] * y;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return alpha ? x : x * y + a1.c[3];
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return alpha ? x : (1.0f - a1.c[3]) * y + x;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return alpha ? x : (1.0f - x) * y + a1.c[3];
    case D3DTOP_DOTPRODUCT3:
        // The channel index plays no part, so all four channels get the same value. With the fixed
        // texel and diffuse the sum is about 0.1393, times 4 is 0.557, which packs to 142.
        return 4.0f * ((a1.c[0] - 0.5f) * (a2.c[0] - 0.5f) + (a1.c[1] - 0.5f) * (a2.c[1] - 0.5f) +
                       (a1.c[2] - 0.5f) * (a2.c[2] - 0.5f));
    case D3DTOP_MULTIPLYADD: return a0.c[c] + x * y;
    // Argument 0 is the weight, channel by channel. For red, 16/255 of texel 128 plus 239/255 of
    // diffuse 51 gives 55.8, packed as 56.
    case D3DTOP_LERP: return a0.c[c] * x + (1.0f - a0.c[c]) * y;
    default: return current.c[c];
    }
}

class RasterStages : public test::RasterFixture {
protected:
    void SetUp() override
    {
        MakeDevice(4, 4, D3DFMT_A8R8G8B8);
        PlainStates(Device());
        // A single texel sampled at its centre gives the same colour for every pixel.
        mTexture = MakeTexture(Device(), 1, 1, D3DFMT_A8R8G8B8, 1,
                               [](uint32_t, uint32_t, uint32_t, uint8_t* bits, uint64_t) { std::memcpy(bits, &kTexel, 4); });
        Device()->SetTexture(0, mTexture);
        Device()->SetTexture(1, mTexture);
        Device()->SetRenderState(D3DRS_TEXTUREFACTOR, kFactor);
    }
    void TearDown() override
    {
        Device()->SetTexture(0, nullptr);
        Device()->SetTexture(1, nullptr);
        // Drops the fixture's own reference after both stages are unbound, and before the base
        // class tears down.
        mTexture->Release();
        test::RasterFixture::TearDown();
    }
    // Writes every argument and the result register on each call, so nothing leaks from an earlier
    // configuration. Arguments an operation does not read are passed as 0.
    void Stage(DWORD stage, DWORD colourOp, DWORD c0, DWORD c1, DWORD c2, DWORD alphaOp, DWORD a0, DWORD a1, DWORD a2,
               DWORD result = D3DTA_CURRENT)
    {
        IDirect3DDevice9* d = Device();
        d->SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
        d->SetTextureStageState(stage, D3DTSS_COLORARG0, c0);
        d->SetTextureStageState(stage, D3DTSS_COLORARG1, c1);
        d->SetTextureStageState(stage, D3DTSS_COLORARG2, c2);
        d->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
        d->SetTextureStageState(stage, D3DTSS_ALPHAARG0, a0);
        d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, a1);
        d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, a2);
        d->SetTextureStageState(stage, D3DTSS_RESULTARG, result);
        // The vertices carry one coordinate set, so every stage has to read set 0.
        d->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    }
    uint32_t Draw()
    {
        Clear(0);
        // All four corners share the same colours and texture coordinate, so interpolation cannot
        // vary the stage inputs.
        const LitVertex v[4] = {{-1, 1, 0.5f, kDiffuse, kSpecular, 0.5f, 0.5f},
                                {1, 1, 0.5f, kDiffuse, kSpecular, 0.5f, 0.5f},
                                {-1, -1, 0.5f, kDiffuse, kSpecular, 0.5f, 0.5f},
                                {1, -1, 0.5f, kDiffuse, kSpecular, 0.5f, 0.5f}};
        Device()->SetFVF(kLitFvf);
        Device()->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex));
        const uint32_t p = Pixel(1, 2);
        // Any pixel could serve as the reference; comparing all sixteen also catches gaps or
        // differences along the diagonal shared by the two triangles.
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 4; ++x)
                EXPECT_EQ(Pixel(x, y), p);
        return p;
    }

    IDirect3DTexture9* mTexture = nullptr;
};

TEST_F(RasterStages, EveryOperationOnFixedInputs)
{
    const Rgba d = Of(kDiffuse), t = Of(kTexel), f = Of(kFactor);
    // In stage 0 the current colour is still the diffuse colour, so its alpha fills the last slot
    // too.
    const float blend[4] = {d.c[3], t.c[3], f.c[3], d.c[3]};
    for (DWORD op = D3DTOP_SELECTARG1; op <= D3DTOP_LERP; ++op) {
        // The bump operations have no case in Formula and would fall to its default.
        if (op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE)
            continue;
        // Arguments: 0 the factor, 1 the texture, 2 the diffuse colour.
        Stage(0, op, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_DIFFUSE, op, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTA_DIFFUSE);
        Stage(1, D3DTOP_DISABLE, 0, 0, 0, D3DTOP_DISABLE, 0, 0, 0);
        Rgba expected;
        for (int c = 0; c < 4; ++c)
            expected.c[c] = Clamp01(Formula(op, c, f, t, d, blend, d));
        if (op == D3DTOP_DOTPRODUCT3)
            expected.c[3] = expected.c[0];
        EXPECT_EQ(Draw(), Pack(expected)) << "operation " << op;
    }
}

TEST_F(RasterStages, ModifiersTheTemporaryRegisterAndDisable)
{
    const Rgba d = Of(kDiffuse), t = Of(kTexel), s = Of(kSpecular), f = Of(kFactor);
    // Stage 0: complemented texture times replicated diffuse alpha, into TEMP.
    Stage(0, D3DTOP_MODULATE, 0, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE,
          D3DTOP_SELECTARG1, 0, D3DTA_TFACTOR, 0, D3DTA_TEMP);
    // Stage 1: TEMP plus specular into CURRENT; alpha from the (untouched) current diffuse.
    Stage(1, D3DTOP_ADD, 0, D3DTA_TEMP, D3DTA_SPECULAR, D3DTOP_SELECTARG2, 0, D3DTA_TEMP, D3DTA_CURRENT);
    // Stage 2 disabled: stage 3 is never reached.
    Stage(2, D3DTOP_DISABLE, 0, 0, 0, D3DTOP_DISABLE, 0, 0, 0);
    // If the chain ran on, this stage would replace the result with the factor colour and the
    // comparison would fail.
    Stage(3, D3DTOP_SELECTARG1, 0, D3DTA_TFACTOR, 0, D3DTOP_SELECTARG1, 0, D3DTA_TFACTOR, 0);
    Rgba temp, expected;
    for (int c = 0; c < 4; ++c)
        temp.c[c] = Clamp01(c < 3 ? (1.0f - t.c[c]) * d.c[3] : f.c[3]);
    for (int c = 0; c < 3; ++c)
        expected.c[c] = Clamp01(temp.c[c] + s.c[c]);
    // Stage 0 wrote its alpha to TEMP only, so CURRENT still holds the diffuse alpha, 102. Red is
    // 127 * 0.4 + 48 = 98.8, packed as 99.
    expected.c[3] = d.c[3];
    EXPECT_EQ(Draw(), Pack(expected));
}

TEST_F(RasterStages, ColourAndAlphaApartAndTheSpecularAdd)
{
    const Rgba d = Of(kDiffuse), t = Of(kTexel), s = Of(kSpecular);
    // Different operations for colour and alpha show that neither affects the other. Blue, 240 *
    // 0.902 * 2, saturates at 255, while alpha is 192 - 102 = 90.
    Stage(0, D3DTOP_MODULATE2X, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SUBTRACT, 0, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    Stage(1, D3DTOP_DISABLE, 0, 0, 0, D3DTOP_DISABLE, 0, 0, 0);
    Rgba expected;
    for (int c = 0; c < 3; ++c)
        expected.c[c] = Clamp01(t.c[c] * d.c[c] * 2.0f);
    expected.c[3] = Clamp01(t.c[3] - d.c[3]);
    EXPECT_EQ(Draw(), Pack(expected));
    // The stages stay as set, so the second draw differs only by the specular term.
    Device()->SetRenderState(D3DRS_SPECULARENABLE, 1);
    // Adds to the clamped but unrounded stage result and leaves alpha at 90. Red goes from 51.2 to
    // 99.2, packed as 99; blue is already full and stays at 255.
    for (int c = 0; c < 3; ++c)
        expected.c[c] = Clamp01(expected.c[c] + s.c[c]);
    EXPECT_EQ(Draw(), Pack(expected));
}

} // namespace
