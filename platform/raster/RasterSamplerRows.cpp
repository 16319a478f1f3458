// Software rasteriser: the texture units' row kernels (converted texel rows, texel indices and
// weights of a row's coordinates, the tests of rows on a line, rows summed across, lerps along
// filtered rows and the taps' sums). Each value goes through the same operations in the same
// order on every target, lanes past a row's end are neither read nor written: every target
// gives the same bits.
//
// The kernels are compiled once per vector target (this file includes itself through
// foreach_target.h); the dispatching entries are compiled once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/RasterSamplerRows.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/raster/RasterSamplerRows.h"

HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The most lanes of a float vector on any target.
constexpr size_t kMaxFloatLanes = HWY_MAX_BYTES / sizeof(float);

// 0, 1, 2, ... for a vector of 32-bit lanes, loaded (Iota would make it through stores to the
// stack, which a load at once waits on).
alignas(64) constexpr int32_t kLaneIndex[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

// Bytes b (0-255, as floats) divided by 255, the same bits as the float division without its
// cost: b / 255 = b x 65793 x (2^-24 + 2^-48 + ...), and b x 65793 < 2^24, so both products
// below are exact and the one rounding is the sum's; the terms left out add less than 2^-47, too
// small to move any of the 256 quotients across a rounding boundary (checked for all of them
// by the sampling tests).
template <class D, class V>
HWY_INLINE V BytesOver255(D d, V b)
{
    const auto high = hn::Set(d, 65793.0f / 16777216.0f);
    const auto low = hn::Set(d, 65793.0f / 16777216.0f / 16777216.0f);
    return hn::Add(hn::Mul(b, high), hn::Mul(b, low));
}

// The channels r, g, b, a of texel words (B, G, R, A bytes) a lane each, as channel values.
template <class DF, class VU>
HWY_INLINE void ChannelsOf(DF df, VU w, bool x8, hn::Vec<DF> c[4])
{
    const hn::RebindToSigned<DF> di;
    const hn::RebindToUnsigned<DF> du;
    const auto low = hn::Set(du, 0xFFu);
    c[0] = BytesOver255(df, hn::ConvertTo(df, hn::BitCast(di, hn::And(hn::ShiftRight<16>(w), low))));
    c[1] = BytesOver255(df, hn::ConvertTo(df, hn::BitCast(di, hn::And(hn::ShiftRight<8>(w), low))));
    c[2] = BytesOver255(df, hn::ConvertTo(df, hn::BitCast(di, hn::And(w, low))));
    c[3] = x8 ? hn::Set(df, 1.0f) : BytesOver255(df, hn::ConvertTo(df, hn::BitCast(di, hn::ShiftRight<24>(w))));
}

// Texels [x, end) as four floats a texel: whole vectors of texels, then the last ones through a
// vector's room on the stack (nothing read or written past the row).
void ConvertRow(const uint8_t* source, float* row, uint32_t x, uint32_t end, bool x8)
{
    const hn::ScalableTag<float> df;
    const hn::ScalableTag<uint32_t> du;
    const size_t lanes = hn::Lanes(df);
    hn::Vec<decltype(df)> c[4];
    for (; x + lanes <= end; x += (uint32_t)lanes) {
        ChannelsOf(df, hn::LoadU(du, reinterpret_cast<const uint32_t*>(source + (uint64_t)x * 4)), x8, c);
        hn::StoreInterleaved4(c[0], c[1], c[2], c[3], df, row + (size_t)x * 4);
    }
    if (x < end) {
        const size_t n = end - x;
        alignas(64) uint32_t words[kMaxFloatLanes] = {};
        alignas(64) float out[4 * kMaxFloatLanes];
        std::memcpy(words, source + (uint64_t)x * 4, n * 4);
        ChannelsOf(df, hn::Load(du, words), x8, c);
        hn::StoreInterleaved4(c[0], c[1], c[2], c[3], df, out);
        std::memcpy(row + (size_t)x * 4, out, n * 16);
    }
}

// Texels [x, end) into channel planes `stride` floats apart, the same quotients.
uint32_t ConvertPlanes(const uint8_t* source, float* planes, size_t stride, uint32_t x, uint32_t end, bool x8)
{
    const hn::ScalableTag<float> df;
    const hn::ScalableTag<uint32_t> du;
    const size_t lanes = hn::Lanes(df);
    hn::Vec<decltype(df)> c[4];
    for (; x + lanes <= end; x += (uint32_t)lanes) {
        ChannelsOf(df, hn::LoadU(du, reinterpret_cast<const uint32_t*>(source + (uint64_t)x * 4)), x8, c);
        for (size_t ch = 0; ch < 4; ++ch)
            hn::StoreU(c[ch], df, planes + ch * stride + x);
    }
    if (x < end) {
        const size_t n = end - x;
        alignas(64) uint32_t words[kMaxFloatLanes] = {};
        alignas(64) float out[kMaxFloatLanes];
        std::memcpy(words, source + (uint64_t)x * 4, n * 4);
        ChannelsOf(df, hn::Load(du, words), x8, c);
        for (size_t ch = 0; ch < 4; ++ch) {
            hn::Store(c[ch], df, out);
            std::memcpy(planes + ch * stride + x, out, n * 4);
        }
    }
    return end;
}

// AxisTexelsRow's work on the coordinates of one vector of doubles at p + g; `least` and
// `greatest` (doubles, whole) take in the inside lanes' first texels.
template <class DD>
HWY_INLINE uint64_t AxisGroup(DD dd, const float* p, float offset, double size, int32_t* index, float* weight,
                              hn::Vec<DD>& least, hn::Vec<DD>& greatest)
{
    const hn::Rebind<float, DD> df;
    const hn::Rebind<int32_t, DD> di;
    const auto c = hn::Add(hn::LoadU(df, p), hn::Set(df, offset));
    const auto x = hn::Sub(hn::Mul(hn::PromoteTo(dd, c), hn::Set(dd, size)), hn::Set(dd, 0.5));
    const auto in = hn::And(hn::Ge(x, hn::Zero(dd)), hn::Lt(x, hn::Set(dd, size - 1.0)));
    // Only inside lanes are truncated (others, not-a-number among them, are 0): every target's
    // conversion agrees on those.
    const auto inside = hn::IfThenElseZero(in, x);
    const auto i = hn::DemoteTo(di, inside);
    const auto whole = hn::PromoteTo(dd, i);
    hn::StoreU(i, di, index);
    hn::StoreU(hn::DemoteTo(df, hn::Sub(inside, whole)), df, weight);
    least = hn::IfThenElse(in, hn::Min(least, whole), least);
    greatest = hn::IfThenElse(in, hn::Max(greatest, whole), greatest);
    uint8_t bits[8] = {};
    hn::StoreMaskBits(dd, in, bits);
    return (uint64_t)bits[0] | ((uint64_t)bits[1] << 8);
}

// The least and greatest of the lanes into the range.
template <class DD>
HWY_INLINE void WidenRange(DD dd, hn::Vec<DD> least, hn::Vec<DD> greatest, int32_t range[2])
{
    alignas(64) double l[HWY_MAX_BYTES / sizeof(double)], h[HWY_MAX_BYTES / sizeof(double)];
    hn::Store(least, dd, l);
    hn::Store(greatest, dd, h);
    for (size_t k = 0; k < hn::Lanes(dd); ++k) {
        range[0] = std::min(range[0], (int32_t)l[k]);
        range[1] = std::max(range[1], (int32_t)h[k]);
    }
}

// One offset's texels of p[0, padded) (a multiple of four): whole vectors of doubles, then four
// (or two) at a time.
uint64_t AxisOf(const float* p, uint32_t padded, float offset, double size, int32_t* index, float* weight,
                int32_t range[2])
{
    const hn::ScalableTag<double> dd;
    const hn::CappedTag<double, 4> d4;
    const size_t lanes = hn::Lanes(dd), lanes4 = hn::Lanes(d4);
    uint64_t inside = 0;
    uint32_t g = 0;
    auto least = hn::Set(dd, (double)range[0]), greatest = hn::Set(dd, (double)range[1]);
    for (; g + lanes <= padded; g += (uint32_t)lanes)
        inside |= AxisGroup(dd, p + g, offset, size, index + g, weight + g, least, greatest) << g;
    WidenRange(dd, least, greatest, range);
    if (g < padded) {
        auto least4 = hn::Set(d4, (double)range[0]), greatest4 = hn::Set(d4, (double)range[1]);
        for (; g < padded; g += (uint32_t)lanes4)
            inside |= AxisGroup(d4, p + g, offset, size, index + g, weight + g, least4, greatest4) << g;
        WidenRange(d4, least4, greatest4, range);
    }
    return inside;
}

uint64_t AxisTexels(const float* p, uint32_t padded, float offset, double size, int32_t* index, float* weight,
                    int32_t range[2])
{
    return AxisOf(p, padded, offset, size, index, weight, range);
}

void AxisTaps(const float* p, uint32_t padded, const float* offsets, uint32_t taps, double size, int32_t* index,
              float* weight, size_t pitch, int32_t range[2], uint64_t* inside)
{
    for (uint32_t k = 0; k < taps; ++k)
        inside[k] = AxisOf(p, padded, offsets[k], size, index + k * pitch, weight + k * pitch, range);
}

// Whether p[i] (as a double, or as a texel position p[i] size - 0.5 with `texels`) lies within
// the bound of from + i (x by, unless `texels`) for every i < count; each lane's i exact.
template <bool Texels>
bool OnLineOf(const float* p, uint32_t count, double size, double from, double by, double limit)
{
    const hn::ScalableTag<double> dd;
    const hn::Rebind<float, decltype(dd)> df;
    const size_t lanes = hn::Lanes(dd);
    const auto start = hn::Set(dd, from), step = hn::Set(dd, by), bound = hn::Set(dd, limit);
    const auto scale = hn::Set(dd, size), half = hn::Set(dd, 0.5);
    // The lanes found off the line (not-a-number counts) gathered without a chain through the
    // compares' results.
    auto ok = hn::Eq(hn::Zero(dd), hn::Zero(dd));
    // Each lane's i, whole and exact (the lanes' offsets made once: Iota goes through memory).
    const auto offsets = hn::Iota(dd, 0.0);
    uint32_t i = 0;
    for (; i + lanes <= count; i += (uint32_t)lanes) {
        const auto at = hn::Add(hn::Set(dd, (double)i), offsets);
        auto v = hn::PromoteTo(dd, hn::LoadU(df, p + i));
        hn::Vec<decltype(dd)> line;
        if constexpr (Texels) {
            v = hn::Sub(hn::Mul(v, scale), half);
            line = hn::Add(start, at);
        } else {
            line = hn::Add(start, hn::Mul(at, step));
        }
        ok = hn::And(ok, hn::Le(hn::Abs(hn::Sub(v, line)), bound));
    }
    if (!hn::AllTrue(dd, ok))
        return false;
    for (; i < count; ++i) {
        const double v = Texels ? (double)p[i] * size - 0.5 : (double)p[i];
        const double line = Texels ? from + (double)i : from + (double)i * by;
        if (!(std::fabs(v - line) <= limit))
            return false;
    }
    return true;
}

bool OnLineKernel(const float* p, uint32_t count, double from, double by, double limit)
{
    return OnLineOf<false>(p, count, 0.0, from, by, limit);
}

bool OnTexelLineKernel(const float* p, uint32_t count, double size, double start, double limit)
{
    return OnLineOf<true>(p, count, size, start, 0.0, limit);
}

// CombineLines for N rows (0: any number), the weights broadcast once.
template <uint32_t N>
HWY_INLINE void CombineOf(const float* const* rows, const float* weights, uint32_t rowCount, size_t at, size_t n,
                          float* out)
{
    const hn::ScalableTag<float> d;
    const hn::CappedTag<float, 4> d4;
    const uint32_t count = N ? N : rowCount;
    auto sumOf = [&](auto tag, size_t x) {
        auto sum = hn::Mul(hn::LoadU(tag, rows[0] + at + x), hn::Set(tag, weights[0]));
        for (uint32_t r = 1; r < count; ++r)
            sum = hn::Add(sum, hn::Mul(hn::LoadU(tag, rows[r] + at + x), hn::Set(tag, weights[r])));
        return sum;
    };
    const size_t lanes = hn::Lanes(d);
    size_t x = 0;
    if constexpr (N > 0) {
        hn::Vec<decltype(d)> w[N];
        const float* from[N];
        for (uint32_t r = 0; r < N; ++r) {
            w[r] = hn::Set(d, weights[r]);
            from[r] = rows[r] + at;
        }
        for (; x + lanes <= n; x += lanes) {
            auto sum = hn::Mul(hn::LoadU(d, from[0] + x), w[0]);
            for (uint32_t r = 1; r < N; ++r)
                sum = hn::Add(sum, hn::Mul(hn::LoadU(d, from[r] + x), w[r]));
            hn::StoreU(sum, d, out + x);
        }
    } else {
        for (; x + lanes <= n; x += lanes)
            hn::StoreU(sumOf(d, x), d, out + x);
    }
    for (; x < n; x += hn::Lanes(d4))
        hn::StoreU(sumOf(d4, x), d4, out + x);
}

void Combine(const float* const* rows, const float* weights, uint32_t rowCount, size_t at, size_t n, float* out)
{
    switch (rowCount) {
    case 1: CombineOf<1>(rows, weights, rowCount, at, n, out); return;
    case 2: CombineOf<2>(rows, weights, rowCount, at, n, out); return;
    case 3: CombineOf<3>(rows, weights, rowCount, at, n, out); return;
    case 4: CombineOf<4>(rows, weights, rowCount, at, n, out); return;
    case 5: CombineOf<5>(rows, weights, rowCount, at, n, out); return;
    case 6: CombineOf<6>(rows, weights, rowCount, at, n, out); return;
    default: CombineOf<0>(rows, weights, rowCount, at, n, out); return;
    }
}

void Interleave(const float* planes, size_t pitch, uint32_t fours, float* out)
{
    const hn::ScalableTag<float> d;
    const hn::CappedTag<float, 4> d4;
    const size_t lanes = hn::Lanes(d), n = 4 * (size_t)fours;
    size_t x = 0;
    for (; x + lanes <= n; x += lanes)
        hn::StoreInterleaved4(hn::LoadU(d, planes + x), hn::LoadU(d, planes + pitch + x),
                              hn::LoadU(d, planes + 2 * pitch + x), hn::LoadU(d, planes + 3 * pitch + x), d,
                              out + 4 * x);
    for (; x < n; x += hn::Lanes(d4))
        hn::StoreInterleaved4(hn::LoadU(d4, planes + x), hn::LoadU(d4, planes + pitch + x),
                              hn::LoadU(d4, planes + 2 * pitch + x), hn::LoadU(d4, planes + 3 * pitch + x), d4,
                              out + 4 * x);
}

void AlongRow(const float* row, const int32_t* ix, const float* fx, int32_t x0, uint32_t count, uint8_t* out,
              size_t outStride)
{
    const hn::FixedTag<float, 4> d;
    for (uint32_t s = 0; s < count; ++s, out += outStride) {
        const float* p = row + (size_t)(ix[s] - x0) * 4;
        const auto a = hn::LoadU(d, p), b = hn::LoadU(d, p + 4);
        hn::StoreU(hn::Add(a, hn::Mul(hn::Sub(b, a), hn::Set(d, fx[s]))), d, reinterpret_cast<float*>(out));
    }
}

void Taps(const float* sample, const float* weights, uint32_t taps, uint32_t count, uint8_t* out, size_t outStride)
{
    auto sumOf = [&](auto tag, const float* at) {
        auto sum = hn::Zero(tag);
        for (uint32_t k = 0; k < taps; ++k)
            sum = hn::Add(sum, hn::Mul(hn::LoadU(tag, at + 4 * k), hn::Set(tag, weights[k])));
        return sum;
    };
    const hn::CappedTag<float, 4> d4;
    uint32_t i = 0;
    if (outStride == 16) {
        // Packed results: pixel i's channels are floats 4i to 4i + 3 of both, so whole vectors of
        // floats go at once.
        const hn::ScalableTag<float> d;
        const size_t lanes = hn::Lanes(d), n = 4 * (size_t)count;
        float* to = reinterpret_cast<float*>(out);
        size_t x = 0;
        constexpr uint32_t kMaxTaps = 8;
        if (taps <= kMaxTaps) {
            hn::Vec<decltype(d)> w[kMaxTaps];
            for (uint32_t k = 0; k < taps; ++k)
                w[k] = hn::Set(d, weights[k]);
            auto sumTaps = [&](auto k0, const float* at) {
                auto sum = hn::Zero(d);
                for (uint32_t k = 0; k < k0; ++k)
                    sum = hn::Add(sum, hn::Mul(hn::LoadU(d, at + 4 * k), w[k]));
                return sum;
            };
            if (taps == 5)
                for (; x + lanes <= n; x += lanes)
                    hn::StoreU(sumTaps(5u, sample + x), d, to + x);
            else
                for (; x + lanes <= n; x += lanes)
                    hn::StoreU(sumTaps(taps, sample + x), d, to + x);
        }
        for (; x + lanes <= n; x += lanes)
            hn::StoreU(sumOf(d, sample + x), d, to + x);
        for (; x < n; x += hn::Lanes(d4))
            hn::StoreU(sumOf(d4, sample + x), d4, to + x);
        return;
    }
    const hn::FixedTag<float, 4> d;
    for (; i < count; ++i, out += outStride)
        hn::StoreU(sumOf(d, sample + 4 * (size_t)i), d, reinterpret_cast<float*>(out));
}

// Channels r, g, b, a of a vector's pixels stored as the first n pixels' four floats, `stride`
// bytes apart.
template <class D>
HWY_INLINE void StorePixels(D d, hn::Vec<D> c0, hn::Vec<D> c1, hn::Vec<D> c2, hn::Vec<D> c3, uint8_t* to,
                            size_t stride, size_t n)
{
    if (stride == 16 && n == hn::Lanes(d)) {
        hn::StoreInterleaved4(c0, c1, c2, c3, d, reinterpret_cast<float*>(to));
        return;
    }
    alignas(64) float pixels[4 * kMaxFloatLanes];
    hn::StoreInterleaved4(c0, c1, c2, c3, d, pixels);
    for (size_t k = 0; k < n; ++k)
        std::memcpy(to + k * stride, pixels + 4 * k, 16);
}

void TexelSteps(const float* row, bool planar, size_t pitch, float weight, uint32_t count, uint8_t* out,
                size_t outStride)
{
    const bool lerp = weight != 0.0f;
    if (!planar) {
        const hn::FixedTag<float, 4> d4;
        const auto w4 = hn::Set(d4, weight);
        if (outStride == 16) {
            // Packed results: float j of the results is float j of the row lerped towards float
            // j + 4, whole vectors at once.
            const hn::ScalableTag<float> d;
            const auto w = hn::Set(d, weight);
            const size_t lanes = hn::Lanes(d), n = 4 * (size_t)count;
            float* to = reinterpret_cast<float*>(out);
            size_t x = 0;
            for (; x + lanes <= n; x += lanes) {
                auto a = hn::LoadU(d, row + x);
                if (lerp)
                    a = hn::Add(a, hn::Mul(hn::Sub(hn::LoadU(d, row + x + 4), a), w));
                hn::StoreU(a, d, to + x);
            }
            for (; x < n; x += 4) {
                auto a = hn::LoadU(d4, row + x);
                if (lerp)
                    a = hn::Add(a, hn::Mul(hn::Sub(hn::LoadU(d4, row + x + 4), a), w4));
                hn::StoreU(a, d4, to + x);
            }
            return;
        }
        for (uint32_t i = 0; i < count; ++i, out += outStride) {
            auto a = hn::LoadU(d4, row + 4 * (size_t)i);
            if (lerp)
                a = hn::Add(a, hn::Mul(hn::Sub(hn::LoadU(d4, row + 4 * (size_t)i + 4), a), w4));
            hn::StoreU(a, d4, reinterpret_cast<float*>(out));
        }
        return;
    }
    // Channel planes: a vector of pixels a channel at a time, then their channels interleaved.
    auto pixels = [&](auto d, size_t g, size_t n) {
        const auto w = hn::Set(d, weight);
        hn::Vec<decltype(d)> c[4];
        for (size_t ch = 0; ch < 4; ++ch) {
            const float* at = row + ch * pitch + g;
            c[ch] = hn::LoadU(d, at);
            if (lerp)
                c[ch] = hn::Add(c[ch], hn::Mul(hn::Sub(hn::LoadU(d, at + 1), c[ch]), w));
        }
        StorePixels(d, c[0], c[1], c[2], c[3], out + g * outStride, outStride, n);
    };
    const hn::ScalableTag<float> d;
    const hn::FixedTag<float, 4> d4;
    const size_t lanes = hn::Lanes(d);
    size_t g = 0;
    for (; g + lanes <= count; g += lanes)
        pixels(d, g, lanes);
    // The last pixels four at a time: the planes hold four floats past count + 1.
    for (; g < count; g += 4)
        pixels(d4, g, std::min<size_t>(4, count - g));
}


// One pixel of the point rows; false, nothing written, where its texel leaves the level.
inline bool PointOne(const UnitLevel& l, bool x8, const uint8_t* in, uint8_t* to)
{
    float c[2];
    std::memcpy(c, in, sizeof c);
    const double x = (double)c[0] * l.fw, y = (double)c[1] * l.fh;
    if (!(x >= 0.0 && x < l.fw && y >= 0.0 && y < l.fh))
        return false;
    const uint8_t* p = l.bits + (uint64_t)(uint32_t)y * l.pitch + (uint64_t)(uint32_t)x * 4;
    // The quotients as BytesOver255 makes them (the same two products and one rounding).
    auto unit = [](uint8_t b) {
        const float f = (float)b;
        return f * (65793.0f / 16777216.0f) + f * (65793.0f / 16777216.0f / 16777216.0f);
    };
    const float texel[4] = {unit(p[2]), unit(p[1]), unit(p[0]), x8 ? 1.0f : unit(p[3])};
    std::memcpy(to, texel, 16);
    return true;
}

// The u and v of a vector's pixels, `stride` bytes apart from `in`: packed ones by one
// de-interleaving load, others four pixels at a time (two 64-bit loads a pair).
template <class D>
HWY_INLINE void LoadCoordinates(D d, const uint8_t* in, size_t stride, hn::Vec<D>& x, hn::Vec<D>& y)
{
    if constexpr (hn::MaxLanes(D()) == 4) {
        const hn::FixedTag<float, 2> d2;
        const auto p01 = hn::Combine(d, hn::LoadU(d2, reinterpret_cast<const float*>(in + stride)),
                                     hn::LoadU(d2, reinterpret_cast<const float*>(in)));
        const auto p23 = hn::Combine(d, hn::LoadU(d2, reinterpret_cast<const float*>(in + 3 * stride)),
                                     hn::LoadU(d2, reinterpret_cast<const float*>(in + 2 * stride)));
        x = hn::ConcatEven(d, p23, p01);
        y = hn::ConcatOdd(d, p23, p01);
    } else {
        if (stride == 16) {
            hn::Vec<D> z, w;
            hn::LoadInterleaved4(d, reinterpret_cast<const float*>(in), x, y, z, w);
            return;
        }
        const hn::Half<D> dh;
        constexpr size_t kHalf = hn::MaxLanes(D()) / 2;
        hn::Vec<decltype(dh)> xl, yl, xh, yh;
        LoadCoordinates(dh, in, stride, xl, yl);
        LoadCoordinates(dh, in + kHalf * stride, stride, xh, yh);
        x = hn::Combine(d, xh, xl);
        y = hn::Combine(d, yh, yl);
    }
}

// Pixels of four channels a vector (a pixel each four lanes) stored `stride` bytes apart.
template <class D>
HWY_INLINE void StoreFours(D d, hn::Vec<D> v, uint8_t* to, size_t stride)
{
    if constexpr (hn::MaxLanes(D()) == 4) {
        hn::StoreU(v, d, reinterpret_cast<float*>(to));
    } else {
        if (stride == 16) {
            hn::StoreU(v, d, reinterpret_cast<float*>(to));
            return;
        }
        const hn::Half<D> dh;
        StoreFours(dh, hn::LowerHalf(dh, v), to, stride);
        StoreFours(dh, hn::UpperHalf(dh, v), to + hn::MaxLanes(D()) / 8 * stride, stride);
    }
}

// As many texels as a vector has lanes (B, G, R, A bytes from `texels`) as r, g, b, a channel
// values, stored `stride` bytes apart: a quarter of the vector's pixels a register, the bytes
// put in channel order and widened to a lane each (alpha 1 for X8R8G8B8).
template <class D>
HWY_INLINE void StoreTexels(D d, const uint8_t* texels, bool x8, uint8_t* to, size_t stride)
{
    const hn::RebindToSigned<D> di;
    const hn::Rebind<uint8_t, D> d8;
    constexpr size_t kLanes = hn::MaxLanes(D());
    alignas(64) static constexpr uint8_t kOrder[64] = {
        2,  1,  0,  3,  6,  5,  4,  7,  10, 9,  8,  11, 14, 13, 12, 15, 18, 17, 16, 19, 22, 21,
        20, 23, 26, 25, 24, 27, 30, 29, 28, 31, 34, 33, 32, 35, 38, 37, 36, 39, 42, 41, 40, 43,
        46, 45, 44, 47, 50, 49, 48, 51, 54, 53, 52, 55, 58, 57, 56, 59, 62, 61, 60, 63};
    // The order within each 16 bytes (a lookup picks within its block).
    const auto order = hn::And(hn::Load(d8, kOrder), hn::Set(d8, 15));
    const auto alpha = hn::RebindMask(d, hn::Eq(hn::And(hn::Load(di, kLaneIndex), hn::Set(di, 3)), hn::Set(di, 3)));
    const auto one = hn::Set(d, 1.0f);
    for (size_t q = 0; q < 4; ++q) {
        const auto bytes = hn::TableLookupBytes(hn::LoadU(d8, texels + q * kLanes), order);
        auto t = BytesOver255(d, hn::ConvertTo(d, hn::PromoteTo(di, bytes)));
        if (x8)
            t = hn::IfThenElse(alpha, one, t);
        StoreFours(d, t, to + q * (kLanes / 4) * stride, stride);
    }
}

// A vector of pixels of the point rows (coordinates `inStride` bytes apart from `in`): their
// products and inside tests in double, then, where all are inside, their texels' bytes read
// where they lie where they are neighbours of one row (a copy of a level the size of its
// target), gathered otherwise; the channels stored `outStride` bytes apart. False, nothing
// written, where a pixel's texel leaves the level.
template <class D>
HWY_INLINE bool PointGroup(D d, const UnitLevel& l, bool x8, const uint8_t* in, size_t inStride, uint8_t* to,
                           size_t outStride)
{
    const hn::RebindToSigned<D> di;
    const hn::Half<D> dh;
    const hn::Repartition<double, D> dd;
    const hn::Rebind<int32_t, decltype(dd)> dih;
    constexpr size_t kLanes = hn::MaxLanes(D());
    hn::Vec<D> x, y;
    LoadCoordinates(d, in, inStride, x, y);
    const auto fw = hn::Set(dd, l.fw), fh = hn::Set(dd, l.fh), zero = hn::Zero(dd);
    const auto xl = hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dh, x)), fw);
    const auto xh = hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dh, x)), fw);
    const auto yl = hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dh, y)), fh);
    const auto yh = hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dh, y)), fh);
    auto inside = [&](auto c, auto size) { return hn::And(hn::Ge(c, zero), hn::Lt(c, size)); };
    if (!hn::AllTrue(dd, hn::And(hn::And(inside(xl, fw), inside(yl, fh)), hn::And(inside(xh, fw), inside(yh, fh)))))
        return false;
    const auto ix = hn::Combine(di, hn::DemoteTo(dih, xh), hn::DemoteTo(dih, xl));
    const auto iy = hn::Combine(di, hn::DemoteTo(dih, yh), hn::DemoteTo(dih, yl));
    const int32_t x0 = hn::GetLane(ix), y0 = hn::GetLane(iy);
    if (hn::AllTrue(di, hn::And(hn::Eq(ix, hn::Add(hn::Set(di, x0), hn::Load(di, kLaneIndex))), hn::Eq(iy, hn::Set(di, y0))))) {
        StoreTexels(d, l.bits + (uint64_t)y0 * l.pitch + (uint64_t)x0 * 4, x8, to, outStride);
        return true;
    }
    alignas(64) int32_t xs[kLanes], ys[kLanes];
    alignas(64) uint32_t words[kLanes];
    hn::Store(ix, di, xs);
    hn::Store(iy, di, ys);
    for (size_t k = 0; k < kLanes; ++k)
        std::memcpy(&words[k], l.bits + (uint64_t)ys[k] * l.pitch + (uint64_t)xs[k] * 4, 4);
    StoreTexels(d, reinterpret_cast<const uint8_t*>(words), x8, to, outStride);
    return true;
}

