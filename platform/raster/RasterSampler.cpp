// Software rasteriser: texture units. A quad's four coordinates give the level of detail (the
// larger of the two screen directions' texel steps, log2, plus the bias); POINT and LINEAR
// filters (anisotropic and the others as LINEAR), mips NONE, POINT or LINEAR; WRAP, MIRROR,
// CLAMP, BORDER and MIRRORONCE addressing; texel centres at (i + 0.5) / size. Coordinates of
// any size are brought into the texture in 64-bit integers, or in double precision first when
// they are too large for them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "hwy/cache_control.h"
#include "hwy/targets.h"
#include "platform/d3d/D3DFormats.h"
#include "platform/d3d/D3DPixels.h"
#include "platform/d3dx/D3DXDxt.h"
#include "platform/raster/RasterSamplerPlanes.h"
#include "platform/raster/RasterSamplerRows.h"
#include "platform/raster/RasterSamplerWords.h"
#include "platform/raster/RasterTexels.h"

namespace os::raster::detail {

using namespace os::d3d;

namespace {

float FloatOfBits(DWORD bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

uint32_t PowerOfTwoMask(uint32_t side) { return (side & (side - 1)) == 0 ? side - 1 : 0; }

} // namespace

const UnitTable kUnit;

int64_t FarIndex(double x, uint32_t size, DWORD mode)
{
    if (std::isnan(x))
        return 0;
    if (mode == D3DTADDRESS_WRAP || mode == D3DTADDRESS_MIRROR || mode < D3DTADDRESS_WRAP ||
        mode > D3DTADDRESS_MIRRORONCE) {
        const double period = mode == D3DTADDRESS_MIRROR ? 2.0 * size : (double)size;
        x = std::isinf(x) ? 0.0 : x - std::floor(x / period) * period;
        if (!(x > -kIndexLimit && x < kIndexLimit))
            return 0;
        int64_t i = (int64_t)x;
        if ((double)i > x)
            --i;
        return i;
    }
    return x < 0 ? -2 : (int64_t)size + 2;
}

void TextureUnit::Bind(const DrawPacket& packet, uint32_t index, DxtCache& cache)
{
    *this = TextureUnit();
    const TextureView& view = packet.textureViews[index];
    if (packet.samplerStates) {
        const DWORD* s = packet.samplerStates[index];
        addressU = s[D3DSAMP_ADDRESSU];
        addressV = s[D3DSAMP_ADDRESSV];
        const Bgra b = FromD3DColor(s[D3DSAMP_BORDERCOLOR]);
        border[0] = kUnit.v[b.r];
        border[1] = kUnit.v[b.g];
        border[2] = kUnit.v[b.b];
        border[3] = kUnit.v[b.a];
        magFilter = s[D3DSAMP_MAGFILTER];
        minFilter = s[D3DSAMP_MINFILTER];
        mipFilter = s[D3DSAMP_MIPFILTER];
        lodBias = FloatOfBits(s[D3DSAMP_MIPMAPLODBIAS]);
        if (!std::isfinite(lodBias))
            lodBias = 0.0f;
        baseLevel = s[D3DSAMP_MAXMIPLEVEL];
    }
    if (view.levelCount == 0)
        return;
    format = view.format;
    textureId = view.id;
    levelCount = view.levelCount;
    if (baseLevel >= levelCount)
        baseLevel = levelCount - 1;
    // The level matters when there are levels to choose from, or when the filter differs
    // between magnifying and minifying.
    needsLod = (levelCount > 1 && mipFilter != D3DTEXF_NONE) ||
               ((minFilter >= D3DTEXF_LINEAR) != (magFilter >= D3DTEXF_LINEAR));
    for (uint32_t l = 0; l < levelCount; ++l) {
        const TextureLevelView& v = view.levels[l];
        levels[l] = {v.bits, v.pitch, v.width, v.height, (double)v.width, (double)v.height,
                     PowerOfTwoMask(v.width), PowerOfTwoMask(v.height), v.changes};
    }
    switch (format) {
    case D3DFMT_A8R8G8B8: kind = TexelKind::Bgra32; break;
    case D3DFMT_X8R8G8B8: kind = TexelKind::Bgrx32; break;
    case D3DFMT_V8U8: case D3DFMT_L6V5U5: case D3DFMT_X8L8V8U8: kind = TexelKind::Bump; break;
    case D3DFMT_DXT1: case D3DFMT_DXT2: case D3DFMT_DXT3: case D3DFMT_DXT4: case D3DFMT_DXT5: {
        // Decoded levels from the cache; when one cannot be held every level is read a block at
        // a time.
        UnitLevel decoded[kMaxTextureLevels];
        bool all = true;
        for (uint32_t l = 0; l < levelCount && all; ++l) {
            const uint8_t* bgra = cache.Get(view.id, l, view);
            all = bgra != nullptr;
            decoded[l] = levels[l];
            decoded[l].bits = bgra;
            decoded[l].pitch = (uint64_t)levels[l].width * 4;
        }
        if (all) {
            std::memcpy(levels, decoded, sizeof(UnitLevel) * levelCount);
            kind = TexelKind::Bgra32;
        } else {
            kind = TexelKind::DxtBlocks;
        }
        break;
    }
    default:
        kind = IsColourFormat(format) ? TexelKind::Colour : TexelKind::None;
        break;
    }
    const FormatInfo* info = FindFormat(format);
    texelBytes = info ? info->bytes : 0;
}

void TextureUnit::ChooseLevel(float rho2, uint32_t* level, float* between, bool* linear) const
{
    *level = baseLevel;
    *between = 0.0f;
    *linear = magFilter >= D3DTEXF_LINEAR;
    if (!needsLod)
        return;
    if (lodBias == 0.0f && mipFilter <= D3DTEXF_POINT && LevelByExponent(rho2, level, linear))
        return;
    float lod = rho2 > 0.0f ? 0.5f * std::log2(rho2) + lodBias : -INFINITY;
    if (std::isnan(lod))
        lod = 0.0f;
    if (!(lod > 0.0f))
        return;
    const uint32_t last = levelCount - 1;
    *linear = minFilter >= D3DTEXF_LINEAR;
    const float clamped = lod > (float)last ? (float)last : lod;
    uint32_t l = baseLevel;
    float b = 0.0f;
    if (mipFilter == D3DTEXF_POINT) {
        l = (uint32_t)std::floor(clamped + 0.5f);
    } else if (mipFilter >= D3DTEXF_LINEAR) {
        l = (uint32_t)std::floor(clamped);
        b = clamped - (float)l;
    }
    if (l < baseLevel) {
        l = baseLevel;
        b = 0.0f;
    }
    if (l >= last) {
        l = last;
        b = 0.0f;
    }
    *level = l;
    *between = b;
}


void UnitRows::Make(float* row, const uint8_t* source, uint32_t x, uint32_t end) const
{
    if (planar)
        ConvertTexelPlanes(source, row, planeStride, x, end, x8);
    else
        ConvertTexelRow(source, row, x, end, x8);
}

const float* UnitRows::Row(const UnitLevel& l, bool isX8, uint32_t y, uint32_t x0, uint32_t x1)
{
    // Channel planes, which the row kernels read a vector of pixels at a time.
    const bool wantPlanar = true;
    if (!valid || bits != l.bits || pitch != l.pitch || width != l.width || x8 != isX8 || planar != wantPlanar) {
        valid = true;
        bits = l.bits;
        pitch = l.pitch;
        width = l.width;
        x8 = isX8;
        planar = wantPlanar;
        // Planes padded past the row: two vectors of floats (of any target) load from any texel.
        planeStride = planar ? ((size_t)width + 7) / 8 * 8 + 32 : 0;
        const size_t need = planar ? (size_t)kSlots * 4 * planeStride : (size_t)kSlots * width * 4;
        if (need > capacity) {
            texels.reset(new float[need]);
            capacity = need;
            // The padding is never sampled; zeros keep whatever is loaded with it plain.
            std::fill(texels.get(), texels.get() + need, 0.0f);
        }
        for (int64_t& t : tag)
            t = -1;
    }
    const uint32_t slot = y % kSlots;
    if (tag[slot] != (int64_t)y) {
        tag[slot] = y;
        madeLo[slot] = madeHi[slot] = 0;
    }
    float* row = planar ? texels.get() + (size_t)slot * 4 * planeStride : texels.get() + (size_t)slot * width * 4;
    uint32_t& lo = madeLo[slot];
    uint32_t& hi = madeHi[slot];
    if (lo <= x0 && x1 < hi)
        return row;  // most calls
    // The made texels stay one stretch, widened by whole chunks (a request beyond it makes the
    // texels between too, at most the row).
    const uint8_t* source = bits + (uint64_t)y * pitch;
    const uint32_t from = x0 / kChunk * kChunk, to = std::min(width, (x1 / kChunk + 1) * kChunk);
    // The next row's bytes of the same stretch are asked for now: a screen pass reads its rows one
    // after another, so the row made next is usually that one.
    if (y + 1 < l.height)
        for (uint64_t at = (uint64_t)from * 4; at < (uint64_t)to * 4; at += 64)
            __builtin_prefetch(source + pitch + at, 0, 3);
    if (lo == hi) {
        Make(row, source, from, to);
        lo = from;
        hi = to;
        return row;
    }
    if (from < lo) {
        Make(row, source, from, lo);
        lo = from;
    }
    if (to > hi) {
        Make(row, source, hi, to);
        hi = to;
    }
    return row;
}

namespace {

// Whether the coordinates p[0, padded) are all the same float (v along a screen row).
// (Coordinates that change, as u along a row, differ in the first few already.)
bool SameAlong(const float* p, uint32_t padded)
{
    uint32_t first;
    std::memcpy(&first, p, 4);
    for (uint32_t i = 1; i < padded; ++i) {
        uint32_t bits;
        std::memcpy(&bits, p + i, 4);
        if (bits != first)
            return false;
    }
    return true;
}

// AxisTexelsRow for coordinates known to be the same all along or not: the same coordinate is
// worked out once.
uint64_t AxisTexelsKnown(const float* p, uint32_t padded, float offset, double size, int32_t* index, float* weight,
                         int32_t range[2], bool constant)
{
    const uint32_t groups = constant ? 4 : padded;
    const uint64_t inside = AxisTexelsRow(p, groups, offset, size, index, weight, range);
    if (groups == padded)
        return inside;
    for (uint32_t g = 4; g < padded; ++g) {
        index[g] = index[0];
        weight[g] = weight[0];
    }
    return (inside & 1) ? (padded == 64 ? ~0ull : (1ull << padded) - 1) : 0;
}

uint64_t AxisTexels(const float* p, uint32_t padded, float offset, double size, int32_t* index, float* weight,
                    int32_t range[2])
{
    return AxisTexelsKnown(p, padded, offset, size, index, weight, range, SameAlong(p, padded));
}

// Bilinear samples of one 32-bit level whose texels lie inside: from the unit's converted rows
// when the samples of a row read a few rows and about as many texels as there are samples
// (the screen passes), else from the level's bytes. Each lerp a + (b - a) t in float, the
// channels a lane each, as SampleLevel filters.
class InsideTexels {
public:
    // The samples read texels from `x` and `y` (least, greatest first texels; none when the
    // greatest is -1), `count` samples.
    InsideTexels(const UnitLevel& l, bool x8, UnitRows* rows, uint32_t count, const int32_t x[2], const int32_t y[2])
        : mLevel(l), mX8(x8)
    {
        const int32_t minX = x[0], maxX = x[1], minY = y[0], maxY = y[1];
        mRows = rows && l.width <= UnitRows::kMaxWidth && maxX >= 0 && maxY >= 0 &&
                maxY + 1 - minY < (int32_t)UnitRows::kSlots &&
                (uint32_t)(maxX - minX) <= 4 * count + UnitRows::kChunk;
        mMinY = (uint32_t)minY;
        if (mRows) {
            // The row after the level's last is the last again: rows clamped at the bottom edge
            // read it with weight 0 across.
            for (int32_t y = minY; y <= maxY + 1; ++y)
                mMade[y - minY] = rows->Row(l, x8, std::min((uint32_t)y, l.height - 1), (uint32_t)minX,
                                            (uint32_t)maxX + 1);
            mPlanar = rows->Planar();
            mStride = rows->PlaneStride();
        }
    }

