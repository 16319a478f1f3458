// Software rasteriser: the pixel stage. Colours come from the pixel program, or else from the
// texture stages as the device holds them (operations and arguments in float, each stage's
// result clamped to 0..1); then alpha test on 8 bits, depth test and write on the high 24 bits
// of the D24S8 word (the stencil byte kept), blending in float and COLORWRITEENABLE.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "hwy/cache_control.h"
#include "platform/d3d/D3DPixels.h"
#include "platform/d3d/D3DResources.h"
#include "platform/raster/RasterPixelPacks.h"
#include "platform/raster/RasterTexels.h"

namespace os::raster::detail {

using namespace os::d3d;
using os::d3dx::D3DXVECTOR4;

namespace {

// Directly shaded spans at least this long read a level's float copy, for levels of at most
// kFloatLevelMaxTexels texels (16 bytes each); all level numbers' copies hold at most
// kFloatLevelsMaxTexels.
constexpr int32_t kFloatSpanMin = 16;
constexpr uint64_t kFloatLevelMaxTexels = 1u << 20;
constexpr uint64_t kFloatLevelsMaxTexels = 3u << 20;

float BitsToFloat(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return std::isfinite(f) ? f : 0.0f;
}

void ColourOf(D3DCOLOR c, float out[4])
{
    const Bgra b = FromD3DColor(c);
    out[0] = (float)b.r / 255.0f;
    out[1] = (float)b.g / 255.0f;
    out[2] = (float)b.b / 255.0f;
    out[3] = (float)b.a / 255.0f;
}

// 0..1; not-a-number gives 0.
float Saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

// A channel as it is written: trunc(v x 255 + 0.5) of the clamped value.
uint32_t ChannelByte(float v) { return (uint32_t)(Saturate(v) * 255.0f + 0.5f); }

// Depth in the 24 bits of the D24S8 word, rounded as the device's clear rounds.
uint32_t ToDepth(double z)
{
    // Not-a-number gives 0.
    const double upper = z < 1.0 ? z : 1.0;
    const double clamped = 0.0 < upper ? upper : 0.0;
    return (uint32_t)(int32_t)(clamped * 16777215.0 + 0.5);
}

bool Compare(DWORD func, uint32_t value, uint32_t reference)
{
    switch (func) {
    case D3DCMP_NEVER: return false;
    case D3DCMP_LESS: return value < reference;
    case D3DCMP_EQUAL: return value == reference;
    case D3DCMP_LESSEQUAL: return value <= reference;
    case D3DCMP_GREATER: return value > reference;
    case D3DCMP_NOTEQUAL: return value != reference;
    case D3DCMP_GREATEREQUAL: return value >= reference;
    default: return true;  // ALWAYS, and values outside the table
    }
}

// Which arguments an operation reads: bit 0 arg0, bit 1 arg1, bit 2 arg2.
uint32_t ArgsOf(DWORD op)
{
    switch (op) {
    case D3DTOP_SELECTARG1: return 2;
    case D3DTOP_SELECTARG2: return 4;
    case D3DTOP_MULTIPLYADD: case D3DTOP_LERP: return 7;
    case D3DTOP_BUMPENVMAP: case D3DTOP_BUMPENVMAPLUMINANCE: return 0;
    default: return 6;
    }
}

bool IsBumpOp(DWORD op) { return op == D3DTOP_BUMPENVMAP || op == D3DTOP_BUMPENVMAPLUMINANCE; }

// Blend factor of one channel (0-2 colour, 3 alpha).
float Factor(DWORD factor, int c, const float s[4], const float d[4], const float f[4], bool source)
{
    switch (factor) {
    case D3DBLEND_ZERO: return 0.0f;
    case D3DBLEND_ONE: return 1.0f;
    case D3DBLEND_SRCCOLOR: return s[c];
    case D3DBLEND_INVSRCCOLOR: return 1.0f - s[c];
    case D3DBLEND_SRCALPHA: return s[3];
    case D3DBLEND_INVSRCALPHA: return 1.0f - s[3];
    case D3DBLEND_DESTALPHA: return d[3];
    case D3DBLEND_INVDESTALPHA: return 1.0f - d[3];
    case D3DBLEND_DESTCOLOR: return d[c];
    case D3DBLEND_INVDESTCOLOR: return 1.0f - d[c];
    case D3DBLEND_SRCALPHASAT: {
        if (c == 3)
            return 1.0f;
        const float inv = 1.0f - d[3];
        return s[3] < inv ? s[3] : inv;
    }
    // Both forms set the source and destination factors together.
    case D3DBLEND_BOTHSRCALPHA: return source ? s[3] : 1.0f - s[3];
    case D3DBLEND_BOTHINVSRCALPHA: return source ? 1.0f - s[3] : s[3];
    case D3DBLEND_BLENDFACTOR: return f[c];
    case D3DBLEND_INVBLENDFACTOR: return 1.0f - f[c];
    default: return source ? 1.0f : 0.0f;
    }
}

float BlendChannel(DWORD op, float s, float fs, float d, float fd)
{
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return s * fs - d * fd;
    case D3DBLENDOP_REVSUBTRACT: return d * fd - s * fs;
    case D3DBLENDOP_MIN: return s < d ? s : d;
    case D3DBLENDOP_MAX: return s > d ? s : d;
    default: return s * fs + d * fd;
    }
}

} // namespace

// What pixel programs sample through: the units of the draw.
class PixelStage::Samplers final : public os::d3dx::PixelSamplers {
public:
    explicit Samplers(const TextureUnit* units) : mUnits(units) {}
    void Sample(os::d3d::UINT sampler, const D3DXVECTOR4 coords[4], D3DXVECTOR4 out[4]) override
    {
        float u[4], v[4], c[4][4];
        for (int i = 0; i < 4; ++i) {
            u[i] = coords[i].x;
            v[i] = coords[i].y;
        }
        mUnits[sampler].SampleQuad(u, v, c);
        for (int i = 0; i < 4; ++i)
            out[i] = {c[i][0], c[i][1], c[i][2], c[i][3]};
    }
    void SampleRow(os::d3d::UINT sampler, const D3DXVECTOR4* coords, uint32_t count, D3DXVECTOR4* out) override
    {
        if (count > os::d3dx::kPixelRowLength)
            count = os::d3dx::kPixelRowLength;
        // A vector is four floats (x, y, z, w): the samples go straight into it.
        static_assert(sizeof(D3DXVECTOR4) == 4 * sizeof(float));
        mUnits[sampler].SampleRow(coords, sizeof(D3DXVECTOR4), count, &out[0].x, sizeof(D3DXVECTOR4));
    }
    void SampleRowStrided(os::d3d::UINT sampler, const D3DXVECTOR4* coords, size_t coordStride, uint32_t count,
                          D3DXVECTOR4* out, size_t outStride) override
    {
        if (count > os::d3dx::kPixelRowLength)
            count = os::d3dx::kPixelRowLength;
        mUnits[sampler].SampleRow(coords, coordStride, count, &out[0].x, outStride);
    }
    bool SampleRowTaps(os::d3d::UINT sampler, const D3DXVECTOR4* coords, size_t coordStride, uint32_t count,
                       uint32_t axis, const float* offsets, const float* weights, uint32_t taps, D3DXVECTOR4* out,
                       size_t outStride) override
    {
        return mUnits[sampler].SampleRowTaps(coords, coordStride, count, axis, offsets, weights, taps, &out[0].x,
                                             outStride);
    }
    void SampleRowPlanes(os::d3d::UINT sampler, const float* xs, const float* ys, bool sameY, uint32_t count,
                         D3DXVECTOR4* out) override
    {
        mUnits[sampler].SampleRowPlanes(xs, ys, sameY, count, &out[0].x);
    }
    bool SampleRowChannelPlanes(os::d3d::UINT sampler, const float* xs, const float* ys, bool sameY, uint32_t count,
                                float* planes, size_t pitch) override
    {
        return mUnits[sampler].SampleRowChannelPlanes(xs, ys, sameY, count, planes, pitch);
    }
    bool SampleRowTapsPlanes(os::d3d::UINT sampler, const float* xs, const float* ys, bool sameX, bool sameY,
                             uint32_t count, uint32_t axis, const float* offsets, const float* weights, uint32_t taps,
                             D3DXVECTOR4* out) override
    {
        return mUnits[sampler].SampleRowTapsPlanes(xs, ys, sameX, sameY, count, axis, offsets, weights, taps,
                                                   &out[0].x);
    }
    bool SampleRowTapsWords(os::d3d::UINT sampler, const float* xs, const float* ys, bool sameX, bool sameY,
                            uint32_t count, uint32_t axis, const float* offsets, const float* weights, uint32_t taps,
                            uint32_t* out, uint32_t orBits) override
    {
        return mUnits[sampler].SampleRowTapsWords(xs, ys, sameX, sameY, count, axis, offsets, weights, taps, out,
                                                  orBits);
    }

private:
    const TextureUnit* mUnits;
};

void PixelStage::Prepare(const DrawPacket& packet, DxtCache& cache, bool wanted[kVaryingCount])
{
    const DWORD* rs = packet.renderStates;
    mTarget = packet.targets[0];
    mX8 = mTarget.format == D3DFMT_X8R8G8B8;
    mDepth = packet.depthStencil;
    mProgram = packet.pixelShader ? static_cast<const os::d3dx::ShaderProgram*>(packet.pixelShader->GetProgram())
                                  : nullptr;
    mPixelConstants = packet.pixelConstants ? &packet.pixelConstants[0][0] : nullptr;
    for (uint32_t k = 0; k < kVaryingCount; ++k)
        wanted[k] = false;
    mReadsTexture = false;
    mRowProgram = false;
    mScreenRowSets = 0;
    mCoordRowSet = -1;
    mStageCount = 0;
    mFlat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    ColourOf(rs[D3DRS_TEXTUREFACTOR], mFactor);
    for (TextureUnit& unit : mUnits)
        unit = TextureUnit();

    if (mProgram) {
        // A program may read anything.
        for (uint32_t k = 0; k < kVaryingCount; ++k)
            wanted[k] = true;
        for (uint32_t i = 0; i < kTextureSlotCount; ++i)
            mUnits[i].Bind(packet, i, cache);
        mReadsTexture = true;
        mSpecularAdd = false;
        // A row at a time when the program can, and no unit's level depends on neighbours.
        mRowProgram = mProgram->desc.pixelRowFunction != nullptr;
        for (const TextureUnit& unit : mUnits)
            mRowProgram = mRowProgram && (unit.kind == TexelKind::None || !unit.needsLod);
        mScreenRowSets = mRowProgram && mProgram->desc.pixelScreenRowFunction ? mProgram->desc.screenRowSets : 0;
        if (mRowProgram && mProgram->desc.pixelCoordRowFunction)
            mCoordRowSet = (int)mProgram->desc.coordRowSet;
    } else {
        mSpecularAdd = rs[D3DRS_SPECULARENABLE] != 0;
        for (uint32_t k = 0; k < 4; ++k)
            wanted[k] = true;
        bool bumpBefore = false;
        for (uint32_t i = 0; i < kStageCount && packet.stageStates; ++i) {
            const DWORD* ss = packet.stageStates[i];
            if (ss[D3DTSS_COLOROP] == D3DTOP_DISABLE)
                break;
            Stage& s = mStages[i];
            s.colourOp = ss[D3DTSS_COLOROP];
            s.colourArg[0] = ss[D3DTSS_COLORARG0];
            s.colourArg[1] = ss[D3DTSS_COLORARG1];
            s.colourArg[2] = ss[D3DTSS_COLORARG2];
            s.alphaOp = ss[D3DTSS_ALPHAOP];
            s.alphaArg[0] = ss[D3DTSS_ALPHAARG0];
            s.alphaArg[1] = ss[D3DTSS_ALPHAARG1];
            s.alphaArg[2] = ss[D3DTSS_ALPHAARG2];
            s.result = (ss[D3DTSS_RESULTARG] & D3DTA_SELECTMASK) == D3DTA_TEMP ? D3DTA_TEMP : D3DTA_CURRENT;
            s.texcoord = ss[D3DTSS_TEXCOORDINDEX] & 7;
            s.bump[0] = BitsToFloat(ss[D3DTSS_BUMPENVMAT00]);
            s.bump[1] = BitsToFloat(ss[D3DTSS_BUMPENVMAT01]);
            s.bump[2] = BitsToFloat(ss[D3DTSS_BUMPENVMAT10]);
            s.bump[3] = BitsToFloat(ss[D3DTSS_BUMPENVMAT11]);
            s.lumScale = BitsToFloat(ss[D3DTSS_BUMPENVLSCALE]);
            s.lumOffset = BitsToFloat(ss[D3DTSS_BUMPENVLOFFSET]);
            ColourOf(ss[D3DTSS_CONSTANT], s.constant);
            bool reads = IsBumpOp(s.colourOp) || s.colourOp == D3DTOP_BLENDTEXTUREALPHA ||
                         s.colourOp == D3DTOP_BLENDTEXTUREALPHAPM || s.alphaOp == D3DTOP_BLENDTEXTUREALPHA ||
                         s.alphaOp == D3DTOP_BLENDTEXTUREALPHAPM;
            bool specular = false;
            const uint32_t colourArgs = ArgsOf(s.colourOp);
            const uint32_t alphaArgs = s.alphaOp == D3DTOP_DISABLE ? 0 : ArgsOf(s.alphaOp);
            s.colourArgsUsed = (uint8_t)colourArgs;
            s.alphaArgsUsed = (uint8_t)alphaArgs;
            for (int a = 0; a < 3; ++a) {
                const DWORD c = s.colourArg[a] & D3DTA_SELECTMASK, al = s.alphaArg[a] & D3DTA_SELECTMASK;
                if ((colourArgs >> a) & 1) {
                    reads = reads || c == D3DTA_TEXTURE;
                    specular = specular || c == D3DTA_SPECULAR;
                }
                if ((alphaArgs >> a) & 1) {
                    reads = reads || al == D3DTA_TEXTURE;
                    specular = specular || al == D3DTA_SPECULAR;
                }
            }
            // The stage after a bump stage reads its texture at moved coordinates.
            s.readsTexture = reads || bumpBefore;
            bumpBefore = IsBumpOp(s.colourOp);
            if (s.readsTexture) {
                mReadsTexture = true;
                for (uint32_t c = 0; c < 4; ++c)
                    wanted[8 + 4 * s.texcoord + c] = true;
                mUnits[i].Bind(packet, i, cache);
            }
            if (specular)
                for (uint32_t c = 4; c < 8; ++c)
                    wanted[c] = true;
            ++mStageCount;
        }
        if (mSpecularAdd)
            for (uint32_t c = 4; c < 8; ++c)
                wanted[c] = true;
    }

    mAlphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    mAlphaFunc = rs[D3DRS_ALPHAFUNC];
    mAlphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
    const bool depth = mDepth.bits != nullptr && rs[D3DRS_ZENABLE] != 0;
    mDepthTest = depth;
    mDepthWrite = depth && rs[D3DRS_ZWRITEENABLE] != 0;
    mDepthFunc = rs[D3DRS_ZFUNC];
    mBlend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    mSrcBlend = rs[D3DRS_SRCBLEND];
    mDestBlend = rs[D3DRS_DESTBLEND];
    mBlendOp = rs[D3DRS_BLENDOP];
    mSeparateAlpha = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    mSrcBlendAlpha = mSeparateAlpha ? rs[D3DRS_SRCBLENDALPHA] : mSrcBlend;
    mDestBlendAlpha = mSeparateAlpha ? rs[D3DRS_DESTBLENDALPHA] : mDestBlend;
    mBlendOpAlpha = mSeparateAlpha ? rs[D3DRS_BLENDOPALPHA] : mBlendOp;
    ColourOf(rs[D3DRS_BLENDFACTOR], mBlendFactor);
    mWriteMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    mPlainWrite = !mBlend && mWriteMask == 0xF;
    mConstantValid = false;
    mWantedCount = 0;
    for (uint32_t k = 0; k < kVaryingCount; ++k)
        if (wanted[k])
            mWantedCount = k + 1;

    // The common lone stage: texture, or texture times diffuse, computed without the chain.
    mDirect = false;
    if (!mProgram && mStageCount == 1 && !mSpecularAdd) {
        const Stage& s = mStages[0];
        const bool t1 = s.colourArg[1] == D3DTA_TEXTURE, t2 = s.colourArg[2] == D3DTA_TEXTURE;
        const bool d1 = s.colourArg[1] == D3DTA_DIFFUSE || s.colourArg[1] == D3DTA_CURRENT;
        const bool d2 = s.colourArg[2] == D3DTA_DIFFUSE || s.colourArg[2] == D3DTA_CURRENT;
        const bool colourTexture = (s.colourOp == D3DTOP_SELECTARG1 && t1) || (s.colourOp == D3DTOP_SELECTARG2 && t2);
        const bool colourModulate = s.colourOp == D3DTOP_MODULATE && ((t1 && d2) || (t2 && d1));
        const DWORD a1 = s.alphaArg[1], a2 = s.alphaArg[2];
        const bool at1 = a1 == D3DTA_TEXTURE, at2 = a2 == D3DTA_TEXTURE;
        const bool ad1 = a1 == D3DTA_DIFFUSE || a1 == D3DTA_CURRENT, ad2 = a2 == D3DTA_DIFFUSE || a2 == D3DTA_CURRENT;
        int alpha = -1;
        if ((s.alphaOp == D3DTOP_SELECTARG1 && at1) || (s.alphaOp == D3DTOP_SELECTARG2 && at2))
            alpha = 0;
        else if ((s.alphaOp == D3DTOP_SELECTARG1 && ad1) || (s.alphaOp == D3DTOP_SELECTARG2 && ad2) ||
                 s.alphaOp == D3DTOP_DISABLE)
            alpha = 1;
        else if (s.alphaOp == D3DTOP_MODULATE && ((at1 && ad2) || (at2 && ad1)))
            alpha = 2;
        if ((colourTexture || colourModulate) && alpha >= 0) {
            mDirect = true;
            mDirectModulate = colourModulate;
            mDirectAlpha = (uint8_t)alpha;
        }
    }
    mFeedback = SamplesTarget(packet);
    mQuadLooked = 0;
    mDirectBand = 0;
    if (mDirectBandsSet) {
        std::fill(std::begin(mDirectBands), std::end(mDirectBands), DirectBand{});
        mDirectBandsSet = false;
    }
    // A row program's 32-bit units keep the rows they convert for the draw, unless the unit's
    // texture is the target's or the depth surface's memory (which the draw changes as it goes).
    if (mRowProgram)
        for (uint32_t i = 0; i < kTextureSlotCount; ++i) {
            TextureUnit& unit = mUnits[i];
            if ((unit.kind != TexelKind::Bgra32 && unit.kind != TexelKind::Bgrx32) || UnitSamplesTarget(packet, i))
                continue;
            if (!mUnitRows[i])
                mUnitRows[i] = std::make_unique<UnitRows>();
            mUnitRows[i]->Reset();
            unit.rows = mUnitRows[i].get();
        }
}

bool PixelStage::SamplesTarget(const DrawPacket& packet) const
{
    for (uint32_t i = 0; i < kTextureSlotCount; ++i)
        if (UnitSamplesTarget(packet, i))
            return true;
    return false;
}

bool PixelStage::UnitSamplesTarget(const DrawPacket& packet, uint32_t i) const
{
    if (mUnits[i].kind == TexelKind::None)
        return false;
    const uint8_t* targetStart = mTarget.bits;
    const uint8_t* depthStart = mDepth.bits;
    const TextureView& view = packet.textureViews[i];
    for (uint32_t l = 0; l < view.levelCount; ++l) {
        const uint8_t* start = view.levels[l].bits;
        const uint8_t* end = start + view.levels[l].size;
        if ((targetStart && start < targetStart + mTarget.size && targetStart < end) ||
            (depthStart && start < depthStart + mDepth.size && depthStart < end))
            return true;
    }
    return false;
}