// Where a row of point samples may be a run of texels (a copy of a level the size of its
// target): the first pixel's texel (x, y) when it lies inside the level, and how many pixels
// from it the run can hold before it leaves the level's row (0: the first texel leaves the
// level). The products and the truncation as PointOne's.
inline uint32_t RunStart(const UnitLevel& l, const uint8_t* in, uint32_t count, uint32_t* x, uint32_t* y)
{
    float c[2];
    std::memcpy(c, in, sizeof c);
    const double xd = (double)c[0] * l.fw, yd = (double)c[1] * l.fh;
    if (!(xd >= 0.0 && xd < l.fw && yd >= 0.0 && yd < l.fh))
        return 0;
    *x = (uint32_t)(int64_t)xd;
    *y = (uint32_t)(int64_t)yd;
    return std::min<uint32_t>(count, l.width - *x);
}

// The u and v of a vector's pixels whose coordinates are packed (16 bytes apart from `in`),
// taken apart within the vectors' blocks only: the lanes hold the pixels in an order of the
// target's own (RunOrder), which the run's test follows.
template <class D>
HWY_INLINE void LoadPackedCoordinates(D d, const float* in, hn::Vec<D>& x, hn::Vec<D>& y)
{
    const hn::Repartition<uint64_t, D> d64;
    constexpr size_t kLanes = hn::MaxLanes(D());
    auto pairs = [&](size_t k) { return hn::BitCast(d64, hn::LoadU(d, in + k * kLanes)); };
    const auto a = hn::BitCast(d, hn::InterleaveLower(d64, pairs(0), pairs(1)));
    const auto b = hn::BitCast(d, hn::InterleaveLower(d64, pairs(2), pairs(3)));
    const auto lo = hn::BitCast(d64, hn::InterleaveLower(d, a, b)), hi = hn::BitCast(d64, hn::InterleaveUpper(d, a, b));
    x = hn::BitCast(d, hn::InterleaveLower(d64, lo, hi));
    y = hn::BitCast(d, hn::InterleaveUpper(d64, lo, hi));
}

