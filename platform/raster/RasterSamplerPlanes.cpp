// Software rasteriser: the vector kernels of the sampler's screen rows (see RasterSamplerPlanes.h),
// compiled once per vector target (this file includes itself through foreach_target.h).
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path once per enabled vector target, each time with another
// HWY_NAMESPACE, so the path must still find this file if it is moved or renamed.
#define HWY_TARGET_INCLUDE "platform/raster/RasterSamplerPlanes.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/raster/RasterSamplerPlanes.h"

// Pairs with HWY_AFTER_NAMESPACE: kernels between the two are compiled with the current target's
// instruction set, so vector code must stay inside.
HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The floats a window of a plane spans from the first pixel's texel (the planes' padding).
constexpr size_t kWindow = 16;

template <class V>
HWY_INLINE V Lerp(V a, V b, V t)
{
    // Multiply and add stay separate: MulAdd rounds once on targets with FMA, which could change
    // the last bits of a sample.
    return hn::Add(a, hn::Mul(hn::Sub(b, a), t));
}

// Bilinear samples of one row: xs are scaled by fw to texel positions, and every pixel blends two
// neighbouring texels of row0 and of row1, then the two results by fy. Work goes a vector of
// pixels at a time. If one lane fails a test, the whole group is left unwritten and its pixel
// indices go to left in rising order; the return value is how many. The caller has to produce
// those pixels itself. Indices are stored as bytes, so count must not exceed 256, and left needs
// room for count entries.
uint32_t PlaneRowSamples(const float* row0, const float* row1, size_t stride, const float* xs, uint32_t count,
                         double fw, int32_t least, int32_t greatest, float fy, uint8_t* out, size_t outStride,
                         float* planes, size_t pitch, uint8_t* left)
{
    const hn::ScalableTag<float> df;
    const hn::RebindToSigned<decltype(df)> di;
    const hn::Repartition<double, decltype(df)> dd;
    const hn::Rebind<float, decltype(dd)> dh;
    const hn::Rebind<int32_t, decltype(dd)> dhi;
    const size_t lanes = hn::Lanes(df), halfLanes = hn::Lanes(dd);
    const auto scale = hn::Set(dd, fw), half = hn::Set(dd, 0.5), zero = hn::Zero(dd);
    const auto lastTexel = hn::Set(dd, fw - 1.0);
    const auto lo = hn::Set(di, least), hi = hn::Set(di, greatest);
    const auto fyv = hn::Set(df, fy);
    const auto laneMask = hn::Set(di, (int32_t)lanes - 1), one = hn::Set(di, 1);
    HWY_ALIGN float pixels[4 * hn::MaxLanes(decltype(df)())];
    constexpr size_t kWindowParts = std::max<size_t>(1, kWindow / hn::MaxLanes(decltype(df)()));
    uint32_t leftCount = 0;
    for (uint32_t i = 0; i < count; i += (uint32_t)lanes) {
        const uint32_t n = std::min((uint32_t)lanes, count - i);
        auto skip = [&] {
            // Only the n real pixels are listed, not the lanes past count.
            for (uint32_t k = 0; k < n; ++k)
                left[leftCount++] = (uint8_t)(i + k);
        };
        // Whole vectors are loaded even for the last group, so xs must be readable up to count
        // rounded up to the vector size. The extra lanes take part in the tests below and can send
        // the group to left. With fw 8, x 0.3 becomes 2.4 - 0.5 = 1.9: texel 1, fraction 0.9.
        const auto x0 = hn::Sub(hn::Mul(hn::PromoteTo(dd, hn::LoadU(dh, xs + i)), scale), half);
        const auto x1 = hn::Sub(hn::Mul(hn::PromoteTo(dd, hn::LoadU(dh, xs + i + halfLanes)), scale), half);
        // Below fw - 1, both the texel and its right neighbour exist. A NaN fails the comparisons
        // and so skips the group too.
        if (!hn::AllTrue(dd, hn::And(hn::Ge(x0, zero), hn::Lt(x0, lastTexel))) ||
            !hn::AllTrue(dd, hn::And(hn::Ge(x1, zero), hn::Lt(x1, lastTexel)))) {
            skip();
            continue;
        }
        // Truncation equals floor here because negative positions were rejected above.
        const auto i0 = hn::DemoteTo(dhi, x0), i1 = hn::DemoteTo(dhi, x1);
        const auto ix = hn::Combine(di, i1, i0);
        // Each lane's texel less the first lane's, it and the one after it within the window.
        const int32_t first = hn::GetLane(i0);
        const auto d = hn::Sub(ix, hn::Set(di, first)), d1 = hn::Add(d, one);
        // Offsets must be 0 to 14, so that the neighbour is at most 15, the window's last float.
        // Texels 40, 41, 43, 54 pass; 55 in place of 54 would not, nor would any texel left of the
        // first lane's.
        if (!hn::AllFalse(di, hn::Or(hn::Lt(ix, lo), hn::Gt(ix, hi))) ||
            !hn::AllTrue(di, hn::And(hn::Gt(d, hn::Set(di, -1)), hn::Lt(d, hn::Set(di, (int32_t)kWindow - 1))))) {
            skip();
            continue;
        }
        // The fraction is taken in double and only then narrowed, so a large texel index costs it
        // no precision.
        const auto fx = hn::Combine(df, hn::DemoteTo(dh, hn::Sub(x1, hn::PromoteTo(dd, i1))),
                                    hn::DemoteTo(dh, hn::Sub(x0, hn::PromoteTo(dd, i0))));
        // The window's vectors the lanes read (the first alone for magnified rows), each texel
        // picked from its vector by the index's low bits.
        hn::Vec<decltype(df)> c[4];
        const auto index = hn::IndicesFromVec(df, hn::And(d, laneMask));
        const auto index1 = hn::IndicesFromVec(df, hn::And(d1, laneMask));
        auto lerps = [&](auto parts) {
            constexpr size_t kParts = decltype(parts)::value;
            // Whether each lane's texel (and the one after it) lies past vector k of the window.
            hn::Mask<decltype(df)> past[kParts], past1[kParts];
            for (size_t k = 1; k < kParts; ++k) {
                // With 4 lanes, offset 6 is past vector 1 (6 > 3) but not vector 2 (6 > 7 is
                // false), and its low bits 6 & 3 = 2 pick lane 2 of vector 1. Entry 0 is never set
                // or read.
                past[k] = hn::RebindMask(df, hn::Gt(d, hn::Set(di, (int32_t)(k * lanes) - 1)));
                past1[k] = hn::RebindMask(df, hn::Gt(d1, hn::Set(di, (int32_t)(k * lanes) - 1)));
            }
            auto pick = [&](const float* p, const auto& at, const hn::Mask<decltype(df)>* beyond) {
                auto t = hn::TableLookupLanes(hn::LoadU(df, p), at);
                // Rising k matters: a lane past several vectors must end with the last one's
                // value.
                for (size_t k = 1; k < kParts; ++k)
                    t = hn::IfThenElse(beyond[k], hn::TableLookupLanes(hn::LoadU(df, p + k * lanes), at), t);
                return t;
            };
            for (uint32_t ch = 0; ch < 4; ++ch) {
                // Channels are separate planes, stride floats apart. The general case loads the
                // full window from first, which may run beyond the row's last texel, hence the
                // padding.
                const float* p0 = row0 + ch * stride + first;
                const float* p1 = row1 + ch * stride + first;
                const auto top = Lerp(pick(p0, index, past), pick(p0, index1, past1), fx);
                const auto bottom = Lerp(pick(p1, index, past), pick(p1, index1, past1), fx);
                c[ch] = Lerp(top, bottom, fyv);
            }
        };
        if (hn::AllTrue(di, hn::Lt(d1, hn::Set(di, (int32_t)lanes))))
            lerps(std::integral_constant<size_t, 1>());
        else
            lerps(std::integral_constant<size_t, kWindowParts>());
        // When planes is given, the channels go there unmixed, pitch floats apart, and out is not
        // touched.
        if (planes) {
            for (uint32_t ch = 0; ch < 4; ++ch) {
                if (n == lanes)
                    hn::StoreU(c[ch], df, planes + ch * pitch + i);
                else
                    hn::BlendedStore(c[ch], hn::FirstN(df, n), df, planes + ch * pitch + i);
            }
        } else if (n == lanes && outStride == 4 * sizeof(float)) {
            hn::StoreInterleaved4(c[0], c[1], c[2], c[3], df, reinterpret_cast<float*>(out + i * outStride));
        } else {
            // Partial groups and wider strides go through a buffer, so only the 16 bytes of each
            // real pixel are written.
            hn::StoreInterleaved4(c[0], c[1], c[2], c[3], df, pixels);
            for (uint32_t k = 0; k < n; ++k)
                std::memcpy(out + (i + k) * outStride, pixels + 4 * k, 4 * sizeof(float));
        }
    }
    return leftCount;
}