namespace {

// The argument registers of a stage: diffuse, current, texture, factor, specular, temp, the
// stage's constant, and zero, in the order of the argument values.
enum : uint32_t { kZeroRegister = 7, kRegisterCount = 8 };

inline void Arg(DWORD arg, const float regs[kRegisterCount][4], float out[4])
{
    const DWORD select = arg & D3DTA_SELECTMASK;
    const float* src = regs[select <= D3DTA_CONSTANT ? select : kZeroRegister];
    if (arg & D3DTA_ALPHAREPLICATE)
        out[0] = out[1] = out[2] = out[3] = src[3];
    else
        std::memcpy(out, src, 16);
    if (arg & D3DTA_COMPLEMENT)
        for (int c = 0; c < 4; ++c)
            out[c] = 1.0f - out[c];
}

// The operation on channel c of the arguments (c 3 and `alpha` for the alpha operation).
// `blend` holds the alphas the BLEND operations read: diffuse, texture, factor, current.
inline float Operate(DWORD op, int c, const float a0[4], const float a1[4], const float a2[4], const float blend[4],
                     const float current[4], bool alpha)
{
    switch (op) {
    case D3DTOP_SELECTARG1: return a1[c];
    case D3DTOP_SELECTARG2: return a2[c];
    case D3DTOP_MODULATE: return a1[c] * a2[c];
    case D3DTOP_MODULATE2X: return a1[c] * a2[c] * 2.0f;
    case D3DTOP_MODULATE4X: return a1[c] * a2[c] * 4.0f;
    case D3DTOP_ADD: return a1[c] + a2[c];
    case D3DTOP_ADDSIGNED: return a1[c] + a2[c] - 0.5f;
    case D3DTOP_ADDSIGNED2X: return (a1[c] + a2[c] - 0.5f) * 2.0f;
    case D3DTOP_SUBTRACT: return a1[c] - a2[c];
    case D3DTOP_ADDSMOOTH: return a1[c] + a2[c] - a1[c] * a2[c];
    case D3DTOP_BLENDDIFFUSEALPHA: return a1[c] * blend[0] + a2[c] * (1.0f - blend[0]);
    case D3DTOP_BLENDTEXTUREALPHA: return a1[c] * blend[1] + a2[c] * (1.0f - blend[1]);
    case D3DTOP_BLENDFACTORALPHA: return a1[c] * blend[2] + a2[c] * (1.0f - blend[2]);
    case D3DTOP_BLENDCURRENTALPHA: return a1[c] * blend[3] + a2[c] * (1.0f - blend[3]);
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1[c] + a2[c] * (1.0f - blend[1]);
    // The colour-only operations select their first argument as alpha operations.
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return alpha ? a1[c] : a1[c] + a1[3] * a2[c];
    case D3DTOP_MODULATECOLOR_ADDALPHA: return alpha ? a1[c] : a1[c] * a2[c] + a1[3];
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return alpha ? a1[c] : (1.0f - a1[3]) * a2[c] + a1[c];
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return alpha ? a1[c] : (1.0f - a1[c]) * a2[c] + a1[3];
    case D3DTOP_DOTPRODUCT3:
        return 4.0f * ((a1[0] - 0.5f) * (a2[0] - 0.5f) + (a1[1] - 0.5f) * (a2[1] - 0.5f) +
                       (a1[2] - 0.5f) * (a2[2] - 0.5f));
    case D3DTOP_MULTIPLYADD: return a0[c] + a1[c] * a2[c];
    case D3DTOP_LERP: return a0[c] * a1[c] + (1.0f - a0[c]) * a2[c];
    case D3DTOP_PREMODULATE: return a1[c];
    default: return current[c];  // the bump operations (and unknown ones) pass the current value on
    }
}

} // namespace

void PixelStage::RunChain(const float* v, const float samples[8][4], float out[4]) const
{
    float regs[kRegisterCount][4];
    std::memcpy(regs[D3DTA_DIFFUSE], v, 16);
    std::memcpy(regs[D3DTA_CURRENT], v, 16);
    std::memcpy(regs[D3DTA_TFACTOR], mFactor, 16);
    std::memcpy(regs[D3DTA_SPECULAR], v + 4, 16);
    std::memset(regs[D3DTA_TEMP], 0, 16);
    std::memset(regs[kZeroRegister], 0, 16);
    float* current = regs[D3DTA_CURRENT];
    for (uint32_t i = 0; i < mStageCount; ++i) {
        const Stage& s = mStages[i];
        std::memcpy(regs[D3DTA_TEXTURE], samples[i], 16);
        std::memcpy(regs[D3DTA_CONSTANT], s.constant, 16);
        float c[3][4] = {}, a[3][4] = {};
        for (int k = 0; k < 3; ++k) {
            if ((s.colourArgsUsed >> k) & 1)
                Arg(s.colourArg[k], regs, c[k]);
            if ((s.alphaArgsUsed >> k) & 1)
                Arg(s.alphaArg[k], regs, a[k]);
        }
        const float blend[4] = {v[3], samples[i][3], mFactor[3], current[3]};
        float result[4];
        for (int ch = 0; ch < 3; ++ch)
            result[ch] = Operate(s.colourOp, ch, c[0], c[1], c[2], blend, current, false);
        if (s.colourOp == D3DTOP_DOTPRODUCT3)
            result[3] = result[0];  // the dot product goes to every channel
        else if (s.alphaOp == D3DTOP_DISABLE)
            result[3] = current[3];
        else
            result[3] = Operate(s.alphaOp, 3, a[0], a[1], a[2], blend, current, true);
        float* into = s.result == D3DTA_TEMP ? regs[D3DTA_TEMP] : current;
        for (int ch = 0; ch < 4; ++ch)
            into[ch] = Saturate(result[ch]);
    }
    if (mSpecularAdd)
        for (int ch = 0; ch < 3; ++ch)
            current[ch] = Saturate(current[ch] + v[4 + ch]);
    std::memcpy(out, current, 16);
}

bool PixelStage::ShadeConstant(const float varyings[kVaryingCount])
{
    // Neighbouring primitives mostly share their colour.
    const size_t bytes = mWantedCount * sizeof(float);
    if (mConstantValid) {
        // The bits compared, as a byte comparison would.
        uint32_t differ = 0;
        for (uint32_t k = 0; k < mWantedCount; ++k) {
            uint32_t a, b;
            std::memcpy(&a, &varyings[k], 4);
            std::memcpy(&b, &mConstantInputs[k], 4);
            differ |= a ^ b;
        }
        if (!differ)
            return mConstantPasses;
    }
    static const float kNoSamples[8][4] = {};
    RunChain(varyings, kNoSamples, mConstant);
    std::memcpy(mConstantInputs, varyings, bytes);
    mConstantValid = true;
    mConstantWord = PackColour(mConstant, 0);
    mConstantPasses = !mAlphaTest || AlphaPasses(mConstant[3]);
    return mConstantPasses;
}

void PixelStage::ShadeDirect(os::d3dx::PixelQuadRegisters& regs, float colour[4][4]) const
{
    const uint32_t set = mStages[0].texcoord;
    float u[4], v[4];
    for (int p = 0; p < 4; ++p) {
        u[p] = regs.pixels[p].t[set].x;
        v[p] = regs.pixels[p].t[set].y;
    }
    const float* d[4] = {&regs.pixels[0].v[0].x, &regs.pixels[1].v[0].x, &regs.pixels[2].v[0].x,
                         &regs.pixels[3].v[0].x};
    DirectColoursOf(u, v, d, colour);
}

void PixelStage::DirectColours(const float u[4], const float v[4], const float diffuse[4], float colour[4][4]) const
{
    const float* d[4] = {diffuse, diffuse, diffuse, diffuse};
    DirectColoursOf(u, v, d, colour);
}

void PixelStage::DirectColoursOf(const float u[4], const float v[4], const float* const diffuseOf[4],
                                 float colour[4][4]) const
{
    float t[4][4];
    mUnits[0].SampleQuad(u, v, t);
    // As the chain computes it: the operation, then the clamp.
    for (int p = 0; p < 4; ++p) {
        const float* d = diffuseOf[p];
        float* c = colour[p];
        for (int ch = 0; ch < 3; ++ch)
            c[ch] = Saturate(mDirectModulate ? t[p][ch] * d[ch] : t[p][ch]);
        c[3] = Saturate(mDirectAlpha == 0 ? t[p][3] : (mDirectAlpha == 1 ? d[3] : t[p][3] * d[3]));
    }
}

void PixelStage::ShadeQuad(os::d3dx::PixelQuadRegisters& regs, float colour[4][4])
{
    if (mDirect) {
        ShadeDirect(regs, colour);
        return;
    }
    if (mProgram) {
        Samplers samplers(mUnits);
        regs.c = reinterpret_cast<const float(*)[4]>(mPixelConstants);
        regs.samplers = &samplers;
        os::d3dx::RunPixelProgram(*mProgram, regs);
        regs.samplers = nullptr;
        for (int i = 0; i < 4; ++i) {
            const D3DXVECTOR4& o = regs.pixels[i].oC0;
            colour[i][0] = Saturate(o.x);
            colour[i][1] = Saturate(o.y);
            colour[i][2] = Saturate(o.z);
            colour[i][3] = Saturate(o.w);
        }
        return;
    }
    // Each stage's texture for the whole quad, in stage order: a bump stage moves the next
    // stage's coordinates (and, with luminance, scales its colour).
    float samples[4][8][4];
    float offsetU[4] = {}, offsetV[4] = {}, luminance[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool moved = false, scaled = false;
    for (uint32_t i = 0; i < mStageCount; ++i) {
        const Stage& s = mStages[i];
        if (!s.readsTexture) {
            for (int p = 0; p < 4; ++p) {
                samples[p][i][0] = samples[p][i][1] = samples[p][i][2] = 0.0f;
                samples[p][i][3] = 1.0f;
            }
            moved = scaled = false;
            continue;
        }
        float u[4], v[4], c[4][4];
        for (int p = 0; p < 4; ++p) {
            const D3DXVECTOR4& t = regs.pixels[p].t[s.texcoord];
            u[p] = moved ? t.x + offsetU[p] : t.x;
            v[p] = moved ? t.y + offsetV[p] : t.y;
        }
        mUnits[i].SampleQuad(u, v, c);
        for (int p = 0; p < 4; ++p) {
            if (scaled)
                for (int ch = 0; ch < 3; ++ch)
                    c[p][ch] *= luminance[p];
            std::memcpy(samples[p][i], c[p], 16);
        }
        moved = scaled = false;
        if (IsBumpOp(s.colourOp)) {
            // du and dv through the stage's matrix: u += du M00 + dv M10, v += du M01 + dv M11.
            for (int p = 0; p < 4; ++p) {
                const float du = c[p][0], dv = c[p][1];
                offsetU[p] = du * s.bump[0] + dv * s.bump[2];
                offsetV[p] = du * s.bump[1] + dv * s.bump[3];
                if (s.colourOp == D3DTOP_BUMPENVMAPLUMINANCE)
                    luminance[p] = Saturate(c[p][2] * s.lumScale + s.lumOffset);
            }
            moved = true;
            scaled = s.colourOp == D3DTOP_BUMPENVMAPLUMINANCE;
        }
    }
    for (int p = 0; p < 4; ++p)
        RunChain(&regs.pixels[p].v[0].x, samples[p], colour[p]);
}

void PixelStage::ShadeRow(os::d3dx::PixelRowRegisters& regs, float (*colour)[4])
{
    Samplers samplers(mUnits);
    regs.c = reinterpret_cast<const float(*)[4]>(mPixelConstants);
    regs.samplers = &samplers;
    os::d3dx::RunPixelRow(*mProgram, regs);
    regs.samplers = nullptr;
    for (uint32_t i = 0; i < regs.count; ++i) {
        const D3DXVECTOR4& o = regs.pixels[i].oC0;
        colour[i][0] = Saturate(o.x);
        colour[i][1] = Saturate(o.y);
        colour[i][2] = Saturate(o.z);
        colour[i][3] = Saturate(o.w);
    }
}

uint32_t PixelStage::ShadeWriteRow(os::d3dx::PixelRowRegisters& regs, int32_t y, int32_t x0, const double* depth)
{
    if (mPlainWrite && !mAlphaTest && !mDepthTest) {
        // The outputs packed as WriteRow packs the clamped colours: its clamp is ShadeRow's
        // (not-a-number gives 0), so the colours go from oC0 straight into the words.
        uint32_t* out = reinterpret_cast<uint32_t*>(mTarget.bits + (uint64_t)y * mTarget.pitch) + x0;
        // The target's words are fetched while the program runs: a target larger than the
        // caches would otherwise make the pack's stores wait on each of its lines.
        if (const uint32_t n = std::min(regs.count, os::d3dx::kPixelRowLength)) {
            const uintptr_t last = reinterpret_cast<uintptr_t>(out + n - 1);
            for (uintptr_t line = reinterpret_cast<uintptr_t>(out) & ~(uintptr_t)63; line <= last; line += 64)
                hwy::Prefetch(reinterpret_cast<const char*>(line));
        }
        Samplers samplers(mUnits);
        regs.c = reinterpret_cast<const float(*)[4]>(mPixelConstants);
        regs.samplers = &samplers;
        os::d3dx::RunPixelRow(*mProgram, regs);
        regs.samplers = nullptr;
        // Each packed output is left zero: the next row's program run need not clear them.
        regs.zeroOutputs = PackOutputRow(regs.pixels, regs.count, out, mX8 ? 0xFF000000u : 0u);
        return regs.count;
    }
    float colour[os::d3dx::kPixelRowLength][4];
    ShadeRow(regs, colour);
    return WriteRow(y, x0, regs.count, colour, depth);
}

uint32_t PixelStage::ShadeWriteCoordRow(os::d3dx::PixelCoordRow& row, int32_t y, int32_t x0, const double* depth)
{
    if (row.count > os::d3dx::kPixelRowLength)
        row.count = os::d3dx::kPixelRowLength;
    const bool plain = mPlainWrite && !mAlphaTest && !mDepthTest;
    uint32_t* out = reinterpret_cast<uint32_t*>(mTarget.bits + (uint64_t)y * mTarget.pitch) + x0;
    // As ShadeWriteRow: the target's words fetched while the program runs.
    if (plain && row.count) {
        const uintptr_t last = reinterpret_cast<uintptr_t>(out + row.count - 1);
        for (uintptr_t line = reinterpret_cast<uintptr_t>(out) & ~(uintptr_t)63; line <= last; line += 64)
            hwy::Prefetch(reinterpret_cast<const char*>(line));
    }
    Samplers samplers(mUnits);
    row.c = reinterpret_cast<const float(*)[4]>(mPixelConstants);
    row.samplers = &samplers;
    os::d3dx::RunPixelCoordRow(*mProgram, row);
    row.samplers = nullptr;
    const uint32_t count = row.count;
    if (plain) {
        PackVectorRow(row.oC0, count, out, mX8 ? 0xFF000000u : 0u);
        return count;
    }
    float colour[os::d3dx::kPixelRowLength][4];
    for (uint32_t i = 0; i < count; ++i) {
        const D3DXVECTOR4& o = row.oC0[i];
        colour[i][0] = Saturate(o.x);
        colour[i][1] = Saturate(o.y);
        colour[i][2] = Saturate(o.z);
        colour[i][3] = Saturate(o.w);
    }
    return WriteRow(y, x0, count, colour, depth);
}

uint32_t PixelStage::ShadeWriteScreenRow(os::d3dx::PixelScreenRow& row, int32_t y, int32_t x0)
{
    Samplers samplers(mUnits);
    row.c = reinterpret_cast<const float(*)[4]>(mPixelConstants);
    row.samplers = &samplers;
    uint32_t* out = reinterpret_cast<uint32_t*>(mTarget.bits + (uint64_t)y * mTarget.pitch) + x0;
    const uint32_t alphaBits = mX8 ? 0xFF000000u : 0u;
    // A program may write its packed words into the row itself, or its results as channel planes.
    row.words = out;
    row.wordBits = alphaBits;
    row.wordsWritten = false;
    row.planarOut = false;
    os::d3dx::RunPixelScreenRow(*mProgram, row);
    row.samplers = nullptr;
    row.words = nullptr;
    const uint32_t count = row.count;
    if (row.wordsWritten)
        return count;
    if (row.planarOut && row.outPlanes) {
        // The program's results as channel planes: packed from there, the same bytes.
        PackPlaneRow(row.outPlanes, os::d3dx::PixelScreenRow::kPlanePitch, count, out, alphaBits);
        return count;
    }
    PackVectorRow(row.out, count, out, alphaBits);
    return count;
}

bool PixelStage::AlphaPasses(float alpha) const { return Compare(mAlphaFunc, ChannelByte(alpha), mAlphaRef); }

uint32_t PixelStage::PackColour(const float c[4], uint32_t dest) const
{
    float out[4];
    if (mBlend) {
        float d[4];
        d[2] = (float)(dest & 0xFF) / 255.0f;
        d[1] = (float)((dest >> 8) & 0xFF) / 255.0f;
        d[0] = (float)((dest >> 16) & 0xFF) / 255.0f;
        d[3] = mX8 ? 1.0f : (float)(dest >> 24) / 255.0f;
        for (int ch = 0; ch < 4; ++ch) {
            const bool alpha = ch == 3;
            const DWORD op = alpha ? mBlendOpAlpha : mBlendOp;
            const DWORD src = alpha ? mSrcBlendAlpha : mSrcBlend;
            // BOTHSRCALPHA and BOTHINVSRCALPHA as the source factor set the destination's too.
            DWORD dst = alpha ? mDestBlendAlpha : mDestBlend;
            if (src == D3DBLEND_BOTHSRCALPHA || src == D3DBLEND_BOTHINVSRCALPHA)
                dst = src;
            const float fs = Factor(src, ch, c, d, mBlendFactor, true);
            const float fd = Factor(dst, ch, c, d, mBlendFactor, false);
            out[ch] = BlendChannel(op, c[ch], fs, d[ch], fd);
        }
    } else {
        std::memcpy(out, c, 16);
    }
    const uint32_t bytes[4] = {ChannelByte(out[2]), ChannelByte(out[1]), ChannelByte(out[0]), mX8 ? 0xFFu : ChannelByte(out[3])};
    uint32_t word = 0;
    // Write-enable bits: red 1, green 2, blue 4, alpha 8; bytes B, G, R, A in memory.
    static const uint32_t kMaskOfByte[4] = {4, 2, 1, 8};
    for (int b = 0; b < 4; ++b) {
        const bool write = (mWriteMask & kMaskOfByte[b]) != 0 || (b == 3 && mX8);
        word |= (write ? bytes[b] : (dest >> (8 * b)) & 0xFF) << (8 * b);
    }
    return word;
}

inline bool PixelStage::WritePixel(uint32_t px, uint32_t py, const float colour[4], double depth)
{
    if (mAlphaTest && !AlphaPasses(colour[3]))
        return false;
    if (mDepthTest) {
        uint8_t* at = mDepth.bits + (uint64_t)py * mDepth.pitch + (uint64_t)px * 4;
        uint32_t word;
        std::memcpy(&word, at, 4);
        const uint32_t d = ToDepth(depth);
        if (!Compare(mDepthFunc, d, word >> 8))
            return false;
        if (mDepthWrite) {
            word = (d << 8) | (word & 0xFF);
            std::memcpy(at, &word, 4);
        }
    }
    uint8_t* at = mTarget.bits + (uint64_t)py * mTarget.pitch + (uint64_t)px * 4;
    uint32_t word;
    if (mPlainWrite) {
        word = ChannelByte(colour[2]) | (ChannelByte(colour[1]) << 8) | (ChannelByte(colour[0]) << 16) |
               ((mX8 ? 0xFFu : ChannelByte(colour[3])) << 24);
    } else {
        uint32_t dest;
        std::memcpy(&dest, at, 4);
        word = PackColour(colour, dest);
    }
    std::memcpy(at, &word, 4);
    return true;
}

uint32_t PixelStage::WriteQuad(int32_t x, int32_t y, uint32_t mask, const float colour[4][4], const double depth[4])
{
    uint32_t written = 0;
    if (mPlainWrite && !mAlphaTest) {
        // The depth test as WritePixel's; the words made as WritePixel makes them (all four
        // pixels', the ones left out unused).
        const uint32_t alphaBits = mX8 ? 0xFF000000u : 0u;
        uint32_t words[4];
        for (int i = 0; i < 4; ++i)
            words[i] = ChannelByte(colour[i][2]) | (ChannelByte(colour[i][1]) << 8) |
                       (ChannelByte(colour[i][0]) << 16) | (ChannelByte(colour[i][3]) << 24) | alphaBits;
        if (mDepthTest) {
            uint32_t z[4];
            for (int i = 0; i < 4; ++i)
                z[i] = ToDepth(depth[i]);
            const bool lessEqual = mDepthFunc == D3DCMP_LESSEQUAL;
            for (uint32_t i = 0; i < 4; ++i) {
                if (!(mask & (1u << i)))
                    continue;
                const uint32_t px = (uint32_t)(x + (int32_t)(i & 1)), py = (uint32_t)(y + (int32_t)(i >> 1));
                uint8_t* at = mDepth.bits + (uint64_t)py * mDepth.pitch + (uint64_t)px * 4;
                uint32_t stored;
                std::memcpy(&stored, at, 4);
                const uint32_t d = z[i];
                if (!(lessEqual ? d <= stored >> 8 : Compare(mDepthFunc, d, stored >> 8))) {
                    mask &= ~(1u << i);
                    continue;
                }
                if (mDepthWrite) {
                    stored = (d << 8) | (stored & 0xFF);
                    std::memcpy(at, &stored, 4);
                }
            }
        }
        for (uint32_t r = 0; r < 2; ++r) {
            const uint32_t row = (mask >> (2 * r)) & 3;
            if (!row)
                continue;
            uint8_t* out = mTarget.bits + (uint64_t)(uint32_t)(y + (int32_t)r) * mTarget.pitch + (uint64_t)(uint32_t)x * 4;
            if (row & 1)
                std::memcpy(out, &words[2 * r], 4);
            if (row & 2)
                std::memcpy(out + 4, &words[2 * r + 1], 4);
        }
        return (uint32_t)__builtin_popcount(mask & 15);
    }
    for (uint32_t i = 0; i < 4; ++i)
        if (mask & (1u << i))
            written += WritePixel((uint32_t)(x + (int32_t)(i & 1)), (uint32_t)(y + (int32_t)(i >> 1)), colour[i],
                                  depth[i])
                           ? 1
                           : 0;
    return written;
}

#if defined(__SSE2__)
namespace {

// Levels of at most this many texels are copied whole for WriteDirectQuads (16 bytes a texel).
constexpr uint64_t kQuadLevelMaxTexels = 1u << 18;
// Levels of at most this many texels also get a footprint copy (64 bytes a texel, the same
// 4 MB at most); the eight-pixel rows read larger ones from the plain copy.
constexpr uint64_t kFootLevelMaxTexels = 1u << 16;

// The pixels of a mask of four.
constexpr uint8_t kBitCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The depth test of four pixels, a lane each (depths below 2^24: signed comparisons).
inline __m128i DepthPasses4(DWORD func, __m128i z, __m128i stored)
{
    const __m128i all = _mm_set1_epi32(-1);
    switch (func) {
    case D3DCMP_NEVER: return _mm_setzero_si128();
    case D3DCMP_LESS: return _mm_cmpgt_epi32(stored, z);
    case D3DCMP_EQUAL: return _mm_cmpeq_epi32(z, stored);
    case D3DCMP_LESSEQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(z, stored), all);
    case D3DCMP_GREATER: return _mm_cmpgt_epi32(z, stored);
    case D3DCMP_NOTEQUAL: return _mm_xor_si128(_mm_cmpeq_epi32(z, stored), all);
    case D3DCMP_GREATEREQUAL: return _mm_xor_si128(_mm_cmpgt_epi32(stored, z), all);
    default: return all;
    }
}

// The depth test of the pixels of `pass` one at a time, for a group of four that an edge cuts:
// only the covered pixels' words are read and written. Answers the pixels that pass.
inline uint32_t DepthPassesOneByOne(DWORD func, bool write, __m128i z, uint32_t* at, uint32_t pass)
{
    alignas(16) uint32_t zs[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(zs), z);
    for (int c = 0; c < 4; ++c) {
        if (!(pass & (1u << c)))
            continue;
        const uint32_t stored = at[c];
        if (!Compare(func, zs[c], stored >> 8))
            pass &= ~(1u << c);
        else if (write)
            at[c] = (zs[c] << 8) | (stored & 0xFF);
    }
    return pass;
}

#if defined(__x86_64__)
// DepthPasses4 for eight pixels.
__attribute__((target("avx2"))) inline __m256i DepthPasses8(DWORD func, __m256i z, __m256i stored)
{
    const __m256i all = _mm256_set1_epi32(-1);
    switch (func) {
    case D3DCMP_NEVER: return _mm256_setzero_si256();
    case D3DCMP_LESS: return _mm256_cmpgt_epi32(stored, z);
    case D3DCMP_EQUAL: return _mm256_cmpeq_epi32(z, stored);
    case D3DCMP_LESSEQUAL: return _mm256_xor_si256(_mm256_cmpgt_epi32(z, stored), all);
    case D3DCMP_GREATER: return _mm256_cmpgt_epi32(z, stored);
    case D3DCMP_NOTEQUAL: return _mm256_xor_si256(_mm256_cmpeq_epi32(z, stored), all);
    case D3DCMP_GREATEREQUAL: return _mm256_xor_si256(_mm256_cmpgt_epi32(stored, z), all);
    default: return all;
    }
}
#endif

// What the lone stage makes of a filtered texel (B, G, R, A lanes): the factor and the
// replaced alpha as ShadeDirect takes them, clamped, then the channels as WriteQuad rounds them.
struct QuadColour {
    __m128 factor, keep, replace;
    bool scale;
};

// The diffuse colour's part in a lone stage's texel, in B, G, R, A order: modulated, or the
// alpha taken from the diffuse (alpha 1) or modulated by it (alpha 2).
inline QuadColour MakeQuadColour(bool modulate, int alpha, const float diffuse[4])
{
    QuadColour qc;
    qc.factor = _mm_setr_ps(modulate ? diffuse[2] : 1.0f, modulate ? diffuse[1] : 1.0f,
                            modulate ? diffuse[0] : 1.0f, alpha == 2 ? diffuse[3] : 1.0f);
    qc.keep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, alpha == 1 ? 0 : -1));
    qc.replace = _mm_setr_ps(0.0f, 0.0f, 0.0f, alpha == 1 ? diffuse[3] : 0.0f);
    qc.scale = modulate || alpha != 0;
    return qc;
}

