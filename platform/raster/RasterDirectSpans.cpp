// Software rasteriser: the groups of four pixels of a directly shaded row (see
// RasterDirectSpans.h). A group's pixels are the lanes of one four-lane vector where the
// coordinates and depths are computed, and each pixel's four channels those of another where it
// is filtered: fixed groups, the same on every target. Compiled once per vector target (this
// file includes itself through foreach_target.h); the rest once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this file again by this path, once per vector target, so the string
// has to follow the file when it moves or is renamed.
#define HWY_TARGET_INCLUDE "platform/raster/RasterDirectSpans.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <cstring>

#include "platform/d3d/D3DResources.h"
#include "platform/raster/RasterDirectSpans.h"
#include "platform/raster/RasterInternal.h"

// Between this macro and HWY_AFTER_NAMESPACE functions are compiled with the current target's
// instruction set. Lambdas do not inherit that attribute, which is why those below carry HWY_ATTR
// themselves.
HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using DF = hn::FixedTag<float, 4>;
using DI = hn::FixedTag<int32_t, 4>;
using DU = hn::FixedTag<uint32_t, 4>;
using DD = hn::FixedTag<double, 2>;
using VF = hn::Vec<DF>;
using VI = hn::Vec<DI>;
using VU = hn::Vec<DU>;
using VD = hn::Vec<DD>;

// The depth test of the span's pixel x on its own: true when it passes, its depth word written
// then where the job writes depth.
HWY_INLINE bool PixelDepthPasses(const DirectSpanJob& j, int32_t x)
{
    // The depth is the upper 24 bits of the word; the low 8 bits belong to something else and must
    // survive a depth write.
    const uint32_t stored = j.depthRow[x];
    // Worked out from the pixel's own centre in double rather than stepped from its neighbour, so
    // the depth does not depend on which group or order reaches the pixel.
    const uint32_t z = j.levelDepth ? j.rowDepth : ToDepth(j.zRow + j.zStep * ((double)x + 0.5 - j.xOrigin));
    // `lessEqual` compares inline and skips Compare's switch. For a stored word 0x80000012 the
    // depth is 0x800000: z 0x7FFFFF passes, and with depth writes on the word becomes 0x7FFFFF12.
    if (!(j.lessEqual ? z <= stored >> 8 : Compare(j.depthFunc, z, stored >> 8)))
        return false;
    // The depth is stored during the test, before any colour is. A pixel must therefore be tested
    // once only: under a strict LESS a second test would fail against the pixel's own depth.
    if (j.depthWrite)
        j.depthRow[x] = (z << 8) | (stored & 0xFF);
    return true;
}

// The word of four channels (B, G, R, A lanes) of 0..255 each.
HWY_INLINE uint32_t WordOf(VI c)
{
    const hn::FixedTag<int16_t, 8> d16;
    const hn::FixedTag<uint8_t, 8> d8;
    // Narrows 32 to 16 to 8 bits with lane 0 ending in the lowest byte: lanes 0x10, 0x20, 0x30,
    // 0xFF give 0xFF302010.
    return hn::GetLane(hn::BitCast(hn::FixedTag<uint32_t, 2>(), hn::DemoteTo(d8, hn::ReorderDemote2To(d16, c, c))));
}

// The words of four pixels' channels.
HWY_INLINE VU WordsOf(VI c0, VI c1, VI c2, VI c3)
{
    const hn::FixedTag<int16_t, 8> d16;
    const hn::FixedTag<uint8_t, 8> d8;
    const hn::FixedTag<uint8_t, 16> d8x2;
    const auto first = hn::DemoteTo(d8, hn::ReorderDemote2To(d16, c0, c1));
    const auto second = hn::DemoteTo(d8, hn::ReorderDemote2To(d16, c2, c3));
    // Combine takes the upper half first, so pixel 0's word lands in lane 0 and the vector can be
    // stored straight onto the row.
    return hn::BitCast(DU(), hn::Combine(d8x2, second, first));
}

// The lanes of a mask of four.
HWY_INLINE hn::Mask<DI> LanesOf4(uint32_t mask)
{
    alignas(16) static constexpr int32_t kBits[4] = {1, 2, 4, 8};
    const VI bit = hn::Load(DI(), kBits);
    // Each lane tests its own bit: a mask of 5 sets lanes 0 and 2.
    return hn::Eq(hn::And(hn::Set(DI(), (int32_t)mask), bit), bit);
}