// Which pixel of a vector each lane of RunPixels' x holds (LoadPackedCoordinates' order for
// packed coordinates in vectors of more than four, else lane k pixel k), as doubles: the lower
// and upper halves' lanes.
template <class D>
struct RunOrder {
    hn::Vec<hn::Repartition<double, D>> low, high;
    RunOrder(D d, bool packed)
    {
        const hn::Half<D> dh;
        const hn::Repartition<double, D> dd;
        const hn::RebindToSigned<D> di;
        constexpr size_t kLanes = hn::MaxLanes(D());
        hn::Vec<D> order = hn::ConvertTo(d, hn::Load(di, kLaneIndex));
        if (packed && kLanes > 4) {
            alignas(64) float pixels[4 * kLanes] = {};
            for (size_t k = 0; k < kLanes; ++k)
                pixels[4 * k] = (float)k;
            hn::Vec<D> y;
            LoadPackedCoordinates(d, pixels, order, y);
        }
        low = hn::PromoteTo(dd, hn::LowerHalf(dh, order));
        high = hn::PromoteTo(dd, hn::UpperHalf(dh, order));
    }
};

// The pixels [i, run) of a run that starts at `texels` (texel x0 for pixel 0) a vector at a
// time, as long as they stay on it: x's product against the run's texels (texel e where
// e <= product < e + 1, the truncation's test for the run's texels past the first pixel, which
// RunStart found inside), y's bits against the run's first pixel's (the same texel row and the
// same inside test). Answers where the run stopped (or the last whole vector ended).
template <bool Packed, class D>
HWY_INLINE uint32_t RunPixels(D d, bool x8, const uint8_t* in, size_t inStride, uint8_t* to, size_t outStride,
                              const uint8_t* texels, double fwidth, uint32_t x0, int32_t yBits, uint32_t i,
                              uint32_t run)
{
    const hn::RebindToSigned<D> di;
    const hn::Half<D> dh;
    const hn::Repartition<double, D> dd;
    constexpr size_t kLanes = hn::MaxLanes(D());
    const bool packedIn = kLanes > 4 && inStride == 16;
    const RunOrder<D> order(d, packedIn);
    const auto fw = hn::Set(dd, fwidth), one = hn::Set(dd, 1.0), step = hn::Set(dd, (double)kLanes);
    const auto y0 = hn::Set(di, yBits);
    // The texels the lanes expect and the ones after them, stepped a vector at a time (whole
    // numbers, exact).
    auto low = hn::Add(hn::Set(dd, (double)(x0 + i)), order.low), high = hn::Add(hn::Set(dd, (double)(x0 + i)), order.high);
    auto low1 = hn::Add(low, one), high1 = hn::Add(high, one);
    for (; i + kLanes <= run; i += (uint32_t)kLanes) {
        hn::Vec<D> x, y;
        if (packedIn)
            LoadPackedCoordinates(d, reinterpret_cast<const float*>(in + i * inStride), x, y);
        else
            LoadCoordinates(d, in + i * inStride, inStride, x, y);
        const auto pl = hn::Mul(hn::PromoteTo(dd, hn::LowerHalf(dh, x)), fw);
        const auto ph = hn::Mul(hn::PromoteTo(dd, hn::UpperHalf(dh, x)), fw);
        const auto on = hn::And(hn::And(hn::Ge(pl, low), hn::Lt(pl, low1)), hn::And(hn::Ge(ph, high), hn::Lt(ph, high1)));
        if (!hn::AllTrue(dd, on) || !hn::AllTrue(di, hn::Eq(hn::BitCast(di, y), y0)))
            break;
        StoreTexels(d, texels + (size_t)i * 4, x8, to + i * outStride, Packed ? 16 : outStride);
        low = hn::Add(low, step);
        high = hn::Add(high, step);
        low1 = hn::Add(low1, step);
        high1 = hn::Add(high1, step);
    }
    return i;
}