template <int P>
inline __m128 Lane(__m128 v)
{
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(P, P, P, P));
}

// The four words of a quad's bilinear samples of a tiled level (sides of powers of two, WRAP)
// from its float copy: the coordinates, floors and weights of SampleQuadTiled32, the texels by
// the masks, each lerp a + (b - a) t as FilterTiled32 does. False, nothing made, when a
// coordinate lies beyond 32 bits (or is not a number).
inline bool QuadWords(const float* texels, const UnitLevel& level, __m128 uf, __m128 vf, const QuadColour& qc,
                      __m128i* out)
{
    __m128i index[4];
    __m128 parts[4];
    if (!TiledQuadFloors(level, uf, vf, index, parts))
        return false;
    const __m128 wx = _mm_movelh_ps(parts[0], parts[1]), wy = _mm_movelh_ps(parts[2], parts[3]);
    const __m128i ix = _mm_unpacklo_epi64(index[0], index[1]), iy = _mm_unpacklo_epi64(index[2], index[3]);
    const __m128i maskX = _mm_set1_epi32((int32_t)level.maskX), maskY = _mm_set1_epi32((int32_t)level.maskY);
    const __m128i oneI = _mm_set1_epi32(1);
    const __m128i shift = _mm_cvtsi32_si128(__builtin_ctz(level.width) + 2);
    const __m128i xa = _mm_slli_epi32(_mm_and_si128(ix, maskX), 2);
    const __m128i xb = _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(ix, oneI), maskX), 2);
    const __m128i ya = _mm_sll_epi32(_mm_and_si128(iy, maskY), shift);
    const __m128i yb = _mm_sll_epi32(_mm_and_si128(_mm_add_epi32(iy, oneI), maskY), shift);
    alignas(16) int32_t at[4][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at[0]), _mm_add_epi32(ya, xa));
    _mm_store_si128(reinterpret_cast<__m128i*>(at[1]), _mm_add_epi32(ya, xb));
    _mm_store_si128(reinterpret_cast<__m128i*>(at[2]), _mm_add_epi32(yb, xa));
    _mm_store_si128(reinterpret_cast<__m128i*>(at[3]), _mm_add_epi32(yb, xb));
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 k255 = _mm_set1_ps(255.0f), halfF = _mm_set1_ps(0.5f);
    __m128i bytes[4];
    auto pixel = [&](int p, __m128 tx, __m128 ty) __attribute__((always_inline)) {
        const __m128 t00 = _mm_loadu_ps(texels + at[0][p]), t01 = _mm_loadu_ps(texels + at[1][p]);
        const __m128 t10 = _mm_loadu_ps(texels + at[2][p]), t11 = _mm_loadu_ps(texels + at[3][p]);
        const __m128 top = _mm_add_ps(t00, _mm_mul_ps(_mm_sub_ps(t01, t00), tx));
        const __m128 bottom = _mm_add_ps(t10, _mm_mul_ps(_mm_sub_ps(t11, t10), tx));
        __m128 c = _mm_add_ps(top, _mm_mul_ps(_mm_sub_ps(bottom, top), ty));
        if (qc.scale)
            c = _mm_or_ps(_mm_and_ps(_mm_mul_ps(c, qc.factor), qc.keep), qc.replace);
        c = _mm_min_ps(_mm_max_ps(c, zero), one);
        bytes[p] = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k255), halfF));
    };
    pixel(0, Lane<0>(wx), Lane<0>(wy));
    pixel(1, Lane<1>(wx), Lane<1>(wy));
    pixel(2, Lane<2>(wx), Lane<2>(wy));
    pixel(3, Lane<3>(wx), Lane<3>(wy));
    *out = _mm_packus_epi16(_mm_packs_epi32(bytes[0], bytes[1]), _mm_packs_epi32(bytes[2], bytes[3]));
    return true;
}

// Every 32-bit texel of the level as four floats, row after row: each byte b as b / 255, the
// quotient rounded to float as the table holds it (an X8 texel's alpha reads 1).
void ConvertTexels(const TextureUnit& unit, const UnitLevel& level, float* out)
{
    const bool x8 = unit.kind == TexelKind::Bgrx32;
    const __m128 k255 = _mm_set1_ps(255.0f);
    const __m128 alphaKeep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, x8 ? 0 : -1));
    const __m128 alphaOne = _mm_setr_ps(0.0f, 0.0f, 0.0f, x8 ? 1.0f : 0.0f);
    const __m128i zero = _mm_setzero_si128();
    for (uint32_t y = 0; y < level.height; ++y) {
        const uint8_t* p = level.bits + (uint64_t)y * level.pitch;
        for (uint32_t x = 0; x < level.width; ++x, p += 4, out += 4) {
            int32_t word;
            std::memcpy(&word, p, 4);
            const __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
            _mm_storeu_ps(out, _mm_or_ps(_mm_and_ps(_mm_div_ps(_mm_cvtepi32_ps(b), k255), alphaKeep), alphaOne));
        }
    }
}

} // namespace

const float* PixelStage::QuadLevel(uint32_t index)
{
    const TextureUnit& unit = mUnits[0];
    const UnitLevel& level = unit.levels[index];
    if ((uint64_t)level.width * level.height > kQuadLevelMaxTexels)
        return nullptr;
    FloatLevel& f = mQuadLevels[index];
    if (f.Holds(level, unit.textureId))
        return f.texels.get();
    mFootLevels[index] = FloatLevel();
    f.Reserve((size_t)level.width * level.height * 4);
    ConvertTexels(unit, level, f.texels.get());
    f.Take(level, unit.textureId, 1);
    return f.texels.get();
}

const float* PixelStage::FootLevel(uint32_t index)
{
    const TextureUnit& unit = mUnits[0];
    const UnitLevel& level = unit.levels[index];
    if ((uint64_t)level.width * level.height > kFootLevelMaxTexels || !level.maskX || !level.maskY)
        return nullptr;
    FloatLevel& f = mFootLevels[index];
    // Each texel's 16 floats on a line of their own: the block starts at a multiple of 64 bytes.
    auto aligned = [](float* p) {
        return reinterpret_cast<const float*>((reinterpret_cast<uintptr_t>(p) + 63) & ~(uintptr_t)63);
    };
    if (f.Holds(level, unit.textureId))
        return aligned(f.texels.get());
    // One copy a level number, as before the footprint copies: the plain one goes.
    mQuadLevels[index] = FloatLevel();
    f.Reserve((size_t)level.width * level.height * 16 + 16);
    // The texels' values as QuadLevel makes them; the differences as the bilinear lerps take
    // them (right-hand texel less left, the right one wrapped). Every texel is converted once
    // into a scratch level, then each block made from it.
    const size_t rowFloats = (size_t)level.width * 4;
    std::unique_ptr<float[]> plain(new float[rowFloats * level.height]);
    ConvertTexels(unit, level, plain.get());
    float* out = const_cast<float*>(aligned(f.texels.get()));
    for (uint32_t y = 0; y < level.height; ++y) {
        const float* row0 = plain.get() + y * rowFloats;
        const float* row1 = plain.get() + ((y + 1) & level.maskY) * rowFloats;
        for (uint32_t x = 0; x < level.width; ++x, out += 16) {
            const uint32_t right = (x + 1) & level.maskX;
            const __m128 t00 = _mm_loadu_ps(row0 + 4 * x), t01 = _mm_loadu_ps(row0 + 4 * right);
            const __m128 t10 = _mm_loadu_ps(row1 + 4 * x), t11 = _mm_loadu_ps(row1 + 4 * right);
            _mm_storeu_ps(out, t00);
            _mm_storeu_ps(out + 4, t10);
            _mm_storeu_ps(out + 8, _mm_sub_ps(t01, t00));
            _mm_storeu_ps(out + 12, _mm_sub_ps(t11, t10));
        }
    }
    f.Take(level, unit.textureId, 1);
    return aligned(f.texels.get());
}

uint32_t PixelStage::WriteDirectQuads(const DirectQuadSteps& steps, const DirectQuadRow* rows, uint32_t count,
                                      const float diffuse[4])
{
#if defined(__x86_64__)
    if (WideSampling())
        return WriteDirectQuadsAvx2(steps, rows, count, diffuse);
#endif
    uint32_t written = 0;
    for (uint32_t n = 0; n < count; ++n)
        written += WriteDirectQuadRow(steps, rows[n], diffuse);
    return written;
}