    // Whether the samples read converted rows, and row y's (one the samples read) then.
    bool Rows() const { return mRows; }
    const float* RowOf(uint32_t y) const { return mMade[y - mMinY]; }
    // Whether the rows are channel planes (read eight pixels at a time), and their stride.
    bool Planar() const { return mRows && mPlanar; }
    size_t PlaneStride() const { return mStride; }
    // The planes, for the row kernels.
    PlaneRows Planes() const { return {mMade, mMinY, mStride}; }

    // One sample: from rows of four channels a texel, else (planes too) from the level's bytes,
    // which give the same values.
    void Sample(uint32_t ix, uint32_t iy, float fx, float fy, float out[4]) const
    {
        if (mRows && !mPlanar)
            SampleAs<true>(ix, iy, fx, fy, out);
        else
            SampleAs<false>(ix, iy, fx, fy, out);
    }
    // Sample, for samples that read converted rows of four channels a texel or not.
    template <bool Rows>
    void SampleAs(uint32_t ix, uint32_t iy, float fx, float fy, float out[4]) const
    {
        if constexpr (Rows) {
            const float* r0 = mMade[iy - mMinY] + (size_t)ix * 4;
            const float* r1 = mMade[iy - mMinY + 1] + (size_t)ix * 4;
            Bilerp4(r0, r0 + 4, r1, r1 + 4, fx, fy, out);
        } else {
            const uint8_t* p = mLevel.bits + (uint64_t)iy * mLevel.pitch + (uint64_t)ix * 4;
            float t00[4], t01[4], t10[4], t11[4];
            Texel(p, t00);
            Texel(p + 4, t01);
            Texel(p + mLevel.pitch, t10);
            Texel(p + mLevel.pitch + 4, t11);
            Bilerp4(t00, t01, t10, t11, fx, fy, out);
        }
    }

private:
    void Texel(const uint8_t* q, float out[4]) const
    {
        if (mX8)
            Texel32<TexelKind::Bgrx32>(q, out);
        else
            Texel32<TexelKind::Bgra32>(q, out);
    }