// Point samples of a row of 32-bit texels: each coordinate times the level's size in double,
// inside where 0 <= c < size, the texel at the truncation. Pixels whose texels leave the level
// are not sampled: their indices go into `far`, how many is the answer.
uint32_t PointRow(const UnitLevel& l, bool x8, const uint8_t* in, size_t inStride, uint32_t count, uint8_t* to,
                  size_t outStride, uint8_t* far)
{
    const hn::ScalableTag<float> d;
    const hn::FixedTag<float, 4> d4;
    const size_t lanes = hn::Lanes(d);
    uint32_t farCount = 0, i = 0;
    auto alone = [&](uint32_t from, uint32_t n) {
        for (uint32_t k = from; k < from + n; ++k)
            if (!PointOne(l, x8, in + k * inStride, to + k * outStride))
                far[farCount++] = (uint8_t)k;
    };
    // A row that starts as a run (y the same float at every pixel, the texels along x the first
    // one's neighbours, one after the other) reads the run's texels where they lie; where the run
    // stops, the row goes on by vectors of any pixels.
    uint32_t x0 = 0, y0 = 0;
    const uint32_t run = count >= 4 ? RunStart(l, in, count, &x0, &y0) : 0;
    if (run >= 4) {
        const uint8_t* texels = l.bits + (uint64_t)y0 * l.pitch + (uint64_t)x0 * 4;
        int32_t yBits;
        std::memcpy(&yBits, in + 4, 4);
        i = outStride == 16 ? RunPixels<true>(d, x8, in, inStride, to, outStride, texels, l.fw, x0, yBits, i, run)
                            : RunPixels<false>(d, x8, in, inStride, to, outStride, texels, l.fw, x0, yBits, i, run);
        i = RunPixels<false>(d4, x8, in, inStride, to, outStride, texels, l.fw, x0, yBits, i, run);
    }
    for (; i + lanes <= count; i += (uint32_t)lanes)
        if (!PointGroup(d, l, x8, in + i * inStride, inStride, to + i * outStride, outStride))
            alone(i, (uint32_t)lanes);
    for (; i + 4 <= count; i += 4)
        if (!PointGroup(d4, l, x8, in + i * inStride, inStride, to + i * outStride, outStride))
            alone(i, 4);
    alone(i, count - i);
    return farCount;
}


