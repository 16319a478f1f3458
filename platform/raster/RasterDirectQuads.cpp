// Software rasteriser: rows of quads of a lone texture stage (PixelStage::WriteDirectQuads).
// The quads of a row pair go by groups of four columns of both rows, eight pixels: the depth
// test, the perspective coordinates, each quad's level by its texel steps and the bilinear
// samples of the levels' float copies, each pixel with the operations ShadeQuad and WriteQuad
// give it (so the same bytes). Quads the float copies cannot take go through the general
// sampling.
//
// A group's eight lanes are one vector where the target has eight float lanes, two (a row
// each) where it has four; the kernel is compiled once per vector target (this file includes
// itself through foreach_target.h), the rest of the file once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/RasterDirectQuads.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/raster/RasterDirectQuads.h"
#include "platform/raster/RasterInternal.h"

HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using namespace os::d3d;

// A group's floats, its 32-bit integers and words; four columns of one row; the depths' doubles.
using DF = hn::CappedTag<float, 8>;
using DI = hn::RebindToSigned<DF>;
using DU = hn::RebindToUnsigned<DF>;
using DF4 = hn::FixedTag<float, 4>;
using DI4 = hn::FixedTag<int32_t, 4>;
using DU4 = hn::FixedTag<uint32_t, 4>;
using DD = hn::CappedTag<double, 4>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;
using VF4 = hn::Vec<DF4>;
using VI4 = hn::Vec<DI4>;
using VD = hn::Vec<DD>;

// Lanes a vector and vectors a group (lanes 0-3 the first row's columns, 4-7 the second's).
constexpr size_t kN = hn::MaxLanes(DF());
constexpr size_t kG = 8 / kN;
constexpr size_t kND = hn::MaxLanes(DD());
static_assert(kN == 4 || kN == 8, "a group is one vector of eight lanes or two of four");
static_assert(kND * 2 == kN, "a row's depths are four doubles");

// The rows' values in the group's lanes: `first` in the first row's, `second` in the second's.
template <class D, typename T>
HWY_INLINE void SetRows(D d, T first, T second, hn::Vec<D>* out)
{
    if constexpr (kG == 1) {
        const hn::Half<D> dh;
        out[0] = hn::Combine(d, hn::Set(dh, second), hn::Set(dh, first));
    } else {
        out[0] = hn::Set(d, first);
        out[1] = hn::Set(d, second);
    }
}

// A group's words from the rows' four at at0 and at1, and back.
template <class D, typename T>
HWY_INLINE void LoadRows(D d, const T* at0, const T* at1, hn::Vec<D>* out)
{
    if constexpr (kG == 1) {
        const hn::Half<D> dh;
        out[0] = hn::Combine(d, hn::LoadU(dh, at1), hn::LoadU(dh, at0));
    } else {
        out[0] = hn::LoadU(d, at0);
        out[1] = hn::LoadU(d, at1);
    }
}
template <class D, typename T>
HWY_INLINE void StoreRows(D d, const hn::Vec<D>* v, T* at0, T* at1)
{
    if constexpr (kG == 1) {
        const hn::Half<D> dh;
        hn::StoreU(hn::LowerHalf(dh, v[0]), dh, at0);
        hn::StoreU(hn::UpperHalf(dh, v[0]), dh, at1);
    } else {
        hn::StoreU(v[0], d, at0);
        hn::StoreU(v[1], d, at1);
    }
}

// One row's four lanes of a group.
template <class D = DF>
HWY_INLINE auto RowOf(const hn::Vec<D>* v, int r)
{
    if constexpr (kG == 1) {
        const hn::Half<D> dh;
        return r ? hn::UpperHalf(dh, v[0]) : hn::LowerHalf(dh, v[0]);
    } else {
        return v[r];
    }
}

// The lanes of each mask of eight pixels (bit i lane i).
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

// The lanes of a group's mask of eight pixels (bits 0-3 the first row's columns, 4-7 the
// second's) in vector g, and a mask's bits.
HWY_INLINE hn::Mask<DI> LanesOf(uint32_t mask, size_t g)
{
    const uint32_t bits = (mask >> (g * kN)) & (kN == 8 ? 0xFF : 0xF);
    return hn::MaskFromVec(hn::Load(DI(), kEightLaneMasks.lanes[bits]));
}
HWY_INLINE uint32_t BitsOf(hn::Mask<DI> m, size_t g)
{
    uint8_t bits[8] = {};
    hn::StoreMaskBits(DI(), m, bits);
    return (uint32_t)(bits[0] & (kN == 8 ? 0xFF : 0xF)) << (g * kN);
}