// Lanes(d) / 4 texels' channels r, g, b, a as floats: each byte b / 255 as two exact products
// (b 65793 / 2^24 and b 65793 / 2^48) and one rounding of their sum, the correctly rounded
// quotient for every byte.
template <class D>
HWY_INLINE hn::Vec<D> TexelFloats(D d, const uint8_t* p, bool x8)
{
    const hn::RebindToSigned<D> di;
    const hn::Rebind<uint8_t, D> d8;
    const auto b = hn::ConvertTo(d, hn::PromoteTo(di, hn::LoadU(d8, p)));
    // 255 * 65793 = 2^24 - 1 still fits a float's 24 bits, which keeps the products exact. For
    // byte 255 the first is 1 - 2^-24 and the second just under 2^-24; their sum rounds to 1.0.
    const auto t = hn::Add(hn::Mul(b, hn::Set(d, 65793.0f / 16777216.0f)),
                           hn::Mul(b, hn::Set(d, 65793.0f / 16777216.0f / 16777216.0f)));
    // B, G, R, A to R, G, B, A: reversed to A, R, G, B, then rotated by a lane.
    const auto rgba = hn::Shuffle0321(hn::Reverse4(d, t));
    if (!x8)
        return rgba;
    // Lanes 3, 7, 11 and so on hold alpha; with x8 the fourth byte is ignored and alpha reads as
    // opaque.
    const auto alpha = hn::Eq(hn::And(hn::Iota(di, 0), hn::Set(di, 3)), hn::Set(di, 3));
    return hn::IfThenElse(hn::RebindMask(d, alpha), hn::Set(d, 1.0f), rgba);
}