// Where a vector's pixels' texels lie in a window of two vectors of floats from the first
// pixel's texel: each lane's offset d and d + 1 (for the texel after it), the choice between
// the window's halves for each, and whether the texels are one after the other (d = 0, 1, ...)
// or the texels after them all lie in the first half (magnified rows).
// (Its constructor is written out so that it is compiled for the target: an implicit one is not.)
template <class D>
struct Window {
    Window() {}
    hn::Vec<hn::RebindToSigned<D>> d, d1;
    hn::Mask<D> high, high1;
    bool run, half;
};

// The window of the pixels' texels index[0, lanes); false where a texel or the one after it
// lies beyond it.
template <class D>
HWY_INLINE bool WindowOf(D df, const int32_t* index, Window<D>& w)
{
    const hn::RebindToSigned<D> di;
    const hn::RebindToUnsigned<D> du;
    const int32_t lanes = (int32_t)hn::Lanes(df);
    const auto d = hn::Sub(hn::LoadU(di, index), hn::Set(di, index[0]));
    const auto u = hn::BitCast(du, d);
    if (!hn::AllTrue(du, hn::Eq(hn::Min(u, hn::Set(du, (uint32_t)(2 * lanes - 2))), u)))
        return false;
    w.d = d;
    w.d1 = hn::Add(d, hn::Set(di, 1));
    const auto last = hn::Set(di, lanes - 1);
    w.high = hn::RebindMask(df, hn::Gt(d, last));
    w.high1 = hn::RebindMask(df, hn::Gt(w.d1, last));
    w.run = hn::AllTrue(di, hn::Eq(d, hn::Load(di, kLaneIndex)));
    w.half = hn::AllFalse(di, hn::Gt(w.d1, last));
    return true;
}

