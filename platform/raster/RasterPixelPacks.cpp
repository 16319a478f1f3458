// Software rasteriser: the pixel stage's row packs and the level row reads (RasterPixelPacks.h).
//
// A channel's byte is made in float: the clamp, x 255 + 0.5 and the truncation, then 2^23 added,
// which leaves the byte in the low 8 bits of the float's bits (the truncated value is below 256,
// so the sum is exact). Colours one pixel after another are handled a pixel a 128-bit block: four
// vectors hold pixels k, k + 4, k + 8, ... (vector k, a pixel a block), and one byte shuffle a
// vector puts each pixel's bytes in their place in its block's word k; their union is the words
// of pixels 4b to 4b + 3 in block b, in order. Rows end with groups of four pixels, then single
// ones (never a masked load, which reads whole vectors on some targets): the same operations on
// each lane, so the same bytes on every target and row length.
//
// The kernels are compiled once per vector target (this file includes itself through
// foreach_target.h); the entry points are compiled once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/RasterPixelPacks.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include "platform/raster/RasterPixelPacks.h"

HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using Pixel = os::d3dx::PixelQuadRegisters::Pixel;

// The byte shuffles of PixelWords: shuffle k takes the low bytes of a block's four 32-bit
// channels to word k of the block, as B, G, R, A, and zeroes the other words; from channels R, G,
// B, A (a program's output) or B, G, R, A (a level's texels).
#define PIXA_WORD(k, b, g, r, a)                                                                 \
    {k == 0 ? b : 0x80, k == 0 ? g : 0x80, k == 0 ? r : 0x80, k == 0 ? a : 0x80,                 \
     k == 1 ? b : 0x80, k == 1 ? g : 0x80, k == 1 ? r : 0x80, k == 1 ? a : 0x80,                 \
     k == 2 ? b : 0x80, k == 2 ? g : 0x80, k == 2 ? r : 0x80, k == 2 ? a : 0x80,                 \
     k == 3 ? b : 0x80, k == 3 ? g : 0x80, k == 3 ? r : 0x80, k == 3 ? a : 0x80}
alignas(16) constexpr uint8_t kFromRgba[4][16] = {PIXA_WORD(0, 8, 4, 0, 12), PIXA_WORD(1, 8, 4, 0, 12),
                                                  PIXA_WORD(2, 8, 4, 0, 12), PIXA_WORD(3, 8, 4, 0, 12)};
alignas(16) constexpr uint8_t kFromBgra[4][16] = {PIXA_WORD(0, 0, 4, 8, 12), PIXA_WORD(1, 0, 4, 8, 12),
                                                  PIXA_WORD(2, 0, 4, 8, 12), PIXA_WORD(3, 0, 4, 8, 12)};
#undef PIXA_WORD

template <class D>
struct WordShuffles {
    using DU8 = hn::Repartition<uint8_t, D>;
    hn::Vec<DU8> k[4];
    WordShuffles(D, const uint8_t (&from)[4][16])
    {
        const DU8 du8;
        for (int w = 0; w < 4; ++w)
            k[w] = hn::LoadDup128(du8, from[w]);
    }
};

// A vector of pixels, a block each: block b holds the four floats `bytes` x b after p.
template <class D>
HWY_INLINE hn::Vec<D> LoadBlocks(D d, const float* p, size_t bytes)
{
    if constexpr (hn::MaxLanes(D()) <= 4) {
        return hn::LoadU(d, p);
    } else {
        const hn::Half<D> dh;
        const float* upper = reinterpret_cast<const float*>(reinterpret_cast<const char*>(p) +
                                                            bytes * (hn::MaxLanes(dh) / 4));
        return hn::Combine(d, LoadBlocks(dh, upper, bytes), LoadBlocks(dh, p, bytes));
    }
}

// A vector of pixels, a block each: block b holds the four floats at base + at[4 b].
template <class D>
HWY_INLINE hn::Vec<D> LoadBlocksAt(D d, const float* base, const int32_t* at)
{
    if constexpr (hn::MaxLanes(D()) <= 4) {
        return hn::LoadU(d, base + at[0]);
    } else {
        const hn::Half<D> dh;
        return hn::Combine(d, LoadBlocksAt(dh, base, at + hn::MaxLanes(dh)), LoadBlocksAt(dh, base, at));
    }
}

