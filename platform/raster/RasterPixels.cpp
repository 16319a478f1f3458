// Software rasteriser: the pixel stage. Colours come from the pixel program, or else from the
// texture stages as the device holds them (operations and arguments in float, each stage's
// result clamped to 0..1); then alpha test on 8 bits, depth test and write on the high 24 bits
// of the D24S8 word (the stencil byte kept), blending in float and COLORWRITEENABLE.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "hwy/cache_control.h"
#include "platform/d3d/D3DPixels.h"
#include "platform/d3d/D3DResources.h"
#include "platform/raster/RasterDirectSpans.h"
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

namespace {

// Levels of at most this many texels are copied whole for WriteDirectQuads (16 bytes a texel).
constexpr uint64_t kQuadLevelMaxTexels = 1u << 18;
// Levels of at most this many texels also get a footprint copy (64 bytes a texel, the same
// 4 MB at most); the eight-pixel rows read larger ones from the plain copy.
constexpr uint64_t kFootLevelMaxTexels = 1u << 16;

// Every 32-bit texel of the level as four floats, row after row: each byte b as b / 255, the
// quotient rounded to float as the table holds it (an X8 texel's alpha reads 1).
void ConvertTexels(const TextureUnit& unit, const UnitLevel& level, float* out)
{
    const bool x8 = unit.kind == TexelKind::Bgrx32;
    for (uint32_t y = 0; y < level.height; ++y) {
        const uint8_t* p = level.bits + (uint64_t)y * level.pitch;
        for (uint32_t x = 0; x < level.width; ++x, p += 4, out += 4) {
            for (int c = 0; c < 4; ++c)
                out[c] = (float)p[c] / 255.0f;
            if (x8)
                out[3] = 1.0f;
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
            const float* t00 = row0 + 4 * x;
            const float* t01 = row0 + 4 * right;
            const float* t10 = row1 + 4 * x;
            const float* t11 = row1 + 4 * right;
            for (int c = 0; c < 4; ++c) {
                out[c] = t00[c];
                out[4 + c] = t10[c];
                out[8 + c] = t01[c] - t00[c];
                out[12 + c] = t11[c] - t10[c];
            }
        }
    }
    f.Take(level, unit.textureId, 1);
    return aligned(f.texels.get());
}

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
    if (mPlainWrite && !mAlphaTest && !mDepthTest) {
        // As WriteQuad makes each word: B, G, R, A.
        const uint32_t alphaBits = mX8 ? 0xFF000000u : 0u;
        uint32_t* out = reinterpret_cast<uint32_t*>(mTarget.bits + (uint64_t)y * mTarget.pitch) + x0;
        for (uint32_t i = 0; i < count; ++i) {
            const float* c = colour[i];
            out[i] = (ChannelByte(c[2]) | (ChannelByte(c[1]) << 8) | (ChannelByte(c[0]) << 16) |
                      (ChannelByte(c[3]) << 24)) |
                     alphaBits;
        }
        return count;
    }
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
    // Bilinear 32-bit texels on one level written plainly: a pixel whose four texels lie inside
    // the level is filtered four channels at a time, with the scalar formulas' operations in
    // their order (so the same bits); the depth test comes first, as sampling has no effects.
    constexpr bool kWords = K == TexelKind::Bgra32 || K == TexelKind::Bgrx32;
    const bool fast = kWords && mDirectLinear && !(mDirectBetween > 0.0f) && !mAlphaTest && mPlainWrite &&
                      level.width > 1 && level.height > 1 && level.width < (1u << 30) && level.height < (1u << 30);
    const float* diffuse = mDirectDiffuse;
    DirectSpanJob job;
    job.x0 = x0;
    job.zRow = zRow;
    job.zStep = zStep;
    job.xOrigin = xOrigin;
    job.targetRow = reinterpret_cast<uint32_t*>(mTarget.bits + (uint64_t)y * mTarget.pitch);
    job.depthRow = mDepthTest ? reinterpret_cast<uint32_t*>(mDepth.bits + (uint64_t)y * mDepth.pitch) : nullptr;
    // The states the groups read, held apart from the target they write.
    job.depthFunc = mDepthFunc;
    job.depthWrite = mDepthWrite;
    job.levelDepth = zStep == 0.0;
    job.lessEqual = mDepthFunc == D3DCMP_LESSEQUAL;
    job.rowDepth = ToDepth(zRow);
    job.alphaBits = mX8 ? 0xFF000000u : 0u;
    // The factor of each channel (B, G, R, A) and, for alpha from the diffuse colour, the lane
    // it replaces.
    job.factor[0] = mDirectModulate ? diffuse[2] : 1.0f;
    job.factor[1] = mDirectModulate ? diffuse[1] : 1.0f;
    job.factor[2] = mDirectModulate ? diffuse[0] : 1.0f;
    job.factor[3] = mDirectAlpha == 2 ? diffuse[3] : 1.0f;
    for (int c = 0; c < 4; ++c) {
        job.keep[c] = c == 3 && mDirectAlpha == 1 ? 0u : ~0u;
        job.replace[c] = c == 3 && mDirectAlpha == 1 ? diffuse[3] : 0.0f;
    }
    job.alphaFromDiffuse = mDirectAlpha == 1;
    job.alphaDiffuse = diffuse[3];
    job.x8Texels = K == TexelKind::Bgrx32;
    // A factor of one changes no value (the product by one is exact), and an X8 target writes
    // no alpha.
    {
        int unitFactors = 0;
        for (int c = 0; c < 4; ++c)
            unitFactors |= job.factor[c] == 1.0f ? 1 << c : 0;
        job.scale = (unitFactors & 7) != 7 || (!job.alphaBits && (unitFactors != 0xF || mDirectAlpha == 1));
    }
    job.uRow = uRow;
    job.uStep = uStep;
    job.vRow = vRow;
    job.vStep = vStep;
    job.bits = level.bits;
    job.pitch = level.pitch;
    job.fw = level.fw;
    job.fh = level.fh;
    job.lastX = (double)(level.width - 1);
    job.lastY = (double)(level.height - 1);
    job.texels = nullptr;
    job.ready = nullptr;
    job.rowFloats = (size_t)level.width * 4;
    job.width = level.width;
    job.rowTexels = nullptr;
    job.fyRow = 0.0f;
    job.levelRow = false;
    uint32_t* const targetRow = job.targetRow;
    uint32_t* const depthRow = job.depthRow;
    const DWORD depthFunc = job.depthFunc;
    const bool lessEqual = job.lessEqual, depthWrite = job.depthWrite, levelDepth = job.levelDepth;
    const uint32_t rowDepth = job.rowDepth, alphaBits = job.alphaBits;
    const uint8_t* bits = level.bits;
    const uint64_t pitch = level.pitch;
    const double fw = level.fw, fh = level.fh, lastX = job.lastX, lastY = job.lastY;
    const bool keepTexels = !mFeedback;
    // The last pixel's four texels as channel values (texel (0, 0), (1, 0), (0, 1), (1, 1)),
    // kept while neighbours read the same ones.
    int64_t cachedX = -2, cachedY = -2;
    float texel[4][4] = {};
    // One pixel: the single-pixel fast path, else the scalar formulas.
    auto onePixel = [&](int32_t x) {
        const double offset = (double)x + 0.5 - xOrigin;
        const float px = (float)offset;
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
                const float fx = (float)(tx - (double)ix), fy = (float)(ty - (double)iy);
                // The four texels as channel values, kept while neighbours read the same ones
                // (not when the texture may be the target being written).
                if (ix != cachedX || iy != cachedY) {
                    const uint8_t* p = bits + (uint64_t)iy * pitch + (uint64_t)ix * 4;
                    const bool next = ix == cachedX + 1 && iy == cachedY;
                    for (int c = 0; c < 4; ++c) {
                        if (next) {
                            texel[0][c] = texel[1][c];
                            texel[2][c] = texel[3][c];
                        } else {
                            texel[0][c] = (float)p[c] / 255.0f;
                            texel[2][c] = (float)p[pitch + c] / 255.0f;
                        }
                        texel[1][c] = (float)p[4 + c] / 255.0f;
                        texel[3][c] = (float)p[pitch + 4 + c] / 255.0f;
                    }
                    cachedX = keepTexels ? ix : -2;
                    cachedY = iy;
                }
                uint32_t word = 0;
                for (int c = 0; c < 4; ++c) {
                    const float a = texel[0][c] + (texel[1][c] - texel[0][c]) * fx;
                    const float b = texel[2][c] + (texel[3][c] - texel[2][c]) * fx;
                    float value = a + (b - a) * fy;
                    if (K == TexelKind::Bgrx32 && c == 3)
                        value = 1.0f;
                    if (c == 3 && mDirectAlpha == 1) {
                        value = diffuse[3];
                    } else {
                        value *= job.factor[c];
                    }
                    word |= ChannelByte(value) << (8 * c);
                }
                targetRow[x] = word | alphaBits;
                ++written;
                return;
            }
        }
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
            job.texels = floats.texels.get();
            job.ready = floats.ready.data();
            job.first = (float)first;
            // A row along which v stays (a step of zero) reads one pair of texel rows with one
            // weight: ty, its row and weight once for the span.
            const bool levelRow = vStep == 0.0f;
            const float tyRow = vRow * (float)fh - 0.5f;
            const bool rowInside = tyRow >= 0.0f && tyRow < (float)lastY;
            const int32_t iyRow = rowInside ? (int32_t)tyRow : 0;
            job.levelRow = levelRow;
            job.fyRow = tyRow - (float)iyRow;
            if (levelRow && rowInside) {
                EnsureFloatRow(job, (uint32_t)iyRow);
                EnsureFloatRow(job, (uint32_t)iyRow + 1);
            }
            job.rowTexels = job.texels + (size_t)iyRow * job.rowFloats;
            const bool vectorDepth = levelDepth && lessEqual;
            const bool eights = levelRow && rowInside && (!depthRow || vectorDepth);
            LevelRowJob eightsJob;
            if (eights) {
                eightsJob = {job.rowTexels, job.rowFloats, uRow, uStep, (float)first, (float)fw, (float)lastX,
                             job.fyRow, targetRow, depthRow, rowDepth, depthWrite, job.scale, alphaBits,
                             {}, {}, {}};
                std::memcpy(eightsJob.factor, job.factor, 16);
                std::memcpy(eightsJob.keep, job.keep, 16);
                std::memcpy(eightsJob.replace, job.replace, 16);
            }
            if (!levelRow || rowInside) {
                uint32_t count = 0;
                int32_t gx = x;
                while (gx + 4 <= x1) {
                    if (eights) {
                        // The offset of pixel gx: both terms and the sum exact.
                        eightsJob.px = (float)first + (float)(gx - x0);
                        gx = LevelRowGroups(eightsJob, gx, x1, &count);
                        if (gx + 4 > x1)
                            break;
                    }
                    uint32_t outside = 0;
                    gx = DirectSpanFloatGroups(job, gx, x1, eights, &count, &outside);
                    if (outside) {
                        // A group with pixels outside the level: those one by one.
                        for (int i = 0; i < 4; ++i)
                            if (outside & (1u << i))
                                onePixel(gx + i);
                        gx += 4;
                    }
                }
                x = gx;
                written += count;
            }
        }
    }
    // Four pixels at a time, a lane each, while they all read inside the level; a group with a
    // pixel outside goes a pixel at a time.
    if (fast && !mFeedback) {
        while (x + 4 <= x1) {
            x = DirectSpanByteGroups(job, x, x1, &written);
            if (x + 4 > x1)
                break;
            for (int i = 0; i < 4; ++i)
                onePixel(x + i);
            x += 4;
        }
    }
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