// Whether the lanes at `index` hold the same value.
template <class D>
HWY_INLINE bool SameLanes(D df, const int32_t* index)
{
    const hn::RebindToSigned<D> di;
    return hn::AllTrue(di, hn::Eq(hn::LoadU(di, index), hn::Set(di, index[0])));
}

// A texel and the one after it, in each lane, of the plane at p (p at the first lane's texel).
template <class D>
HWY_INLINE void PairOf(D d, const float* p, const Window<D>& w, hn::Vec<D>& t0, hn::Vec<D>& t1)
{
    if (w.run) {
        t0 = hn::LoadU(d, p);
        t1 = hn::LoadU(d, p + 1);
        return;
    }
    const hn::RebindToSigned<D> di;
    const auto mask = hn::Set(di, (int32_t)hn::Lanes(d) - 1);
    const auto i0 = hn::IndicesFromVec(d, hn::And(w.d, mask)), i1 = hn::IndicesFromVec(d, hn::And(w.d1, mask));
    const auto lo = hn::LoadU(d, p);
    if (w.half) {
        t0 = hn::TableLookupLanes(lo, i0);
        t1 = hn::TableLookupLanes(lo, i1);
        return;
    }
    const auto hi = hn::LoadU(d, p + hn::Lanes(d));
    t0 = hn::IfThenElse(w.high, hn::TableLookupLanes(hi, i0), hn::TableLookupLanes(lo, i0));
    t1 = hn::IfThenElse(w.high1, hn::TableLookupLanes(hi, i1), hn::TableLookupLanes(lo, i1));
}