    const UnitLevel& mLevel;
    bool mX8;
    bool mRows = false;
    bool mPlanar = false;
    size_t mStride = 0;
    uint32_t mMinY = 0;
    const float* mMade[UnitRows::kSlots] = {};
};

// ---- Taps from rows filtered across first ----------------------------------------------------
// A pass whose taps all read the same texel rows (taps along u) or whose pixels all read the same
// texel rows for each tap (taps along v, v the same along the row) filters those rows across the
// row direction first, once a texel, into one row of four floats a texel; a pixel's sample is
// then one lerp along the row of two of its texels. The sums are those of the per-tap samples
// taken in another order: within a few float roundings of them, and the same bits at texel
// centres (a weight of 0 gives the texel itself either way).

// The texel rows a filtered row is made of, each with its weight (at most kSlots rows).
struct RowWeights {
    const float* row[UnitRows::kSlots];
    float weight[UnitRows::kSlots];
    uint32_t count = 0;
    uint32_t apart = 0;  // bit k: entry k takes no other weight
    // Adds w to row `y`'s weight (a row taken in for the first time starts from zero). With
    // `alone`, the row is an entry of its own that takes no other weight either (a clamped tap's
    // edge row: its product summed in the taps' order, as the tap's own sample gives it). False,
    // nothing added, where every entry is taken.
    bool Add(const InsideTexels& texels, uint32_t y, float w, bool alone = false)
    {
        // A row of weight 0 adds nothing to the sums (the first row is kept, so there is one).
        if (w == 0.0f && count > 0)
            return true;
        const float* r = texels.RowOf(y);
        if (!alone)
            for (uint32_t k = 0; k < count; ++k)
                if (row[k] == r && !((apart >> k) & 1)) {
                    weight[k] += w;
                    return true;
                }
        if (count == UnitRows::kSlots)
            return false;
        apart |= (alone ? 1u : 0u) << count;
        row[count] = r;
        weight[count++] = w;
        return true;
    }
};

// The pitch (floats) of the channel planes CombineRows leaves in `planes` for n texels.
inline size_t CombinedPitch(uint32_t n) { return ((size_t)n + 7) / 8 * 8; }

// out[x] (four floats a texel) = w0 r0[x] + w1 r1[x] + ..., summed in that order channel by
// channel, for the texels x0 .. x0 + n - 1 of the converted rows: the same operations on each
// value whether the rows are channel planes (`stride` floats apart; `planes` is room for
// 4 x (n + 7) floats, where the sums are left as planes too, and only there without
// `interleave`) or four floats a texel.

void CombineRows(const RowWeights& rw, bool planar, size_t stride, uint32_t x0, uint32_t n, float* planes, float* out,
                 bool interleave = true)
{
    if (!planar) {
        CombineLines(rw.row, rw.weight, rw.count, (size_t)x0 * 4, 4 * (size_t)n, out);
        return;
    }
    // A plane of n rounded up to eight a channel, then turned into four floats a texel.
    const size_t pitch = CombinedPitch(n);
    for (uint32_t ch = 0; ch < 4; ++ch)
        CombineLines(rw.row, rw.weight, rw.count, x0 + ch * stride, pitch, planes + ch * pitch);
    if (interleave)
        InterleavePlanes(planes, pitch, (n + 3) / 4, out);
}

// A sample along the filtered row `row` (four floats a texel): texel i and the next lerped by
// f, a + (b - a) f a channel at a time (as AlongRowSamples makes it).
inline void AlongRow(const float* row, int32_t i, float f, float out[4])
{
    const float* a = row + (size_t)i * 4;
    for (int c = 0; c < 4; ++c)
        out[c] = a[c] + (a[4 + c] - a[c]) * f;
}

// Texel index and weight of one coordinate (plus an offset, in float) as AxisTexels works them
// out; false where its two texels do not lie inside.
inline bool AxisTexel(float c, float offset, double size, int32_t* index, float* weight)
{
    const double x = (double)(c + offset) * size - 0.5;
    if (!(x >= 0.0 && x < size - 1.0))
        return false;
    *index = (int32_t)x;
    *weight = (float)(x - (double)*index);
    return true;
}

// For a coordinate along v (plus an offset, in float) whose two texel rows do not lie inside:
// the edge row both of them are under clamped addressing (the first row above the level, the
// last below it); false where the addressing is another or the coordinate is not a number. A
// sample there is the lerp along that row alone, read as the row with weight 0 across.
inline bool ClampedEdgeRow(const TextureUnit& unit, const UnitLevel& l, float c, float offset, int32_t* row)
{
    const double y = (double)(c + offset) * l.fh - 0.5;
    if (unit.addressV != os::d3d::D3DTADDRESS_CLAMP || l.height < 2 || !(y < 0.0 || y >= l.fh - 1.0))
        return false;
    *row = y < 0.0 ? 0 : (int32_t)l.height - 1;
    return true;
}

// One linear sample of a 32-bit level (x8: without alpha) at (u, v), as SampleLevel gives it. A
// sample left or right of the level, clamped along u, with its rows inside: both texels of each
// row are the edge column's, so each row's lerp is that texel and the sample the lerp down the
// column, read here without the edge's general path.
inline void SampleOne(const TextureUnit& unit, const UnitLevel& l, bool x8, float u, float v, float* out)
{
    const double xm = (double)u * l.fw - 0.5, ym = (double)v * l.fh - 0.5;
    if (unit.addressU == os::d3d::D3DTADDRESS_CLAMP && l.width >= 2 && (xm < 0.0 || xm >= l.fw - 1.0) &&
        ym >= 0.0 && ym < l.fh - 1.0) {
        const uint32_t j = (uint32_t)ym, column = xm < 0.0 ? 0 : l.width - 1;
        const float fy = (float)(ym - (double)j);
        const uint8_t* p = l.bits + (uint64_t)j * l.pitch + (uint64_t)column * 4;
        float top[4], bottom[4];
        if (x8) {
            Texel32<TexelKind::Bgrx32>(p, top);
            Texel32<TexelKind::Bgrx32>(p + l.pitch, bottom);
        } else {
            Texel32<TexelKind::Bgra32>(p, top);
            Texel32<TexelKind::Bgra32>(p + l.pitch, bottom);
        }
        Lerp4(top, bottom, fy, out);
        return;
    }
    if (x8)
        unit.SampleLevel<TexelKind::Bgrx32>(l, true, u, v, out);
    else
        unit.SampleLevel<TexelKind::Bgra32>(l, true, u, v, out);
}

// The most texels a filtered row holds, and the most taps a pixel's neighbours may stand for.
constexpr uint32_t kFilteredTexels = 4 * os::d3dx::kPixelRowLength + 2 * UnitRows::kChunk + 8;
constexpr int32_t kMaxShift = 8;
// How far (in texels) a neighbour's coordinate may lie from a tap's own for it to stand for the
// tap: each of the row's fit and the taps' fit within this, so a sample moves by well under a
// thousandth of a texel, far below the 1/255 of a channel's step.
constexpr double kShareTolerance = 1.0 / 4096;

// Whether a row's coordinates along u, p[0, count) on an axis of `size` texels, lie on a line
// (each within the tolerance of p[0] + i step) and the taps' offsets are whole multiples of the
// step, one after the other, on both sides of the pixel (or on it): shift[k] is tap k's
// multiple. Pixel i's tap k is then the sample of pixel i + shift[k].
bool SharedShifts(const float* a, uint32_t count, double size, const float* offsets, uint32_t taps, int32_t* shift)
{
    if (count < 2 || taps > 8)
        return false;
    // The pixels' step, and each a[i] within the tolerance of a[0] + i step.
    const double a0 = a[0], step = ((double)a[count - 1] - a0) / (double)(count - 1);
    if (!(std::fabs(step) * size > 1.0 / 64))
        return false;
    const double limit = kShareTolerance / size;
    // |a[i] - (a0 + i step)| <= limit (not-a-number fails).
    if (!OnLine(a, count, a0, step, limit))
        return false;
    for (uint32_t k = 0; k < taps; ++k) {
        const double m = std::nearbyint((double)offsets[k] / step);
        if (!(std::fabs(m) <= kMaxShift) || !(std::fabs((double)offsets[k] - m * step) <= limit))
            return false;
        shift[k] = (int32_t)m;
        if (k && shift[k] != shift[k - 1] + 1)
            return false;
    }
    // The taps on both sides of the pixel (or on it), so that the samples past the row's ends
    // are the end pixels' own taps.
    if (shift[0] > 0 || shift[taps - 1] < 0)
        return false;
    return true;
}

// The taps of a row along u whose v is the same all along it (a screen row), and whose offsets are
// whole multiples of the pixels' own step (the blur's taps a pixel apart): each pixel's tap
// k is the sample at the pixel m_k further along (the row's own samples, and its ends' taps past
// the row), each sample one lerp along the row filtered across. False, nothing written, where
// the row is not so.
__attribute__((noinline)) bool SharedTapsAlongU(const TextureUnit& unit, const UnitLevel& l, const float* a,
                                                const float* b, uint32_t count, const float* offsets,
                                                const float* weights, uint32_t taps, float* out, size_t outStride)
{
    using os::d3dx::kPixelRowLength;
    const double size = l.fw;
    int32_t shift[8];
    if (!SharedShifts(a, count, size, offsets, taps, shift))
        return false;
    // The row of texels across (v), the same for every sample.
    int32_t iy;
    float fy;
    if (!AxisTexel(b[0], 0.0f, l.fh, &iy, &fy)) {
        // A row above or below the level: its clamped edge row alone.
        if (!ClampedEdgeRow(unit, l, b[0], 0.0f, &iy))
            return false;
        fy = 0.0f;
    }
    // The samples' coordinates: j from shift[0] to count - 1 + shift[taps - 1], the row's own
    // inside it, the taps past its ends at the end pixels' own coordinates plus the offsets.
    const int32_t first = shift[0];
    const uint32_t samples = count + (uint32_t)(shift[taps - 1] - shift[0]);
    alignas(16) float c[kPixelRowLength + 2 * kMaxShift + 4];
    {
        const int32_t last = (int32_t)count - 1 + shift[taps - 1];
        uint32_t s = 0;
        for (int32_t j = first; j < 0 && j <= last; ++j)
            c[s++] = a[0] + offsets[j - first];
        const int32_t from = std::max(first, 0), to = std::min((int32_t)count - 1, last);
        if (from <= to) {
            std::memcpy(c + s, a + from, (size_t)(to - from + 1) * sizeof(float));
            s += (uint32_t)(to - from + 1);
        }
        for (int32_t j = std::max(first, (int32_t)count); j <= last; ++j)
            c[s++] = a[count - 1] + offsets[j - (int32_t)count + 1 - first];
    }
    const uint32_t padded = (samples + 3) & ~3u;
    for (uint32_t s = samples; s < padded; ++s)
        c[s] = c[samples - 1];
    alignas(16) int32_t ix[kPixelRowLength + 2 * kMaxShift + 4];
    alignas(16) float fx[kPixelRowLength + 2 * kMaxShift + 4];
    int32_t xRange[2] = {INT32_MAX, -1};
    // A mask of each 64 samples.
    constexpr uint32_t kMasks = (kPixelRowLength + 2 * kMaxShift + 4 + kSampleRowPart - 1) / kSampleRowPart;
    uint64_t insideMask[kMasks] = {};
    bool all = true;
    for (uint32_t m = 0; m * kSampleRowPart < padded; ++m) {
        const uint32_t at = m * kSampleRowPart, n = std::min(kSampleRowPart, padded - at);
        insideMask[m] = AxisTexelsKnown(c + at, n, 0.0f, size, ix + at, fx + at, xRange, false);
        if (at < samples) {
            const uint32_t real = std::min(kSampleRowPart, samples - at);
            const uint64_t want = real == 64 ? ~0ull : (1ull << real) - 1;
            all = all && (insideMask[m] & want) == want;
        }
    }
    auto inside = [&](uint32_t s) { return (insideMask[s / kSampleRowPart] >> (s % kSampleRowPart)) & 1; };
    if (xRange[1] < 0 || (uint32_t)(xRange[1] + 2 - xRange[0]) > kFilteredTexels)
        return false;
    const int32_t yRange[2] = {iy, iy};
    const bool x8 = unit.kind == TexelKind::Bgrx32;
    const InsideTexels texels(l, x8, unit.rows, count, xRange, yRange);
    if (!texels.Rows())
        return false;
    // The two texel rows lerped across once a texel.
    const uint32_t x0 = (uint32_t)xRange[0], n = (uint32_t)(xRange[1] + 2 - xRange[0]);
    alignas(16) float filtered[(kFilteredTexels + 4) * 4];
    alignas(32) float planes[(kFilteredTexels + 8) * 4];
    RowWeights rw;
    rw.Add(texels, (uint32_t)iy, 1.0f - fy);
    rw.Add(texels, (uint32_t)iy + 1, fy);
    CombineRows(rw, texels.Planar(), texels.PlaneStride(), x0, n, planes, filtered);
    // Each sample once.
    alignas(32) float sample[(kPixelRowLength + 2 * kMaxShift + 4) * 4];
    if (all) {
        AlongRowSamples(filtered, ix, fx, (int32_t)x0, samples, reinterpret_cast<uint8_t*>(sample), 16);
    } else {
        for (uint32_t s = 0; s < samples; ++s) {
            if (inside(s))
                AlongRow(filtered, ix[s] - (int32_t)x0, fx[s], sample + 4 * s);
            else
                SampleOne(unit, l, x8, c[s], b[0], sample + 4 * s);
        }
    }
    // The taps' weighted sums from zero in their order.
    TapSums(sample, weights, taps, count, reinterpret_cast<uint8_t*>(out), outStride);
    return true;
}

// The texel at or below a coordinate along an axis of `size` texels (x = coord size - 0.5) and
// the fraction past it, 0 (on the nearer centre) within the tolerance of a centre; false where x
// lies outside [0, size).
bool SnappedTexel(float coord, double size, int32_t* index, double* fraction)
{
    const double x = (double)coord * size - 0.5;
    if (!(x >= 0.0 && x < size))
        return false;
    int32_t i = (int32_t)x;
    double f = x - (double)i;
    if (f <= kShareTolerance) {
        f = 0.0;
    } else if (f >= 1.0 - kShareTolerance) {
        ++i;
        f = 0.0;
    }
    *index = i;
    *fraction = f;
    return true;
}

// Whether the coordinates p[0, count) step a texel at a time along an axis of `size` texels:
// each one's texel position (x = p size - 0.5, as AxisTexels works it out) within the tolerance
// of first + weight + i, with every pixel's two texels inside. The weight is the first pixel's,
// 0 where that lies within the tolerance of a texel centre (so a pixel on a centre reads the
// texel itself).
bool TexelSteps(const float* p, uint32_t count, double size, int32_t* first, float* weight)
{
    int32_t i0;
    double f;
    if (!SnappedTexel(p[0], size, &i0, &f))
        return false;
    // The last pixel's texel and the one after it inside, and the last pixel on the line (most
    // rows that are not so fail here).
    if (!((double)i0 + (double)count <= size - 1.0))
        return false;
    if (!(std::fabs(((double)p[count - 1] * size - 0.5) - ((double)i0 + f + (double)(count - 1))) <= kShareTolerance))
        return false;
    if (!OnTexelLine(p, count, size, (double)i0 + f, kShareTolerance))
        return false;
    *first = i0;
    *weight = (float)f;
    return true;
}

// The taps of a row along v whose v is the same all along it (a screen row): the tap rows are the
// same for every pixel, so their weighted sum is made once a texel column (each tap's two rows
// lerped by its weight across, times its weight, summed from zero in the taps' order), and a
// pixel's sum is one lerp along that row. Pixels whose texels leave the level take the taps one
// by one as SampleLevel gives them. False, nothing written, where a tap's rows leave the level or
// the rows are not converted.
__attribute__((noinline)) bool FilteredTapsAlongV(const TextureUnit& unit, const UnitLevel& l, const float* a,
                                                  const float* b, uint32_t count, uint32_t padded,
                                                  const float* offsets, const float* weights, uint32_t taps,
                                                  float* out, size_t outStride)
{
    using os::d3dx::kPixelRowLength;
    if (taps > 8)
        return false;
    int32_t iy[8];
    float fy[8];
    int32_t yRange[2] = {INT32_MAX, -1};
    uint32_t clamped = 0;
    for (uint32_t k = 0; k < taps; ++k) {
        if (!AxisTexel(a[0], offsets[k], l.fh, &iy[k], &fy[k])) {
            // A tap above or below the level: its clamped edge row alone.
            if (!ClampedEdgeRow(unit, l, a[0], offsets[k], &iy[k]))
                return false;
            fy[k] = 0.0f;
            clamped |= 1u << k;
        } else if (fy[k] <= (float)kShareTolerance) {
            // A tap within the tolerance of a texel row's centre reads that row alone.
            fy[k] = 0.0f;
        } else if (fy[k] >= 1.0f - (float)kShareTolerance && (double)iy[k] + 2.0 <= l.fh - 1.0) {
            ++iy[k];
            fy[k] = 0.0f;
        }
        yRange[0] = std::min(yRange[0], iy[k]);
        yRange[1] = std::max(yRange[1], iy[k]);
    }
    const bool x8 = unit.kind == TexelKind::Bgrx32;
    alignas(16) float filtered[(kFilteredTexels + 4) * 4];
    alignas(32) float planes[(kFilteredTexels + 8) * 4];
    // Each tap's two rows weighted by (1 - fy) and fy times the tap's weight, the rows taps
    // share (a texel apart) once with the sum of their weights.
    auto weighted = [&](const InsideTexels& texels, RowWeights* rw) {
        for (uint32_t k = 0; k < taps; ++k)
            if (!rw->Add(texels, (uint32_t)iy[k], weights[k] * (1.0f - fy[k]), ((clamped >> k) & 1) != 0) ||
                !rw->Add(texels, (uint32_t)iy[k] + 1, weights[k] * fy[k]))
                return false;
        return true;
    };
    // A source the target's size: the pixels a texel apart, all with the same weight.
    int32_t first;
    float along;
    if (count >= 4 && TexelSteps(b, count, l.fw, &first, &along)) {
        const int32_t xRange[2] = {first, first + (int32_t)count - 1};
        const InsideTexels texels(l, x8, unit.rows, count, xRange, yRange);
        RowWeights rw;
        if (texels.Rows() && weighted(texels, &rw)) {
            const bool planar = texels.Planar();
            CombineRows(rw, planar, texels.PlaneStride(), (uint32_t)first, count + 1, planes, filtered, !planar);
            AlongTexelSteps(planar ? planes : filtered, planar, CombinedPitch(count + 1), along, count,
                            reinterpret_cast<uint8_t*>(out), outStride);
            return true;
        }
    }
    // Otherwise a part of at most 64 pixels (one mask).
    if (count > kSampleRowPart)
        return false;
    alignas(16) int32_t ix[kPixelRowLength];
    alignas(16) float fx[kPixelRowLength];
    int32_t xRange[2] = {INT32_MAX, -1};
    const uint64_t real = count == 64 ? ~0ull : (1ull << count) - 1;
    const uint64_t inside = AxisTexelsKnown(b, padded, 0.0f, l.fw, ix, fx, xRange, false) & real;
    if (!inside || (uint32_t)(xRange[1] + 2 - xRange[0]) > kFilteredTexels)
        return false;
    const InsideTexels texels(l, x8, unit.rows, count, xRange, yRange);
    RowWeights rw;
    if (!texels.Rows() || !weighted(texels, &rw))
        return false;
    const uint32_t x0 = (uint32_t)xRange[0], n = (uint32_t)(xRange[1] + 2 - xRange[0]);
    CombineRows(rw, texels.Planar(), texels.PlaneStride(), x0, n, planes, filtered);
    uint8_t* to = reinterpret_cast<uint8_t*>(out);
    for (uint32_t i = 0; i < count; ++i, to += outStride) {
        if ((inside >> i) & 1) {
            AlongRow(filtered, ix[i] - (int32_t)x0, fx[i], reinterpret_cast<float*>(to));
            continue;
        }
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (uint32_t k = 0; k < taps; ++k) {
            float o[4];
            SampleOne(unit, l, x8, b[i], a[i] + offsets[k], o);
            for (int c = 0; c < 4; ++c)
                sum[c] = sum[c] + o[c] * weights[k];
        }
        std::memcpy(to, sum, sizeof sum);
    }
    return true;
}

// Bilinear samples of a screen row whose pixels step a texel at a time (TexelSteps) along one
// texel row, the row's weight across snapped to 0 within the tolerance as the weight along:
// the two texel rows lerped across once a texel (one row copied where the weight is 0), each
// pixel one lerp along that (its texel itself where the weight along is 0). Within the
// tolerance of the per-pixel samples, the same bits where they lie on texel centres. False,
// nothing written, where the row is not so or its texel rows are not converted.
bool TexelStepsRow(const TextureUnit& unit, const UnitLevel& l, const float* xs, float y, uint32_t count, uint8_t* out,
                   size_t outStride)
{
    int32_t first;
    float along;
    if (!TexelSteps(xs, count, l.fw, &first, &along))
        return false;
    int32_t iy;
    double fy;
    if (!SnappedTexel(y, l.fh, &iy, &fy))
        return false;
    // Both texel rows inside (the converted rows come in pairs).
    if (!((double)iy + 1.0 <= l.fh - 1.0))
        return false;
    if (fy == 0.0 && along == 0.0f && unit.rows) {
        // On texel centres both ways (a full-size picture): the texels' values straight from the
        // level's bytes, as the converted rows would give them.
        const uint8_t* source = l.bits + (uint64_t)iy * l.pitch + (uint64_t)first * 4;
        // The next row's bytes of the same stretch asked for now, as the converted rows do: a
        // screen pass reads its rows one after another.
        if ((uint32_t)iy + 1 < l.height)
            for (uint64_t at = 0; at < (uint64_t)count * 4; at += 64)
                hwy::Prefetch(source + l.pitch + at);
        TexelCentreRow(source, unit.kind == TexelKind::Bgrx32, count, out, outStride);
        return true;
    }
    const int32_t xRange[2] = {first, first + (int32_t)count - 1}, yRange[2] = {iy, iy};
    const InsideTexels texels(l, unit.kind == TexelKind::Bgrx32, unit.rows, count, xRange, yRange);
    if (!texels.Rows())
        return false;
    const bool planar = texels.Planar();
    if (fy == 0.0) {
        // The texel row itself (its weight 1 would leave every value as it is).
        const float* row = texels.RowOf((uint32_t)iy) + (size_t)first * (planar ? 1 : 4);
        AlongTexelSteps(row, planar, texels.PlaneStride(), along, count, out, outStride);
        return true;
    }
    RowWeights rw;
    rw.Add(texels, (uint32_t)iy, 1.0f - (float)fy);
    rw.Add(texels, (uint32_t)iy + 1, (float)fy);
    alignas(16) float filtered[(os::d3dx::kPixelRowLength + 8) * 4];
    alignas(32) float planes[(os::d3dx::kPixelRowLength + 8) * 4];
    CombineRows(rw, planar, texels.PlaneStride(), (uint32_t)first, count + 1, planes, filtered, !planar);
    AlongTexelSteps(planar ? planes : filtered, planar, CombinedPitch(count + 1), along, count, out, outStride);
    return true;
}

} // namespace

template <TexelKind K>
void TextureUnit::SampleQuadAs(const float u[4], const float v[4], float out[4][4]) const
{
    uint32_t level;
    float between;
    bool linear;
    float rho2 = 0.0f;
    if (needsLod) {
        // Texel steps of the quad's two screen directions on level 0.
        const float w0 = (float)levels[0].width, h0 = (float)levels[0].height;
        const float dudx = (u[1] - u[0]) * w0, dvdx = (v[1] - v[0]) * h0;
        const float dudy = (u[2] - u[0]) * w0, dvdy = (v[2] - v[0]) * h0;
        const float rx = dudx * dudx + dvdx * dvdx, ry = dudy * dudy + dvdy * dvdy;
        rho2 = rx > ry ? rx : ry;
    }
    ChooseLevel(rho2, &level, &between, &linear);
    const UnitLevel& l = levels[level];
    if constexpr (K == TexelKind::Bgra32 || K == TexelKind::Bgrx32) {
        // A tiled level with sides of powers of two: texels inside and across the edges alike
        // by the masks (inside, those are the texels themselves).
        if (linear && !(between > 0.0f) && addressU == D3DTADDRESS_WRAP && addressV == D3DTADDRESS_WRAP && l.maskX &&
            l.maskY && SampleQuadTiled32<K>(l, u, v, out))
            return;
    }
    for (int i = 0; i < 4; ++i) {
        SampleLevel<K>(l, linear, u[i], v[i], out[i]);
        if (between > 0.0f) {
            float next[4];
            SampleLevel<K>(levels[level + 1], linear, u[i], v[i], next);
            Lerp4(out[i], next, between, out[i]);
        }
    }
}

namespace {

// TextureUnit::SampleRow's bilinear samples of 32-bit texels from coordinates as planes: xs and
// ys hold room for kPixelRowLength floats (whole eights past count are filled here), `constantY`
// says ys holds one float all along; a part of at most 64 pixels (a mask's).
void BilinearRowPart(const TextureUnit& unit, const UnitLevel& l, float* xs, float* ys, bool constantY,
                     uint32_t count, uint8_t* out, size_t outStride)
{
    const bool x8 = unit.kind == TexelKind::Bgrx32;
    auto result = [&](uint32_t i) { return reinterpret_cast<float*>(out + i * outStride); };
    // A screen row of a source the target's size: the pixels a texel apart on one texel row.
    if (constantY && unit.rows && count >= 4 && TexelStepsRow(unit, l, xs, ys[0], count, out, outStride))
        return;
    // Whole eights: the last pixels of a row go eight at a time too (the copies unused).
    const uint32_t padded = (count + 7) & ~7u;
    for (uint32_t i = count; i < padded; ++i) {
        xs[i] = xs[count - 1];
        ys[i] = ys[count - 1];
    }
    alignas(16) int32_t ix[os::d3dx::kPixelRowLength], iy[os::d3dx::kPixelRowLength];
    alignas(16) float wx[os::d3dx::kPixelRowLength], wy[os::d3dx::kPixelRowLength];
    const uint64_t real = count == 64 ? ~0ull : (1ull << count) - 1;
    int32_t xRange[2] = {INT32_MAX, -1}, yRange[2] = {INT32_MAX, -1};
    uint64_t inside = AxisTexelsKnown(ys, padded, 0.0f, l.fh, iy, wy, yRange, constantY);
    // A row above or below the level, clamped along v: both its texel rows are the edge row, so
    // each sample is the lerp along that row alone (top + (top - top) x fy is top), as the
    // edge's sample gives it. Read as the edge row with weight 0 across.
    int32_t edge = -1;
    if (constantY && !inside && ClampedEdgeRow(unit, l, ys[0], 0.0f, &edge)) {
        for (uint32_t i = 0; i < padded; ++i) {
            iy[i] = edge;
            wy[i] = 0.0f;
        }
        yRange[0] = yRange[1] = edge;
        inside = ~0ull;
    }
    inside &= AxisTexels(xs, padded, 0.0f, l.fw, ix, wx, xRange) & real;
    const InsideTexels texels(l, x8, unit.rows, count, xRange, yRange);
    // The bottom edge's row after it exists only among the converted rows.
    if (edge > 0 && !texels.Rows())
        inside = 0;
    if (texels.Planar()) {
        // Eight pixels inside at once from the channel planes; the others one at a time.
        uint64_t left = BilinearPlaneRow(texels.Planes(), ix, iy, wx, wy, inside, count, padded, out, outStride);
        for (; left; left &= left - 1) {
            const uint32_t i = (uint32_t)__builtin_ctzll(left);
            if (((inside >> i) & 1) && edge <= 0)
                texels.SampleAs<false>((uint32_t)ix[i], (uint32_t)iy[i], wx[i], wy[i], result(i));
            else
                SampleOne(unit, l, x8, xs[i], ys[i], result(i));
        }
        return;
    }
    auto run = [&]<bool Rows>() {
        for (uint32_t i = 0; i < count; ++i) {
            if ((inside >> i) & 1) {
                texels.SampleAs<Rows>((uint32_t)ix[i], (uint32_t)iy[i], wx[i], wy[i], result(i));
                continue;
            }
            SampleOne(unit, l, x8, xs[i], ys[i], result(i));
        }
    };
    if (texels.Rows())
        run.template operator()<true>();
    else
        run.template operator()<false>();
}

// The bilinear samples of a row whose v is one float all along it (a screen row), from channel
// planes, up to kPixelRowLength pixels whole: the texel row pair and the weight across are
// worked out once, then PlaneRowSamples takes a vector of pixels at a time (the same double
// products and truncations as AxisTexels, the same lerps). Pixels of vectors that leave the
// level or the window go a pixel at a time as BilinearRowPart takes them; every sample has
// BilinearRowPart's bits. False, nothing written, where the rows are not channel planes or v's
// texel rows are neither inside nor a clamped edge. xs has room for whole 16s past count (filled
// here). With `planes`, the samples go to channel planes `pitch` floats apart instead of out.
bool ConstantRow(const TextureUnit& unit, const UnitLevel& l, float* xs, float y, uint32_t count, uint8_t* out,
                 size_t outStride, float* planes = nullptr, size_t pitch = 0)
{
    if (!unit.rows || l.width < 2 || l.height < 2)
        return false;
    const bool x8 = unit.kind == TexelKind::Bgrx32;
    const double ym = (double)y * l.fh - 0.5;
    int32_t iy, edge = -1;
    float fy;
    if (ym >= 0.0 && ym < l.fh - 1.0) {
        iy = (int32_t)ym;
        fy = (float)(ym - (double)iy);
    } else if (ClampedEdgeRow(unit, l, y, 0.0f, &edge)) {
        iy = edge;
        fy = 0.0f;
    } else {
        return false;
    }
    // The texels the row reads, from its ends (the vectors check theirs against this range).
    const double first = (double)xs[0] * l.fw - 0.5, last = (double)xs[count - 1] * l.fw - 0.5;
    if (!std::isfinite(first) || !std::isfinite(last))
        return false;
    // Rows about a texel a pixel go as BilinearRowPart takes them: their parts may step a texel
    // at a time where the whole row does not (TexelStepsRow).
    if (count >= 4 && std::fabs(std::fabs(last - first) - (double)(count - 1)) < 0.01 * (double)(count - 1))
        return false;
    const double lo = std::max(0.0, std::min(first, last)), hi = std::min(l.fw - 2.0, std::max(first, last));
    if (!(lo <= hi))
        return false;
    const int32_t xRange[2] = {(int32_t)lo, (int32_t)hi}, yRange[2] = {iy, iy};
    const InsideTexels texels(l, x8, unit.rows, count, xRange, yRange);
    if (!texels.Planar())
        return false;
    const uint32_t padded = (count + 15) & ~15u;
    for (uint32_t i = count; i < padded; ++i)
        xs[i] = xs[count - 1];
    uint8_t left[os::d3dx::kPixelRowLength];
    const uint32_t leftCount =
        PlaneRowSamples(texels.RowOf((uint32_t)iy), texels.RowOf((uint32_t)iy + 1), texels.PlaneStride(), xs, count,
                        l.fw, xRange[0], xRange[1], fy, out, outStride, planes, pitch, left);
    for (uint32_t k = 0; k < leftCount; ++k) {
        const uint32_t i = left[k];
        const double x = (double)xs[i] * l.fw - 0.5;
        float one[4];
        if (x >= 0.0 && x < l.fw - 1.0 && edge <= 0) {
            const int32_t ix = (int32_t)x;
            texels.SampleAs<false>((uint32_t)ix, (uint32_t)iy, (float)(x - (double)ix), fy, one);
        } else {
            SampleOne(unit, l, x8, xs[i], y, one);
        }
        if (planes) {
            for (uint32_t ch = 0; ch < 4; ++ch)
                planes[ch * pitch + i] = one[ch];
        } else {
            std::memcpy(out + i * outStride, one, sizeof one);
        }
    }
    return true;
}

// BilinearRowPart for up to kPixelRowLength pixels: a row a texel a pixel along one texel row,
// or (from channel-plane rows) any row whose v is the same all along, goes whole (they need no
// masks), any other in parts of 64.
void BilinearRowOfPlanes(const TextureUnit& unit, const UnitLevel& l, float* xs, float* ys, bool constantY,
                         uint32_t count, uint8_t* out, size_t outStride)
{
    if (constantY && unit.rows && count >= 4 && TexelStepsRow(unit, l, xs, ys[0], count, out, outStride))
        return;
    if (constantY && ConstantRow(unit, l, xs, ys[0], count, out, outStride))
        return;
    if (count <= kSampleRowPart) {
        BilinearRowPart(unit, l, xs, ys, constantY, count, out, outStride);
        return;
    }
    for (uint32_t i = 0; i < count; i += kSampleRowPart)
        BilinearRowPart(unit, l, xs + i, ys + i, constantY, std::min(kSampleRowPart, count - i), out + i * outStride,
                        outStride);
}

} // namespace

void TextureUnit::SampleRow(const os::d3dx::D3DXVECTOR4* coords, size_t coordStride, uint32_t count, float* out,
                            size_t outStride) const
{
    uint32_t level;
    float between;
    bool linear;
    ChooseLevel(0.0f, &level, &between, &linear);
    // 32-bit texels: point rows whole, bilinear rows in parts where they need them.
    const bool wholeRow = kind == TexelKind::Bgra32 || kind == TexelKind::Bgrx32;
    if ((count > kSampleRowPart && !wholeRow) || count > os::d3dx::kPixelRowLength) {
        for (uint32_t i = 0; i < count; i += kSampleRowPart)
            SampleRow(reinterpret_cast<const os::d3dx::D3DXVECTOR4*>(reinterpret_cast<const uint8_t*>(coords) +
                                                                      i * coordStride),
                      coordStride, std::min(kSampleRowPart, count - i),
                      reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(out) + i * outStride), outStride);
        return;
    }
    const UnitLevel& l = levels[level];
    auto coord = [&](uint32_t i) -> const os::d3dx::D3DXVECTOR4& {
        return *reinterpret_cast<const os::d3dx::D3DXVECTOR4*>(reinterpret_cast<const uint8_t*>(coords) + i * coordStride);
    };
    auto result = [&](uint32_t i) { return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(out) + i * outStride); };
    if ((kind == TexelKind::Bgra32 || kind == TexelKind::Bgrx32) && !linear && count <= os::d3dx::kPixelRowLength) {
        // Point samples of 32-bit texels: the texels inside the level read directly (the index
        // the truncation of the double products gives), four pixels at a time; the pixels
        // whose texels leave the level sampled after as SampleLevel samples them.
        const bool x8 = kind == TexelKind::Bgrx32;
        static_assert(os::d3dx::kPixelRowLength <= 256, "far pixels are noted in bytes");
        uint8_t far[os::d3dx::kPixelRowLength];
        const uint32_t farCount =
            PointTexelRow(l, x8, reinterpret_cast<const uint8_t*>(coords), coordStride, count,
                          reinterpret_cast<uint8_t*>(out), outStride, far);
        for (uint32_t k = 0; k < farCount; ++k) {
            const os::d3dx::D3DXVECTOR4& c = coord(far[k]);
            if (x8)
                SampleLevel<TexelKind::Bgrx32>(l, false, c.x, c.y, result(far[k]));
            else
                SampleLevel<TexelKind::Bgra32>(l, false, c.x, c.y, result(far[k]));
        }
        return;
    }
    if ((kind == TexelKind::Bgra32 || kind == TexelKind::Bgrx32) && linear && count <= os::d3dx::kPixelRowLength) {
        // Bilinear samples of 32-bit texels: the pixels whose four texels lie inside the level
        // filtered here as SampleLevel filters them (the coordinates and weights worked out
        // four pixels at a time), the others as SampleLevel samples them.
        alignas(16) float xs[os::d3dx::kPixelRowLength], ys[os::d3dx::kPixelRowLength];
        if (count == 0)
            return;
        // The coordinates as planes, noting whether y is the same float all along (along a
        // screen row).
        const bool constantY =
            (CoordinatePlanes(reinterpret_cast<const uint8_t*>(coords), coordStride, count, xs, ys) & 2) != 0;
        BilinearRowOfPlanes(*this, l, xs, ys, constantY, count, reinterpret_cast<uint8_t*>(out), outStride);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const os::d3dx::D3DXVECTOR4& c = coord(i);
        float* o = result(i);
        switch (kind) {
        case TexelKind::Bgra32: SampleLevel<TexelKind::Bgra32>(l, linear, c.x, c.y, o); break;
        case TexelKind::Bgrx32: SampleLevel<TexelKind::Bgrx32>(l, linear, c.x, c.y, o); break;
        case TexelKind::Colour: SampleLevel<TexelKind::Colour>(l, linear, c.x, c.y, o); break;
        case TexelKind::Bump: SampleLevel<TexelKind::Bump>(l, linear, c.x, c.y, o); break;
        case TexelKind::DxtBlocks: SampleLevel<TexelKind::DxtBlocks>(l, linear, c.x, c.y, o); break;
        case TexelKind::None:
            o[0] = o[1] = o[2] = 0.0f;
            o[3] = 1.0f;
            break;
        }
    }
}