// Each lane's byte, trunc(clamped x 255 + 0.5), in the low 8 bits of its bits.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<D>> ClampedBits(D d, hn::Vec<D> clamped)
{
    const hn::RebindToUnsigned<D> du;
    const auto scaled = hn::Trunc(hn::Add(hn::Mul(clamped, hn::Set(d, 255.0f)), hn::Set(d, 0.5f)));
    return hn::BitCast(du, hn::Add(scaled, hn::Set(d, 8388608.0f)));
}
// The same with the clamp as Saturate's, v > 0 ? min(v, 1) : 0: not-a-number and anything below
// 0 give 0.
template <class D>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<D>> ChannelBits(D d, hn::Vec<D> v)
{
#if HWY_ARCH_X86 || HWY_TARGET == HWY_EMU128
    // Max with 0, then min with 1: here Max answers its second operand, 0, for not-a-number.
    return ClampedBits(d, hn::Min(hn::Max(v, hn::Zero(d)), hn::Set(d, 1.0f)));
#else
    return ClampedBits(d, hn::IfThenElseZero(hn::Gt(v, hn::Zero(d)), hn::Min(v, hn::Set(d, 1.0f))));
#endif
}

// The words of four vectors of channel bits (vector k: pixels k, k + 4, ... a block each).
template <class D>
HWY_INLINE hn::Vec<hn::RebindToUnsigned<D>> PixelWords(D d, const hn::Vec<hn::RebindToUnsigned<D>> c[4],
                                                       const WordShuffles<D>& shuffles)
{
    const hn::RebindToUnsigned<D> du;
    const auto w01 = hn::Or(hn::TableLookupBytesOr0(c[0], shuffles.k[0]), hn::TableLookupBytesOr0(c[1], shuffles.k[1]));
    const auto w23 = hn::Or(hn::TableLookupBytesOr0(c[2], shuffles.k[2]), hn::TableLookupBytesOr0(c[3], shuffles.k[3]));
    (void)d;
    return hn::BitCast(du, hn::Or(w01, w23));
}

// One pixel's word from its four channels (R, G, B, A).
HWY_INLINE uint32_t OneWord(const float* c, uint32_t alphaBits)
{
    using D4 = hn::FixedTag<float, 4>;
    const D4 d4;
    const hn::RebindToUnsigned<D4> du4;
    const auto toWord0 = hn::LoadU(hn::Repartition<uint8_t, D4>(), kFromRgba[0]);
    const auto bits = ChannelBits(d4, hn::LoadU(d4, c));
    return hn::GetLane(hn::BitCast(du4, hn::TableLookupBytesOr0(bits, toWord0))) | alphaBits;
}

// Lanes(d) pixels' outputs from `pixel` into out, each output zeroed once read.
template <class D>
HWY_INLINE void PackOutputGroup(D d, Pixel* pixel, uint32_t* out, const WordShuffles<D>& shuffles,
                                hn::Vec<hn::RebindToUnsigned<D>> alpha)
{
    const hn::RebindToUnsigned<D> du;
    const hn::FixedTag<float, 4> d4;
    const size_t n = hn::Lanes(d);
    hn::Vec<hn::RebindToUnsigned<D>> c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = ChannelBits(d, LoadBlocks(d, &pixel[k].oC0.x, 4 * sizeof(Pixel)));
    for (size_t p = 0; p < n; ++p)
        hn::StoreU(hn::Zero(d4), d4, &pixel[p].oC0.x);
    hn::StoreU(hn::Or(PixelWords(d, c, shuffles), alpha), du, out);
}