// The depth test on each lane (depths below 2^24: signed comparisons).
HWY_INLINE hn::Mask<DI> DepthPasses(DWORD func, VI z, VI stored)
{
    const DI d;
    switch (func) {
    case D3DCMP_NEVER: return hn::FirstN(d, 0);
    case D3DCMP_LESS: return hn::Lt(z, stored);
    case D3DCMP_EQUAL: return hn::Eq(z, stored);
    case D3DCMP_LESSEQUAL: return hn::Not(hn::Gt(z, stored));
    case D3DCMP_GREATER: return hn::Gt(z, stored);
    case D3DCMP_NOTEQUAL: return hn::Not(hn::Eq(z, stored));
    case D3DCMP_GREATEREQUAL: return hn::Not(hn::Lt(z, stored));
    default: return hn::FirstN(d, kN);
    }
}

// The depth test of the pixels of `pass` (of a row's four) one at a time, for columns that
// reach past the rows' ends: only the covered pixels' words are read and written. Answers the
// pixels that pass.
HWY_INLINE uint32_t DepthPassesOneByOne(DWORD func, bool write, const int32_t* zs, uint32_t* at, uint32_t pass)
{
    for (int c = 0; c < 4; ++c) {
        if (!(pass & (1u << c)))
            continue;
        const uint32_t stored = at[c];
        if (!Compare(func, (uint32_t)zs[c], stored >> 8))
            pass &= ~(1u << c);
        else if (write)
            at[c] = ((uint32_t)zs[c] << 8) | (stored & 0xFF);
    }
    return pass;
}

// ToDepth of four columns' offsets (the first row's lanes of px): zRow + zdx offset, clamped to
// 0..1 (not-a-number gives 1, as the clamp takes it), x 16777215 + 0.5, truncated.
template <class DDT = DD>
HWY_INLINE VI4 RowDepths(double zRow, hn::Vec<DDT> zdx, VF4 px)
{
    const DDT dd;
    const hn::Rebind<float, DDT> dfd;
    const hn::Rebind<int32_t, DDT> did;
    using VD = hn::Vec<DDT>;
    const VD upper = hn::Set(dd, 1.0), lower = hn::Zero(dd), range = hn::Set(dd, 16777215.0);
    const VD half = hn::Set(dd, 0.5), row = hn::Set(dd, zRow);
    auto part = [&](hn::Vec<decltype(dfd)> offsets) HWY_ATTR {
        const VD z = hn::Max(hn::Min(hn::Add(row, hn::Mul(zdx, hn::PromoteTo(dd, offsets))), upper), lower);
        return hn::DemoteTo(did, hn::Add(hn::Mul(z, range), half));
    };
    if constexpr (hn::MaxLanes(DDT()) == 4) {
        return part(px);
    } else {
        const hn::Half<hn::Rebind<float, hn::Twice<DDT>>> dh;
        return hn::Combine(DI4(), part(hn::UpperHalf(dh, px)), part(hn::LowerHalf(dh, px)));
    }
}

// A group's depths from both rows' four.
template <class D = DI>
HWY_INLINE void GroupOf(VI4 first, VI4 second, hn::Vec<D>* out)
{
    if constexpr (kG == 1) {
        out[0] = hn::Combine(D(), second, first);
    } else {
        out[0] = first;
        out[1] = second;
    }
}

// What the stage makes of a filtered texel (B, G, R, A lanes): the factor and the replaced
// alpha, clamped.
struct QuadColour {
    float factor[4], replace[4];
    uint32_t keep[4];
    bool scale;
};

QuadColour MakeQuadColour(bool modulate, int alpha, const float diffuse[4])
{
    QuadColour qc;
    qc.factor[0] = modulate ? diffuse[2] : 1.0f;
    qc.factor[1] = modulate ? diffuse[1] : 1.0f;
    qc.factor[2] = modulate ? diffuse[0] : 1.0f;
    qc.factor[3] = alpha == 2 ? diffuse[3] : 1.0f;
    for (int c = 0; c < 4; ++c) {
        qc.keep[c] = c == 3 && alpha == 1 ? 0u : ~0u;
        qc.replace[c] = c == 3 && alpha == 1 ? diffuse[3] : 0.0f;
    }
    qc.scale = modulate || alpha != 0;
    return qc;
}

// Truncation of floats that hold whole numbers in [0, 2^23): their bits past 2^23's.
HWY_INLINE VI WholeToInt(VF whole, VF magic)
{
    const DI di;
    return hn::Sub(hn::BitCast(di, hn::Add(whole, magic)), hn::BitCast(di, magic));
}

// The constants of the groups' samples.
// (Its constructor is written out so that it is compiled for the target: an implicit one is not.)
struct GroupConstants {
    GroupConstants() {}
    VF half, one, k255, zero;
    VF magic;    // 2^23
    VU gather[4];  // a pixel's channels' low bytes into lane k of its block
    VU below;  // the bits of the largest float below 2^22
    VF factor, keep, replace;  // QuadColour's, a pixel's four channels in each 128-bit block
};