uint32_t PixelStage::WriteDirectQuadRow(const DirectQuadSteps& steps, const DirectQuadRow& j, const float diffuse[4])
{
    const TextureUnit& unit = mUnits[0];
    const bool byExponent = unit.needsLod && unit.lodBias == 0.0f && unit.mipFilter <= D3DTEXF_POINT;
    const float w0 = (float)unit.levels[0].width, h0 = (float)unit.levels[0].height;
    const bool wrap = unit.addressU == D3DTADDRESS_WRAP && unit.addressV == D3DTADDRESS_WRAP;
    const float* floats[kMaxTextureLevels] = {};
    bool looked[kMaxTextureLevels] = {};
    const QuadColour qc = MakeQuadColour(mDirectModulate, mDirectAlpha, diffuse);
    const __m128i alphaBits = _mm_set1_epi32(mX8 ? (int32_t)0xFF000000u : 0);
    const __m128 one = _mm_set1_ps(1.0f), four = _mm_set1_ps(4.0f);
    const __m128 udx = _mm_set1_ps(steps.udx), vdx = _mm_set1_ps(steps.vdx), qdx = _mm_set1_ps(steps.qdx);
    const __m128 sizeU = _mm_set1_ps(w0), sizeV = _mm_set1_ps(h0);
    const __m128d upper = _mm_set1_pd(1.0), lower = _mm_setzero_pd(), range = _mm_set1_pd(16777215.0);
    const __m128d halfD = _mm_set1_pd(0.5), zdx = _mm_set1_pd(steps.zdx);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const DWORD depthFunc = mDepthFunc;
    const bool depthTest = mDepthTest, depthWrite = mDepthWrite;
    uint32_t* targetRow[2] = {};
    uint32_t* depthRow[2] = {};
    for (int r = 0; r < 2; ++r)
        if (j.spans[r][0] < j.spans[r][1]) {
            targetRow[r] = reinterpret_cast<uint32_t*>(mTarget.bits + (uint64_t)(uint32_t)(j.y + r) * mTarget.pitch);
            if (depthTest)
                depthRow[r] = reinterpret_cast<uint32_t*>(mDepth.bits + (uint64_t)(uint32_t)(j.y + r) * mDepth.pitch);
        }
    uint32_t written = 0;
    __m128 px = _mm_add_ps(_mm_set1_ps(j.offset0), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
    for (int32_t x = j.x0; x < j.x1; x += 4, px = _mm_add_ps(px, four)) {
        // The pixels of each row inside the triangle, then those that pass the depth test.
        uint32_t pass[2];
        for (int r = 0; r < 2; ++r) {
            const int32_t lo = std::max(j.spans[r][0] - x, 0), hi = std::min(j.spans[r][1] - x, 4);
            pass[r] = lo < hi ? ((1u << hi) - 1) & ~((1u << lo) - 1) : 0;
        }
        if (!(pass[0] | pass[1]))
            continue;
        if (depthTest) {
            const __m128d offsetLo = _mm_cvtps_pd(px), offsetHi = _mm_cvtps_pd(_mm_movehl_ps(px, px));
            for (int r = 0; r < 2; ++r) {
                if (!pass[r])
                    continue;
                // ToDepth as WriteQuad computes it, two at a time.
                const __m128d zRow = _mm_set1_pd(j.zRow[r]);
                const __m128d lo = _mm_max_pd(_mm_min_pd(_mm_add_pd(zRow, _mm_mul_pd(zdx, offsetLo)), upper), lower);
                const __m128d hi = _mm_max_pd(_mm_min_pd(_mm_add_pd(zRow, _mm_mul_pd(zdx, offsetHi)), upper), lower);
                const __m128i z = _mm_unpacklo_epi64(_mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(lo, range), halfD)),
                                                     _mm_cvttpd_epi32(_mm_add_pd(_mm_mul_pd(hi, range), halfD)));
                uint32_t* at = depthRow[r] + x;
                if (pass[r] == 0xF) {
                    const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                    const __m128i passes = DepthPasses4(depthFunc, z, _mm_srli_epi32(stored, 8));
                    pass[r] = (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(passes));
                    if (depthWrite && pass[r]) {
                        const __m128i next = _mm_or_si128(_mm_slli_epi32(z, 8), _mm_and_si128(stored, lowByte));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                                         _mm_or_si128(_mm_and_si128(passes, next), _mm_andnot_si128(passes, stored)));
                    }
                } else {
                    pass[r] = DepthPassesOneByOne(depthFunc, depthWrite, z, at, pass[r]);
                }
            }
            if (!(pass[0] | pass[1]))
                continue;
        }
        // The coordinates as InterpolateQuad makes them (both rows: a quad's level reads them).
        __m128 u[2], v[2];
        for (int r = 0; r < 2; ++r) {
            const __m128 w = _mm_div_ps(one, _mm_add_ps(_mm_set1_ps(j.parts[r][2]), _mm_mul_ps(qdx, px)));
            const __m128 rowU = _mm_set1_ps(j.parts[r][0]), rowV = _mm_set1_ps(j.parts[r][1]);
            u[r] = steps.uPlane ? _mm_mul_ps(_mm_add_ps(rowU, _mm_mul_ps(udx, px)), w) : rowU;
            v[r] = steps.vPlane ? _mm_mul_ps(_mm_add_ps(rowV, _mm_mul_ps(vdx, px)), w) : rowV;
        }
        // Each quad's texel steps (lanes 0 and 2) as SampleQuadAs finds them.
        const __m128 dudx = _mm_mul_ps(_mm_sub_ps(_mm_shuffle_ps(u[0], u[0], _MM_SHUFFLE(3, 3, 1, 1)), u[0]), sizeU);
        const __m128 dvdx = _mm_mul_ps(_mm_sub_ps(_mm_shuffle_ps(v[0], v[0], _MM_SHUFFLE(3, 3, 1, 1)), v[0]), sizeV);
        const __m128 dudy = _mm_mul_ps(_mm_sub_ps(u[1], u[0]), sizeU), dvdy = _mm_mul_ps(_mm_sub_ps(v[1], v[0]), sizeV);
        const __m128 rx = _mm_add_ps(_mm_mul_ps(dudx, dudx), _mm_mul_ps(dvdx, dvdx));
        const __m128 ry = _mm_add_ps(_mm_mul_ps(dudy, dudy), _mm_mul_ps(dvdy, dvdy));
        alignas(16) float rho2[4];
        _mm_store_ps(rho2, _mm_max_ps(rx, ry));
        for (int k = 0; k < 2; ++k) {
            const uint32_t quad = ((pass[0] >> (2 * k)) & 3) | (((pass[1] >> (2 * k)) & 3) << 2);
            if (!quad)
                continue;
            const __m128 uq = k ? _mm_movehl_ps(u[1], u[0]) : _mm_movelh_ps(u[0], u[1]);
            const __m128 vq = k ? _mm_movehl_ps(v[1], v[0]) : _mm_movelh_ps(v[0], v[1]);
            uint32_t level;
            float between = 0.0f;
            bool linear;
            if (!(byExponent && unit.LevelByExponent(rho2[2 * k], &level, &linear)))
                unit.ChooseLevel(unit.needsLod ? rho2[2 * k] : 0.0f, &level, &between, &linear);
            const UnitLevel& l = unit.levels[level];
            const float* texels = nullptr;
            if (linear && !(between > 0.0f) && wrap && l.maskX && l.maskY) {
                if (!looked[level]) {
                    looked[level] = true;
                    floats[level] = QuadLevel(level);
                }
                texels = floats[level];
            }
            __m128i words;
            if (!texels || !QuadWords(texels, l, uq, vq, qc, &words)) {
                // The general sampling, the words as WriteQuad makes them.
                alignas(16) float uu[4], vv[4];
                float colour[4][4];
                _mm_store_ps(uu, uq);
                _mm_store_ps(vv, vq);
                DirectColours(uu, vv, diffuse, colour);
                const __m128 zero = _mm_setzero_ps(), scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
                auto channels = [&](const float* c) {
                    const __m128 value = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(c), zero), one);
                    return _mm_shuffle_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(value, scale), half)),
                                             _MM_SHUFFLE(3, 0, 1, 2));  // B, G, R, A
                };
                words = _mm_packus_epi16(_mm_packs_epi32(channels(colour[0]), channels(colour[1])),
                                         _mm_packs_epi32(channels(colour[2]), channels(colour[3])));
            }
            alignas(16) uint32_t out[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(words, alphaBits));
            const int32_t qx = x + 2 * k;
            for (int p = 0; p < 4; ++p)
                if (quad & (1u << p))
                    targetRow[p >> 1][qx + (p & 1)] = out[p];
            written += kBitCount[quad];
        }
    }
    return written;
}

#if defined(__x86_64__)
namespace {

// The words of eight pixels (quads' rows: pixels 0-3 of the first row, then 0-3 of the second)
// sampled bilinearly from the float copy of a tiled level, as QuadWords makes each quad's: the
// coordinates' floors and weights four at a time, two pixels a register. False, nothing made,
// when a coordinate lies beyond 32 bits (or is not a number).
using EightLevel = QuadLevelLanes;

// Lane k of each half of v in all four lanes of that half.
__attribute__((target("avx2"), always_inline)) inline __m256 SplatLane(__m256 v, int k)
{
    switch (k) {
    case 0: return _mm256_permute_ps(v, 0x00);
    case 1: return _mm256_permute_ps(v, 0x55);
    case 2: return _mm256_permute_ps(v, 0xAA);
    default: return _mm256_permute_ps(v, 0xFF);
    }
}

// The constants of the eight-pixel samples, made once a call and hidden from constant folding,
// so that the compiler keeps them (in registers or as memory operands) instead of making them
// again in every group.
struct EightConstants {
    __m256 half, one, k255;
    __m256 zero;
    __m256i below;  // the bits of the largest float below 2^22
};

__attribute__((target("avx2"), always_inline)) inline EightConstants MakeEightConstants()
{
    EightConstants c;
    c.half = _mm256_set1_ps(0.5f);
    c.one = _mm256_set1_ps(1.0f);
    c.k255 = _mm256_set1_ps(255.0f);
    c.zero = _mm256_setzero_ps();
    c.below = _mm256_set1_epi32(0x4A7FFFFF);
    __asm__("" : "+x"(c.half), "+x"(c.one), "+x"(c.k255), "+x"(c.zero), "+x"(c.below));
    return c;
}

// EightWords' texel indices and weights: where every coordinate's u x size - 0.5 lies in
// [0, 2^22) they come from float arithmetic. The size is a power of two, so the product is
// exact, and below 2^23 taking 0.5 from it is too (and leaves it at most as large); the floor
// and what is left past it are exact as well: the values the double arithmetic gives.
__attribute__((target("avx2"), always_inline)) inline bool EightTexelsFloat(const EightLevel& l, __m256 u, __m256 v,
                                                                          const EightConstants& c, __m256i* ix,
                                                                          __m256i* iy, __m256* wx, __m256* wy)
{
    const __m256 half = c.half;
    const __m256 mx = _mm256_sub_ps(_mm256_mul_ps(u, _mm256_load_ps(l.fw)), half);
    const __m256 my = _mm256_sub_ps(_mm256_mul_ps(v, _mm256_load_ps(l.fh)), half);
    // Inside: the bits, as unsigned numbers, below those of 2^22 (no sign, not a number; -0
    // takes the double arithmetic, which gives the same).
    const __m256i top = _mm256_max_epu32(_mm256_castps_si256(mx), _mm256_castps_si256(my));
    const __m256i below = c.below;
    if (_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(_mm256_min_epu32(top, below), top))) != 0xFF)
        return false;
    const __m256 fx = _mm256_floor_ps(mx), fy = _mm256_floor_ps(my);
    *ix = _mm256_cvttps_epi32(fx);
    *iy = _mm256_cvttps_epi32(fy);
    *wx = _mm256_sub_ps(mx, fx);
    *wy = _mm256_sub_ps(my, fy);
    return true;
}

// EightWords' texel indices and weights, in float where EightTexelsFloat can, else from the
// double products as TiledQuadFloors makes them. False when a coordinate lies beyond 32 bits.
__attribute__((target("avx2"), always_inline)) inline bool EightFloors(const EightLevel& l, __m256 u, __m256 v,
                                                                     const EightConstants& c, __m256i* ix, __m256i* iy,
                                                                     __m256* wx, __m256* wy)
{
    if (EightTexelsFloat(l, u, v, c, ix, iy, wx, wy))
        return true;
    const __m256d fw = _mm256_set1_pd(l.fwd), fh = _mm256_set1_pd(l.fhd), half = _mm256_set1_pd(0.5);
    const __m256d m[4] = {_mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(u)), fw), half),
                          _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(u, 1)), fw), half),
                          _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(v)), fh), half),
                          _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(v, 1)), fh), half)};
    const __m256d limit = _mm256_set1_pd(2147483000.0), sign = _mm256_set1_pd(-0.0);
    const __m256d inside = _mm256_and_pd(
        _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, m[0]), limit, _CMP_LT_OQ),
                      _mm256_cmp_pd(_mm256_andnot_pd(sign, m[1]), limit, _CMP_LT_OQ)),
        _mm256_and_pd(_mm256_cmp_pd(_mm256_andnot_pd(sign, m[2]), limit, _CMP_LT_OQ),
                      _mm256_cmp_pd(_mm256_andnot_pd(sign, m[3]), limit, _CMP_LT_OQ)));
    if (_mm256_movemask_pd(inside) != 0xF)
        return false;
    // The floor is the truncation less one where that lies above; the weight what is left.
    __m128i index[4];
    __m128 parts[4];
    for (int k = 0; k < 4; ++k) {
        const __m256d f = _mm256_floor_pd(m[k]);
        index[k] = _mm256_cvttpd_epi32(f);
        parts[k] = _mm256_cvtpd_ps(_mm256_sub_pd(m[k], f));
    }
    *ix = _mm256_set_m128i(index[1], index[0]);
    *iy = _mm256_set_m128i(index[3], index[2]);
    *wx = _mm256_set_m128(parts[1], parts[0]);
    *wy = _mm256_set_m128(parts[3], parts[2]);
    return true;
}

// What the stage makes of four registers of filtered colours (two pixels each: pixel k in the
// low half, k + 4 in the high), as QuadWords does: the eight words in order.
template <bool Scale>
__attribute__((target("avx2"), always_inline)) inline __m256i EightColourWords(__m256 colour[4], const QuadColour& qc,
                                                                              const EightConstants& cs)
{
    const __m256 zero = cs.zero, one = cs.one, k255 = cs.k255, halfF = cs.half;
    __m256i c[4];
    for (int k = 0; k < 4; ++k) {
        __m256 value = colour[k];
        if constexpr (Scale) {
            const __m256 factor = _mm256_set_m128(qc.factor, qc.factor), keep = _mm256_set_m128(qc.keep, qc.keep);
            const __m256 replace = _mm256_set_m128(qc.replace, qc.replace);
            value = _mm256_or_ps(_mm256_and_ps(_mm256_mul_ps(value, factor), keep), replace);
            value = _mm256_min_ps(_mm256_max_ps(value, zero), one);
        }
        c[k] = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(value, k255), halfF));
    }
    // Packed in each half: pixels 0-3 in the low, 4-7 in the high.
    return _mm256_packus_epi16(_mm256_packs_epi32(c[0], c[1]), _mm256_packs_epi32(c[2], c[3]));
}

// Scale: the colour takes qc's factor and replaced alpha and is clamped. Without it the clamp is
// left out: each lerp a + (b - a) t of values in [0, 1] with t in [0, 1] stays in [0, 1] (b - a
// rounds to no less than -a and no more than 1 - a rounded, which a + it cannot round past 1).
template <bool Scale>
__attribute__((target("avx2"), always_inline)) inline bool EightWords(const EightLevel& l, __m256 u, __m256 v,
                                                                    const QuadColour& qc, const EightConstants& cs,
                                                                    __m256i* out)
{
    __m256i ix, iy;
    __m256 wx, wy;
    if (!EightFloors(l, u, v, cs, &ix, &iy, &wx, &wy))
        return false;
    const __m256i maskX = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.maskX));
    const __m256i maskY = _mm256_load_si256(reinterpret_cast<const __m256i*>(l.maskY));
    __m256 colour[4];
    if (l.foot) {
        // One texel's block holds the sample's four texels: the rows' left texels in one
        // register, what the right ones add in the next, each row lerped by the pixel's weight,
        // then both pixels' rows side by side.
        const __m128i shift = _mm_cvtsi32_si128(l.footShift);
        const __m256i at = _mm256_add_epi32(_mm256_sll_epi32(_mm256_and_si256(iy, maskY), shift),
                                            _mm256_slli_epi32(_mm256_and_si256(ix, maskX), 4));
        alignas(32) int32_t offset[8];
        alignas(32) float weight[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(offset), at);
        _mm256_store_ps(weight, wx);
        __asm__("" : "+m"(offset), "+m"(weight));
        const float* t = l.foot;
        for (int k = 0; k < 4; ++k) {
            const int a = k, b = k + 4;
            const float* pa = t + offset[a];
            const float* pb = t + offset[b];
            const __m256 rowsA = _mm256_add_ps(_mm256_load_ps(pa), _mm256_mul_ps(_mm256_load_ps(pa + 8),
                                                                                 _mm256_broadcast_ss(&weight[a])));
            const __m256 rowsB = _mm256_add_ps(_mm256_load_ps(pb), _mm256_mul_ps(_mm256_load_ps(pb + 8),
                                                                                 _mm256_broadcast_ss(&weight[b])));
            const __m256 top = _mm256_permute2f128_ps(rowsA, rowsB, 0x20);
            const __m256 bottom = _mm256_permute2f128_ps(rowsA, rowsB, 0x31);
            const __m256 ty = SplatLane(wy, k);
            colour[k] = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), ty));
        }
    } else {
        const __m256i oneI = _mm256_set1_epi32(1);
        const __m128i shift = _mm_cvtsi32_si128(l.shift);
        const __m256i xa = _mm256_slli_epi32(_mm256_and_si256(ix, maskX), 2);
        const __m256i xb = _mm256_slli_epi32(_mm256_and_si256(_mm256_add_epi32(ix, oneI), maskX), 2);
        const __m256i ya = _mm256_sll_epi32(_mm256_and_si256(iy, maskY), shift);
        const __m256i yb = _mm256_sll_epi32(_mm256_and_si256(_mm256_add_epi32(iy, oneI), maskY), shift);
        alignas(32) int32_t at[4][8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(at[0]), _mm256_add_epi32(ya, xa));
        _mm256_store_si256(reinterpret_cast<__m256i*>(at[1]), _mm256_add_epi32(ya, xb));
        _mm256_store_si256(reinterpret_cast<__m256i*>(at[2]), _mm256_add_epi32(yb, xa));
        _mm256_store_si256(reinterpret_cast<__m256i*>(at[3]), _mm256_add_epi32(yb, xb));
        // The offsets read back one at a time from memory (fewer instructions than taking each
        // out of the register).
        __asm__("" : "+m"(at));
        const float* t = l.texels;
        for (int k = 0; k < 4; ++k) {
            // Pixels k (low half) and k + 4 (high half).
            const int a = k, b = k + 4;
            const __m256 t00 = _mm256_loadu2_m128(t + at[0][b], t + at[0][a]);
            const __m256 t01 = _mm256_loadu2_m128(t + at[1][b], t + at[1][a]);
            const __m256 t10 = _mm256_loadu2_m128(t + at[2][b], t + at[2][a]);
            const __m256 t11 = _mm256_loadu2_m128(t + at[3][b], t + at[3][a]);
            const __m256 tx = SplatLane(wx, k), ty = SplatLane(wy, k);
            const __m256 top = _mm256_add_ps(t00, _mm256_mul_ps(_mm256_sub_ps(t01, t00), tx));
            const __m256 bottom = _mm256_add_ps(t10, _mm256_mul_ps(_mm256_sub_ps(t11, t10), tx));
            colour[k] = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), ty));
        }
    }
    *out = EightColourWords<Scale>(colour, qc, cs);
    return true;
}

// The lanes of a group's mask of eight pixels (bit i lane i), one register a mask.
struct EightLaneMasks {
    alignas(32) int32_t lanes[256][8];
};
constexpr EightLaneMasks MakeEightLaneMasks()
{
    EightLaneMasks l{};
    for (int m = 0; m < 256; ++m)
        for (int i = 0; i < 8; ++i)
            l.lanes[m][i] = (m >> i) & 1 ? -1 : 0;
    return l;
}
constexpr EightLaneMasks kEightLaneMasks = MakeEightLaneMasks();

__attribute__((target("avx2"), always_inline)) inline __m256i LanesOf8(uint32_t mask)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(kEightLaneMasks.lanes[mask]));
}

// gcc 12's 512-bit intrinsics start from deliberately undefined registers, which its
// -Wmaybe-uninitialized reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// Blocks of 2 x 8 pixels (eight columns of a row pair) with the 512-bit instructions, for the
// common draws (depth LESSEQUAL that writes, no colour scale, both coordinates with planes) whose
// quads lie in the band of the last level found and that level has a footprint copy: each pixel
// gets the operations WriteDirectQuadsAvx2's groups give it, sixteen lanes at a time.
bool gWidestQuads = true;
const bool kWidestQuadsAvailable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512bw");
}();

// The lanes of a block's quads by a mask of four (quad q: columns 2q and 2q + 1 of both rows).
constexpr uint16_t kQuadLanes[16] = {0x0000, 0x0303, 0x0C0C, 0x0F0F, 0x3030, 0x3333, 0x3C3C, 0x3F3F,
                                     0xC0C0, 0xC3C3, 0xCCCC, 0xCFCF, 0xF0F0, 0xF3F3, 0xFCFC, 0xFFFF};

// What the blocks of a row pair read besides the pair itself.
struct DirectBlockState {
    const EightLevel* level;  // the band's level (its footprint copy)
    uint32_t low, band;       // the band of rho2 bits
    // The bands found so far by exponent (PixelStage::mDirectBands).
    const PixelStage::DirectBand* bands;
    float udx, vdx, qdx, sizeU, sizeV;
    double zdx;
    uint32_t alphaBits;
    int32_t wholeEnd;  // blocks from below it have all eight columns inside the rows (others read by mask)
    uint8_t* target;
    uint64_t targetPitch;
    uint8_t* depth;
    uint64_t depthPitch;
    uint32_t* scratch;  // read and written for a row of a pair without pixels (its lanes never pass)
};