namespace {

// Pads the planes to whole eights (the last pixels of a row go eight at a time too, the copies
// unused), then takes a screen row's taps along u from the row's own samples, or along v from the
// tap rows summed once a texel, where the row allows: false leaves it to the general taps.
bool PaddedRowTaps(const TextureUnit& unit, const UnitLevel& l, float* a, float* b, bool sameA, bool sameB,
                   uint32_t count, uint32_t axis, const float* offsets, const float* weights, uint32_t taps,
                   uint8_t* out, size_t outStride)
{
    const uint32_t padded = (count + 7) & ~7u;
    for (uint32_t i = count; i < padded; ++i) {
        a[i] = a[count - 1];
        b[i] = b[count - 1];
    }
    float* const sums = reinterpret_cast<float*>(out);
    if (axis == 0 && sameB && SharedTapsAlongU(unit, l, a, b, count, offsets, weights, taps, sums, outStride))
        return true;
    return axis == 1 && sameA &&
           FilteredTapsAlongV(unit, l, a, b, count, padded, offsets, weights, taps, sums, outStride);
}

// TextureUnit::SampleRowTaps from the coordinates along the taps' axis (a) and across it (b) as
// planes with room for kPixelRowLength floats (whole eights past count filled here); `sameA`
// and `sameB` say each holds one float all along. The level is bilinear, its texels 32-bit; a
// part of at most 64 pixels (a mask's).
bool TapsPart(const TextureUnit& unit, const UnitLevel& l, float* a, float* b, bool sameA, bool sameB,
              uint32_t count, uint32_t axis, const float* offsets, const float* weights, uint32_t taps,
              uint8_t* out, size_t outStride)
{
    using os::d3dx::kPixelRowLength;
    constexpr uint32_t kMaxTaps = 8;
    const bool x8 = unit.kind == TexelKind::Bgrx32;
    if (PaddedRowTaps(unit, l, a, b, sameA, sameB, count, axis, offsets, weights, taps, out, outStride))
        return true;
    const uint32_t padded = (count + 7) & ~7u;
    alignas(16) int32_t ib[kPixelRowLength], ia[kMaxTaps][kPixelRowLength];
    alignas(16) float wb[kPixelRowLength], wa[kMaxTaps][kPixelRowLength];
    const uint64_t real = count == 64 ? ~0ull : (1ull << count) - 1;
    // The texels' ranges take in those of samples inside along one axis only: a wider range,
    // still inside the level.
    int32_t aRange[2] = {INT32_MAX, -1}, bRange[2] = {INT32_MAX, -1};
    const uint64_t insideB = AxisTexelsKnown(b, padded, 0.0f, axis ? l.fw : l.fh, ib, wb, bRange, sameB) & real;
    uint64_t inside[kMaxTaps];
    if (!sameA) {
        AxisTapsRow(a, padded, offsets, taps, axis ? l.fh : l.fw, ia[0], wa[0], kPixelRowLength, aRange, inside);
        for (uint32_t k = 0; k < taps; ++k)
            inside[k] &= insideB;
    } else {
        for (uint32_t k = 0; k < taps; ++k)
            inside[k] = AxisTexelsKnown(a, padded, offsets[k], axis ? l.fh : l.fw, ia[k], wa[k], aRange, sameA) & insideB;
    }
    const InsideTexels texels(l, x8, unit.rows, count, axis ? bRange : aRange, axis ? aRange : bRange);
    uint64_t all = real;
    for (uint32_t k = 0; k < taps; ++k)
        all &= inside[k];
    // A pixel whose taps all read converted rows: the row (u taps) or column (v taps) across the
    // taps' axis and its weight are the same for every tap.
    auto fromRows = [&]<uint32_t Axis>(uint32_t i, uint8_t* to) {
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        auto add = [&](const float* top, const float* bottom, float wy, float weight) {
            float v[4];
            Lerp4(top, bottom, wy, v);
            for (int c = 0; c < 4; ++c)
                sum[c] = sum[c] + v[c] * weight;
        };
        if constexpr (Axis == 0) {
            const float* r0 = texels.RowOf((uint32_t)ib[i]);
            const float* r1 = texels.RowOf((uint32_t)ib[i] + 1);
            for (uint32_t k = 0; k < taps; ++k) {
                const size_t x = (size_t)ia[k][i] * 4;
                float top[4], bottom[4];
                Lerp4(r0 + x, r0 + x + 4, wa[k][i], top);
                Lerp4(r1 + x, r1 + x + 4, wa[k][i], bottom);
                add(top, bottom, wb[i], weights[k]);
            }
        } else {
            const size_t x = (size_t)ib[i] * 4;
            // A texel row's lerp along x at this pixel's column and weight: the same for every
            // tap that reads the row, so a tap whose top row is the one before's bottom (taps a
            // texel apart) takes that one's value.
            auto across = [&](uint32_t y, float* v) {
                const float* r = texels.RowOf(y) + x;
                Lerp4(r, r + 4, wb[i], v);
            };
            uint32_t lastRow = UINT32_MAX;
            float top[4], bottom[4];
            for (uint32_t k = 0; k < taps; ++k) {
                const uint32_t y = (uint32_t)ia[k][i];
                if (y == lastRow)
                    std::memcpy(top, bottom, sizeof top);
                else
                    across(y, top);
                across(y + 1, bottom);
                lastRow = y + 1;
                add(top, bottom, wa[k][i], weights[k]);
            }
        }
        std::memcpy(to, sum, sizeof sum);
    };
    uint8_t* to = out;
    const bool planar = texels.Planar();
    // Eight pixels whose taps all lie inside at once, from the channel planes; the others below.
    uint64_t left =
        planar ? TapsPlaneRow(texels.Planes(), axis, ia[0], wa[0], kPixelRowLength, ib, wb, weights, taps, all, count,
                              padded, to, outStride)
               : real;
    uint8_t* const first = to;
    for (; left; left &= left - 1) {
        const uint32_t i = (uint32_t)__builtin_ctzll(left);
        to = first + i * outStride;
        if (texels.Rows() && !planar && ((all >> i) & 1)) {
            if (axis)
                fromRows.template operator()<1>(i, to);
            else
                fromRows.template operator()<0>(i, to);
            continue;
        }
        // Each tap's sample weighted and added in the taps' order, channel by channel.
        float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (uint32_t k = 0; k < taps; ++k) {
            float sample[4];
            if ((inside[k] >> i) & 1) {
                if (axis)
                    texels.Sample((uint32_t)ib[i], (uint32_t)ia[k][i], wb[i], wa[k][i], sample);
                else
                    texels.Sample((uint32_t)ia[k][i], (uint32_t)ib[i], wa[k][i], wb[i], sample);
            } else {
                const float moved = a[i] + offsets[k];
                SampleOne(unit, l, x8, axis ? b[i] : moved, axis ? moved : b[i], sample);
            }
            for (int c = 0; c < 4; ++c)
                sum[c] = sum[c] + sample[c] * weights[k];
        }
        std::memcpy(to, sum, sizeof sum);
    }
    return true;
}

// TapsPart for up to kPixelRowLength pixels: a screen row's shared or filtered taps go whole
// (they need no masks past the pixels'), any other row in parts of 64.
bool TapsOfPlanes(const TextureUnit& unit, const UnitLevel& l, float* a, float* b, bool sameA, bool sameB,
                  uint32_t count, uint32_t axis, const float* offsets, const float* weights, uint32_t taps,
                  uint8_t* out, size_t outStride)
{
    if (count <= kSampleRowPart)
        return TapsPart(unit, l, a, b, sameA, sameB, count, axis, offsets, weights, taps, out, outStride);
    if (PaddedRowTaps(unit, l, a, b, sameA, sameB, count, axis, offsets, weights, taps, out, outStride))
        return true;
    for (uint32_t i = 0; i < count; i += kSampleRowPart)
        if (!TapsPart(unit, l, a + i, b + i, sameA, sameB, std::min(kSampleRowPart, count - i), axis, offsets, weights,
                      taps, out + i * outStride, outStride))
            return false;
    return true;
}


// The level a row of taps samples; false where the rows do not make the taps (a format without
// converted rows, more pixels than a row, no taps or too many, an axis past v, a level that is
// not bilinear). It does not depend on the coordinates, so every part of a row answers alike.
bool TapsLevel(const TextureUnit& unit, uint32_t count, uint32_t taps, uint32_t axis, uint32_t* level)
{
    constexpr uint32_t kMaxTaps = 8;
    if ((unit.kind != TexelKind::Bgra32 && unit.kind != TexelKind::Bgrx32) || !unit.rows ||
        count > os::d3dx::kPixelRowLength || taps == 0 || taps > kMaxTaps || axis > 1)
        return false;
    float between;
    bool linear;
    unit.ChooseLevel(0.0f, level, &between, &linear);
    return linear;
}

} // namespace