// The inverse of LanesOf4: lane i becomes bit i. The buffer has eight bytes because StoreMaskBits
// may write that many, even for four lanes.
HWY_INLINE uint32_t BitsOf4(hn::Mask<DI> m)
{
    uint8_t bits[8] = {};
    hn::StoreMaskBits(DI(), m, bits);
    return bits[0] & 0xF;
}

// Each group goes through the coordinates, the inside test, the depth tests, the filter and the
// write, in that order. The inside test must precede the depth tests, because pixels handed back
// to the caller must not have touched their depth words yet. Fewer than four pixels left before x1
// are not handled: the return value then lies below x1 with `*outside` 0, and the caller finishes
// them.
int32_t FloatGroups(const DirectSpanJob& j, int32_t x, int32_t x1, bool once, uint32_t* written, uint32_t* outside)
{
    const DF df;
    const DI di;
    const DU du;
    *outside = 0;
    const VF zero = hn::Zero(df), one = hn::Set(df, 1.0f), half = hn::Set(df, 0.5f), k255 = hn::Set(df, 255.0f);
    const VF four = hn::Set(df, 4.0f);
    const VF factor = hn::LoadU(df, j.factor), replace = hn::LoadU(df, j.replace);
    // `keep` is a bit mask per channel: all ones keeps the scaled texel, zero drops it for
    // `replace`. The two are joined with OR, so `replace` must be 0.0 in the lanes that are kept.
    const VF keep = hn::BitCast(df, hn::LoadU(du, j.keep));
    const VF uRowV = hn::Set(df, j.uRow), uStepV = hn::Set(df, j.uStep);
    const VF vRowV = hn::Set(df, j.vRow), vStepV = hn::Set(df, j.vStep);
    const VF fwF = hn::Set(df, (float)j.fw), fhF = hn::Set(df, (float)j.fh);
    const VF lastXF = hn::Set(df, (float)j.lastX), lastYF = hn::Set(df, (float)j.lastY);
    const VF rowFloatsF = hn::Set(df, (float)j.rowFloats);
    const VI lowByte = hn::Set(di, 0xFF), alphaV = hn::Set(di, (int32_t)j.alphaBits);
    const VI zV = hn::Set(di, (int32_t)j.rowDepth);
    // The vector test compares one depth against four stored ones, so it needs a span of constant
    // depth as well as the less-or-equal function; other spans go pixel by pixel.
    const bool vectorDepth = j.levelDepth && j.lessEqual;
    const size_t rowFloats = j.rowFloats;
    const bool levelRow = j.levelRow, scale = j.scale;
    const VF fyRow = hn::Set(df, j.fyRow);
    uint32_t* const targetRow = j.targetRow;
    uint32_t* const depthRow = j.depthRow;
    // One pixel's colour: its four texels' channels mixed, scaled, clamped, as the bytes written.
    auto filter = [&](const float* p, VF fx, VF fy) HWY_ATTR {
        const VF t00 = hn::LoadU(df, p), t01 = hn::LoadU(df, p + 4);
        const VF t10 = hn::LoadU(df, p + rowFloats), t11 = hn::LoadU(df, p + rowFloats + 4);
        // Multiply and add stay separate on purpose: a fused operation rounds once instead of
        // twice and could change the result's last bits on targets that have it.
        const VF a = hn::Add(t00, hn::Mul(hn::Sub(t01, t00), fx));
        const VF b = hn::Add(t10, hn::Mul(hn::Sub(t11, t10), fx));
        VF c = hn::Add(a, hn::Mul(hn::Sub(b, a), fy));
        if (scale)
            c = hn::Or(hn::And(hn::Mul(c, factor), keep), replace);
        c = hn::Min(hn::Max(c, zero), one);
        // ConvertTo truncates, so the added half rounds to nearest: 0.5 gives 127.5 + 0.5 = 128.
        return hn::ConvertTo(di, hn::Add(hn::Mul(c, k255), half));
    };
    // The offsets step by one exactly (below 2^15).
    VF px = hn::Add(hn::Set(df, j.first + (float)(x - j.x0)), hn::Iota(df, 0.0f));
    uint32_t count = 0;
    int32_t gx = x;
    for (; gx + 4 <= x1; gx += 4, px = hn::Add(px, four)) {
        const VF u = hn::Add(uRowV, hn::Mul(uStepV, px));
        const VF tx = hn::Sub(hn::Mul(u, fwF), half);
        // The upper bound is strict because the filter also reads texel ix + 1. With lastX 255, tx
        // 254.9 reads texels 254 and 255, while 255.0 counts as outside. A not-a-number coordinate
        // fails both comparisons and is outside too.
        auto in = hn::And(hn::Ge(tx, zero), hn::Lt(tx, lastXF));
        VF ty = zero;
        if (!levelRow) {
            const VF v = hn::Add(vRowV, hn::Mul(vStepV, px));
            ty = hn::Sub(hn::Mul(v, fhF), half);
            in = hn::And(in, hn::And(hn::Ge(ty, zero), hn::Lt(ty, lastYF)));
        }
        const uint32_t inside = BitsOf4(hn::RebindMask(di, in));
        if (inside != 0xF) {
            // At a span's ends: the pixels inside a level row's group as the groups filter
            // them, the others one by one (the caller's).
            if (levelRow) {
                // For tx of -0.5, 0.5, 1.5, 2.5 `inside` is 0b1110: pixels 1 to 3 are finished
                // here and `*outside` becomes 1, leaving pixel 0 to the caller.
                alignas(16) float txs[4];
                hn::Store(tx, df, txs);
                for (int i = 0; i < 4; ++i) {
                    if (!((inside >> i) & 1))
                        continue;
                    if (depthRow && !PixelDepthPasses(j, gx + i))
                        continue;
                    const int32_t ix = (int32_t)txs[i];
                    const VI c = filter(j.rowTexels + (size_t)ix * 4, hn::Set(df, txs[i] - (float)ix), fyRow);
                    targetRow[gx + i] = WordOf(c) | j.alphaBits;
                    ++count;
                }
            }
            *outside = levelRow ? ~inside & 0xF : 0xF;
            // gx still names the group's first pixel, even when some of its pixels were written
            // above. The caller has to go by `*outside`, or it would shade and depth-test those
            // twice.
            break;
        }
        // The depth tests first.
        uint32_t pass = 0xF;
        auto passes = hn::FirstN(di, 4);
        if (depthRow) {
            if (vectorDepth) {
                const VI stored = hn::BitCast(di, hn::LoadU(du, depthRow + gx));
                // Less-or-equal is written as not greater. The signed comparison is correct
                // because both depths fit 24 bits. Equal depths pass.
                passes = hn::Not(hn::Gt(zV, hn::BitCast(di, hn::ShiftRight<8>(hn::BitCast(du, stored)))));
                pass = BitsOf4(passes);
                if (j.depthWrite && pass) {
                    const VI next = hn::Or(hn::ShiftLeft<8>(zV), hn::And(stored, lowByte));
                    // Lanes that failed get back the word just loaded, so one unmasked store
                    // serves all four.
                    hn::StoreU(hn::BitCast(du, hn::IfThenElse(passes, next, stored)), du, depthRow + gx);
                }
            } else {
                pass = 0;
                for (int i = 0; i < 4; ++i)
                    if (PixelDepthPasses(j, gx + i))
                        pass |= 1u << i;
                passes = LanesOf4(pass);
            }
        }
        if (pass) {
            // Truncation equals floor here, since the inside test has ruled out negative
            // coordinates.
            const VI ix = hn::ConvertTo(di, tx);
            const VF fx = hn::Sub(tx, hn::ConvertTo(df, ix));
            // Where each pixel's texel (0, 0) lies, in floats from the level's (or the row's)
            // start.
            alignas(16) int32_t at[4];
            VF fy = fyRow;
            if (levelRow) {
                hn::Store(hn::ShiftLeft<2>(ix), di, at);
            } else {
                const VI iy = hn::ConvertTo(di, ty);
                const VF iyF = hn::ConvertTo(df, iy);
                fy = hn::Sub(ty, iyF);
                // Exact in float: below 2^22.
                const VF offset = hn::Add(hn::Mul(iyF, rowFloatsF), hn::Mul(hn::ConvertTo(df, ix), four));
                hn::Store(hn::ConvertTo(di, offset), di, at);
                alignas(16) int32_t iys[4];
                hn::Store(iy, di, iys);
                for (int i = 0; i < 4; ++i)
                    if (!(j.ready[iys[i]] & j.ready[iys[i] + 1])) {
                        // Rows of the float copy are filled on first use, and both rows of the
                        // pair are needed; iy + 1 exists because ty is below lastY. This covers
                        // pixels that failed the depth test too, as all four are filtered. A level
                        // row gets no such check, so the rows behind `rowTexels` must be made
                        // before the call.
                        EnsureFloatRow(j, (uint32_t)iys[i]);
                        EnsureFloatRow(j, (uint32_t)iys[i] + 1);
                    }
            }
            const float* base = levelRow ? j.rowTexels : j.texels;
            const VI c0 = filter(base + at[0], hn::Broadcast<0>(fx), hn::Broadcast<0>(fy));
            const VI c1 = filter(base + at[1], hn::Broadcast<1>(fx), hn::Broadcast<1>(fy));
            const VI c2 = filter(base + at[2], hn::Broadcast<2>(fx), hn::Broadcast<2>(fy));
            const VI c3 = filter(base + at[3], hn::Broadcast<3>(fx), hn::Broadcast<3>(fy));
            VU words = hn::Or(WordsOf(c0, c1, c2, c3), hn::BitCast(du, alphaV));
            uint32_t* out = targetRow + gx;
            // Pixels that failed the depth test keep the target's present word.
            if (pass != 0xF)
                words = hn::IfThenElse(hn::RebindMask(du, passes), words, hn::LoadU(du, out));
            hn::StoreU(words, du, out);
            // Hexadecimal digit n of the constant is the number of bits set in n. A `pass` of
            // 0b1011 is 11, so the shift is 44 and the digit read is 3.
            count += (0x4332322132212110ull >> (4 * pass)) & 0xF;  // the bits set in `pass`
        }
        if (once) {
            // Steps past the finished group, unlike the break for a group with outside pixels, so
            // the caller resumes at the next pixel.
            gx += 4;
            break;
        }
    }
    *written += count;
    return gx;
}