// The row pairs from `nAt` on by blocks (with `within`, pair nAt from column xAt on, its rows'
// pixels from there bitsAt0 and bitsAt1), up to the end of the rows or the first block that needs
// more than the common case: a level outside the band or a coordinate outside the float floors'
// range (u x size from -0.5 on). Such a block is left untouched for the four-column
// groups: nAt is then its pair, xAt its column and bitsAt0 and bitsAt1 its rows' pixels from
// there; nAt is `count` when every pair was done. A block whose quads all lie in another band
// found before moves the blocks to that band and its level: `band` is then that one. Answers the
// pixels written.
__attribute__((noinline, target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) uint32_t
DirectPairs16(const DirectBlockState& s, const DirectQuadRow* rows, uint32_t count, bool within, uint32_t& nAt,
              int32_t& xAt, uint64_t& bitsAt0, uint64_t& bitsAt1, PixelStage::DirectBand& moved)
{
    moved = PixelStage::DirectBand{s.level, s.low, s.band, 0};
    const __m512i firstRow = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4);
    const __m512i secondPart = _mm512_add_epi32(firstRow, _mm512_set1_epi32(1));
    const __m512i thirdPart = _mm512_add_epi32(firstRow, _mm512_set1_epi32(2));
    const __m512 udx = _mm512_set1_ps(s.udx), vdx = _mm512_set1_ps(s.vdx), qdx = _mm512_set1_ps(s.qdx);
    // The quads' corners (lanes 0, 2, 4 and 6 of the first row) and the pixels right of and
    // below them, u then v (v's lanes from 16 on).
    const __m512i aheadLanes = _mm512_setr_epi32(1, 3, 5, 7, 17, 19, 21, 23, 8, 10, 12, 14, 24, 26, 28, 30);
    const __m512i cornerLanes = _mm512_setr_epi32(0, 2, 4, 6, 16, 18, 20, 22, 0, 2, 4, 6, 16, 18, 20, 22);
    const __m512 stepSizes = _mm512_setr_ps(s.sizeU, s.sizeU, s.sizeU, s.sizeU, s.sizeV, s.sizeV, s.sizeV, s.sizeV,
                                            s.sizeU, s.sizeU, s.sizeU, s.sizeU, s.sizeV, s.sizeV, s.sizeV, s.sizeV);
    const __m512 one = _mm512_set1_ps(1.0f), half = _mm512_set1_ps(0.5f), k255 = _mm512_set1_ps(255.0f);
    // The level's lanes and band, changed where the blocks move to another band.
    __m512 fw, fh;
    __m512i maskX, maskY, low, band;
    __m128i footShift;
    const float* foot;
    auto take = [&](const EightLevel& l, uint32_t bandLow, uint32_t bandSize)
                    __attribute__((always_inline, target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) {
        fw = _mm512_set1_ps(l.fw[0]);
        fh = _mm512_set1_ps(l.fh[0]);
        maskX = _mm512_set1_epi32(l.maskX[0]);
        maskY = _mm512_set1_epi32(l.maskY[0]);
        footShift = _mm_cvtsi32_si128(l.footShift);
        foot = l.foot;
        low = _mm512_set1_epi32((int32_t)bandLow);
        band = _mm512_set1_epi32((int32_t)bandSize);
    };
    take(*s.level, s.low, s.band);
    const __m512i below = _mm512_set1_epi32(0x4A7FFFFF), lowByte = _mm512_set1_epi32(0xFF);
    const __m512i alphaBits = _mm512_set1_epi32((int32_t)s.alphaBits);
    const __m512d zdx = _mm512_set1_pd(s.zdx);
    const __m512d upper = _mm512_set1_pd(1.0), lower = _mm512_setzero_pd(), range = _mm512_set1_pd(16777215.0);
    const __m512d halfD = _mm512_set1_pd(0.5);
    const __m512 columns = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    // The lanes of the weights of pixels 0 and 4, and of 8 and 12, eight each.
    const __m512i weightLanes01 = _mm512_setr_epi32(0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4, 4, 4, 4);
    const __m512i weightLanes23 = _mm512_setr_epi32(8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12, 12);
    uint32_t written = 0;
    for (uint32_t n = nAt; n < count; ++n) {
        const DirectQuadRow& j = rows[n];
        // Lanes 0-7 the first row's eight columns, 8-15 the second's.
        const __m512 parts = _mm512_zextps256_ps512(_mm256_loadu_ps(j.parts[0]));
        const __m512 rowU = _mm512_permutexvar_ps(firstRow, parts);
        const __m512 rowV = _mm512_permutexvar_ps(secondPart, parts);
        const __m512 rowQ = _mm512_permutexvar_ps(thirdPart, parts);
        const __m512d zRow0 = _mm512_set1_pd(j.zRow[0]), zRow1 = _mm512_set1_pd(j.zRow[1]);
        const bool any0 = j.spans[0][0] < j.spans[0][1], any1 = j.spans[1][0] < j.spans[1][1];
        uint32_t* targetRow[2] = {s.scratch, s.scratch};
        uint32_t* depthRow[2] = {s.scratch, s.scratch};
        {
            uint8_t* const target = s.target + (uint64_t)(uint32_t)j.y * s.targetPitch;
            uint8_t* const depth = s.depth + (uint64_t)(uint32_t)j.y * s.depthPitch;
            if (any0) {
                targetRow[0] = reinterpret_cast<uint32_t*>(target);
                depthRow[0] = reinterpret_cast<uint32_t*>(depth);
            }
            if (any1) {
                targetRow[1] = reinterpret_cast<uint32_t*>(target + s.targetPitch);
                depthRow[1] = reinterpret_cast<uint32_t*>(depth + s.depthPitch);
            }
        }
        // Each row's pixels as bits from x0 (a row pair spans at most kDirectQuadColumns).
        uint64_t bits0, bits1;
        {
            const uint32_t a0 = (uint32_t)(j.spans[0][0] - j.x0) & 63, b0 = (uint32_t)(j.spans[0][1] - j.x0) & 63;
            const uint32_t a1 = (uint32_t)(j.spans[1][0] - j.x0) & 63, b1 = (uint32_t)(j.spans[1][1] - j.x0) & 63;
            const uint64_t m0 = (~0ull << a0) & ~(~0ull << b0), m1 = (~0ull << a1) & ~(~0ull << b1);
            bits0 = any0 ? m0 : 0;
            bits1 = any1 ? m1 : 0;
        }
        int32_t xFrom = j.x0;
        if (within) {
            within = false;
            xFrom = xAt;
            bits0 = bitsAt0;
            bits1 = bitsAt1;
        }
        for (int32_t x = xFrom; x < j.x1; x += 8, bits0 >>= 8, bits1 >>= 8) {
            const __mmask16 cover = (__mmask16)((bits0 & 0xFF) | ((bits1 & 0xFF) << 8));
            if (!cover)
                continue;
            // A block the groups of four take: the pair goes on there.
            auto leave = [&]() __attribute__((always_inline)) {
                nAt = n;
                xAt = x;
                bitsAt0 = bits0;
                bitsAt1 = bits1;
                return written;
            };
            // The pixels' offsets (exact: multiples of 1/256 below 2^16 and whole steps).
            const __m512 px = _mm512_add_ps(_mm512_set1_ps(j.offset0 + (float)(x - j.x0)), columns);
            // Depths as the groups compute them, both rows at once.
            const __m512d zo = _mm512_mul_pd(zdx, _mm512_cvtps_pd(_mm512_castps512_ps256(px)));
            const __m512d zd0 = _mm512_max_pd(_mm512_min_pd(_mm512_add_pd(zRow0, zo), upper), lower);
            const __m512d zd1 = _mm512_max_pd(_mm512_min_pd(_mm512_add_pd(zRow1, zo), upper), lower);
            const __m512i z = _mm512_inserti32x8(
                _mm512_castsi256_si512(_mm512_cvttpd_epi32(_mm512_add_pd(_mm512_mul_pd(zd0, range), halfD))),
                _mm512_cvttpd_epi32(_mm512_add_pd(_mm512_mul_pd(zd1, range), halfD)), 1);
            uint32_t* const d0 = depthRow[0] + x;
            uint32_t* const d1 = depthRow[1] + x;
            __m512i stored;
            if (x < s.wholeEnd) {
                stored = _mm512_inserti32x8(
                    _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d0))),
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d1)), 1);
            } else {
                // A block past the rows' ends reads only its pixels' words.
                stored = _mm512_inserti32x8(_mm512_castsi256_si512(_mm256_maskz_loadu_epi32((__mmask8)cover, d0)),
                                            _mm256_maskz_loadu_epi32((__mmask8)(cover >> 8), d1), 1);
            }
            const __mmask16 pass = _mm512_mask_cmple_epi32_mask(cover, z, _mm512_srli_epi32(stored, 8));
            if (!pass)
                continue;
            // The coordinates as InterpolateQuad makes them.
            const __m512 w = _mm512_div_ps(one, _mm512_add_ps(rowQ, _mm512_mul_ps(qdx, px)));
            const __m512 u = _mm512_mul_ps(_mm512_add_ps(rowU, _mm512_mul_ps(udx, px)), w);
            const __m512 v = _mm512_mul_ps(_mm512_add_ps(rowV, _mm512_mul_ps(vdx, px)), w);
            // Each quad's rho2 in the band, else the groups take the block. The four quads' four
            // steps share one register (dudx, dvdx, dudy, dvdy, a quad a lane in each quarter),
            // each step and square the same operations as the groups'; rho2 in lanes 0-3.
            const __m512 ahead = _mm512_permutex2var_ps(u, aheadLanes, v);
            const __m512 corner = _mm512_permutex2var_ps(u, cornerLanes, v);
            const __m512 steps = _mm512_mul_ps(_mm512_sub_ps(ahead, corner), stepSizes);
            const __m512 squares = _mm512_mul_ps(steps, steps);
            // rx in lanes 0-3 and ry in lanes 8-11: dudx^2 + dvdx^2, dudy^2 + dvdy^2.
            const __m512 sums = _mm512_add_ps(squares, _mm512_shuffle_f32x4(squares, squares, _MM_SHUFFLE(2, 3, 0, 1)));
            const __m512i rho2 =
                _mm512_castps_si512(_mm512_max_ps(sums, _mm512_shuffle_f32x4(sums, sums, _MM_SHUFFLE(1, 0, 3, 2))));
            // The lanes of the quads that lie in a second band (their words from its level).
            __mmask16 otherLanes = 0;
            const PixelStage::DirectBand* other = nullptr;
            const __mmask16 inBand = _mm512_mask_cmplt_epu32_mask(0x0F, _mm512_sub_epi32(rho2, low), band);
            if (inBand != 0x0F) {
                // The band of the first quad's exponent outside this band, where one was found with
                // a footprint copy and every quad lies in one of the two.
                alignas(64) uint32_t quadRho2[16];
                _mm512_store_si512(quadRho2, rho2);
                const uint32_t key = quadRho2[__builtin_ctz(~inBand & 0x0F)] >> 23;
                if (key >= 256 || !s.bands[key].lanes)
                    return leave();
                const PixelStage::DirectBand& next = s.bands[key];
                const __mmask16 inNext = _mm512_mask_cmplt_epu32_mask(
                    0x0F, _mm512_sub_epi32(rho2, _mm512_set1_epi32((int32_t)next.low)),
                    _mm512_set1_epi32((int32_t)next.band));
                if ((__mmask16)(inBand | inNext) != 0x0F)
                    return leave();
                if (inBand == 0) {
                    take(*next.lanes, next.low, next.band);
                    moved = next;
                } else {
                    other = &next;
                    otherLanes = kQuadLanes[inNext & ~inBand];
                }
            }
            // The block's words from the level of the band taken, false where a coordinate lies
            // outside the float floors' range.
            auto levelWords = [&](__m512i& words)
                                  __attribute__((always_inline, target("avx2,avx512f,avx512vl,avx512dq,avx512bw"))) {
                // Texel indices and weights as EightTexelsFloat makes them.
                const __m512 sx = _mm512_mul_ps(u, fw), sy = _mm512_mul_ps(v, fh);
                const __m512 mx = _mm512_sub_ps(sx, half), my = _mm512_sub_ps(sy, half);
                const __m512i top = _mm512_max_epu32(_mm512_castps_si512(mx), _mm512_castps_si512(my));
                // Lanes whose u x size (or v x size) lies in [-0.5, 0.5): the texel floor is -1 and the
                // weight what the double arithmetic gives, (u x size) + 0.5 rounded once, which the
                // float sum is (the difference below would round twice).
                __mmask16 nearX = 0, nearY = 0;
                if (_mm512_cmple_epu32_mask(top, below) != 0xFFFF) {
                    const __m512 minusHalf = _mm512_set1_ps(-0.5f), zero = _mm512_setzero_ps();
                    nearX = _mm512_cmp_ps_mask(mx, zero, _CMP_LT_OQ) & _mm512_cmp_ps_mask(sx, minusHalf, _CMP_GE_OQ);
                    nearY = _mm512_cmp_ps_mask(my, zero, _CMP_LT_OQ) & _mm512_cmp_ps_mask(sy, minusHalf, _CMP_GE_OQ);
                    const __mmask16 insideX = _mm512_cmple_epu32_mask(_mm512_castps_si512(mx), below) | nearX;
                    const __mmask16 insideY = _mm512_cmple_epu32_mask(_mm512_castps_si512(my), below) | nearY;
                    if ((__mmask16)(insideX & insideY) != 0xFFFF)
                        return false;
                }
                const __m512 fx = _mm512_roundscale_ps(mx, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                const __m512 fy = _mm512_roundscale_ps(my, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
                __m512 wx = _mm512_sub_ps(mx, fx), wy = _mm512_sub_ps(my, fy);
                if (nearX | nearY) {
                    wx = _mm512_mask_add_ps(wx, nearX, sx, half);
                    wy = _mm512_mask_add_ps(wy, nearY, sy, half);
                }
                const __m512i at = _mm512_add_epi32(
                    _mm512_sll_epi32(_mm512_and_si512(_mm512_cvttps_epi32(fy), maskY), footShift),
                    _mm512_slli_epi32(_mm512_and_si512(_mm512_cvttps_epi32(fx), maskX), 4));
                alignas(64) int32_t offset[16];
                _mm512_store_si512(offset, at);
                __asm__("" : "+m"(offset));
                // Register c holds pixels c, c + 4, c + 8 and c + 12 (a 128-bit lane each), so that the
                // packed words come out in the pixels' order.
                __m512i colourWords[4];
                auto sample = [&](auto c) __attribute__((always_inline, target("avx2,avx512f,avx512dq"))) {
                    constexpr int k = decltype(c)::value;
                    constexpr int splat = k * 0x55;
                    // Each pixel's block: its rows' left texels, then what the right ones add.
                    const __m512 a0 = _mm512_load_ps(foot + offset[k]), a1 = _mm512_load_ps(foot + offset[k + 4]);
                    const __m512 a2 = _mm512_load_ps(foot + offset[k + 8]), a3 = _mm512_load_ps(foot + offset[k + 12]);
                    // The weights of pixels k and k + 4 (each over both rows of its block), then of k + 8
                    // and k + 12: one lane permute each.
                    const __m512 sx01 = _mm512_permutexvar_ps(_mm512_add_epi32(weightLanes01, _mm512_set1_epi32(k)), wx);
                    const __m512 sx23 = _mm512_permutexvar_ps(_mm512_add_epi32(weightLanes23, _mm512_set1_epi32(k)), wx);
                    const __m512 left01 = _mm512_shuffle_f32x4(a0, a1, _MM_SHUFFLE(1, 0, 1, 0));
                    const __m512 adds01 = _mm512_shuffle_f32x4(a0, a1, _MM_SHUFFLE(3, 2, 3, 2));
                    const __m512 rows01 = _mm512_add_ps(left01, _mm512_mul_ps(adds01, sx01));
                    const __m512 left23 = _mm512_shuffle_f32x4(a2, a3, _MM_SHUFFLE(1, 0, 1, 0));
                    const __m512 adds23 = _mm512_shuffle_f32x4(a2, a3, _MM_SHUFFLE(3, 2, 3, 2));
                    const __m512 rows23 = _mm512_add_ps(left23, _mm512_mul_ps(adds23, sx23));
                    const __m512 upperRow = _mm512_shuffle_f32x4(rows01, rows23, _MM_SHUFFLE(2, 0, 2, 0));
                    const __m512 lowerRow = _mm512_shuffle_f32x4(rows01, rows23, _MM_SHUFFLE(3, 1, 3, 1));
                    const __m512 ty = _mm512_permute_ps(wy, splat);
                    const __m512 colour = _mm512_add_ps(upperRow, _mm512_mul_ps(_mm512_sub_ps(lowerRow, upperRow), ty));
                    colourWords[k] = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(colour, k255), half));
            };
            sample(std::integral_constant<int, 0>());
            sample(std::integral_constant<int, 1>());
            sample(std::integral_constant<int, 2>());
            sample(std::integral_constant<int, 3>());
            words = _mm512_or_si512(_mm512_packus_epi16(_mm512_packs_epi32(colourWords[0], colourWords[1]),
                                                        _mm512_packs_epi32(colourWords[2], colourWords[3])),
                                    alphaBits);
            return true;
            };
            __m512i words;
            if (!levelWords(words))
                return leave();
            if (otherLanes) {
                // The other band's quads from its level; the band taken stays.
                const __m512 keepW = fw, keepH = fh;
                const __m512i keepX = maskX, keepY = maskY, keepLow = low, keepBand = band;
                const __m128i keepShift = footShift;
                const float* const keepFoot = foot;
                take(*other->lanes, other->low, other->band);
                __m512i otherWords;
                const bool sampled = levelWords(otherWords);
                fw = keepW;
                fh = keepH;
                maskX = keepX;
                maskY = keepY;
                low = keepLow;
                band = keepBand;
                footShift = keepShift;
                foot = keepFoot;
                if (!sampled)
                    return leave();
                words = _mm512_mask_mov_epi32(words, otherLanes, otherWords);
            }
            // The passing pixels' depths and words.
            const __m512i next = _mm512_or_si512(_mm512_slli_epi32(z, 8), _mm512_and_si512(stored, lowByte));
            if (x < s.wholeEnd) {
                // Whole rows of depth words, those that did not pass as they were read: the next
                // triangle's blocks over the same words (its neighbour's edge) then load what these
                // stores hold, where a masked store's words would have to reach the cache first.
                const __m512i depths = _mm512_mask_mov_epi32(stored, pass, next);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d0), _mm512_castsi512_si256(depths));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d1), _mm512_extracti32x8_epi32(depths, 1));
            } else {
                _mm256_mask_storeu_epi32(d0, (__mmask8)pass, _mm512_castsi512_si256(next));
                _mm256_mask_storeu_epi32(d1, (__mmask8)(pass >> 8), _mm512_extracti32x8_epi32(next, 1));
            }
            _mm256_mask_storeu_epi32(targetRow[0] + x, (__mmask8)pass, _mm512_castsi512_si256(words));
            _mm256_mask_storeu_epi32(targetRow[1] + x, (__mmask8)(pass >> 8), _mm512_extracti32x8_epi32(words, 1));
            written += (uint32_t)__builtin_popcount(pass);
        }
    }
    nAt = count;
    return written;
}
#pragma GCC diagnostic pop

// The words of a group's two rows (pixels 0-3 of each, low half the first row) where mask
// holds their bits (bits 0-3 the first row's), with the 512-bit instructions' masked stores.
__attribute__((noinline, target("avx2,avx512f,avx512vl"))) void StoreRowsMasked(__m128i* at0, __m128i* at1,
                                                                                __m256i words, uint32_t mask)
{
    _mm_mask_storeu_epi32(at0, (__mmask8)(mask & 0xF), _mm256_castsi256_si128(words));
    _mm_mask_storeu_epi32(at1, (__mmask8)(mask >> 4), _mm256_extracti128_si256(words, 1));
}

} // namespace

bool SetWidestQuads(bool on)
{
    const bool was = gWidestQuads;
    gWidestQuads = on;
    return was;
}