bool TextureUnit::SampleRowTaps(const os::d3dx::D3DXVECTOR4* coords, size_t coordStride, uint32_t count,
                                uint32_t axis, const float* offsets, const float* weights, uint32_t taps, float* out,
                                size_t outStride) const
{
    using os::d3dx::kPixelRowLength;
    uint32_t level;
    if (!TapsLevel(*this, count, taps, axis, &level))
        return false;
    if (count == 0)
        return true;
    const UnitLevel& l = levels[level];
    // The coordinates along the taps' axis (a) and across it (b), whole groups of eight.
    alignas(16) float a[kPixelRowLength], b[kPixelRowLength];
    // Noting whether each is the same float all along (one of them is, along a screen row).
    const uint32_t same =
        CoordinatePlanes(reinterpret_cast<const uint8_t*>(coords), coordStride, count, axis ? b : a, axis ? a : b);
    const bool sameA = (same & (axis ? 2u : 1u)) != 0, sameB = (same & (axis ? 1u : 2u)) != 0;
    return TapsOfPlanes(*this, l, a, b, sameA, sameB, count, axis, offsets, weights, taps,
                        reinterpret_cast<uint8_t*>(out), outStride);
}

namespace {

// Whether p[0, count) (count > 0) holds one float all along, bit for bit; the last one first, as
// the rows that step differ there.
bool OneFloat(const float* p, uint32_t count)
{
    uint32_t first, bits;
    std::memcpy(&first, &p[0], 4);
    std::memcpy(&bits, &p[count - 1], 4);
    if (bits != first)
        return false;
    uint32_t differ = 0;
    for (uint32_t i = 1; i + 1 < count; ++i) {
        std::memcpy(&bits, &p[i], 4);
        differ |= bits ^ first;
    }
    return differ == 0;
}

} // namespace