template <class V>
HWY_INLINE V LerpLanes(V a, V b, V t)
{
    return hn::Add(a, hn::Mul(hn::Sub(b, a), t));
}

// The bilinear samples of a vector's pixels from rows r0 and r1 (at the first lane's texel).
template <class D>
HWY_INLINE void BilinearLanes(D d, const float* r0, const float* r1, size_t stride, const Window<D>& w, hn::Vec<D> fx,
                              hn::Vec<D> fy, hn::Vec<D> c[4])
{
    for (size_t ch = 0; ch < 4; ++ch) {
        hn::Vec<D> t00, t01, t10, t11;
        PairOf(d, r0 + ch * stride, w, t00, t01);
        PairOf(d, r1 + ch * stride, w, t10, t11);
        c[ch] = LerpLanes(LerpLanes(t00, t01, fx), LerpLanes(t10, t11, fx), fy);
    }
}

// A row's pixels a vector at a time (the last vector of a row may hold fewer: its lanes past
// the row, up to `padded`, are copies of the last pixel), where the vector's pixels are all
// `ready` and `group` takes them; answers the pixels left for the caller (bit i), not written.
template <class Group>
HWY_INLINE uint64_t RowByGroups(uint64_t ready, uint32_t count, uint32_t padded, uint32_t lanes, Group group)
{
    uint64_t left = 0;
    for (uint32_t i = 0; i < count;) {
        if (i + lanes <= padded) {
            const uint32_t n = std::min(lanes, count - i);
            const uint64_t want = n == 64 ? ~0ull : (1ull << n) - 1;
            if (((ready >> i) & want) == want && group(i, n)) {
                i += n;
                continue;
            }
        }
        left |= 1ull << i;
        ++i;
    }
    return left;
}

uint64_t BilinearRow(const PlaneRows& texels, const int32_t* ix, const int32_t* iy, const float* wx, const float* wy,
                     uint64_t inside, uint32_t count, uint32_t padded, uint8_t* out, size_t outStride)
{
    using D = hn::ScalableTag<float>;
    const D d;
    return RowByGroups(inside, count, padded, (uint32_t)hn::Lanes(d), [&](uint32_t i, uint32_t n) {
        Window<D> w;
        if (!SameLanes(d, iy + i) || !WindowOf(d, ix + i, w))
            return false;
        const float* r0 = texels.Row((uint32_t)iy[i]) + ix[i];
        const float* r1 = texels.Row((uint32_t)iy[i] + 1) + ix[i];
        hn::Vec<D> c[4];
        BilinearLanes(d, r0, r1, texels.stride, w, hn::LoadU(d, wx + i), hn::LoadU(d, wy + i), c);
        StorePixels(d, c[0], c[1], c[2], c[3], out + i * outStride, outStride, n);
        return true;
    });
}