__attribute__((target("avx2"))) uint32_t PixelStage::WriteDirectQuadsAvx2(const DirectQuadSteps& t,
                                                                          const DirectQuadRow* rows, uint32_t count,
                                                                          const float diffuse[4])
{
    const TextureUnit& unit = mUnits[0];
    const float w0 = (float)unit.levels[0].width, h0 = (float)unit.levels[0].height;
    // A row of a pair that holds no pixel reads and writes a scratch row instead, so that the
    // groups of whole columns load and store both rows alike (its lanes never pass).
    const int32_t xLimit = t.xLimit, wholeEnd = xLimit - 3;
    if (mDirectScratch.size() < (size_t)std::max(xLimit, 0) + 4)
        mDirectScratch.assign((size_t)std::max(xLimit, 0) + 4, 0u);
    uint32_t* const scratch = mDirectScratch.data();
    // The common draws (a depth test of LESSEQUAL that writes, no colour scale, both coordinates
    // with planes), fixed so that the groups do not test them.
    const bool fixedDraw = mDepthTest && mDepthWrite && mDepthFunc == D3DCMP_LESSEQUAL && !mDirectModulate &&
                           mDirectAlpha == 0 && t.uPlane && t.vPlane;
    const bool widest = fixedDraw && gWidestQuads && kWidestQuadsAvailable;
    auto blockState = [&](const EightLevel* lanes, uint32_t low, uint32_t band) __attribute__((always_inline)) {
        return DirectBlockState{lanes,       low,         band,        mDirectBands, t.udx,        t.vdx,
                                t.qdx,       w0,          h0,          t.zdx,        mX8 ? 0xFF000000u : 0u,
                                xLimit - 7,  mTarget.bits, mTarget.pitch, mDepth.bits, mDepth.pitch, scratch};
    };
    // Takes up the band of rho2 the blocks moved to (its level with a footprint copy).
    auto takeBand = [](const DirectBand& moved, const EightLevel*& lanes, uint32_t& low, uint32_t& band,
                       uint32_t& level, uint32_t& fast) __attribute__((always_inline)) {
        if (moved.lanes != lanes || moved.low != low || moved.band != band) {
            lanes = moved.lanes;
            low = moved.low;
            band = moved.band;
            level = moved.level;
            fast = 1;
        }
    };
    // Where the blocks take the row pairs from the start (the level of the last quads kept, with
    // its footprint copy), they go first, before the groups' set-up; most calls end there.
    uint32_t nFirst = 0;
    int32_t xFirst = 0;
    uint64_t bitsFirst0 = 0, bitsFirst1 = 0;
    uint32_t written = 0;
    bool resumeFirst = false;
    if (widest && mDirectLanes && mDirectLanes->foot) {
        DirectBand moved;
        written = DirectPairs16(blockState(mDirectLanes, mDirectLow, mDirectBand), rows, count, false, nFirst, xFirst,
                                bitsFirst0, bitsFirst1, moved);
        takeBand(moved, mDirectLanes, mDirectLow, mDirectBand, mDirectLevelKept, mDirectFast);
        if (nFirst == count)
            return written;
        resumeFirst = true;
    }
    const bool wrap = unit.addressU == D3DTADDRESS_WRAP && unit.addressV == D3DTADDRESS_WRAP;
    const bool byExponent = unit.needsLod && unit.lodBias == 0.0f && unit.mipFilter <= D3DTEXF_POINT;
    const QuadColour qc = MakeQuadColour(mDirectModulate, mDirectAlpha, diffuse);
    const __m256i alphaBits = _mm256_set1_epi32(mX8 ? (int32_t)0xFF000000u : 0);
    const EightConstants cs = MakeEightConstants();
    const __m256 one = cs.one;
    __m256 four = _mm256_set1_ps(4.0f);
    const __m256 udx = _mm256_set1_ps(t.udx), vdx = _mm256_set1_ps(t.vdx), qdx = _mm256_set1_ps(t.qdx);
    const __m256 sizeU = _mm256_set1_ps(w0), sizeV = _mm256_set1_ps(h0);
    __m256d upper = _mm256_set1_pd(1.0), lower = _mm256_setzero_pd(), range = _mm256_set1_pd(16777215.0);
    __m256d halfD = _mm256_set1_pd(0.5);
    const __m256d zdx = _mm256_set1_pd(t.zdx);
    __m256i lowByte8 = _mm256_set1_epi32(0xFF);
    __asm__("" : "+x"(four), "+x"(upper), "+x"(lower), "+x"(range), "+x"(halfD), "+x"(lowByte8));
    // Lanes of the coordinates that have planes (the others keep the row's value).
    const __m256 uPlanes = _mm256_castsi256_ps(_mm256_set1_epi32(t.uPlane ? -1 : 0));
    const __m256 vPlanes = _mm256_castsi256_ps(_mm256_set1_epi32(t.vPlane ? -1 : 0));
    const DWORD depthFunc = mDepthFunc;
    const bool depthTest = mDepthTest, depthWrite = mDepthWrite, lessEqual = depthFunc == D3DCMP_LESSEQUAL;
    // The lanes of a row's mask of four pixels (a group's mask of eight: bits 0-3 the first row's
    // columns, 4-7 the second's).
    alignas(16) static const int32_t kLanes[16][4] = {
        {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},   {0, 0, -1, 0},   {-1, 0, -1, 0},
        {0, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, -1},   {-1, 0, 0, -1},   {0, -1, 0, -1},  {-1, -1, 0, -1},
        {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
    auto lanesOf = [&](uint32_t mask) __attribute__((always_inline)) {
        return _mm_load_si128(reinterpret_cast<const __m128i*>(kLanes[mask]));
    };
    // The last level found by rho2's exponent (none matches at first).
    // Its band of rho2 bits: those `band` from `low` on give the same level away from its bounds
    // (none at the start of a draw); and its lanes where it has a float copy. Kept through a draw.
    uint32_t lastLow = mDirectLow, lastBand = mDirectBand, lastLevel = mDirectLevelKept, lastFast = mDirectFast;
    const EightLevel* lastLanes = mDirectLanes;
    // The row pairs, the depth states, the colour's scale and the coordinates' planes fixed for
    // the common draws (a depth test of LESSEQUAL that writes, no scale, both coordinates with
    // planes) so that the groups do not test them; Blocks (with Fixed): the 512-bit blocks first.
    auto pairs = [&]<bool Fixed, bool Scale, bool Blocks>() __attribute__((always_inline, target("avx2"))) {
        const bool DepthTest = Fixed || depthTest, LessEqual = Fixed || lessEqual, DepthWrite = Fixed || depthWrite;
        // The blocks of eight columns first where they can take the pairs; the groups of four
        // take a block they leave, and hand the pair back to them after it.
        // A block the first blocks left goes on from there.
        int32_t xStart = xFirst;
        uint64_t bits0 = bitsFirst0, bits1 = bitsFirst1;
        bool resume = resumeFirst;
        auto blocks = [&](uint32_t& n, bool within) __attribute__((always_inline, target("avx2"))) {
            DirectBand moved;
            written += DirectPairs16(blockState(lastLanes, lastLow, lastBand), rows, count, within, n, xStart, bits0,
                                     bits1, moved);
            takeBand(moved, lastLanes, lastLow, lastBand, lastLevel, lastFast);
            resume = true;
        };
        for (uint32_t n = nFirst; n < count;) {
            if constexpr (Blocks) {
                if (!resume && lastLanes && lastLanes->foot) {
                    blocks(n, false);
                    if (n == count)
                        break;
                }
            }
            const DirectQuadRow& j = rows[n];
            // The rows' parts: lanes 0-3 the first row's, 4-7 the second's.
            const __m256 parts = _mm256_loadu_ps(j.parts[0]);
            const __m256 rowU = _mm256_permute_ps(parts, 0x00);
            const __m256 rowV = _mm256_permute_ps(parts, 0x55);
            const __m256 rowQ = _mm256_permute_ps(parts, 0xAA);
            const __m256d zRow0 = _mm256_set1_pd(j.zRow[0]), zRow1 = _mm256_set1_pd(j.zRow[1]);
            const bool any0 = j.spans[0][0] < j.spans[0][1], any1 = j.spans[1][0] < j.spans[1][1];
            uint32_t* targetRow[2] = {scratch, scratch};
            uint32_t* depthRow[2] = {scratch, scratch};
            {
                uint8_t* const target = mTarget.bits + (uint64_t)(uint32_t)j.y * mTarget.pitch;
                if (any0)
                    targetRow[0] = reinterpret_cast<uint32_t*>(target);
                if (any1)
                    targetRow[1] = reinterpret_cast<uint32_t*>(target + mTarget.pitch);
                if (DepthTest) {
                    uint8_t* const depth = mDepth.bits + (uint64_t)(uint32_t)j.y * mDepth.pitch;
                    if (any0)
                        depthRow[0] = reinterpret_cast<uint32_t*>(depth);
                    if (any1)
                        depthRow[1] = reinterpret_cast<uint32_t*>(depth + mDepth.pitch);
                }
            }
            // Each row's pixels as bits from x0 (a row pair spans at most kDirectQuadColumns).
            if (!resume) {
                const uint32_t a0 = (uint32_t)(j.spans[0][0] - j.x0) & 63, b0 = (uint32_t)(j.spans[0][1] - j.x0) & 63;
                const uint32_t a1 = (uint32_t)(j.spans[1][0] - j.x0) & 63, b1 = (uint32_t)(j.spans[1][1] - j.x0) & 63;
                const uint64_t m0 = (~0ull << a0) & ~(~0ull << b0), m1 = (~0ull << a1) & ~(~0ull << b1);
                bits0 = any0 ? m0 : 0;
                bits1 = any1 ? m1 : 0;
                xStart = j.x0;
            }
            __m256 px = _mm256_add_ps(_mm256_set1_ps(j.offset0 + (float)(xStart - j.x0)),
                                      _mm256_setr_ps(0, 1, 2, 3, 0, 1, 2, 3));
            const int32_t xEnd = j.x1;
            const int32_t xBlockEnd = xStart + 8;
            bool handBack = false;
            int32_t x = xStart;
            for (; x < xEnd; x += 4, px = _mm256_add_ps(px, four), bits0 >>= 4, bits1 >>= 4) {
                if constexpr (Blocks) {
                    // Past a block the blocks left: theirs again when they can take the rest.
                    if (resume && x == xBlockEnd && lastLanes && lastLanes->foot) {
                        handBack = true;
                        break;
                    }
                }
                // The pixels of each row inside the triangle, then those that pass the depth test.
                uint32_t m = ((uint32_t)bits0 & 0xF) | (((uint32_t)bits1 & 0xF) << 4);
                if (!m)
                    continue;
                // All four columns inside the rows: whole loads and stores (what lies outside the
                // triangle stored back as it was).
                const bool whole = x < wholeEnd;
                if (DepthTest && whole) {
                    // Both rows' depths at once, as the rows below compute them.
                    const __m256d offset = _mm256_cvtps_pd(_mm256_castps256_ps128(px));
                    const __m256d zo = _mm256_mul_pd(zdx, offset);
                    const __m256d zd0 = _mm256_max_pd(_mm256_min_pd(_mm256_add_pd(zRow0, zo), upper), lower);
                    const __m256d zd1 = _mm256_max_pd(_mm256_min_pd(_mm256_add_pd(zRow1, zo), upper), lower);
                    const __m256i z = _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(zd1, range), halfD)),
                                                       _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(zd0, range), halfD)));
                    uint32_t* at0 = depthRow[0] + x;
                    uint32_t* at1 = depthRow[1] + x;
                    const __m256i stored = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(at1),
                                                               reinterpret_cast<const __m128i*>(at0));
                    const __m256i s8 = _mm256_srli_epi32(stored, 8);
                    const __m256i lanes = LanesOf8(m);
                    const __m256i passes = LessEqual ? _mm256_andnot_si256(_mm256_cmpgt_epi32(z, s8), lanes)
                                                     : _mm256_and_si256(DepthPasses8(depthFunc, z, s8), lanes);
                    m = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(passes));
                    if (!m)
                        continue;
                    if (DepthWrite) {
                        const __m256i next = _mm256_or_si256(_mm256_slli_epi32(z, 8), _mm256_and_si256(stored, lowByte8));
                        _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(at1), reinterpret_cast<__m128i*>(at0),
                                             _mm256_blendv_epi8(stored, next, passes));
                    }
                } else if (DepthTest) {
                    const __m256d offset = _mm256_cvtps_pd(_mm256_castps256_ps128(px));
                    uint32_t pass[2] = {m & 0xF, m >> 4};
                    for (int r = 0; r < 2; ++r) {
                        if (!pass[r])
                            continue;
                        // ToDepth as WriteQuad computes it.
                        const __m256d zd = _mm256_max_pd(
                            _mm256_min_pd(_mm256_add_pd(r ? zRow1 : zRow0, _mm256_mul_pd(zdx, offset)), upper), lower);
                        const __m128i z = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(zd, range), halfD));
                        pass[r] = DepthPassesOneByOne(depthFunc, DepthWrite, z, depthRow[r] + x, pass[r]);
                    }
                    m = pass[0] | (pass[1] << 4);
                    if (!m)
                        continue;
                }
                // The coordinates as InterpolateQuad makes them.
                const __m256 w = _mm256_div_ps(one, _mm256_add_ps(rowQ, _mm256_mul_ps(qdx, px)));
                __m256 u = _mm256_mul_ps(_mm256_add_ps(rowU, _mm256_mul_ps(udx, px)), w);
                __m256 v = _mm256_mul_ps(_mm256_add_ps(rowV, _mm256_mul_ps(vdx, px)), w);
                if constexpr (!Fixed) {
                    u = _mm256_blendv_ps(rowU, u, uPlanes);
                    v = _mm256_blendv_ps(rowV, v, vPlanes);
                }
                // Each quad's texel steps (lanes 0 and 2) as SampleQuadAs finds them.
                const __m256 uNext = _mm256_permute2f128_ps(u, u, 1), vNext = _mm256_permute2f128_ps(v, v, 1);
                const __m256 dudx = _mm256_mul_ps(_mm256_sub_ps(_mm256_shuffle_ps(u, u, _MM_SHUFFLE(3, 3, 1, 1)), u), sizeU);
                const __m256 dvdx = _mm256_mul_ps(_mm256_sub_ps(_mm256_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 1, 1)), v), sizeV);
                const __m256 dudy = _mm256_mul_ps(_mm256_sub_ps(uNext, u), sizeU);
                const __m256 dvdy = _mm256_mul_ps(_mm256_sub_ps(vNext, v), sizeV);
                const __m256 rx = _mm256_add_ps(_mm256_mul_ps(dudx, dudx), _mm256_mul_ps(dvdx, dvdx));
                const __m256 ry = _mm256_add_ps(_mm256_mul_ps(dudy, dudy), _mm256_mul_ps(dvdy, dvdy));
                const __m128 rhoLanes = _mm256_castps256_ps128(_mm256_max_ps(rx, ry));
                // Each quad's level; the quads the float copies take.
                uint32_t fast = 0;
                auto quadOf = [&](int k) __attribute__((always_inline)) {
                    return ((m >> (2 * k)) & 3) | (((m >> (4 + 2 * k)) & 3) << 2);
                };
                // Both quads' rho2 bits (lanes 0 and 2) at once: where both lie in the last level's
                // band, both quads take that level.
                const uint64_t bothBits =
                    (uint64_t)_mm_cvtsi128_si64(_mm_castps_si128(_mm_shuffle_ps(rhoLanes, rhoLanes, _MM_SHUFFLE(2, 0, 2, 0))));
                __m256i words = _mm256_setzero_si256();
                if ((uint32_t)bothBits - lastLow < lastBand && (uint32_t)(bothBits >> 32) - lastLow < lastBand) {
                    if (lastLanes && (Scale ? EightWords<true>(*lastLanes, u, v, qc, cs, &words)
                                               : EightWords<false>(*lastLanes, u, v, qc, cs, &words)))
                        fast = 3;
                } else {
                    uint32_t level[2] = {};
                    alignas(16) float rho2[4];
                    _mm_store_ps(rho2, rhoLanes);
                    for (int k = 0; k < 2; ++k) {
                        if (!quadOf(k))
                            continue;
                        // Neighbouring quads mostly share the level: rho2 in the last band.
                        uint32_t bits;
                        std::memcpy(&bits, &rho2[2 * k], 4);
                        if (bits - lastLow < lastBand) {
                            level[k] = lastLevel;
                            fast |= lastFast << k;
                            continue;
                        }
                        float between = 0.0f;
                        bool linear;
                        const bool byBits = byExponent && unit.LevelByExponent(rho2[2 * k], &level[k], &linear);
                        if (!byBits)
                            unit.ChooseLevel(unit.needsLod ? rho2[2 * k] : 0.0f, &level[k], &between, &linear);
                        const UnitLevel& l = unit.levels[level[k]];
                        uint32_t quadFast = 0;
                        if (linear && !(between > 0.0f) && wrap && l.maskX && l.maskY) {
                            // Each level's float copy (null: the general sampling), looked up the first time
                            // a quad of the draw reads the level.
                            const uint32_t n = level[k];
                            if (!(mQuadLooked & (1u << n))) {
                                mQuadLooked |= 1u << n;
                                // The footprint copy where the level has one, else the plain copy.
                                const float* foot = FootLevel(n);
                                mQuadTexels[n] = foot ? foot : QuadLevel(n);
                                QuadLevelLanes& lanes = mQuadLanes[n];
                                for (int i = 0; i < 8; ++i) {
                                    lanes.fw[i] = (float)l.fw;
                                    lanes.fh[i] = (float)l.fh;
                                    lanes.maskX[i] = (int32_t)l.maskX;
                                    lanes.maskY[i] = (int32_t)l.maskY;
                                }
                                lanes.fwd = l.fw;
                                lanes.fhd = l.fh;
                                lanes.shift = __builtin_ctz(l.width) + 2;
                                lanes.texels = foot ? nullptr : mQuadTexels[n];
                                lanes.foot = foot;
                                lanes.footShift = __builtin_ctz(l.width) + 4;
                            }
                            quadFast = mQuadTexels[n] ? 1 : 0;
                        }
                        fast |= quadFast << k;
                        if (byBits) {
                            // The exponent decides the level away from the bounds (the mantissa not
                            // within 2^-12 of a bound): exponents 2k - 1 and 2k share level k from 1
                            // on, bounds only below the first and above the second; others alone.
                            constexpr uint32_t kNear = 1u << 11;
                            const uint32_t key = bits >> 23;
                            const int32_t exponent = (int32_t)key - 127;
                            const uint32_t pair = exponent & 1 ? key : key - 1;
                            if (exponent >= 1 && pair + 1 < 255) {  // both exponents finite
                                lastLow = (pair << 23) + kNear;
                                lastBand = 0x1000000u - 2 * kNear;
                            } else {
                                lastLow = (key << 23) + kNear;
                                lastBand = 0x800000u - 2 * kNear;
                            }
                            lastLevel = level[k];
                            lastFast = quadFast;
                            lastLanes = quadFast ? &mQuadLanes[level[k]] : nullptr;
                            if (lastLanes && lastLanes->foot) {
                                // Each exponent of the band, for the blocks.
                                const DirectBand found{lastLanes, lastLow, lastBand, lastLevel};
                                for (uint32_t e = lastLow >> 23; e <= (lastLow + lastBand - 1) >> 23 && e < 256; ++e)
                                    mDirectBands[e] = found;
                                mDirectBandsSet = true;
                            }
                        }
                    }
                    if (fast) {
                        auto eight = [&](uint32_t n) -> const EightLevel& { return mQuadLanes[n]; };
                        const uint32_t first = (fast & 1) ? level[0] : level[1];
                        if (!(Scale ? EightWords<true>(eight(first), u, v, qc, cs, &words)
                                       : EightWords<false>(eight(first), u, v, qc, cs, &words))) {
                            fast = 0;
                        } else if (fast == 3 && level[1] != first) {
                            // The second quad on another level: its lanes (2, 3, 6, 7) from that one.
                            __m256i second;
                            if (Scale ? EightWords<true>(eight(level[1]), u, v, qc, cs, &second)
                                         : EightWords<false>(eight(level[1]), u, v, qc, cs, &second))
                                words = _mm256_blend_epi32(words, second, 0xCC);
                            else
                                fast = 1;
                        }
                    }
                }
                written += (uint32_t)__builtin_popcount(m);
                const __m256i eightWords = _mm256_or_si256(words, alphaBits);
                if (fast == 3 && whole) {
                    // Every quad from the float copies, both rows' four columns inside: the rows
                    // written at once (pixels that did not pass stored back as they were).
                    __m128i* at0 = reinterpret_cast<__m128i*>(targetRow[0] + x);
                    __m128i* at1 = reinterpret_cast<__m128i*>(targetRow[1] + x);
                    if (m == 0xFF) {
                        _mm256_storeu2_m128i(at1, at0, eightWords);
                    } else if constexpr (Blocks) {
                        // The passing pixels alone, without reading the target's words.
                        StoreRowsMasked(at0, at1, eightWords, m);
                    } else {
                        const __m256i before = _mm256_loadu2_m128i(at1, at0);
                        _mm256_storeu2_m128i(at1, at0, _mm256_blendv_epi8(before, eightWords, LanesOf8(m)));
                    }
                    continue;
                }
                alignas(32) uint32_t out[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(out), eightWords);
                for (int k = 0; k < 2; ++k) {
                    const uint32_t quad = quadOf(k);
                    if (!quad || (fast & (1u << k)))
                        continue;
                    // The general sampling, the words as WriteQuad makes them.
                    alignas(16) float uq[4], vq[4];
                    float colour[4][4];
                    const __m256i lanes = _mm256_setr_epi32(2 * k, 2 * k + 1, 4 + 2 * k, 5 + 2 * k, 0, 0, 0, 0);
                    _mm_store_ps(uq, _mm256_castps256_ps128(_mm256_permutevar8x32_ps(u, lanes)));
                    _mm_store_ps(vq, _mm256_castps256_ps128(_mm256_permutevar8x32_ps(v, lanes)));
                    DirectColours(uq, vq, diffuse, colour);
                    const __m128 zero = _mm_setzero_ps(), oneF = _mm_set1_ps(1.0f);
                    const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
                    alignas(16) uint32_t quadWords[4];
                    auto channels = [&](const float* c) {
                        const __m128 value = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(c), zero), oneF);
                        return _mm_shuffle_epi32(_mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(value, scale), half)),
                                                 _MM_SHUFFLE(3, 0, 1, 2));  // B, G, R, A
                    };
                    _mm_store_si128(reinterpret_cast<__m128i*>(quadWords),
                                    _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(channels(colour[0]), channels(colour[1])),
                                                                  _mm_packs_epi32(channels(colour[2]), channels(colour[3]))),
                                                 _mm256_castsi256_si128(alphaBits)));
                    for (int p = 0; p < 4; ++p)
                        out[(p >> 1) * 4 + 2 * k + (p & 1)] = quadWords[p];
                }
                for (int r = 0; r < 2; ++r) {
                    const uint32_t mask = (m >> (4 * r)) & 0xF;
                    if (!mask)
                        continue;
                    uint32_t* at = targetRow[r] + x;
                    const __m128i rowWords = _mm_load_si128(reinterpret_cast<const __m128i*>(out + 4 * r));
                    if (mask == 0xF) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), rowWords);
                    } else if (whole) {
                        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_blendv_epi8(before, rowWords, lanesOf(mask)));
                    } else {
                        for (int c = 0; c < 4; ++c)
                            if (mask & (1u << c))
                                at[c] = out[4 * r + c];
                    }
                }
            }
            if constexpr (Blocks) {
                if (handBack) {
                    xStart = x;
                    blocks(n, true);
                    continue;
                }
            }
            resume = false;
            ++n;
        }
    };
    if (fixedDraw) {
        if (widest)
            pairs.template operator()<true, false, true>();
        else
            pairs.template operator()<true, false, false>();
    } else if (qc.scale) {
        pairs.template operator()<false, true, false>();
    } else {
        pairs.template operator()<false, false, false>();
    }
    mDirectLow = lastLow;
    mDirectBand = lastBand;
    mDirectLevelKept = lastLevel;
    mDirectFast = lastFast;
    mDirectLanes = lastLanes;
    return written;
}
#endif
#endif