void TextureUnit::SampleRowPlanes(const float* xs, const float* ys, bool sameY, uint32_t count, float* out) const
{
    using os::d3dx::kPixelRowLength;
    if (count > kPixelRowLength)
        count = kPixelRowLength;
    if (count == 0)
        return;
    uint32_t level;
    float between;
    bool linear;
    ChooseLevel(0.0f, &level, &between, &linear);
    if ((kind == TexelKind::Bgra32 || kind == TexelKind::Bgrx32) && linear) {
        // SampleRow's bilinear rows on copies of the planes (padded there).
        // Copied a float a move: a string copy's start-up costs more than these rows.
        alignas(16) float x[kPixelRowLength], y[kPixelRowLength];
        for (uint32_t i = 0; i < count; ++i) {
            x[i] = xs[i];
            y[i] = ys[i];
        }
        const bool constantY = sameY || OneFloat(y, count);
        BilinearRowOfPlanes(*this, levels[level], x, y, constantY, count, reinterpret_cast<uint8_t*>(out),
                            4 * sizeof(float));
        return;
    }
    os::d3dx::D3DXVECTOR4 coords[kPixelRowLength];
    for (uint32_t i = 0; i < count; ++i)
        coords[i] = {xs[i], ys[i], 0.0f, 0.0f};
    SampleRow(coords, sizeof(os::d3dx::D3DXVECTOR4), count, out, 4 * sizeof(float));
}