void TexelCentreRow(const uint8_t* source, bool x8, uint32_t count, uint8_t* out, size_t outStride)
{
    const hn::ScalableTag<float> df;
    const uint32_t texels = (uint32_t)hn::Lanes(df) / 4;
    uint32_t i = 0;
    if (outStride == 4 * sizeof(float))
        for (; i + texels <= count; i += texels)
            hn::StoreU(TexelFloats(df, source + (size_t)i * 4, x8), df, reinterpret_cast<float*>(out + i * outStride));
    const hn::FixedTag<float, 4> d4;
    // Takes the texels left over, or all of them when pixels are not packed, reading exactly 4
    // source bytes each.
    for (; i < count; ++i)
        hn::StoreU(TexelFloats(d4, source + (size_t)i * 4, x8), d4, reinterpret_cast<float*>(out + i * outStride));
}

// Whether every lane of v holds `first`'s bits.
template <class D>
HWY_INLINE bool AllBits(D d, hn::Vec<D> v, hn::Vec<D> first)
{
    // Compared as integers, because as floats a NaN would differ from itself and 0.0 would equal
    // -0.0.
    const hn::RebindToUnsigned<D> du;
    return hn::AllTrue(du, hn::Eq(hn::BitCast(du, v), hn::BitCast(du, first)));
}

// Splits the leading x and y floats of each element into two arrays and tells whether either is
// constant along the row.
uint32_t CoordinatePlanes(const uint8_t* in, size_t stride, uint32_t count, float* xs, float* ys)
{
    const hn::ScalableTag<float> df;
    const size_t lanes = hn::Lanes(df);
    float first[2];
    // Read before any check of count, so there must be at least one element.
    std::memcpy(first, in, sizeof first);
    const auto firstX = hn::Set(df, first[0]), firstY = hn::Set(df, first[1]);
    bool sameX = true, sameY = true;
    uint32_t i = 0;
    if (stride == 4 * sizeof(float)) {
        const float* p = reinterpret_cast<const float*>(in);
        for (; i + lanes <= count; i += (uint32_t)lanes) {
            hn::Vec<decltype(df)> x, y, z, w;
            hn::LoadInterleaved4(df, p + 4 * (size_t)i, x, y, z, w);
            hn::StoreU(x, df, xs + i);
            hn::StoreU(y, df, ys + i);
            sameX = sameX && AllBits(df, x, firstX);
            sameY = sameY && AllBits(df, y, firstY);
        }
    }
    for (; i < count; ++i) {
        std::memcpy(&xs[i], in + i * stride, sizeof(float));
        std::memcpy(&ys[i], in + i * stride + sizeof(float), sizeof(float));
        sameX = sameX && std::memcmp(&xs[i], &first[0], sizeof(float)) == 0;
        sameY = sameY && std::memcmp(&ys[i], &first[1], sizeof(float)) == 0;
    }
    // Bit 0 means every x matches the first, bit 1 every y: a row with varying x and one y gives
    // 2.
    return (sameX ? 1u : 0u) | (sameY ? 2u : 0u);
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

// Each export builds a table of the per-target versions, from which the wrappers below call the
// one suited to the running CPU.
HWY_EXPORT(PlaneRowSamples);
HWY_EXPORT(TexelCentreRow);
HWY_EXPORT(CoordinatePlanes);

uint32_t PlaneRowSamples(const float* row0, const float* row1, size_t stride, const float* xs, uint32_t count,
                         double fw, int32_t least, int32_t greatest, float fy, uint8_t* out, size_t outStride,
                         float* planes, size_t pitch, uint8_t* left)
{
    return HWY_DYNAMIC_DISPATCH(PlaneRowSamples)(row0, row1, stride, xs, count, fw, least, greatest, fy, out,
                                                 outStride, planes, pitch, left);
}

void TexelCentreRow(const uint8_t* source, bool x8, uint32_t count, uint8_t* out, size_t outStride)
{
    HWY_DYNAMIC_DISPATCH(TexelCentreRow)(source, x8, count, out, outStride);
}

uint32_t CoordinatePlanes(const uint8_t* in, size_t stride, uint32_t count, float* xs, float* ys)
{
    return HWY_DYNAMIC_DISPATCH(CoordinatePlanes)(in, stride, count, xs, ys);
}

} // namespace os::raster::detail
#endif