PixelStage::FloatLevel& PixelStage::FloatLevelOf(uint32_t index, const UnitLevel& level)
{
    FloatLevel& f = mFloatLevels[index];
    const uint32_t id = mUnits[0].textureId;
    if (!f.Holds(level, id)) {
        const size_t need = (size_t)level.width * level.height * 4;
        if (f.capacity < need) {
            // What all level numbers hold stays within kFloatLevelsMaxTexels: past it the
            // others let theirs go.
            size_t held = 0;
            for (const FloatLevel& other : mFloatLevels)
                held += &other == &f ? 0 : other.capacity;
            if ((held + need) / 4 > kFloatLevelsMaxTexels)
                for (FloatLevel& other : mFloatLevels)
                    if (&other != &f)
                        other = FloatLevel();
            // Left uninitialised: only the rows made are read.
            f.Reserve(need);
        }
        f.Take(level, id, 0);
    }
    return f;
}

uint32_t PixelStage::WriteRow(int32_t y, int32_t x0, uint32_t count, const float (*colour)[4], const double* depth)
{
    uint32_t written = 0;
#if defined(__SSE2__)
    if (mPlainWrite && !mAlphaTest && !mDepthTest) {
        // As WriteQuad makes each word.
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        const __m128 scale = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f);
        const uint32_t alphaBits = mX8 ? 0xFF000000u : 0u;
        uint32_t* out = reinterpret_cast<uint32_t*>(mTarget.bits + (uint64_t)y * mTarget.pitch) + x0;
        for (uint32_t i = 0; i < count; ++i) {
            const __m128 c = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(colour[i]), zero), one);
            __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, scale), half));
            bytes = _mm_shuffle_epi32(bytes, _MM_SHUFFLE(3, 0, 1, 2));  // B, G, R, A
            bytes = _mm_packs_epi32(bytes, bytes);
            out[i] = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(bytes, bytes)) | alphaBits;
        }
        return count;
    }
#endif
    for (uint32_t i = 0; i < count; ++i)
        written += WritePixel((uint32_t)(x0 + (int32_t)i), (uint32_t)y, colour[i], depth[i]) ? 1 : 0;
    return written;
}

void PixelStage::BeginDirectSpans(float dudx, float dudy, float dvdx, float dvdy, const float diffuse[4])
{
    const TextureUnit& unit = mUnits[0];
    std::memcpy(mDirectDiffuse, diffuse, 16);
    float rho2 = 0.0f;
    if (unit.levelCount) {
        const float w0 = (float)unit.levels[0].width, h0 = (float)unit.levels[0].height;
        const float ux = dudx * w0, vx = dvdx * h0, uy = dudy * w0, vy = dvdy * h0;
        const float rx = ux * ux + vx * vx, ry = uy * uy + vy * vy;
        rho2 = rx > ry ? rx : ry;
        unit.ChooseLevel(rho2, &mDirectLevel, &mDirectBetween, &mDirectLinear);
    }
}

template <TexelKind K>
uint32_t PixelStage::DirectSpanAs(int32_t y, int32_t x0, int32_t x1, float uRow, float uStep, float vRow, float vStep,
                                  double zRow, double zStep, double xOrigin)
{
    const TextureUnit& unit = mUnits[0];
    const UnitLevel& level = unit.levels[mDirectLevel];
    uint32_t written = 0;
#if defined(__SSE2__)
    // Bilinear 32-bit texels on one level written plainly: a pixel whose four texels lie inside
    // the level is filtered four channels at a time, with the scalar formulas' operations in
    // their order (so the same bits); the depth test comes first, as sampling has no effects.
    constexpr bool kWords = K == TexelKind::Bgra32 || K == TexelKind::Bgrx32;
    const bool fast = kWords && mDirectLinear && !(mDirectBetween > 0.0f) && !mAlphaTest && mPlainWrite &&
                      level.width > 1 && level.height > 1 && level.width < (1u << 30) && level.height < (1u << 30);
    uint32_t* targetRow = reinterpret_cast<uint32_t*>(mTarget.bits + (uint64_t)y * mTarget.pitch);
    uint32_t* depthRow = mDepthTest ? reinterpret_cast<uint32_t*>(mDepth.bits + (uint64_t)y * mDepth.pitch) : nullptr;
    const double lastX = (double)(level.width - 1), lastY = (double)(level.height - 1);
    const __m128 k255 = _mm_set1_ps(255.0f), kHalf = _mm_set1_ps(0.5f), kOne = _mm_set1_ps(1.0f);
    const __m128 kZero = _mm_setzero_ps();
    const float* diffuse = mDirectDiffuse;
    // The factor of each channel (B, G, R, A lanes) and, for alpha from the diffuse colour, the
    // lane it replaces.
    const __m128 factor =
        _mm_setr_ps(mDirectModulate ? diffuse[2] : 1.0f, mDirectModulate ? diffuse[1] : 1.0f,
                    mDirectModulate ? diffuse[0] : 1.0f, mDirectAlpha == 2 ? diffuse[3] : 1.0f);
    const __m128 keep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, mDirectAlpha == 1 ? 0 : -1));
    const __m128 replace = _mm_setr_ps(0.0f, 0.0f, 0.0f, mDirectAlpha == 1 ? diffuse[3] : 0.0f);
    const __m128i zeroI = _mm_setzero_si128();
    // The states the loop reads, held apart from the target it writes.
    const DWORD depthFunc = mDepthFunc;
    const bool lessEqual = depthFunc == D3DCMP_LESSEQUAL, depthWrite = mDepthWrite;
    const bool levelDepth = zStep == 0.0;
    const uint32_t rowDepth = ToDepth(zRow), alphaBits = mX8 ? 0xFF000000u : 0u;
    const uint8_t* bits = level.bits;
    const uint64_t pitch = level.pitch;
    const double fw = level.fw, fh = level.fh;
#endif
#if defined(__SSE2__)
    const bool keepTexels = !mFeedback;
    int64_t cachedX = -2, cachedY = -2;
    __m128 t00 = kZero, t01 = kZero, t10 = kZero, t11 = kZero;
#endif
    // One pixel: the single-pixel fast path, else the scalar formulas.
    auto onePixel = [&](int32_t x) {
        const double offset = (double)x + 0.5 - xOrigin;
        const float px = (float)offset;
#if defined(__SSE2__)
        if (fast) {
            const float u = uRow + uStep * px, v = vRow + vStep * px;
            const double tx = (double)u * fw - 0.5, ty = (double)v * fh - 0.5;
            if (tx >= 0.0 && tx < lastX && ty >= 0.0 && ty < lastY) {
                if (depthRow) {
                    const uint32_t stored = depthRow[x];
                    const uint32_t z = levelDepth ? rowDepth : ToDepth(zRow + zStep * offset);
                    if (!(lessEqual ? z <= stored >> 8 : Compare(depthFunc, z, stored >> 8)))
                        return;
                    if (depthWrite)
                        depthRow[x] = (z << 8) | (stored & 0xFF);
                }
                const int64_t ix = (int64_t)tx, iy = (int64_t)ty;
                const __m128 fx = _mm_set1_ps((float)(tx - (double)ix)), fy = _mm_set1_ps((float)(ty - (double)iy));
                // The four texels as channel values, kept while neighbours read the same ones
                // (not when the texture may be the target being written).
                if (ix != cachedX || iy != cachedY) {
                    const uint8_t* p = bits + (uint64_t)iy * pitch + (uint64_t)ix * 4;
                    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zeroI);
                    const __m128i bottom =
                        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + pitch)), zeroI);
                    if (ix == cachedX + 1 && iy == cachedY) {
                        t00 = t01;
                        t10 = t11;
                    } else {
                        t00 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(top, zeroI)), k255);
                        t10 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(bottom, zeroI)), k255);
                    }
                    t01 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(top, zeroI)), k255);
                    t11 = _mm_div_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(bottom, zeroI)), k255);
                    cachedX = keepTexels ? ix : -2;
                    cachedY = iy;
                }
                const __m128 a = _mm_add_ps(t00, _mm_mul_ps(_mm_sub_ps(t01, t00), fx));
                const __m128 b = _mm_add_ps(t10, _mm_mul_ps(_mm_sub_ps(t11, t10), fx));
                __m128 c = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fy));
                if constexpr (K == TexelKind::Bgrx32)
                    c = _mm_or_ps(_mm_and_ps(c, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))),
                                  _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
                c = _mm_or_ps(_mm_and_ps(_mm_mul_ps(c, factor), keep), replace);
                c = _mm_min_ps(_mm_max_ps(c, kZero), kOne);
                const __m128i bytes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k255), kHalf));
                const __m128i packed = _mm_packs_epi32(bytes, bytes);
                uint32_t word = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed));
                word |= alphaBits;
                targetRow[x] = word;
                ++written;
                return;
            }
        }
#endif
        float t[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // an empty stage
        if constexpr (K != TexelKind::None)
            unit.SampleLevel<K>(level, mDirectLinear, uRow + uStep * px, vRow + vStep * px, t);
        if (K != TexelKind::None && mDirectBetween > 0.0f) {
            float next[4];
            unit.SampleLevel<K>(unit.levels[mDirectLevel + 1], mDirectLinear, uRow + uStep * px, vRow + vStep * px,
                                next);
            Lerp4(t, next, mDirectBetween, t);
        }
        float c[4];
        const float* d = mDirectDiffuse;
        for (int ch = 0; ch < 3; ++ch)
            c[ch] = Saturate(mDirectModulate ? t[ch] * d[ch] : t[ch]);
        c[3] = Saturate(mDirectAlpha == 0 ? t[3] : (mDirectAlpha == 1 ? d[3] : t[3] * d[3]));
        written += WritePixel((uint32_t)x, (uint32_t)y, c, zRow + zStep * offset) ? 1 : 0;
    };
    int32_t x = x0;
#if defined(__SSE2__)
    // Long spans on a level whose sides are powers of two: the texels read from the level's
    // float copy, a pixel's four channels filtered together. With such sides u x size - 0.5 is
    // exact in float wherever the texels lie inside the level (and has the double's sign
    // elsewhere), so the coordinates, texel indices and weights are the double path's; the
    // pixel offsets step by one exactly while they stay below 2^15.
    if (fast && !mFeedback && x1 - x0 >= kFloatSpanMin && level.maskX && level.maskY &&
        (uint64_t)level.width * level.height <= kFloatLevelMaxTexels) {
        const double first = (double)x0 + 0.5 - xOrigin, last = (double)(x1 - 1) + 0.5 - xOrigin;
        if (first > -32768.0 && first < 32768.0 && last > -32768.0 && last < 32768.0) {
            FloatLevel& floats = FloatLevelOf(mDirectLevel, level);
            const float* texels = floats.texels.get();
            uint8_t* ready = floats.ready.data();
            const uint32_t width = level.width;
            const size_t rowFloats = (size_t)width * 4;
            // A row's bytes b as b / 255, the quotient rounded to float as the table holds it.
            auto ensureRow = [&](uint32_t row) {
                if (ready[row])
                    return;
                float* out = floats.texels.get() + row * rowFloats;
                const uint8_t* p = bits + (uint64_t)row * pitch;
                const __m128 alphaKeep = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, K == TexelKind::Bgrx32 ? 0 : -1));
                const __m128 alphaOne = _mm_setr_ps(0.0f, 0.0f, 0.0f, K == TexelKind::Bgrx32 ? 1.0f : 0.0f);
                for (uint32_t i = 0; i < width; ++i, p += 4, out += 4) {
                    int32_t word;
                    std::memcpy(&word, p, 4);
                    const __m128i b = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zeroI), zeroI);
                    const __m128 unit = _mm_div_ps(_mm_cvtepi32_ps(b), k255);
                    _mm_storeu_ps(out, _mm_or_ps(_mm_and_ps(unit, alphaKeep), alphaOne));
                }
                ready[row] = 1;
            };
            const __m128 uRowV = _mm_set1_ps(uRow), uStepV = _mm_set1_ps(uStep);
            const __m128 vRowV = _mm_set1_ps(vRow), vStepV = _mm_set1_ps(vStep);
            const __m128 fwF = _mm_set1_ps((float)fw), fhF = _mm_set1_ps((float)fh);
            const __m128 lastXF = _mm_set1_ps((float)lastX), lastYF = _mm_set1_ps((float)lastY);
            const __m128 four = _mm_set1_ps(4.0f);
            const __m128i bitsOfLane = _mm_setr_epi32(1, 2, 4, 8), lowByte = _mm_set1_epi32(0xFF);
            const __m128i alphaV = _mm_set1_epi32((int32_t)alphaBits), zV = _mm_set1_epi32((int32_t)rowDepth);
            const bool vectorDepth = levelDepth && lessEqual;
            __m128 px = _mm_add_ps(_mm_set1_ps((float)first), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
            // One pixel's colour: its four texels' channels mixed, scaled, as the bytes written.
            // A factor of one changes no value (the product by one is exact), and an X8 target
            // writes no alpha.
            const int unitFactors = _mm_movemask_ps(_mm_cmpeq_ps(factor, kOne));
            const bool scale = (unitFactors & 7) != 7 || (!alphaBits && (unitFactors != 0xF || mDirectAlpha == 1));
            auto filter = [&](const float* p, __m128 fxi, __m128 fyi) __attribute__((always_inline)) {
                const __m128 t00 = _mm_loadu_ps(p), t01 = _mm_loadu_ps(p + 4);
                const __m128 t10 = _mm_loadu_ps(p + rowFloats), t11 = _mm_loadu_ps(p + rowFloats + 4);
                const __m128 a = _mm_add_ps(t00, _mm_mul_ps(_mm_sub_ps(t01, t00), fxi));
                const __m128 b = _mm_add_ps(t10, _mm_mul_ps(_mm_sub_ps(t11, t10), fxi));
                __m128 c = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fyi));
                if (scale)
                    c = _mm_or_ps(_mm_and_ps(_mm_mul_ps(c, factor), keep), replace);
                c = _mm_min_ps(_mm_max_ps(c, kZero), kOne);
                return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k255), kHalf));
            };
            // A row along which v stays (a step of zero) reads one pair of texel rows with one
            // weight: ty, its row and weight once for the span.
            const bool levelRow = vStep == 0.0f;
            const float tyRow = vRow * (float)fh - 0.5f;
            const bool rowInside = tyRow >= 0.0f && tyRow < (float)lastY;
            const int32_t iyRow = rowInside ? (int32_t)tyRow : 0;
            const __m128 fyRow = _mm_set1_ps(tyRow - (float)iyRow);
            if (levelRow && rowInside && !(ready[iyRow] & ready[iyRow + 1])) {
                ensureRow((uint32_t)iyRow);
                ensureRow((uint32_t)iyRow + 1);
            }
            const float* rowTexels = texels + (size_t)iyRow * rowFloats;
#if defined(__x86_64__)
            const bool eights = levelRow && rowInside && (!depthRow || vectorDepth);
            LevelRowJob eightsJob;
            if (eights) {
                eightsJob = {rowTexels, rowFloats, uRow, uStep, (float)first, (float)fw, (float)lastX,
                             tyRow - (float)iyRow, targetRow, depthRow, rowDepth, depthWrite, scale, alphaBits,
                             {}, {}, {}};
                _mm_storeu_ps(eightsJob.factor, factor);
                _mm_storeu_ps(eightsJob.keep, keep);
                _mm_storeu_ps(eightsJob.replace, replace);
            }