bool TextureUnit::SampleRowChannelPlanes(const float* xs, const float* ys, bool sameY, uint32_t count, float* planes,
                                         size_t pitch) const
{
    using os::d3dx::kPixelRowLength;
    if (!rows || count == 0 || count > kPixelRowLength || pitch < ((size_t)count + 7) / 8 * 8)
        return false;
    uint32_t level;
    float between;
    bool linear;
    ChooseLevel(0.0f, &level, &between, &linear);
    if (!((kind == TexelKind::Bgra32 || kind == TexelKind::Bgrx32) && linear))
        return false;
    if (!(sameY || OneFloat(ys, count)))
        return false;
    const UnitLevel& l = levels[level];
    alignas(16) float x[kPixelRowLength];
    for (uint32_t i = 0; i < count; ++i)
        x[i] = xs[i];
    // The rows SampleRowPlanes takes a texel a pixel: here only those on texel centres both ways.
    int32_t first;
    float along;
    if (count >= 4 && TexelSteps(x, count, l.fw, &first, &along)) {
        int32_t iy;
        double fy;
        if (along != 0.0f || !SnappedTexel(ys[0], l.fh, &iy, &fy) || fy != 0.0 || !((double)iy + 1.0 <= l.fh - 1.0))
            return false;
        const bool x8 = kind == TexelKind::Bgrx32;
        const uint8_t* source = l.bits + (uint64_t)iy * l.pitch + (uint64_t)first * 4;
        if ((uint32_t)iy + 1 < l.height)
            for (uint64_t at = 0; at < (uint64_t)count * 4; at += 64)
                hwy::Prefetch(source + l.pitch + at);
        ConvertTexelPlanes(source, planes, pitch, 0, count, x8);
        return true;
    }
    return ConstantRow(*this, l, x, ys[0], count, nullptr, 0, planes, pitch);
}

bool TextureUnit::SampleRowTapsPlanes(const float* xs, const float* ys, bool sameX, bool sameY, uint32_t count,
                                      uint32_t axis, const float* offsets, const float* weights, uint32_t taps,
                                      float* out) const
{
    using os::d3dx::kPixelRowLength;
    uint32_t level;
    if (!TapsLevel(*this, count, taps, axis, &level))
        return false;
    if (count == 0)
        return true;
    // SampleRowTaps on copies of the planes, along the taps' axis (a) and across it (b).
    alignas(16) float a[kPixelRowLength], b[kPixelRowLength];
    std::memcpy(a, axis ? ys : xs, count * sizeof(float));
    std::memcpy(b, axis ? xs : ys, count * sizeof(float));
    const bool sameA = (axis ? sameY : sameX) || OneFloat(a, count);
    const bool sameB = (axis ? sameX : sameY) || OneFloat(b, count);
    return TapsOfPlanes(*this, levels[level], a, b, sameA, sameB, count, axis, offsets, weights, taps,
                        reinterpret_cast<uint8_t*>(out), 4 * sizeof(float));
}