// The group's texel indices and weights: where every coordinate's u x size - 0.5 lies in
// [0, 2^22) they come from float arithmetic. The size is a power of two, so the product is
// exact, and below 2^23 taking 0.5 from it is too (and leaves it at most as large); the floor
// and what is left past it are exact as well: the values the double arithmetic gives.
HWY_INLINE bool TexelsFloat(const QuadLevelLanes& l, const VF* u, const VF* v, const GroupConstants& c, VI* ix,
                            VI* iy, VF* wx, VF* wy)
{
    const DF df;
    const DU du;
    const VF fw = hn::Set(df, l.fw[0]), fh = hn::Set(df, l.fh[0]);
    VF mx[kG], my[kG];
    bool inside = true;
    for (size_t g = 0; g < kG; ++g) {
        mx[g] = hn::Sub(hn::Mul(u[g], fw), c.half);
        my[g] = hn::Sub(hn::Mul(v[g], fh), c.half);
        // Inside: the bits, as unsigned numbers, at most those of the float below 2^22 (no
        // sign, not a number; -0 takes the double arithmetic, which gives the same).
        const VU top = hn::Max(hn::BitCast(du, mx[g]), hn::BitCast(du, my[g]));
        inside = inside && hn::AllTrue(du, hn::Eq(hn::Min(top, c.below), top));
    }
    if (!inside)
        return false;
    for (size_t g = 0; g < kG; ++g) {
        const VF fx = hn::Floor(mx[g]), fy = hn::Floor(my[g]);
        ix[g] = WholeToInt(fx, c.magic);
        iy[g] = WholeToInt(fy, c.magic);
        wx[g] = hn::Sub(mx[g], fx);
        wy[g] = hn::Sub(my[g], fy);
    }
    return true;
}

// The group's texel indices and weights, in float where TexelsFloat can, else from the double
// products as SampleQuadTiled32 makes them. False when a coordinate lies beyond 32 bits.
HWY_INLINE bool Floors(const QuadLevelLanes& l, const VF* u, const VF* v, const GroupConstants& c, VI* ix, VI* iy,
                       VF* wx, VF* wy)
{
    if (TexelsFloat(l, u, v, c, ix, iy, wx, wy))
        return true;
    const DD dd;
    const DF df;
    const DI di;
    const hn::Half<DF> dh;
    const hn::Rebind<int32_t, DD> did;
    const hn::Rebind<float, DD> dfd;
    const VD fw = hn::Set(dd, l.fwd), fh = hn::Set(dd, l.fhd), half = hn::Set(dd, 0.5);
    const VD limit = hn::Set(dd, 2147483000.0);
    // Each coordinate's halves: m = value x size - 0.5, in double.
    VD m[kG][4];
    bool inside = true;
    for (size_t g = 0; g < kG; ++g) {
        const VF* from[2] = {u, v};
        for (int k = 0; k < 2; ++k) {
            const VD size = k ? fh : fw;
            m[g][2 * k] = hn::Sub(hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dh, from[k][g])), size), half);
            m[g][2 * k + 1] = hn::Sub(hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dh, from[k][g])), size), half);
            for (int h = 0; h < 2; ++h)
                inside = inside && hn::AllTrue(dd, hn::Lt(hn::Abs(m[g][2 * k + h]), limit));
        }
    }
    if (!inside)
        return false;
    // The floor is the truncation less one where that lies above; the weight what is left.
    for (size_t g = 0; g < kG; ++g) {
        VI* index[2] = {ix, iy};
        VF* part[2] = {wx, wy};
        for (int k = 0; k < 2; ++k) {
            const VD f0 = hn::Floor(m[g][2 * k]), f1 = hn::Floor(m[g][2 * k + 1]);
            index[k][g] = hn::Combine(di, hn::DemoteTo(did, f1), hn::DemoteTo(did, f0));
            part[k][g] = hn::Combine(df, hn::DemoteTo(dfd, hn::Sub(m[g][2 * k + 1], f1)),
                                     hn::DemoteTo(dfd, hn::Sub(m[g][2 * k], f0)));
        }
    }
    return true;
}

// Both pixels' texels of a vector (kG 1: pixel a in the low block, b in the high; kG 2: a).
template <class D = DF>
HWY_INLINE hn::Vec<D> LoadPixels(const float* a, const float* b)
{
    if constexpr (kG == 1) {
        const hn::Half<D> dh;
        return hn::Combine(D(), hn::LoadU(dh, b), hn::LoadU(dh, a));
    } else {
        (void)b;
        return hn::LoadU(D(), a);
    }
}

// The words of a group from its colours, as WriteQuad rounds them: colour[k][g] holds pixel k
// of the first row and k of the second (kG 1, a 128-bit block each), or pixel k of row g.
// value x 255 + 0.5 lies in [0.5, 255.5]: its truncation is its floor, whose bits plus 2^23's
// hold the channel in the low byte; each pixel's four low bytes go into lane k of its block.
template <bool Scale>
HWY_INLINE void GroupWords(VF (&colour)[4][kG], const GroupConstants& cs, VU* words)
{
    const DU du;
    const hn::Repartition<uint8_t, DU> d8;
    for (size_t g = 0; g < kG; ++g)
        words[g] = hn::Zero(du);
    for (int k = 0; k < 4; ++k)
        for (size_t g = 0; g < kG; ++g) {
            VF value = colour[k][g];
            if constexpr (Scale) {
                value = hn::Or(hn::And(hn::Mul(value, cs.factor), cs.keep), cs.replace);
                value = hn::Min(hn::Max(value, cs.zero), cs.one);
            }
            const VF whole = hn::Add(hn::Floor(hn::Add(hn::Mul(value, cs.k255), cs.half)), cs.magic);
            const auto bytes = hn::TableLookupBytesOr0(hn::BitCast(d8, whole), hn::BitCast(d8, cs.gather[k]));
            words[g] = hn::Or(words[g], hn::BitCast(du, bytes));
        }
}