#endif
            auto groups = [&](auto levelRowTag) {
                constexpr bool kLevelRow = decltype(levelRowTag)::value;
                // Locals, so that the writes into the target need not reload them.
                int32_t gx = x;
                __m128 gpx = px;
                uint32_t count = 0;
                for (; gx + 4 <= x1; gx += 4, gpx = _mm_add_ps(gpx, four)) {
#if defined(__x86_64__)
                    if (kLevelRow && eights) {
                        // The offset of pixel gx: both terms and the sum exact.
                        eightsJob.px = (float)first + (float)(gx - x0);
                        gx = LevelRowGroups(eightsJob, gx, x1, &count);
                        gpx = _mm_add_ps(_mm_set1_ps((float)first + (float)(gx - x0)),
                                         _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
                        if (gx + 4 > x1)
                            break;
                    }
#endif
                    const int32_t x = gx;
                    const __m128 px = gpx;
                    const __m128 u = _mm_add_ps(uRowV, _mm_mul_ps(uStepV, px));
                    const __m128 tx = _mm_sub_ps(_mm_mul_ps(u, fwF), kHalf);
                    __m128 in = _mm_and_ps(_mm_cmpge_ps(tx, kZero), _mm_cmplt_ps(tx, lastXF));
                    __m128 ty = kZero;
                    if constexpr (!kLevelRow) {
                        const __m128 v = _mm_add_ps(vRowV, _mm_mul_ps(vStepV, px));
                        ty = _mm_sub_ps(_mm_mul_ps(v, fhF), kHalf);
                        in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(ty, kZero), _mm_cmplt_ps(ty, lastYF)));
                    }
                    const int inside = _mm_movemask_ps(in);
                    if (inside != 0xF) {
                        // At a span's ends: the pixels inside as the groups filter them.
                        alignas(16) float txs[4];
                        _mm_store_ps(txs, tx);
                        for (int i = 0; i < 4; ++i) {
                            if (!kLevelRow || !((inside >> i) & 1)) {
                                onePixel(x + i);
                                continue;
                            }
                            if (depthRow) {
                                const uint32_t stored = depthRow[x + i];
                                const double fromOrigin = (double)(x + i) + 0.5 - xOrigin;
                                const uint32_t z = levelDepth ? rowDepth : ToDepth(zRow + zStep * fromOrigin);
                                if (!Compare(depthFunc, z, stored >> 8))
                                    continue;
                                if (depthWrite)
                                    depthRow[x + i] = (z << 8) | (stored & 0xFF);
                            }
                            const int32_t ix = (int32_t)txs[i];
                            const __m128i c =
                                filter(rowTexels + (size_t)ix * 4, _mm_set1_ps(txs[i] - (float)ix), fyRow);
                            const __m128i packed = _mm_packs_epi32(c, c);
                            const uint32_t word = (uint32_t)_mm_cvtsi128_si32(_mm_packus_epi16(packed, packed));
                            targetRow[x + i] = word | alphaBits;
                            ++count;
                        }
                        continue;
                    }
                    // The depth tests first.
                    uint32_t pass = 0xF;
                    __m128i passV = _mm_set1_epi32(-1);
                    if (depthRow) {
                        if (vectorDepth) {
                            const __m128i stored = _mm_loadu_si128(reinterpret_cast<const __m128i*>(depthRow + x));
                            passV = _mm_xor_si128(_mm_cmpgt_epi32(zV, _mm_srli_epi32(stored, 8)), passV);
                            pass = (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(passV));
                            if (depthWrite && pass) {
                                const __m128i newDepth =
                                    _mm_or_si128(_mm_slli_epi32(zV, 8), _mm_and_si128(stored, lowByte));
                                _mm_storeu_si128(reinterpret_cast<__m128i*>(depthRow + x),
                                                 _mm_or_si128(_mm_and_si128(passV, newDepth),
                                                              _mm_andnot_si128(passV, stored)));
                            }
                        } else {
                            pass = 0;
                            for (int i = 0; i < 4; ++i) {
                                const uint32_t stored = depthRow[x + i];
                                const double fromOrigin = (double)(x + i) + 0.5 - xOrigin;
                                const uint32_t z = levelDepth ? rowDepth : ToDepth(zRow + zStep * fromOrigin);
                                if (!Compare(depthFunc, z, stored >> 8))
                                    continue;
                                if (depthWrite)
                                    depthRow[x + i] = (z << 8) | (stored & 0xFF);
                                pass |= 1u << i;
                            }
                            passV = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32((int32_t)pass), bitsOfLane),
                                                    bitsOfLane);
                        }
                        if (!pass)
                            continue;
                    }
                    const __m128i ix = _mm_cvttps_epi32(tx);
                    const __m128 fx = _mm_sub_ps(tx, _mm_cvtepi32_ps(ix));
                    // Where each pixel's texel (0, 0) lies, in floats from the level's (or the
                    // row's) start.
                    alignas(16) int32_t at[4];
                    __m128 fy = fyRow;
                    if constexpr (kLevelRow) {
                        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_slli_epi32(ix, 2));
                    } else {
                        const __m128i iy = _mm_cvttps_epi32(ty);
                        const __m128 iyF = _mm_cvtepi32_ps(iy);
                        fy = _mm_sub_ps(ty, iyF);
                        // Exact in float: below 2^22.
                        const __m128 offset = _mm_add_ps(_mm_mul_ps(iyF, _mm_set1_ps((float)rowFloats)),
                                                         _mm_mul_ps(_mm_cvtepi32_ps(ix), four));
                        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_cvttps_epi32(offset));
                        alignas(16) int32_t iys[4];
                        _mm_store_si128(reinterpret_cast<__m128i*>(iys), iy);
                        for (int i = 0; i < 4; ++i)
                            if (!(ready[iys[i]] & ready[iys[i] + 1])) {
                                ensureRow((uint32_t)iys[i]);
                                ensureRow((uint32_t)iys[i] + 1);
                            }
                    }
                    const float* base = kLevelRow ? rowTexels : texels;
                    const __m128i c0 = filter(base + at[0], _mm_shuffle_ps(fx, fx, 0x00), _mm_shuffle_ps(fy, fy, 0x00));
                    const __m128i c1 = filter(base + at[1], _mm_shuffle_ps(fx, fx, 0x55), _mm_shuffle_ps(fy, fy, 0x55));
                    const __m128i c2 = filter(base + at[2], _mm_shuffle_ps(fx, fx, 0xAA), _mm_shuffle_ps(fy, fy, 0xAA));
                    const __m128i c3 = filter(base + at[3], _mm_shuffle_ps(fx, fx, 0xFF), _mm_shuffle_ps(fy, fy, 0xFF));
                    __m128i words =
                        _mm_or_si128(_mm_packus_epi16(_mm_packs_epi32(c0, c1), _mm_packs_epi32(c2, c3)), alphaV);
                    uint32_t* out = targetRow + x;
                    if (pass != 0xF) {
                        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
                        words = _mm_or_si128(_mm_and_si128(passV, words), _mm_andnot_si128(passV, old));
                    }
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), words);
                    count += (0x4332322132212110ull >> (4 * pass)) & 0xF;  // the bits set in `pass`
                }
                x = gx;
                written += count;
            };
            if (levelRow && rowInside)
                groups(std::true_type());
            else if (!levelRow)
                groups(std::false_type());
        }
    }
    // Four pixels at a time, a lane each, while they all read inside the level; a group with a
    // pixel outside goes a pixel at a time.
    if (fast && !mFeedback) {
        const __m128 uRowV = _mm_set1_ps(uRow), uStepV = _mm_set1_ps(uStep);
        const __m128 vRowV = _mm_set1_ps(vRow), vStepV = _mm_set1_ps(vStep);
        const __m128d half = _mm_set1_pd(0.5), origin = _mm_set1_pd(xOrigin);
        const __m128d fwV = _mm_set1_pd(fw), fhV = _mm_set1_pd(fh), zeroD = _mm_setzero_pd();
        const __m128d lastXV = _mm_set1_pd(lastX), lastYV = _mm_set1_pd(lastY);
        const __m128i byteMask = _mm_set1_epi32(0xFF);
        const __m128 fB = _mm_set1_ps(_mm_cvtss_f32(factor));
        const __m128 fG = _mm_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(factor, factor, 1)));
        const __m128 fR = _mm_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(factor, factor, 2)));
        const __m128 fA = _mm_set1_ps(_mm_cvtss_f32(_mm_shuffle_ps(factor, factor, 3)));
        const bool alphaFromDiffuse = mDirectAlpha == 1;
        const __m128 alphaDiffuse = _mm_set1_ps(diffuse[3]);
        for (; x + 4 <= x1; x += 4) {
            // Offsets (x + 0.5 - xOrigin) in double, then the coordinates as the scalar path
            // computes them.
            const __m128d o01 = _mm_sub_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_setr_epi32(x, x + 1, 0, 0)), half), origin);
            const __m128d o23 =
                _mm_sub_pd(_mm_add_pd(_mm_cvtepi32_pd(_mm_setr_epi32(x + 2, x + 3, 0, 0)), half), origin);
            const __m128 px = _mm_movelh_ps(_mm_cvtpd_ps(o01), _mm_cvtpd_ps(o23));
            const __m128 u = _mm_add_ps(uRowV, _mm_mul_ps(uStepV, px));
            const __m128 v = _mm_add_ps(vRowV, _mm_mul_ps(vStepV, px));
            const __m128d tx01 = _mm_sub_pd(_mm_mul_pd(_mm_cvtps_pd(u), fwV), half);
            const __m128d tx23 = _mm_sub_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(u, u)), fwV), half);
            const __m128d ty01 = _mm_sub_pd(_mm_mul_pd(_mm_cvtps_pd(v), fhV), half);
            const __m128d ty23 = _mm_sub_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), fhV), half);
            const __m128d in01 = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(tx01, zeroD), _mm_cmplt_pd(tx01, lastXV)),
                                            _mm_and_pd(_mm_cmpge_pd(ty01, zeroD), _mm_cmplt_pd(ty01, lastYV)));
            const __m128d in23 = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(tx23, zeroD), _mm_cmplt_pd(tx23, lastXV)),
                                            _mm_and_pd(_mm_cmpge_pd(ty23, zeroD), _mm_cmplt_pd(ty23, lastYV)));
            if ((_mm_movemask_pd(in01) & _mm_movemask_pd(in23)) != 3) {
                for (int i = 0; i < 4; ++i)
                    onePixel(x + i);
                continue;
            }
            // The depth tests first.
            uint32_t pass = 0xF;
            if (depthRow) {
                pass = 0;
                for (int i = 0; i < 4; ++i) {
                    const uint32_t stored = depthRow[x + i];
                    const uint32_t z =
                        levelDepth ? rowDepth : ToDepth(zRow + zStep * ((double)(x + i) + 0.5 - xOrigin));
                    if (!(lessEqual ? z <= stored >> 8 : Compare(depthFunc, z, stored >> 8)))
                        continue;
                    if (depthWrite)
                        depthRow[x + i] = (z << 8) | (stored & 0xFF);
                    pass |= 1u << i;
                }
                if (!pass)
                    continue;
            }
            const __m128i ix = _mm_unpacklo_epi64(_mm_cvttpd_epi32(tx01), _mm_cvttpd_epi32(tx23));
            const __m128i iy = _mm_unpacklo_epi64(_mm_cvttpd_epi32(ty01), _mm_cvttpd_epi32(ty23));
            const __m128 fx = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(tx01, _mm_cvtepi32_pd(ix))),
                                            _mm_cvtpd_ps(_mm_sub_pd(tx23, _mm_cvtepi32_pd(_mm_unpackhi_epi64(ix, ix)))));
            const __m128 fy = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(ty01, _mm_cvtepi32_pd(iy))),
                                            _mm_cvtpd_ps(_mm_sub_pd(ty23, _mm_cvtepi32_pd(_mm_unpackhi_epi64(iy, iy)))));
            alignas(16) int32_t ixs[4], iys[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(ixs), ix);
            _mm_store_si128(reinterpret_cast<__m128i*>(iys), iy);
            alignas(16) uint32_t w[4][4];  // texel (0,0), (1,0), (0,1), (1,1) of each pixel
            for (int i = 0; i < 4; ++i) {
                const uint8_t* p = bits + (uint64_t)iys[i] * pitch + (uint64_t)ixs[i] * 4;
                std::memcpy(&w[0][i], p, 4);
                std::memcpy(&w[1][i], p + 4, 4);
                std::memcpy(&w[2][i], p + pitch, 4);
                std::memcpy(&w[3][i], p + pitch + 4, 4);
            }
            const __m128i w00 = _mm_load_si128(reinterpret_cast<const __m128i*>(w[0]));
            const __m128i w01 = _mm_load_si128(reinterpret_cast<const __m128i*>(w[1]));
            const __m128i w10 = _mm_load_si128(reinterpret_cast<const __m128i*>(w[2]));
            const __m128i w11 = _mm_load_si128(reinterpret_cast<const __m128i*>(w[3]));
            // One channel (byte `shift` / 8 of the words) of the four pixels, filtered, scaled and
            // as the byte written.
            auto channel = [&](int shift, __m128 f) {
                const __m128i sh = _mm_cvtsi32_si128(shift);
                const __m128 t00 = UnitOfBytes(_mm_and_si128(_mm_srl_epi32(w00, sh), byteMask));
                const __m128 t01 = UnitOfBytes(_mm_and_si128(_mm_srl_epi32(w01, sh), byteMask));
                const __m128 t10 = UnitOfBytes(_mm_and_si128(_mm_srl_epi32(w10, sh), byteMask));
                const __m128 t11 = UnitOfBytes(_mm_and_si128(_mm_srl_epi32(w11, sh), byteMask));
                const __m128 a = _mm_add_ps(t00, _mm_mul_ps(_mm_sub_ps(t01, t00), fx));
                const __m128 b = _mm_add_ps(t10, _mm_mul_ps(_mm_sub_ps(t11, t10), fx));
                return _mm_mul_ps(_mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fy)), f);
            };
            auto toByte = [&](__m128 c) {
                c = _mm_min_ps(_mm_max_ps(c, kZero), kOne);
                return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(c, k255), kHalf));
            };
            const __m128i b = toByte(channel(0, fB));
            const __m128i g = toByte(channel(8, fG));
            const __m128i r = toByte(channel(16, fR));
            // An X8 target writes 0xFF for alpha whatever it is.
            __m128i a = zeroI;
            if (!alphaBits) {
                __m128 alpha;
                if (alphaFromDiffuse)
                    alpha = alphaDiffuse;
                else if constexpr (K == TexelKind::Bgrx32)
                    alpha = _mm_mul_ps(kOne, fA);
                else
                    alpha = channel(24, fA);
                a = toByte(alpha);
            }
            const __m128i words = _mm_or_si128(_mm_or_si128(b, _mm_slli_epi32(g, 8)),
                                               _mm_or_si128(_mm_slli_epi32(r, 16), _mm_slli_epi32(a, 24)));
            alignas(16) uint32_t out[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(out), words);
            for (int i = 0; i < 4; ++i)
                if (pass & (1u << i)) {
                    targetRow[x + i] = out[i] | alphaBits;
                    ++written;
                }
        }
    }
#endif
    for (; x < x1; ++x)
        onePixel(x);
    return written;
}

uint32_t PixelStage::WriteDirectSpan(int32_t y, int32_t x0, int32_t x1, float uRow, float uStep, float vRow,
                                     float vStep, double zRow, double zStep, double xOrigin)
{
    switch (mUnits[0].kind) {
    case TexelKind::Bgra32: return DirectSpanAs<TexelKind::Bgra32>(y, x0, x1, uRow, uStep, vRow, vStep, zRow, zStep, xOrigin);
    case TexelKind::Bgrx32: return DirectSpanAs<TexelKind::Bgrx32>(y, x0, x1, uRow, uStep, vRow, vStep, zRow, zStep, xOrigin);
    case TexelKind::Colour: return DirectSpanAs<TexelKind::Colour>(y, x0, x1, uRow, uStep, vRow, vStep, zRow, zStep, xOrigin);
    case TexelKind::Bump: return DirectSpanAs<TexelKind::Bump>(y, x0, x1, uRow, uStep, vRow, vStep, zRow, zStep, xOrigin);
    case TexelKind::DxtBlocks:
        return DirectSpanAs<TexelKind::DxtBlocks>(y, x0, x1, uRow, uStep, vRow, vStep, zRow, zStep, xOrigin);
    case TexelKind::None: break;
    }
    return DirectSpanAs<TexelKind::None>(y, x0, x1, uRow, uStep, vRow, vStep, zRow, zStep, xOrigin);
}

namespace {


// The depth test of one pixel against the stored word, writing the new depth when it passes
// and `write` is set; the common functions have loops of their own.
template <DWORD Func>
inline bool DepthPasses(uint32_t d, uint32_t stored)
{
    if constexpr (Func == D3DCMP_LESSEQUAL)
        return d <= stored;
    else if constexpr (Func == D3DCMP_LESS)
        return d < stored;
    else if constexpr (Func == D3DCMP_ALWAYS)
        return true;
    else
        return false;
}

// One span with a depth for each pixel in `depths`, the colour word fixed: the loop the
// compiler can run several pixels at a time.
template <DWORD Func, bool Write>
uint32_t PlainDepthSpan(uint32_t* out, uint32_t* depth, const uint32_t* depths, uint32_t n, uint32_t word)
{
    uint32_t written = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t stored = depth[i], d = depths[i], old = out[i];
        const uint32_t pass = DepthPasses<Func>(d, stored >> 8) ? 1u : 0u;
        const uint32_t mask = 0u - pass;
        if constexpr (Write)
            depth[i] = (((d << 8) | (stored & 0xFF)) & mask) | (stored & ~mask);
        out[i] = (word & mask) | (old & ~mask);
        written += pass;
    }
    return written;
}

template <DWORD Func>
uint32_t PlainDepthSpan(uint32_t* out, uint32_t* depth, const uint32_t* depths, uint32_t n, uint32_t word, bool write)
{
    return write ? PlainDepthSpan<Func, true>(out, depth, depths, n, word)
                 : PlainDepthSpan<Func, false>(out, depth, depths, n, word);
}

} // namespace

uint32_t PixelStage::WriteSpan(int32_t y, int32_t x0, int32_t x1, double zRow, double zStep, double xOrigin)
{
    if (x0 >= x1)
        return 0;
    uint32_t* out = reinterpret_cast<uint32_t*>(mTarget.bits + (uint64_t)y * mTarget.pitch) + x0;
    const uint32_t n = (uint32_t)(x1 - x0);
    if (!mDepthTest) {
        if (mPlainWrite) {
            const uint32_t word = mConstantWord;
            for (uint32_t i = 0; i < n; ++i)
                out[i] = word;
        } else {
            for (uint32_t i = 0; i < n; ++i)
                out[i] = PackColour(mConstant, out[i]);
        }
        return n;
    }
    uint32_t* depth = reinterpret_cast<uint32_t*>(mDepth.bits + (uint64_t)y * mDepth.pitch) + x0;
    uint32_t written = 0;
    // Depths in runs of up to 256 pixels, then the tests.
    uint32_t depths[256];
    for (uint32_t start = 0; start < n; start += 256) {
        const uint32_t count = n - start < 256 ? n - start : 256;
        if (zStep == 0.0) {
            const uint32_t d = ToDepth(zRow);
            for (uint32_t i = 0; i < count; ++i)
                depths[i] = d;
        } else {
            const double first = (double)(x0 + (int32_t)start) + 0.5 - xOrigin;
            for (uint32_t i = 0; i < count; ++i)
                depths[i] = ToDepth(zRow + zStep * (first + (double)i));
        }
        uint32_t* o = out + start;
        uint32_t* z = depth + start;
        if (mPlainWrite && mDepthFunc == D3DCMP_LESSEQUAL) {
            written += PlainDepthSpan<D3DCMP_LESSEQUAL>(o, z, depths, count, mConstantWord, mDepthWrite);
        } else if (mPlainWrite && mDepthFunc == D3DCMP_LESS) {
            written += PlainDepthSpan<D3DCMP_LESS>(o, z, depths, count, mConstantWord, mDepthWrite);
        } else if (mPlainWrite && mDepthFunc == D3DCMP_ALWAYS) {
            written += PlainDepthSpan<D3DCMP_ALWAYS>(o, z, depths, count, mConstantWord, mDepthWrite);
        } else {
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t word = z[i];
                if (!Compare(mDepthFunc, depths[i], word >> 8))
                    continue;
                if (mDepthWrite)
                    z[i] = (depths[i] << 8) | (word & 0xFF);
                o[i] = mPlainWrite ? mConstantWord : PackColour(mConstant, o[i]);
                ++written;
            }
        }
    }
    return written;
}

} // namespace os::raster::detail