uint32_t PackOutputRow(Pixel* pixel, uint32_t count, uint32_t* out, uint32_t alphaBits)
{
    using DF = hn::ScalableTag<float>;
    const DF d;
    const hn::RebindToUnsigned<DF> du;
    const size_t n = hn::Lanes(d);
    const WordShuffles<DF> shuffles(d, kFromRgba);
    const auto alpha = hn::Set(du, alphaBits);
    const uint32_t packed = count;
    Pixel* const end = pixel + count;
    for (; (size_t)(end - pixel) >= n; pixel += n, out += n)
        PackOutputGroup(d, pixel, out, shuffles, alpha);
    uint32_t i = 0;
    count = (uint32_t)(end - pixel);
    using D4 = hn::FixedTag<float, 4>;
    const D4 d4;
    const hn::RebindToUnsigned<D4> du4;
    const WordShuffles<D4> shuffles4(d4, kFromRgba);
    for (; i + 4 <= count; i += 4)
        PackOutputGroup(d4, pixel + i, out + i, shuffles4, hn::Set(du4, alphaBits));
    for (; i < count; ++i) {
        out[i] = OneWord(&pixel[i].oC0.x, alphaBits);
        hn::StoreU(hn::Zero(d4), d4, &pixel[i].oC0.x);
    }
    return packed;
}

// The lanes that put PixelWords' words of pixels loaded one vector after another (vector k holding
// pixels kP to kP + P - 1, P = lanes / 4, a block each) in order: pixel j's word is in block j % P,
// word j / P.
template <size_t kLanes>
struct PixelOrder {
    alignas(64) int32_t lanes[kLanes] = {};
    constexpr PixelOrder()
    {
        for (size_t j = 0; j < kLanes; ++j)
            lanes[j] = (int32_t)(4 * (j % (kLanes / 4)) + j / (kLanes / 4));
    }
};

// Lanes(d) colours one after another into out: whole vectors loaded, the words put in order by
// one permutation where a vector holds more than one pixel.
template <class D>
HWY_INLINE void PackVectorGroup(D d, const os::d3dx::D3DXVECTOR4* c, uint32_t* out, const WordShuffles<D>& shuffles,
                                hn::Vec<hn::RebindToUnsigned<D>> alpha)
{
    const hn::RebindToUnsigned<D> du;
    constexpr size_t kLanes = hn::MaxLanes(D());
    hn::Vec<hn::RebindToUnsigned<D>> channels[4];
    for (int k = 0; k < 4; ++k)
        channels[k] = ChannelBits(d, hn::LoadU(d, &c[k * (kLanes / 4)].x));
    auto words = PixelWords(d, channels, shuffles);
    if constexpr (kLanes > 4) {
        static constexpr PixelOrder<kLanes> kOrder;
        words = hn::TableLookupLanes(words, hn::SetTableIndices(du, kOrder.lanes));
    }
    hn::StoreU(hn::Or(words, alpha), du, out);
}

void PackVectorRow(const os::d3dx::D3DXVECTOR4* c, uint32_t count, uint32_t* out, uint32_t alphaBits)
{
    using DF = hn::ScalableTag<float>;
    const DF d;
    const hn::RebindToUnsigned<DF> du;
    const size_t n = hn::Lanes(d);
    const WordShuffles<DF> shuffles(d, kFromRgba);
    const auto alpha = hn::Set(du, alphaBits);
    const os::d3dx::D3DXVECTOR4* const end = c + count;
    for (; (size_t)(end - c) >= n; c += n, out += n)
        PackVectorGroup(d, c, out, shuffles, alpha);
    uint32_t i = 0;
    count = (uint32_t)(end - c);
    using D4 = hn::FixedTag<float, 4>;
    const D4 d4;
    const hn::RebindToUnsigned<D4> du4;
    const WordShuffles<D4> shuffles4(d4, kFromRgba);
    for (; i + 4 <= count; i += 4)
        PackVectorGroup(d4, c + i, out + i, shuffles4, hn::Set(du4, alphaBits));
    for (; i < count; ++i)
        out[i] = OneWord(&c[i].x, alphaBits);
}