// The words of the group's eight pixels sampled bilinearly from a level's float copy, as the
// quads' samples make each (coordinates, floors and weights as SampleQuadTiled32, each lerp
// a + (b - a) t). Scale: the colour takes the factor and replaced alpha and is clamped; without
// it the clamp is left out: each lerp of values in [0, 1] with t in [0, 1] stays in [0, 1].
// False, nothing made, when a coordinate lies beyond 32 bits (or is not a number).
template <bool Scale>
HWY_INLINE bool GroupSamples(const QuadLevelLanes& l, const VF* u, const VF* v, const GroupConstants& cs, VU* out)
{
    VI ix[kG], iy[kG];
    VF wx[kG], wy[kG];
    if (!Floors(l, u, v, cs, ix, iy, wx, wy))
        return false;
    const DI di;
    const VI maskX = hn::Set(di, l.maskX[0]), maskY = hn::Set(di, l.maskY[0]);
    VF colour[4][kG];
    if (l.foot) {
        // One texel's block holds the sample's four texels: the rows' left texels, then what
        // the right ones add, each row lerped by the pixel's weight, then down by the other.
        alignas(32) int32_t offset[8];
        alignas(32) float weight[8];
        for (size_t g = 0; g < kG; ++g) {
            const VI at = hn::Add(hn::ShiftLeftSame(hn::And(iy[g], maskY), l.footShift),
                                  hn::ShiftLeft<4>(hn::And(ix[g], maskX)));
            hn::Store(at, di, offset + g * kN);
            hn::Store(wx[g], DF(), weight + g * kN);
        }
        // The offsets and weights read back one at a time from memory (fewer instructions than
        // taking each out of the register).
        __asm__("" : "+m"(offset), "+m"(weight));
        const float* t = l.foot;
        auto pixel = [&](auto kc) HWY_ATTR {
            constexpr int k = decltype(kc)::value;
            if constexpr (kG == 1) {
                // Pixels k and k + 4: each one's rows in a register, then both pixels' rows
                // side by side.
                const DF df;
                const float* pa = t + offset[k];
                const float* pb = t + offset[k + 4];
                const VF rowsA = hn::Add(hn::LoadU(df, pa), hn::Mul(hn::LoadU(df, pa + 8), hn::Set(df, weight[k])));
                const VF rowsB =
                    hn::Add(hn::LoadU(df, pb), hn::Mul(hn::LoadU(df, pb + 8), hn::Set(df, weight[k + 4])));
                const VF top = hn::ConcatLowerLower(df, rowsB, rowsA);
                const VF bottom = hn::ConcatUpperUpper(df, rowsB, rowsA);
                colour[k][0] = hn::Add(top, hn::Mul(hn::Sub(bottom, top), hn::Broadcast<k>(wy[0])));
            } else {
                const DF df;
                for (size_t g = 0; g < kG; ++g) {
                    const float* p = t + offset[k + 4 * g];
                    const VF w = hn::Set(df, weight[k + 4 * g]);
                    const VF top = hn::Add(hn::LoadU(df, p), hn::Mul(hn::LoadU(df, p + 8), w));
                    const VF bottom = hn::Add(hn::LoadU(df, p + 4), hn::Mul(hn::LoadU(df, p + 12), w));
                    colour[k][g] = hn::Add(top, hn::Mul(hn::Sub(bottom, top), hn::Broadcast<k>(wy[g])));
                }
            }
        };
        pixel(std::integral_constant<int, 0>());
        pixel(std::integral_constant<int, 1>());
        pixel(std::integral_constant<int, 2>());
        pixel(std::integral_constant<int, 3>());
    } else {
        const VI oneI = hn::Set(di, 1);
        alignas(32) int32_t at[4][8];
        for (size_t g = 0; g < kG; ++g) {
            const VI xa = hn::ShiftLeft<2>(hn::And(ix[g], maskX));
            const VI xb = hn::ShiftLeft<2>(hn::And(hn::Add(ix[g], oneI), maskX));
            const VI ya = hn::ShiftLeftSame(hn::And(iy[g], maskY), l.shift);
            const VI yb = hn::ShiftLeftSame(hn::And(hn::Add(iy[g], oneI), maskY), l.shift);
            hn::Store(hn::Add(ya, xa), di, at[0] + g * kN);
            hn::Store(hn::Add(ya, xb), di, at[1] + g * kN);
            hn::Store(hn::Add(yb, xa), di, at[2] + g * kN);
            hn::Store(hn::Add(yb, xb), di, at[3] + g * kN);
        }
        __asm__("" : "+m"(at));
        const float* t = l.texels;
        auto pixel = [&](auto kc) HWY_ATTR {
            constexpr int k = decltype(kc)::value;
            for (size_t g = 0; g < kG; ++g) {
                // Pixels a (and b, the second row's, in the high block where kG is 1).
                const int a = k + 4 * (int)g, b = k + 4;
                const VF t00 = LoadPixels(t + at[0][a], t + at[0][b]);
                const VF t01 = LoadPixels(t + at[1][a], t + at[1][b]);
                const VF t10 = LoadPixels(t + at[2][a], t + at[2][b]);
                const VF t11 = LoadPixels(t + at[3][a], t + at[3][b]);
                const VF tx = hn::Broadcast<k>(wx[g]), ty = hn::Broadcast<k>(wy[g]);
                const VF top = hn::Add(t00, hn::Mul(hn::Sub(t01, t00), tx));
                const VF bottom = hn::Add(t10, hn::Mul(hn::Sub(t11, t10), tx));
                colour[k][g] = hn::Add(top, hn::Mul(hn::Sub(bottom, top), ty));
            }
        };
        pixel(std::integral_constant<int, 0>());
        pixel(std::integral_constant<int, 1>());
        pixel(std::integral_constant<int, 2>());
        pixel(std::integral_constant<int, 3>());
    }
    GroupWords<Scale>(colour, cs, out);
    return true;
}