// Four bytes (one in each 32-bit lane) as the channel values b / 255 in float: the quotient in
// double rounded to float, which gives the float quotient's bits for every byte.
HWY_INLINE VF UnitOfBytes(VI bytes)
{
    const DD dd;
    const hn::Half<DI> dih;
    const hn::Half<DF> dfh;
    // EnsureFloatRow divides in float instead; both give the same values, so a texel reads alike
    // from the bytes and from the float copy.
    const VD scale = hn::Set(dd, 1.0 / 255.0);
    const auto lo = hn::DemoteTo(dfh, hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dih, bytes)), scale));
    const auto hi = hn::DemoteTo(dfh, hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dih, bytes)), scale));
    return hn::Combine(DF(), hi, lo);
}

// Here a vector holds one channel of four pixels, where FloatGroups holds four channels of one
// pixel. A group with any pixel outside is left wholly untouched, depth included, so the caller
// can redo it from the returned x without a mask.
int32_t ByteGroups(const DirectSpanJob& j, int32_t x, int32_t x1, uint32_t* written)
{
    const DF df;
    const DI di;
    const DD dd;
    const hn::Half<DI> dih;
    const hn::Half<DF> dfh;
    const VF zero = hn::Zero(df), one = hn::Set(df, 1.0f), halfF = hn::Set(df, 0.5f), k255 = hn::Set(df, 255.0f);
    const VF uRowV = hn::Set(df, j.uRow), uStepV = hn::Set(df, j.uStep);
    const VF vRowV = hn::Set(df, j.vRow), vStepV = hn::Set(df, j.vStep);
    const VD half = hn::Set(dd, 0.5), origin = hn::Set(dd, j.xOrigin);
    const VD fwV = hn::Set(dd, j.fw), fhV = hn::Set(dd, j.fh), zeroD = hn::Zero(dd);
    const VD lastXV = hn::Set(dd, j.lastX), lastYV = hn::Set(dd, j.lastY);
    const VI byteMask = hn::Set(di, 0xFF);
    // The factors are applied whatever `scale` says, and `keep` and `replace` are not read, so a
    // colour channel that is not to be scaled needs a factor of 1.
    const VF fB = hn::Set(df, j.factor[0]), fG = hn::Set(df, j.factor[1]), fR = hn::Set(df, j.factor[2]);
    const VF fA = hn::Set(df, j.factor[3]);
    const VF alphaDiffuse = hn::Set(df, j.alphaDiffuse);
    uint32_t* const targetRow = j.targetRow;
    uint32_t* const depthRow = j.depthRow;
    uint32_t count = 0;
    for (; x + 4 <= x1; x += 4) {
        // Offsets (x + 0.5 - xOrigin) in double, then the coordinates as the scalar path
        // computes them.
        const VD o01 = hn::Sub(hn::Add(hn::PromoteTo(dd, hn::LowerHalf(dih, hn::Iota(di, x))), half), origin);
        const VD o23 = hn::Sub(hn::Add(hn::PromoteTo(dd, hn::LowerHalf(dih, hn::Iota(di, x + 2))), half), origin);
        // Rounded to float only after the subtraction in double: with xOrigin 10.25, pixel 12 has
        // the offset 12.5 - 10.25 = 2.25.
        const VF px = hn::Combine(df, hn::DemoteTo(dfh, o23), hn::DemoteTo(dfh, o01));
        const VF u = hn::Add(uRowV, hn::Mul(uStepV, px));
        const VF v = hn::Add(vRowV, hn::Mul(vStepV, px));
        const VD tx01 = hn::Sub(hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dfh, u)), fwV), half);
        const VD tx23 = hn::Sub(hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dfh, u)), fwV), half);
        const VD ty01 = hn::Sub(hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dfh, v)), fhV), half);
        const VD ty23 = hn::Sub(hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dfh, v)), fhV), half);
        const auto in01 = hn::And(hn::And(hn::Ge(tx01, zeroD), hn::Lt(tx01, lastXV)),
                                  hn::And(hn::Ge(ty01, zeroD), hn::Lt(ty01, lastYV)));
        const auto in23 = hn::And(hn::And(hn::Ge(tx23, zeroD), hn::Lt(tx23, lastXV)),
                                  hn::And(hn::Ge(ty23, zeroD), hn::Lt(ty23, lastYV)));
        // Must come before the depth tests, which may write: the caller tests this group's pixels
        // again.
        if (!hn::AllTrue(dd, in01) || !hn::AllTrue(dd, in23))
            break;
        // The depth tests first.
        uint32_t pass = 0xF;
        if (depthRow) {
            pass = 0;
            for (int i = 0; i < 4; ++i)
                if (PixelDepthPasses(j, x + i))
                    pass |= 1u << i;
            // The loop step still advances x, so a fully hidden group counts as done and costs no
            // texel reads.
            if (!pass)
                continue;
        }
        const auto ix01 = hn::DemoteTo(dih, tx01), ix23 = hn::DemoteTo(dih, tx23);
        const auto iy01 = hn::DemoteTo(dih, ty01), iy23 = hn::DemoteTo(dih, ty23);
        // The fraction is taken in double and then rounded to float, in which the mixing is done.
        const VF fx = hn::Combine(df, hn::DemoteTo(dfh, hn::Sub(tx23, hn::PromoteTo(dd, ix23))),
                                  hn::DemoteTo(dfh, hn::Sub(tx01, hn::PromoteTo(dd, ix01))));
        const VF fy = hn::Combine(df, hn::DemoteTo(dfh, hn::Sub(ty23, hn::PromoteTo(dd, iy23))),
                                  hn::DemoteTo(dfh, hn::Sub(ty01, hn::PromoteTo(dd, iy01))));
        alignas(16) int32_t ixs[4], iys[4];
        hn::Store(hn::Combine(di, ix23, ix01), di, ixs);
        hn::Store(hn::Combine(di, iy23, iy01), di, iys);
        alignas(16) uint32_t w[4][4];  // texel (0,0), (1,0), (0,1), (1,1) of each pixel
        for (int i = 0; i < 4; ++i) {
            // The offsets are widened to 64 bits before multiplying. The inside test guarantees
            // the texel to the right and the row below that the next copies read.
            const uint8_t* p = j.bits + (uint64_t)iys[i] * j.pitch + (uint64_t)ixs[i] * 4;
            std::memcpy(&w[0][i], p, 4);
            std::memcpy(&w[1][i], p + 4, 4);
            std::memcpy(&w[2][i], p + j.pitch, 4);
            std::memcpy(&w[3][i], p + j.pitch + 4, 4);
        }
        const VI w00 = hn::BitCast(di, hn::Load(DU(), w[0])), w01 = hn::BitCast(di, hn::Load(DU(), w[1]));
        const VI w10 = hn::BitCast(di, hn::Load(DU(), w[2])), w11 = hn::BitCast(di, hn::Load(DU(), w[3]));
        // One channel (byte `shift` / 8 of the words) of the four pixels, filtered, scaled and
        // as the byte written.
        auto channel = [&](int shift, VF f) HWY_ATTR {
            auto byteOf = [&](VI word) HWY_ATTR {
                // The shift is done on unsigned lanes and then masked: 0x80402010 shifted by 16 is
                // 0x8040, and the mask leaves 0x40.
                return UnitOfBytes(hn::And(hn::BitCast(di, hn::ShiftRightSame(hn::BitCast(DU(), word), shift)),
                                           byteMask));
            };
            const VF t00 = byteOf(w00), t01 = byteOf(w01), t10 = byteOf(w10), t11 = byteOf(w11);
            const VF a = hn::Add(t00, hn::Mul(hn::Sub(t01, t00), fx));
            const VF b = hn::Add(t10, hn::Mul(hn::Sub(t11, t10), fx));
            return hn::Mul(hn::Add(a, hn::Mul(hn::Sub(b, a), fy)), f);
        };
        auto toByte = [&](VF c) HWY_ATTR {
            c = hn::Min(hn::Max(c, zero), one);
            return hn::ConvertTo(di, hn::Add(hn::Mul(c, k255), halfF));
        };
        const VI b = toByte(channel(0, fB));
        const VI g = toByte(channel(8, fG));
        const VI r = toByte(channel(16, fR));
        // An X8 target writes 0xFF for alpha whatever it is.
        VI a = hn::Zero(di);
        if (!j.alphaBits) {
            // Alpha comes from the diffuse colour alone, from the factor alone where the texels
            // have no alpha (it reads as 1), or from the filtered texel alpha times the factor.
            VF alpha;
            if (j.alphaFromDiffuse)
                alpha = alphaDiffuse;
            else if (j.x8Texels)
                alpha = hn::Mul(one, fA);
            else
                alpha = channel(24, fA);
            a = toByte(alpha);
        }
        const VI words = hn::Or(hn::Or(b, hn::ShiftLeft<8>(g)), hn::Or(hn::ShiftLeft<16>(r), hn::ShiftLeft<24>(a)));
        alignas(16) uint32_t out[4];
        hn::Store(hn::BitCast(DU(), words), DU(), out);
        for (int i = 0; i < 4; ++i)
            if (pass & (1u << i)) {
                // Stored one by one so that pixels failing the depth test are not written. On an
                // X8 target the alpha byte, left 0 above, is filled in by alphaBits.
                targetRow[x + i] = out[i] | j.alphaBits;
                ++count;
            }
    }
    *written += count;
    return x;
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