// Lanes(d) pixels from channel planes into out. The bits above each byte (those of 2^23) leave
// through the shifts; only B's are masked.
template <class D>
HWY_INLINE void PackPlaneGroup(D d, const float* planes, size_t pitch, uint32_t* out, uint32_t alphaBits)
{
    const hn::RebindToUnsigned<D> du;
    const auto r = ChannelBits(d, hn::LoadU(d, planes)), g = ChannelBits(d, hn::LoadU(d, planes + pitch));
    const auto b = ChannelBits(d, hn::LoadU(d, planes + 2 * pitch));
    const auto a = ChannelBits(d, hn::LoadU(d, planes + 3 * pitch));
    const auto bg = hn::Or(hn::And(b, hn::Set(du, 0xFFu)), hn::ShiftLeft<8>(g));
    const auto ra = hn::Or(hn::ShiftLeft<16>(r), hn::ShiftLeft<24>(a));
    hn::StoreU(hn::Or(hn::Or(bg, ra), hn::Set(du, alphaBits)), du, out);
}

// Planes a channel each: whole vectors of pixels, then fours, then single pixels (nothing read
// or written past the row).
void PackPlaneRow(const float* planes, size_t pitch, uint32_t count, uint32_t* out, uint32_t alphaBits)
{
    using DF = hn::ScalableTag<float>;
    const DF d;
    const size_t n = hn::Lanes(d);
    size_t i = 0;
    for (; i + n <= count; i += n)
        PackPlaneGroup(d, planes + i, pitch, out + i, alphaBits);
    for (; i + 4 <= count; i += 4)
        PackPlaneGroup(hn::FixedTag<float, 4>(), planes + i, pitch, out + i, alphaBits);
    for (; i < count; ++i)
        PackPlaneGroup(hn::FixedTag<float, 1>(), planes + i, pitch, out + i, alphaBits);
}

// Lane l of weight vector k takes pixel k + 4 (l / 4)'s weight (for up to sixteen lanes).
alignas(64) constexpr int32_t kWeightLanes[4][16] = {{0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12},
                                                     {1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13},
                                                     {2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14},
                                                     {3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15}};