// A channel as it is written: trunc(v x 255 + 0.5) of the value clamped to 0..1 (not a number
// gives 0).
HWY_INLINE uint32_t ChannelByte(float v)
{
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return (uint32_t)(c * 255.0f + 0.5f);
}

// The rows of pairs, the depth states, the colour's scale and the coordinates' planes fixed
// for the common draws (a depth test of LESSEQUAL that writes, no scale, both coordinates
// with planes) so that the groups do not test them.
template <bool Fixed, bool Scale>
uint32_t DirectPairs(DirectQuadsAccess& a, const DirectQuadSteps& t, const DirectQuadRow* rows, uint32_t count,
                     const float diffuse[4])
{
    const DF df;
    const DI di;
    const DU du;
    const DD dd;
    const TextureUnit& unit = a.Unit();
    const float w0 = (float)unit.levels[0].width, h0 = (float)unit.levels[0].height;
    // A row of a pair that holds no pixel reads and writes a scratch row instead, so that the
    // groups of whole columns load and store both rows alike (its lanes never pass).
    const int32_t xLimit = t.xLimit, wholeEnd = xLimit - 3;
    std::vector<uint32_t>& scratchRow = a.Scratch();
    if (scratchRow.size() < (size_t)std::max(xLimit, 0) + 4)
        scratchRow.assign((size_t)std::max(xLimit, 0) + 4, 0u);
    uint32_t* const scratch = scratchRow.data();
    const bool wrap = unit.addressU == D3DTADDRESS_WRAP && unit.addressV == D3DTADDRESS_WRAP;
    const bool byExponent = unit.needsLod && unit.lodBias == 0.0f && unit.mipFilter <= D3DTEXF_POINT;
    const QuadColour qc = MakeQuadColour(a.Modulate(), a.Alpha(), diffuse);
    const uint32_t alphaWord = a.X8() ? 0xFF000000u : 0u;
    GroupConstants cs;
    cs.half = hn::Set(df, 0.5f);
    cs.one = hn::Set(df, 1.0f);
    cs.k255 = hn::Set(df, 255.0f);
    cs.zero = hn::Zero(df);
    cs.magic = hn::Set(df, 8388608.0f);
    for (int k = 0; k < 4; ++k) {
        alignas(16) uint8_t gather[16];
        for (int b = 0; b < 16; ++b)
            gather[b] = b >> 2 == k ? (uint8_t)(4 * (b & 3)) : 0x80;
        cs.gather[k] = hn::BitCast(du, hn::LoadDup128(hn::Repartition<uint8_t, DU>(), gather));
    }
    cs.below = hn::Set(du, 0x4A7FFFFFu);
    cs.factor = hn::LoadDup128(df, qc.factor);
    cs.keep = hn::BitCast(df, hn::LoadDup128(du, qc.keep));
    cs.replace = hn::LoadDup128(df, qc.replace);
    // Read from memory where used, not made again in every group.
    __asm__("" : "+m"(cs));
    const VU alphaBits = hn::Set(du, alphaWord);
    const VF four = hn::Set(df, 4.0f);
    const VF udx = hn::Set(df, t.udx), vdx = hn::Set(df, t.vdx), qdx = hn::Set(df, t.qdx);
    const VF4 sizeU = hn::Set(DF4(), w0), sizeV = hn::Set(DF4(), h0);
    const VD zdx = hn::Set(dd, t.zdx);
    const VI lowByte = hn::Set(di, 0xFF);
    const DWORD depthFunc = a.DepthFunc();
    const bool DepthTest = Fixed || a.DepthTest(), DepthWrite = Fixed || a.DepthWrite();
    const bool LessEqual = Fixed || depthFunc == D3DCMP_LESSEQUAL;
    const bool uPlane = Fixed || t.uPlane, vPlane = Fixed || t.vPlane;
    const SurfaceView& targetView = a.Target();
    const SurfaceView& depthView = a.Depth();
    // The columns of a group's lanes.
    alignas(32) static constexpr float kColumns[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    // The last level found by rho2's exponent: its band of rho2 bits (those `band` from `low`
    // on give the same level away from its bounds; none at the start of a draw), and its lanes
    // where it has a float copy. Kept through a draw.
    uint32_t lastLow = a.Low(), lastBand = a.Band(), lastLevel = a.LevelKept(), lastFast = a.Fast();
    const QuadLevelLanes* lastLanes = a.Lanes();
    uint32_t written = 0;
    for (uint32_t n = 0; n < count; ++n) {
        const DirectQuadRow& j = rows[n];
        VF rowU[kG], rowV[kG], rowQ[kG];
        SetRows(df, j.parts[0][0], j.parts[1][0], rowU);
        SetRows(df, j.parts[0][1], j.parts[1][1], rowV);
        SetRows(df, j.parts[0][2], j.parts[1][2], rowQ);
        const bool any0 = j.spans[0][0] < j.spans[0][1], any1 = j.spans[1][0] < j.spans[1][1];
        uint32_t* targetRow[2] = {scratch, scratch};
        uint32_t* depthRow[2] = {scratch, scratch};
        {
            uint8_t* const target = targetView.bits + (uint64_t)(uint32_t)j.y * targetView.pitch;
            if (any0)
                targetRow[0] = reinterpret_cast<uint32_t*>(target);
            if (any1)
                targetRow[1] = reinterpret_cast<uint32_t*>(target + targetView.pitch);
            if (DepthTest) {
                uint8_t* const depth = depthView.bits + (uint64_t)(uint32_t)j.y * depthView.pitch;
                if (any0)
                    depthRow[0] = reinterpret_cast<uint32_t*>(depth);
                if (any1)
                    depthRow[1] = reinterpret_cast<uint32_t*>(depth + depthView.pitch);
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
        // The pixels' offsets (exact: multiples of 1/256 below 2^16 and whole steps).
        VF px[kG];
        for (size_t g = 0; g < kG; ++g)
            px[g] = hn::Add(hn::Set(df, j.offset0), hn::Load(df, kColumns + g * kN));
        for (int32_t x = j.x0; x < j.x1; x += 4, bits0 >>= 4, bits1 >>= 4) {
            if (x != j.x0)
                for (size_t g = 0; g < kG; ++g)
                    px[g] = hn::Add(px[g], four);
            // The pixels of each row inside the triangle, then those that pass the depth test.
            uint32_t m = ((uint32_t)bits0 & 0xF) | (((uint32_t)bits1 & 0xF) << 4);
            if (!m)
                continue;
            // All four columns inside the rows: whole loads and stores (what lies outside the
            // triangle stored back as it was).
            const bool whole = x < wholeEnd;
            if (DepthTest) {
                // Both rows' depths, as WriteQuad computes them.
                const VF4 offsets = RowOf(px, 0);
                const VI4 z0 = RowDepths(j.zRow[0], zdx, offsets), z1 = RowDepths(j.zRow[1], zdx, offsets);
                if (whole) {
                    VI z[kG], stored[kG];
                    GroupOf(z0, z1, z);
                    uint32_t* at0 = depthRow[0] + x;
                    uint32_t* at1 = depthRow[1] + x;
                    LoadRows(di, reinterpret_cast<const int32_t*>(at0), reinterpret_cast<const int32_t*>(at1), stored);
                    uint32_t passed = 0;
                    for (size_t g = 0; g < kG; ++g) {
                        const VI s8 = hn::BitCast(di, hn::ShiftRight<8>(hn::BitCast(du, stored[g])));
                        const auto test = LessEqual ? hn::Not(hn::Gt(z[g], s8)) : DepthPasses(depthFunc, z[g], s8);
                        const auto passes = hn::And(test, LanesOf(m, g));
                        passed |= BitsOf(passes, g);
                        if (DepthWrite) {
                            const VI next = hn::Or(hn::ShiftLeft<8>(z[g]), hn::And(stored[g], lowByte));
                            stored[g] = hn::IfThenElse(passes, next, stored[g]);
                        }
                    }
                    m = passed;
                    if (!m)
                        continue;
                    if (DepthWrite)
                        StoreRows(di, stored, reinterpret_cast<int32_t*>(at0), reinterpret_cast<int32_t*>(at1));
                } else {
                    alignas(16) int32_t zs[2][4];
                    hn::Store(z0, DI4(), zs[0]);
                    hn::Store(z1, DI4(), zs[1]);
                    uint32_t pass[2] = {m & 0xF, m >> 4};
                    for (int r = 0; r < 2; ++r)
                        if (pass[r])
                            pass[r] = DepthPassesOneByOne(depthFunc, DepthWrite, zs[r], depthRow[r] + x, pass[r]);
                    m = pass[0] | (pass[1] << 4);
                    if (!m)
                        continue;
                }
            }
            // The coordinates as InterpolateQuad makes them.
            VF u[kG], v[kG];
            for (size_t g = 0; g < kG; ++g) {
                const VF w = hn::Div(cs.one, hn::Add(rowQ[g], hn::Mul(qdx, px[g])));
                u[g] = uPlane ? hn::Mul(hn::Add(rowU[g], hn::Mul(udx, px[g])), w) : rowU[g];
                v[g] = vPlane ? hn::Mul(hn::Add(rowV[g], hn::Mul(vdx, px[g])), w) : rowV[g];
            }
            // Each quad's texel steps (lanes 0 and 2) as SampleQuadAs finds them; rho2 the
            // larger square (the second where either is not a number).
            const VF4 u0 = RowOf(u, 0), u1 = RowOf(u, 1), v0 = RowOf(v, 0), v1 = RowOf(v, 1);
            const VF4 dudx = hn::Mul(hn::Sub(hn::DupOdd(u0), u0), sizeU);
            const VF4 dvdx = hn::Mul(hn::Sub(hn::DupOdd(v0), v0), sizeV);
            const VF4 dudy = hn::Mul(hn::Sub(u1, u0), sizeU), dvdy = hn::Mul(hn::Sub(v1, v0), sizeV);
            const VF4 rx = hn::Add(hn::Mul(dudx, dudx), hn::Mul(dvdx, dvdx));
            const VF4 ry = hn::Add(hn::Mul(dudy, dudy), hn::Mul(dvdy, dvdy));
            alignas(16) float rho2[4];
            hn::Store(hn::IfThenElse(hn::Gt(rx, ry), rx, ry), DF4(), rho2);
            uint32_t rhoBits[2];
            std::memcpy(&rhoBits[0], &rho2[0], 4);
            std::memcpy(&rhoBits[1], &rho2[2], 4);
            // Each quad's level; the quads the float copies take.
            uint32_t fast = 0;
            auto quadOf = [&](int k) { return ((m >> (2 * k)) & 3) | (((m >> (4 + 2 * k)) & 3) << 2); };
            VU words[kG];
            for (size_t g = 0; g < kG; ++g)
                words[g] = hn::Zero(du);
            // Where both quads' rho2 lie in the last level's band, both take that level.
            if (rhoBits[0] - lastLow < lastBand && rhoBits[1] - lastLow < lastBand) {
                if (lastLanes && GroupSamples<Scale>(*lastLanes, u, v, cs, words))
                    fast = 3;
            } else {
                uint32_t level[2] = {};
                for (int k = 0; k < 2; ++k) {
                    if (!quadOf(k))
                        continue;
                    // Neighbouring quads mostly share the level: rho2 in the last band.
                    const uint32_t bits = rhoBits[k];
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
                        // Each level's float copy (null: the general sampling), looked up the
                        // first time a quad of the draw reads the level.
                        const uint32_t index = level[k];
                        if (!(a.Looked() & (1u << index))) {
                            a.Looked() |= 1u << index;
                            // The footprint copy where the level has one, else the plain copy.
                            const float* foot = a.FootLevel(index);
                            a.Texels()[index] = foot ? foot : a.QuadLevel(index);
                            QuadLevelLanes& lanes = a.LevelLanes()[index];
                            for (int i = 0; i < 8; ++i) {
                                lanes.fw[i] = (float)l.fw;
                                lanes.fh[i] = (float)l.fh;
                                lanes.maskX[i] = (int32_t)l.maskX;
                                lanes.maskY[i] = (int32_t)l.maskY;
                            }
                            lanes.fwd = l.fw;
                            lanes.fhd = l.fh;
                            lanes.shift = __builtin_ctz(l.width) + 2;
                            lanes.texels = foot ? nullptr : a.Texels()[index];
                            lanes.foot = foot;
                            lanes.footShift = __builtin_ctz(l.width) + 4;
                        }
                        quadFast = a.Texels()[index] ? 1 : 0;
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
                        lastLanes = quadFast ? &a.LevelLanes()[level[k]] : nullptr;
                    }
                }
                if (fast) {
                    const QuadLevelLanes* levelLanes = a.LevelLanes();
                    const uint32_t first = (fast & 1) ? level[0] : level[1];
                    if (!GroupSamples<Scale>(levelLanes[first], u, v, cs, words)) {
                        fast = 0;
                    } else if (fast == 3 && level[1] != first) {
                        // The second quad on another level: its lanes (columns 2 and 3) from that one.
                        VU second[kG];
                        if (GroupSamples<Scale>(levelLanes[level[1]], u, v, cs, second)) {
                            for (size_t g = 0; g < kG; ++g)
                                words[g] = hn::IfThenElse(hn::RebindMask(du, LanesOf(0xCC, g)), second[g], words[g]);
                        } else {
                            fast = 1;
                        }
                    }
                }
            }
            written += (uint32_t)__builtin_popcount(m);
            for (size_t g = 0; g < kG; ++g)
                words[g] = hn::Or(words[g], alphaBits);
            if (fast == 3 && whole) {
                // Every quad from the float copies, both rows' four columns inside: the rows
                // written at once (the passing pixels alone).
                uint32_t* at0 = targetRow[0] + x;
                uint32_t* at1 = targetRow[1] + x;
                if (m == 0xFF) {
                    StoreRows(du, words, at0, at1);
                } else if constexpr (kG == 1) {
                    // The words before, what did not pass stored back as it was.
                    VU before[kG];
                    LoadRows(du, at0, at1, before);
                    before[0] = hn::IfThenElse(hn::RebindMask(du, LanesOf(m, 0)), words[0], before[0]);
                    StoreRows(du, before, at0, at1);
                } else {
                    uint32_t* at[2] = {at0, at1};
                    for (size_t g = 0; g < kG; ++g)
                        if ((m >> (4 * g)) & 0xF)
                            hn::BlendedStore(words[g], hn::RebindMask(du, LanesOf(m, g)), du, at[g]);
                }
                continue;
            }
            alignas(32) uint32_t out[8];
            for (size_t g = 0; g < kG; ++g)
                hn::Store(words[g], du, out + g * kN);
            for (int k = 0; k < 2; ++k) {
                const uint32_t quad = quadOf(k);
                if (!quad || (fast & (1u << k)))
                    continue;
                // The general sampling, the words as WriteQuad makes them.
                alignas(16) float ur[2][4], vr[2][4];
                hn::Store(u0, DF4(), ur[0]);
                hn::Store(u1, DF4(), ur[1]);
                hn::Store(v0, DF4(), vr[0]);
                hn::Store(v1, DF4(), vr[1]);
                const float us[4] = {ur[0][2 * k], ur[0][2 * k + 1], ur[1][2 * k], ur[1][2 * k + 1]};
                const float vs[4] = {vr[0][2 * k], vr[0][2 * k + 1], vr[1][2 * k], vr[1][2 * k + 1]};
                float colour[4][4];
                a.DirectColours(us, vs, diffuse, colour);
                for (int p = 0; p < 4; ++p) {
                    const float* c = colour[p];  // R, G, B, A
                    const uint32_t word = ChannelByte(c[2]) | (ChannelByte(c[1]) << 8) | (ChannelByte(c[0]) << 16) |
                                          (ChannelByte(c[3]) << 24);
                    out[(p >> 1) * 4 + 2 * k + (p & 1)] = word | alphaWord;
                }
            }
            for (int r = 0; r < 2; ++r) {
                const uint32_t mask = (m >> (4 * r)) & 0xF;
                if (!mask)
                    continue;
                uint32_t* at = targetRow[r] + x;
                if (mask == 0xF || whole) {
                    const DU4 d4;
                    const auto rowWords = hn::Load(d4, out + 4 * r);
                    if (mask == 0xF) {
                        hn::StoreU(rowWords, d4, at);
                    } else {
                        const uint8_t maskBits[8] = {(uint8_t)mask, 0, 0, 0, 0, 0, 0, 0};
                        hn::BlendedStore(rowWords, hn::LoadMaskBits(d4, maskBits), d4, at);
                    }
                } else {
                    for (int c = 0; c < 4; ++c)
                        if (mask & (1u << c))
                            at[c] = out[4 * r + c];
                }
            }
        }
    }
    a.Low() = lastLow;
    a.Band() = lastBand;
    a.LevelKept() = lastLevel;
    a.Fast() = lastFast;
    a.Lanes() = lastLanes;
    return written;
}

uint32_t DirectQuads(PixelStage& stage, const DirectQuadSteps& t, const DirectQuadRow* rows, uint32_t count,
                     const float diffuse[4])
{
    DirectQuadsAccess a(stage);
    const bool fixedDraw = a.DepthTest() && a.DepthWrite() && a.DepthFunc() == D3DCMP_LESSEQUAL && !a.Modulate() &&
                           a.Alpha() == 0 && t.uPlane && t.vPlane;
    if (fixedDraw)
        return DirectPairs<true, false>(a, t, rows, count, diffuse);
    if (MakeQuadColour(a.Modulate(), a.Alpha(), diffuse).scale)
        return DirectPairs<false, true>(a, t, rows, count, diffuse);
    return DirectPairs<false, false>(a, t, rows, count, diffuse);
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

HWY_EXPORT(DirectQuads);

uint32_t PixelStage::WriteDirectQuads(const DirectQuadSteps& steps, const DirectQuadRow* rows, uint32_t count,
                                      const float diffuse[4])
{
    return HWY_DYNAMIC_DISPATCH(DirectQuads)(*this, steps, rows, count, diffuse);
}

} // namespace os::raster::detail
#endif