namespace {

// ---- Blur taps packed into words, in 16-bit fixed point -----------------------------------------
// The arithmetic is RasterSamplerWords.h's (words of 256 x a byte, lerps and weights in 65536ths,
// the same bits on every vector target). The error against the exact sums is
// a few 1/256 of a channel step from the products' truncations and weights plus at most 1/4096
// texel from coordinates taken at their neighbours' (or snapped to a centre), so the packed
// byte lies within a step of the exact value; on texel centres the taps are the texels' own
// bytes weighted exactly (the chain's weights are sixteenths).

constexpr uint32_t kWordTexels = 4 * os::d3dx::kPixelRowLength + 64;
constexpr uint32_t kWordSamples = os::d3dx::kPixelRowLength + 2 * kMaxShift + 8;

// The taps' weights as words (65536 w rounded); false where one is negative, not a number or
// 1 or more, or where together they pass 1 (the sums must stay within a word).
bool TapWordWeights(const float* weights, uint32_t taps, uint16_t* w)
{
    uint32_t sum = 0;
    for (uint32_t k = 0; k < taps; ++k) {
        const double x = (double)weights[k] * 65536.0;
        if (!(x >= 0.0 && x < 65535.5))
            return false;
        w[k] = (uint16_t)(x + 0.5);
        sum += w[k];
    }
    return sum <= 65536;
}

// Positions as ClampedPosition gives them (index[s], and the weight's word repeated in the four
// channels' lanes of weight[s]) for n samples on a line, sample s at x0 + s dx texels past the
// level's first centre (coordinates that lie within the tolerance of their line): x + 1 as
// 32.32 fixed point, stepped exactly, clamped to [0, size], the weight the fraction's upper 16
// bits, 0 within 16/65536 of a centre. `range` gets the least and greatest index. False where
// the line's numbers are too large for it.
bool LinePositions(double x0, double dx, uint32_t n, uint32_t size, int32_t* index, uint64_t* weight,
                   int32_t range[2])
{
    constexpr double kOne = 4294967296.0;
    if (!(std::fabs(x0) < 1048576.0 && std::fabs(dx) < 4096.0))
        return false;
    const int64_t start = (int64_t)std::llround((x0 + 1.0) * kOne), step = (int64_t)std::llround(dx * kOne);
    const int64_t top = (int64_t)size << 32;
    WordLinePositions(start, step, top, n, index, weight, range);
    return true;
}

// The position of a coordinate c along an axis of `size` texels under clamped addressing:
// x = c size - 0.5 in double, clamped to [-1, size - 1] (not-a-number to -1); index = the whole
// part of x + 1 (texel index - 1 of the level, clamped, and the one after it) and weight the
// fraction as a word (65536 f rounded), 0 within the tolerance of a centre (on the texel or the
// next).
void ClampedPosition(float c, double size, int32_t* index, uint32_t* weight)
{
    double x = (double)c * size - 0.5;
    x = x > -1.0 ? x : -1.0;
    x = (x < size - 1.0 ? x : size - 1.0) + 1.0;
    int32_t i = (int32_t)x;
    double f = x - (double)i;
    if (f <= kShareTolerance) {
        f = 0.0;
    } else if (f >= 1.0 - kShareTolerance) {
        ++i;
        f = 0.0;
    }
    *index = i;
    *weight = (uint32_t)(f * 65536.0 + 0.5);
}

// Whether the pixels' coordinates p[0, count) step a texel at a time along an axis of `size`
// texels, as TexelSteps asks, the texel after the last one needed only where the weight along is
// not 0 (a whole row a texel a pixel reads its last texel alone).
bool TexelRunOf(const float* p, uint32_t count, double size, int32_t* first, float* weight)
{
    int32_t i0;
    double f;
    if (count < 2)
        return false;
    // A first pixel within the tolerance before the first centre is on it.
    if ((double)p[0] * size - 0.5 < 0.0 && (double)p[0] * size - 0.5 >= -kShareTolerance) {
        i0 = 0;
        f = 0.0;
    } else if (!SnappedTexel(p[0], size, &i0, &f)) {
        return false;
    }
    if (!((double)i0 + (double)count + (f == 0.0 ? 0.0 : 1.0) <= size))
        return false;
    if (!(std::fabs(((double)p[count - 1] * size - 0.5) - ((double)i0 + f + (double)(count - 1))) <= kShareTolerance))
        return false;
    if (!OnTexelLine(p, count, size, (double)i0 + f, kShareTolerance))
        return false;
    *first = i0;
    *weight = (float)f;
    return true;
}

// The taps along v of a screen row (v the same along it) whose pixels read a texel column each
// (TexelRunOf): each tap's rows (clamped, snapped to a centre within the tolerance) lerped
// across, weighted and summed once a column, then each pixel's column (lerped towards the next
// by the weight along) packed.
bool TapWordsAlongV(const UnitLevel& l, bool x8, const float* a, const float* b, uint32_t count, const float* offsets,
                    const uint16_t* w, uint32_t taps, uint32_t* out, uint32_t orBits)
{
    int32_t first;
    float along;
    if (!TexelRunOf(b, count, l.fw, &first, &along))
        return false;
    TapRow rows[8];
    for (uint32_t k = 0; k < taps; ++k) {
        int32_t j;
        uint32_t f;
        ClampedPosition(a[0] + offsets[k], l.fh, &j, &f);
        // Position j: level rows j - 1 and j, clamped.
        const uint32_t r0 = (uint32_t)std::clamp<int32_t>(j - 1, 0, (int32_t)l.height - 1);
        const uint32_t r1 = (uint32_t)std::clamp<int32_t>(j, 0, (int32_t)l.height - 1);
        rows[k] = {l.bits + (uint64_t)r0 * l.pitch, l.bits + (uint64_t)r1 * l.pitch, r0 == r1 ? 0u : f, w[k]};
    }
    const uint32_t fAlong = (uint32_t)((double)along * 65536.0 + 0.5);
    alignas(32) uint16_t columns[4 * (os::d3dx::kPixelRowLength + 4)];
    WordColumnTaps(rows, taps, x8, (uint32_t)first, count, fAlong, columns, out, orBits);
    return true;
}

// The taps along u of a screen row (v the same along it) whose offsets are whole multiples of
// the pixels' step, as SharedTapsAlongU takes them: each sample (the row's own, and its ends'
// taps past it) once, from the level's two rows lerped across once a texel, then the taps'
// weighted sums of neighbouring samples packed.
bool TapWordsAlongU(const UnitLevel& l, bool x8, const float* a, const float* b, uint32_t count, const float* offsets,
                    const uint16_t* w, uint32_t taps, uint32_t* out, uint32_t orBits)
{
    int32_t shift[8];
    if (!SharedShifts(a, count, l.fw, offsets, taps, shift))
        return false;
    // The row across: position j is level rows j - 1 and j, clamped.
    int32_t j;
    uint32_t fy;
    ClampedPosition(b[0], l.fh, &j, &fy);
    const uint32_t r0 = (uint32_t)std::clamp<int32_t>(j - 1, 0, (int32_t)l.height - 1);
    const uint32_t r1 = (uint32_t)std::clamp<int32_t>(j, 0, (int32_t)l.height - 1);
    if (r0 == r1)
        fy = 0;
    // The samples of pixels shift[0] to count - 1 + shift[taps - 1] (the row's own and its ends'
    // taps past it) at their places on the row's line, one more past them (the taps' last pair
    // reads a sample past the row's), padded to whole fours.
    const uint32_t samples = count + (uint32_t)(shift[taps - 1] - shift[0]);
    const uint32_t padded = (samples + 1 + 3) & ~3u;
    const double step = ((double)a[count - 1] - (double)a[0]) / (double)(count - 1);
    alignas(16) int32_t index[kWordSamples];
    alignas(32) uint64_t weight[kWordSamples];
    int32_t range[2];
    if (!LinePositions(((double)a[0] + shift[0] * step) * l.fw - 0.5, step * l.fw, padded, l.width, index, weight,
                       range))
        return false;
    // Positions [lo, hi]: each sample's and the one after it.
    const int32_t lo = range[0], hi = range[1] + 1;
    if ((uint32_t)(hi - lo + 1) > kWordTexels)
        return false;
    alignas(32) uint16_t row[4 * (kWordTexels + 4)];
    alignas(32) uint16_t sample[4 * kWordSamples];
    WordRowTaps(l, x8, r0, fy, lo, hi, index, weight, padded, w, taps, count, row, sample, out, orBits);
    return true;
}

} // namespace

bool TextureUnit::SampleRowTapsWords(const float* xs, const float* ys, bool sameX, bool sameY, uint32_t count,
                                     uint32_t axis, const float* offsets, const float* weights, uint32_t taps,
                                     uint32_t* out, uint32_t orBits) const
{
    uint32_t level;
    if (!TapsLevel(*this, count, taps, axis, &level) || addressU != D3DTADDRESS_CLAMP ||
        addressV != D3DTADDRESS_CLAMP || count < 2)
        return false;
    uint16_t w[8];
    if (!TapWordWeights(weights, taps, w))
        return false;
    const UnitLevel& l = levels[level];
    // Positions in 32.32 fixed point: sides far below 2^31 texels.
    if (l.width > (1u << 24) || l.height > (1u << 24))
        return false;
    const bool x8 = kind == TexelKind::Bgrx32;
    if (axis == 0)
        return (sameY || OneFloat(ys, count)) && TapWordsAlongU(l, x8, xs, ys, count, offsets, w, taps, out, orBits);
    (void)sameX;
    return (sameY || OneFloat(ys, count)) && TapWordsAlongV(l, x8, ys, xs, count, offsets, w, taps, out, orBits);
}

void TextureUnit::SampleQuad(const float u[4], const float v[4], float out[4][4]) const
{
    switch (kind) {
    case TexelKind::Bgra32: SampleQuadAs<TexelKind::Bgra32>(u, v, out); return;
    case TexelKind::Bgrx32: SampleQuadAs<TexelKind::Bgrx32>(u, v, out); return;
    case TexelKind::Colour: SampleQuadAs<TexelKind::Colour>(u, v, out); return;
    case TexelKind::Bump: SampleQuadAs<TexelKind::Bump>(u, v, out); return;
    case TexelKind::DxtBlocks: SampleQuadAs<TexelKind::DxtBlocks>(u, v, out); return;
    case TexelKind::None: break;
    }
    for (int i = 0; i < 4; ++i) {
        out[i][0] = out[i][1] = out[i][2] = 0.0f;
        out[i][3] = 1.0f;
    }
}

} // namespace os::raster::detail