int32_t LevelRowGroups(const LevelRowJob& j, int32_t x, int32_t x1, uint32_t* written)
{
    using DF = hn::ScalableTag<float>;
    const DF d;
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    constexpr size_t kMaxLanes = hn::MaxLanes(hn::ScalableTag<float>());
    const size_t n = hn::Lanes(d);
    const auto uRow = hn::Set(d, j.uRow), uStep = hn::Set(d, j.uStep);
    const auto fw = hn::Set(d, j.fw), lastX = hn::Set(d, j.lastX), fy = hn::Set(d, j.fy);
    const auto half = hn::Set(d, 0.5f), zero = hn::Zero(d), step = hn::Set(d, (float)n);
    const auto factor = hn::LoadDup128(d, j.factor), keep = hn::LoadDup128(d, j.keep);
    const auto replace = hn::LoadDup128(d, j.replace);
    const auto z = hn::Set(du, j.z), lowByte = hn::Set(du, 0xFFu), alpha = hn::Set(du, j.alphaBits);
    const auto zI = hn::BitCast(di, z);
    const auto zHigh = hn::ShiftLeft<8>(z);
    const WordShuffles<DF> shuffles(d, kFromBgra);
    // Vector k takes pixels k, k + 4, ...: the weights of tx's fractions spread over their blocks.
    using Indices = decltype(hn::SetTableIndices(d, static_cast<const int32_t*>(nullptr)));
    const Indices weightOf[4] = {hn::SetTableIndices(d, kWeightLanes[0]), hn::SetTableIndices(d, kWeightLanes[1]),
                                 hn::SetTableIndices(d, kWeightLanes[2]), hn::SetTableIndices(d, kWeightLanes[3])};
    const float* texels = j.texels;
    const size_t row = j.rowFloats;
    auto px = hn::Iota(d, j.px);
    uint32_t count = 0;
    for (; x + (int32_t)n <= x1; x += (int32_t)n, px = hn::Add(px, step)) {
        const auto tx = hn::Sub(hn::Mul(hn::Add(uRow, hn::Mul(uStep, px)), fw), half);
        if (!hn::AllTrue(d, hn::And(hn::Ge(tx, zero), hn::Lt(tx, lastX))))
            break;
        auto pass = hn::FirstN(du, n);
        bool all = true;
        if (j.depth) {
            // LESSEQUAL on the high 24 bits (below 2^24: the signed comparison).
            const auto stored = hn::LoadU(du, j.depth + x);
            pass = hn::RebindMask(du, hn::Not(hn::Gt(zI, hn::BitCast(di, hn::ShiftRight<8>(stored)))));
            if (hn::AllFalse(du, pass))
                continue;
            all = hn::AllTrue(du, pass);
            if (j.depthWrite)
                hn::StoreU(hn::IfThenElse(pass, hn::Or(zHigh, hn::And(stored, lowByte)), stored), du, j.depth + x);
        }
        const auto ix = hn::ConvertTo(di, tx);
        const auto fx = hn::Sub(tx, hn::ConvertTo(d, ix));
        alignas(64) int32_t at[kMaxLanes];
        hn::Store(hn::ShiftLeft<2>(ix), di, at);
        hn::Vec<hn::RebindToUnsigned<DF>> c[4];
        for (int k = 0; k < 4; ++k) {
            const auto t00 = LoadBlocksAt(d, texels, at + k), t01 = LoadBlocksAt(d, texels + 4, at + k);
            const auto t10 = LoadBlocksAt(d, texels + row, at + k);
            const auto t11 = LoadBlocksAt(d, texels + row + 4, at + k);
            const auto w = hn::TableLookupLanes(fx, weightOf[k]);
            const auto a = hn::Add(t00, hn::Mul(hn::Sub(t01, t00), w));
            const auto b = hn::Add(t10, hn::Mul(hn::Sub(t11, t10), w));
            auto v = hn::Add(a, hn::Mul(hn::Sub(b, a), fy));
            if (j.scale)
                v = hn::Or(hn::And(hn::Mul(v, factor), keep), replace);
            c[k] = ChannelBits(d, v);
        }
        auto words = hn::Or(PixelWords(d, c, shuffles), alpha);
        uint32_t* out = j.target + x;
        if (!all)
            words = hn::IfThenElse(pass, words, hn::LoadU(du, out));
        hn::StoreU(words, du, out);
        count += (uint32_t)hn::CountTrue(du, pass);
    }
    *written += count;
    return x;
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

HWY_EXPORT(PackOutputRow);
HWY_EXPORT(PackVectorRow);
HWY_EXPORT(PackPlaneRow);
HWY_EXPORT(LevelRowGroups);

uint32_t PackOutputRow(os::d3dx::PixelQuadRegisters::Pixel* pixels, uint32_t count, uint32_t* out,
                       uint32_t alphaBits)
{
    return HWY_DYNAMIC_DISPATCH(PackOutputRow)(pixels, count, out, alphaBits);
}

void PackVectorRow(const os::d3dx::D3DXVECTOR4* colours, uint32_t count, uint32_t* out, uint32_t alphaBits)
{
    HWY_DYNAMIC_DISPATCH(PackVectorRow)(colours, count, out, alphaBits);
}

void PackPlaneRow(const float* planes, size_t pitch, uint32_t count, uint32_t* out, uint32_t alphaBits)
{
    HWY_DYNAMIC_DISPATCH(PackPlaneRow)(planes, pitch, count, out, alphaBits);
}

// Lane l of weight vector k takes pixel k + 4 (l / 4)'s weight (for up to sixteen lanes).
alignas(64) constexpr int32_t kWeightLanes[4][16] = {{0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12},
                                                     {1, 1, 1, 1, 5, 5, 5, 5, 9, 9, 9, 9, 13, 13, 13, 13},
                                                     {2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14},
                                                     {3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15}};

int32_t LevelRowGroups(const LevelRowJob& job, int32_t x, int32_t x1, uint32_t* written)
{
    return HWY_DYNAMIC_DISPATCH(LevelRowGroups)(job, x, x1, written);
}

} // namespace os::raster::detail
#endif // HWY_ONCE