// HWY_EXPORT builds a table of the versions compiled for each target, which the dispatch calls
// below index. It may exist only once, hence HWY_ONCE.
HWY_EXPORT(FloatGroups);
HWY_EXPORT(ByteGroups);

// The job is const, but the arrays it points to are filled here. `row` is not checked and must lie
// below the level's height.
void EnsureFloatRow(const DirectSpanJob& j, uint32_t row)
{
    if (j.ready[row])
        return;
    float* out = j.texels + row * j.rowFloats;
    const uint8_t* p = j.bits + (uint64_t)row * j.pitch;
    for (uint32_t i = 0; i < j.width; ++i, p += 4, out += 4) {
        // Channels keep the byte order B, G, R, A, the order of `factor`, `replace` and `keep`, so
        // the filter needs no shuffle.
        for (int c = 0; c < 4; ++c)
            out[c] = (float)p[c] / 255.0f;
        if (j.x8Texels)
            out[3] = 1.0f;
    }
    // Marked only after the whole row is filled, since the flag lets later groups read any texel
    // of it.
    j.ready[row] = 1;
}

int32_t DirectSpanFloatGroups(const DirectSpanJob& j, int32_t x, int32_t x1, bool once, uint32_t* written,
                              uint32_t* outside)
{
    // Picks the version for the best vector target the running processor supports.
    return HWY_DYNAMIC_DISPATCH(FloatGroups)(j, x, x1, once, written, outside);
}

int32_t DirectSpanByteGroups(const DirectSpanJob& j, int32_t x, int32_t x1, uint32_t* written)
{
    return HWY_DYNAMIC_DISPATCH(ByteGroups)(j, x, x1, written);
}

} // namespace os::raster::detail
#endif