// The weighted taps along x of a vector's pixels (ia, wa, ib, wb at the first of them): false,
// nothing written, where the pixels' rows differ or a tap's texels spread beyond the window.
template <class D>
HWY_INLINE bool TapsAlongX(D d, const PlaneRows& texels, const int32_t* ia, const float* wa, size_t tapPitch,
                           const int32_t* ib, const float* wb, const float* weights, uint32_t taps, uint8_t* to,
                           size_t outStride, size_t n)
{
    constexpr uint32_t kMaxTaps = 8;
    Window<D> w[kMaxTaps];
    if (!SameLanes(d, ib))
        return false;
    for (uint32_t k = 0; k < taps; ++k)
        if (!WindowOf(d, ia + k * tapPitch, w[k]))
            return false;
    const float* r0 = texels.Row((uint32_t)ib[0]);
    const float* r1 = texels.Row((uint32_t)ib[0] + 1);
    const auto fy = hn::LoadU(d, wb);
    hn::Vec<D> sum[4] = {hn::Zero(d), hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    for (uint32_t k = 0; k < taps; ++k) {
        const int32_t first = ia[k * tapPitch];
        const auto weight = hn::Set(d, weights[k]);
        hn::Vec<D> c[4];
        BilinearLanes(d, r0 + first, r1 + first, texels.stride, w[k], hn::LoadU(d, wa + k * tapPitch), fy, c);
        for (size_t ch = 0; ch < 4; ++ch)
            sum[ch] = hn::Add(sum[ch], hn::Mul(c[ch], weight));
    }
    StorePixels(d, sum[0], sum[1], sum[2], sum[3], to, outStride, n);
    return true;
}

// The weighted taps along y of a vector's pixels: ia and wa the taps' texel rows (each the same
// for the pixels) and weights, ib and wb the pixels' texel columns and weights. A texel row's
// lerp along x is made once for the taps that read it (taps a texel apart share a row).
template <class D>
HWY_INLINE bool TapsAlongY(D d, const PlaneRows& texels, const int32_t* ia, const float* wa, size_t tapPitch,
                           const int32_t* ib, const float* wb, const float* weights, uint32_t taps, uint8_t* to,
                           size_t outStride, size_t n)
{
    Window<D> w;
    if (!WindowOf(d, ib, w))
        return false;
    for (uint32_t k = 0; k < taps; ++k)
        if (!SameLanes(d, ia + k * tapPitch))
            return false;
    const auto fx = hn::LoadU(d, wb);
    const int32_t first = ib[0];
    const size_t stride = texels.stride;
    hn::Vec<D> sum[4] = {hn::Zero(d), hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    hn::Vec<D> last[4] = {hn::Zero(d), hn::Zero(d), hn::Zero(d), hn::Zero(d)};
    uint32_t lastRow = UINT32_MAX;
    for (uint32_t k = 0; k < taps; ++k) {
        const uint32_t y = (uint32_t)ia[k * tapPitch];
        const auto fy = hn::LoadU(d, wa + k * tapPitch), weight = hn::Set(d, weights[k]);
        const float* top = texels.Row(y) + first;
        const float* bottom = texels.Row(y + 1) + first;
        const bool shared = y == lastRow;
        for (size_t ch = 0; ch < 4; ++ch) {
            hn::Vec<D> t0, t1, a;
            if (shared) {
                a = last[ch];
            } else {
                PairOf(d, top + ch * stride, w, t0, t1);
                a = LerpLanes(t0, t1, fx);
            }
            PairOf(d, bottom + ch * stride, w, t0, t1);
            const auto b = LerpLanes(t0, t1, fx);
            last[ch] = b;
            sum[ch] = hn::Add(sum[ch], hn::Mul(LerpLanes(a, b, fy), weight));
        }
        lastRow = y + 1;
    }
    StorePixels(d, sum[0], sum[1], sum[2], sum[3], to, outStride, n);
    return true;
}

uint64_t TapsRow(const PlaneRows& texels, uint32_t axis, const int32_t* ia, const float* wa, size_t tapPitch,
                 const int32_t* ib, const float* wb, const float* weights, uint32_t taps, uint64_t all, uint32_t count,
                 uint32_t padded, uint8_t* out, size_t outStride)
{
    const hn::ScalableTag<float> d;
    const uint32_t lanes = (uint32_t)hn::Lanes(d);
    if (axis)
        return RowByGroups(all, count, padded, lanes, [&](uint32_t i, uint32_t n) {
            return TapsAlongY(d, texels, ia + i, wa + i, tapPitch, ib + i, wb + i, weights, taps,
                              out + i * outStride, outStride, n);
        });
    return RowByGroups(all, count, padded, lanes, [&](uint32_t i, uint32_t n) {
        return TapsAlongX(d, texels, ia + i, wa + i, tapPitch, ib + i, wb + i, weights, taps, out + i * outStride,
                          outStride, n);
    });
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

HWY_EXPORT(ConvertRow);
HWY_EXPORT(ConvertPlanes);
HWY_EXPORT(AxisTexels);
HWY_EXPORT(AxisTaps);
HWY_EXPORT(OnLineKernel);
HWY_EXPORT(OnTexelLineKernel);
HWY_EXPORT(Combine);
HWY_EXPORT(Interleave);
HWY_EXPORT(AlongRow);
HWY_EXPORT(Taps);
HWY_EXPORT(TexelSteps);
HWY_EXPORT(PointRow);
HWY_EXPORT(BilinearRow);
HWY_EXPORT(TapsRow);

void ConvertTexelRow(const uint8_t* source, float* row, uint32_t x, uint32_t end, bool x8)
{
    HWY_DYNAMIC_DISPATCH(ConvertRow)(source, row, x, end, x8);
}

uint32_t ConvertTexelPlanes(const uint8_t* source, float* planes, size_t stride, uint32_t x, uint32_t end, bool x8)
{
    return HWY_DYNAMIC_DISPATCH(ConvertPlanes)(source, planes, stride, x, end, x8);
}

uint64_t AxisTexelsRow(const float* p, uint32_t padded, float offset, double size, int32_t* index, float* weight,
                       int32_t range[2])
{
    return HWY_DYNAMIC_DISPATCH(AxisTexels)(p, padded, offset, size, index, weight, range);
}

void AxisTapsRow(const float* p, uint32_t padded, const float* offsets, uint32_t taps, double size, int32_t* index,
                 float* weight, size_t pitch, int32_t range[2], uint64_t* inside)
{
    HWY_DYNAMIC_DISPATCH(AxisTaps)(p, padded, offsets, taps, size, index, weight, pitch, range, inside);
}

bool OnLine(const float* p, uint32_t count, double from, double by, double limit)
{
    return HWY_DYNAMIC_DISPATCH(OnLineKernel)(p, count, from, by, limit);
}

bool OnTexelLine(const float* p, uint32_t count, double size, double start, double limit)
{
    return HWY_DYNAMIC_DISPATCH(OnTexelLineKernel)(p, count, size, start, limit);
}

void CombineLines(const float* const* rows, const float* weights, uint32_t rowCount, size_t at, size_t n, float* out)
{
    HWY_DYNAMIC_DISPATCH(Combine)(rows, weights, rowCount, at, n, out);
}

void InterleavePlanes(const float* planes, size_t pitch, uint32_t fours, float* out)
{
    HWY_DYNAMIC_DISPATCH(Interleave)(planes, pitch, fours, out);
}

void AlongRowSamples(const float* row, const int32_t* ix, const float* fx, int32_t x0, uint32_t count, uint8_t* out,
                     size_t outStride)
{
    HWY_DYNAMIC_DISPATCH(AlongRow)(row, ix, fx, x0, count, out, outStride);
}

void TapSums(const float* sample, const float* weights, uint32_t taps, uint32_t count, uint8_t* out, size_t outStride)
{
    HWY_DYNAMIC_DISPATCH(Taps)(sample, weights, taps, count, out, outStride);
}

void AlongTexelSteps(const float* row, bool planar, size_t pitch, float weight, uint32_t count, uint8_t* out,
                     size_t outStride)
{
    HWY_DYNAMIC_DISPATCH(TexelSteps)(row, planar, pitch, weight, count, out, outStride);
}

uint32_t PointTexelRow(const UnitLevel& l, bool x8, const uint8_t* in, size_t inStride, uint32_t count, uint8_t* out,
                       size_t outStride, uint8_t* far)
{
    return HWY_DYNAMIC_DISPATCH(PointRow)(l, x8, in, inStride, count, out, outStride, far);
}

uint64_t BilinearPlaneRow(const PlaneRows& texels, const int32_t* ix, const int32_t* iy, const float* wx,
                          const float* wy, uint64_t inside, uint32_t count, uint32_t padded, uint8_t* out,
                          size_t outStride)
{
    return HWY_DYNAMIC_DISPATCH(BilinearRow)(texels, ix, iy, wx, wy, inside, count, padded, out, outStride);
}

uint64_t TapsPlaneRow(const PlaneRows& texels, uint32_t axis, const int32_t* ia, const float* wa, size_t tapPitch,
                      const int32_t* ib, const float* wb, const float* weights, uint32_t taps, uint64_t all,
                      uint32_t count, uint32_t padded, uint8_t* out, size_t outStride)
{
    return HWY_DYNAMIC_DISPATCH(TapsRow)(texels, axis, ia, wa, tapPitch, ib, wb, weights, taps, all, count, padded,
                                         out, outStride);
}

} // namespace os::raster::detail
#endif // HWY_ONCE
