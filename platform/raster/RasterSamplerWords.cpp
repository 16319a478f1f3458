// Software rasteriser: the blur taps packed into words (see RasterSamplerWords.h). The kernels
// are compiled once per vector target (this file includes itself through foreach_target.h); a
// vector of words holds whole texels (four words each), so every lane's operations are the same
// whatever the width. The last texels or pixels of a run go one texel (four words) at a time:
// nothing is read or written past a run.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/RasterSamplerWords.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <cstring>

#include "platform/raster/RasterSamplerWords.h"

HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// One texel's words.
using TexelTag = hn::CappedTag<uint16_t, 4>;
// Two texels' words (two samples of a row).
using PairTag = hn::FixedTag<uint16_t, 8>;

// a - (a f >> 16) + (b f >> 16).
template <class V>
HWY_INLINE V LerpWords(V a, V b, V f)
{
    return hn::Add(hn::Sub(a, hn::MulHigh(a, f)), hn::MulHigh(b, f));
}

// A word in each texel's four lanes: channel c's in lane c.
template <class D>
HWY_INLINE hn::Vec<D> ChannelWords(D d, uint64_t channels)
{
    return hn::BitCast(d, hn::Set(hn::Repartition<uint64_t, D>(), channels));
}

// The words x8 sets in the alpha lane: 255 for bytes, 255 << 8 for words of 256 x a byte.
inline uint64_t AlphaWord(bool x8, uint16_t word) { return x8 ? (uint64_t)word << 48 : 0; }

// orBits' bytes, each in its channel's word.
inline uint64_t SpreadBytes(uint32_t bits)
{
    uint64_t spread = 0;
    for (uint32_t c = 0; c < 4; ++c)
        spread |= (uint64_t)((bits >> (8 * c)) & 0xFF) << (16 * c);
    return spread;
}

// The texels at `bytes` as words of their bytes (Lanes(d) / 4 texels).
template <class D>
HWY_INLINE hn::Vec<D> Bytes(D d, const uint8_t* bytes)
{
    return hn::PromoteTo(d, hn::LoadU(hn::Rebind<uint8_t, D>(), bytes));
}

// Words (each at most 255) packed into bytes and stored: Lanes(d) / 4 pixels.
template <class D>
HWY_INLINE void StorePacked(D d, hn::Vec<D> v, uint32_t* out)
{
    const hn::Rebind<int16_t, D> di;
    const hn::Rebind<uint8_t, D> d8;
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, v)), d8, reinterpret_cast<uint8_t*>(out));
}

// A sum of taps packed: (sum + 128) >> 8, the bits set.
template <class D>
HWY_INLINE void PackSum(D d, hn::Vec<D> sum, hn::Vec<D> bits, uint32_t* out)
{
    StorePacked(d, hn::Or(hn::ShiftRight<8>(hn::Add(sum, hn::Set(d, 128))), bits), out);
}

// ---- Positions along a line --------------------------------------------------------------------

void WordLinePositions(int64_t start, int64_t step, int64_t top, uint32_t n, int32_t* index, uint64_t* weight,
                       int32_t range[2])
{
    const hn::ScalableTag<int64_t> d;
    const hn::RebindToUnsigned<decltype(d)> du;
    const hn::Rebind<uint32_t, decltype(du)> d32;
    const size_t lanes = hn::Lanes(d);
    HWY_ALIGN int64_t first[hn::MaxLanes(decltype(d)())];
    for (size_t k = 0; k < lanes; ++k)
        first[k] = start + (int64_t)k * step;
    const auto by = hn::Set(d, (int64_t)lanes * step), zero = hn::Zero(d), most = hn::Set(d, top);
    const auto word = hn::Set(du, 0xFFFF), one = hn::Set(du, 1);
    const auto near = hn::Set(d, 17), far = hn::Set(d, 65519);
    auto x = hn::Load(d, first);
    auto least = hn::Set(du, ~0ull), greatest = hn::Zero(du);
    uint32_t s = 0;
    for (; s + lanes <= n; s += lanes, x = hn::Add(x, by)) {
        const auto c = hn::BitCast(du, hn::Min(hn::Max(x, zero), most));
        auto i = hn::ShiftRight<32>(c);
        auto f = hn::And(hn::ShiftRight<16>(c), word);
        const auto fs = hn::BitCast(d, f);
        const auto low = hn::RebindMask(du, hn::Lt(fs, near)), high = hn::RebindMask(du, hn::Gt(fs, far));
        i = hn::IfThenElse(high, hn::Add(i, one), i);
        f = hn::IfThenZeroElse(hn::Or(low, high), f);
        const auto f2 = hn::Or(f, hn::ShiftLeft<16>(f));
        hn::StoreU(hn::Or(f2, hn::ShiftLeft<32>(f2)), du, weight + s);
        hn::StoreU(hn::BitCast(hn::RebindToSigned<decltype(d32)>(), hn::TruncateTo(d32, i)),
                   hn::RebindToSigned<decltype(d32)>(), index + s);
        least = hn::Min(least, i);
        greatest = hn::Max(greatest, i);
    }
    HWY_ALIGN uint64_t lo[hn::MaxLanes(decltype(d)())], hi[hn::MaxLanes(decltype(d)())];
    hn::Store(least, du, lo);
    hn::Store(greatest, du, hi);
    int32_t l = INT32_MAX, g = INT32_MIN;
    for (size_t k = 0; s > 0 && k < lanes; ++k) {
        l = std::min(l, (int32_t)lo[k]);
        g = std::max(g, (int32_t)hi[k]);
    }
    // The last samples one at a time: the same integer operations.
    for (; s < n; ++s) {
        const int64_t c = std::clamp<int64_t>(start + (int64_t)s * step, 0, top);
        int32_t i = (int32_t)(c >> 32);
        uint64_t f = (uint64_t)(c >> 16) & 0xFFFF;
        if (f < 17) {
            f = 0;
        } else if (f > 65519) {
            ++i;
            f = 0;
        }
        index[s] = i;
        weight[s] = f * 0x0001000100010001ull;
        l = std::min(l, i);
        g = std::max(g, i);
    }
    range[0] = l;
    range[1] = g;
}

// ---- The pass along u --------------------------------------------------------------------------

// Texels [x, end) of a row (lerped towards `next` by f where f is not 0) as words, Lanes(d) / 4 at
// a time while whole vectors remain. Answers where it stopped.
template <class D>
HWY_INLINE uint32_t RowWordsOf(D d, const uint8_t* row, const uint8_t* next, uint32_t f, bool x8, uint32_t x,
                               uint32_t end, uint16_t* to)
{
    const uint32_t texels = (uint32_t)hn::Lanes(d) / 4;
    const auto alpha = ChannelWords(d, AlphaWord(x8, 0xFF00)), fw = hn::Set(d, (uint16_t)f);
    auto words = [&](const uint8_t* r) { return hn::Or(hn::ShiftLeft<8>(Bytes(d, r + (size_t)x * 4)), alpha); };
    for (; x + texels <= end; x += texels, to += 4 * texels) {
        auto a = words(row);
        if (f)
            a = LerpWords(a, words(next), fw);
        hn::StoreU(a, d, to);
    }
    return x;
}

void RowWords(const uint8_t* row, const uint8_t* next, uint32_t f, bool x8, uint32_t x, uint32_t end, uint16_t* to)
{
    const uint32_t at = RowWordsOf(hn::ScalableTag<uint16_t>(), row, next, f, x8, x, end, to);
    RowWordsOf(TexelTag(), row, next, f, x8, at, end, to + 4 * (size_t)(at - x));
}

// Lanes(d) / 4 samples from s: the lerp from position index[s] to the next by weight[s]. Each
// 128-bit block takes two samples (their positions' texel pairs loaded whole).
template <class D>
HWY_INLINE hn::Vec<D> PairBlocks(D d, const uint16_t* row, int32_t lo, const int32_t* index)
{
    if constexpr (hn::MaxLanes(D()) * sizeof(uint16_t) <= 16) {
        return hn::LoadU(d, row + 4 * (size_t)(index[0] - lo));
    } else {
        const hn::Half<D> dh;
        return hn::Combine(d, PairBlocks(dh, row, lo, index + hn::Lanes(dh) / 4), PairBlocks(dh, row, lo, index));
    }
}

template <class D>
HWY_INLINE uint32_t SampleWordsOf(D d, const uint16_t* row, int32_t lo, const int32_t* index, const uint64_t* weight,
                                  uint32_t s, uint32_t n, uint16_t* to)
{
    const hn::Repartition<uint64_t, D> d64;
    const uint32_t samples = (uint32_t)hn::Lanes(d) / 4;
    for (; s + samples <= n; s += samples) {
        // Block j: sample 2j's texel pair in a, sample 2j + 1's in b.
        const auto a = hn::BitCast(d64, PairBlocks(d, row, lo, index + s));
        const auto b = hn::BitCast(d64, PairBlocks(d, row, lo, index + s + 1));
        const auto f = hn::LoadU(d, reinterpret_cast<const uint16_t*>(weight + s));
        hn::StoreU(LerpWords(hn::BitCast(d, hn::InterleaveLower(d64, a, b)),
                             hn::BitCast(d, hn::InterleaveUpper(d64, a, b)), f),
                   d, to + 4 * (size_t)s);
    }
    return s;
}

// Pixel i of [from, count): the taps' weighted sum of samples i to i + taps - 1 packed, Lanes(d)
// / 4 pixels at a time while whole vectors remain. Answers where it stopped.
template <uint32_t kTaps, class D>
HWY_INLINE uint32_t TapWordsOf(D d, const uint16_t* sample, const uint16_t* w, uint32_t taps, uint32_t i,
                               uint32_t count, uint32_t* out, uint32_t orBits)
{
    const uint32_t pixels = (uint32_t)hn::Lanes(d) / 4;
    const auto bits = ChannelWords(d, SpreadBytes(orBits));
    const uint32_t n = kTaps ? kTaps : taps;
    for (; i + pixels <= count; i += pixels) {
        const uint16_t* at = sample + 4 * (size_t)i;
        auto sum = hn::Zero(d);
        for (uint32_t k = 0; k < n; ++k)
            sum = hn::Add(sum, hn::MulHigh(hn::LoadU(d, at + 4 * k), hn::Set(d, w[k])));
        PackSum(d, sum, bits, out + i);
    }
    return i;
}

// The words of the level's row y (lerped towards y + 1 by f) for the positions [lo, hi] of the
// clamped line (position j: texel j - 1, clamped), into `to`.
void ClampedRowWords(const UnitLevel& l, bool x8, uint32_t y, uint32_t f, int32_t lo, int32_t hi, uint16_t* to)
{
    const uint8_t* row = l.bits + (uint64_t)y * l.pitch;
    const uint8_t* next = f ? row + l.pitch : row;
    const int32_t w = (int32_t)l.width;
    // The clamped ends one texel at a time; the texels inside as runs.
    for (int32_t j = lo; j <= hi;) {
        if (j >= 1 && j <= w) {
            const int32_t end = std::min(hi, w) + 1;
            RowWords(row, next, f, x8, (uint32_t)(j - 1), (uint32_t)(end - 1), to + 4 * (size_t)(j - lo));
            j = end;
            continue;
        }
        const uint32_t x = j < 1 ? 0 : (uint32_t)w - 1;
        RowWordsOf(TexelTag(), row, next, f, x8, x, x + 1, to + 4 * (size_t)(j - lo));
        ++j;
    }
}

void WordRowTaps(const UnitLevel& l, bool x8, uint32_t y, uint32_t f, int32_t lo, int32_t hi, const int32_t* index,
                 const uint64_t* weight, uint32_t samples, const uint16_t* w, uint32_t taps, uint32_t count,
                 uint16_t* row, uint16_t* sample, uint32_t* out, uint32_t orBits)
{
    ClampedRowWords(l, x8, y, f, lo, hi, row);
    const uint32_t s = SampleWordsOf(hn::ScalableTag<uint16_t>(), row, lo, index, weight, 0, samples, sample);
    SampleWordsOf(PairTag(), row, lo, index, weight, s, samples, sample);
    const hn::ScalableTag<uint16_t> d;
    const uint32_t i = taps == 5 ? TapWordsOf<5>(d, sample, w, taps, 0, count, out, orBits)
                                 : TapWordsOf<0>(d, sample, w, taps, 0, count, out, orBits);
    TapWordsOf<0>(TexelTag(), sample, w, taps, i, count, out, orBits);
}

// ---- The pass along v --------------------------------------------------------------------------

// Texels [x, end) of the taps' rows as words: each tap's lerp across, weighted, summed in the
// taps' order, into `to`, Lanes(d) / 4 texels at a time while whole vectors remain. Answers where
// it stopped.
template <class D>
HWY_INLINE uint32_t ColumnWordsOf(D d, const TapRow* rows, uint32_t taps, bool x8, uint32_t x, uint32_t end,
                                  uint16_t* to)
{
    const uint32_t texels = (uint32_t)hn::Lanes(d) / 4;
    const auto alpha = ChannelWords(d, AlphaWord(x8, 0xFF00));
    for (; x + texels <= end; x += texels, to += 4 * texels) {
        auto words = [&](const uint8_t* r) { return hn::Or(hn::ShiftLeft<8>(Bytes(d, r + (size_t)x * 4)), alpha); };
        auto sum = hn::Zero(d);
        for (uint32_t k = 0; k < taps; ++k) {
            auto v = words(rows[k].row);
            if (rows[k].f)
                v = LerpWords(v, words(rows[k].next), hn::Set(d, (uint16_t)rows[k].f));
            sum = hn::Add(sum, hn::MulHigh(v, hn::Set(d, rows[k].w)));
        }
        hn::StoreU(sum, d, to);
    }
    return x;
}

// Pixel i of [from, count): word texel i of `row` (lerped towards texel i + 1 by f where f is not
// 0) packed, Lanes(d) / 4 pixels at a time while whole vectors remain. Answers where it stopped.
template <class D>
HWY_INLINE uint32_t PackWordsOf(D d, const uint16_t* row, uint32_t f, uint32_t i, uint32_t count, uint32_t* out,
                                uint32_t orBits)
{
    const uint32_t pixels = (uint32_t)hn::Lanes(d) / 4;
    const auto bits = ChannelWords(d, SpreadBytes(orBits)), fw = hn::Set(d, (uint16_t)f);
    for (; i + pixels <= count; i += pixels) {
        const uint16_t* at = row + 4 * (size_t)i;
        auto v = hn::LoadU(d, at);
        if (f)
            v = LerpWords(v, hn::LoadU(d, at + 4), fw);
        PackSum(d, v, bits, out + i);
    }
    return i;
}

// ColumnWordsOf for pixels on the texels themselves (no weight along), packed as they are made. A
// tap on its rows' centre with a weight of whole 256ths scales the byte itself: (b << 8) w >> 16
// = b (w >> 8), one product, the same word. With kFiveWhole, five such taps.
template <bool kFiveWhole, class D>
HWY_INLINE uint32_t ColumnPackOf(D d, const TapRow* rows, uint32_t taps, bool x8, uint32_t x, uint32_t i,
                                 uint32_t count, uint32_t* out, uint32_t orBits)
{
    const uint32_t pixels = (uint32_t)hn::Lanes(d) / 4;
    const auto alpha = ChannelWords(d, AlphaWord(x8, 0xFF)), bits = ChannelWords(d, SpreadBytes(orBits));
    const uint32_t n = kFiveWhole ? 5 : taps;
    bool whole[8];
    uint16_t weight[8];
    for (uint32_t k = 0; k < n; ++k) {
        whole[k] = kFiveWhole || (rows[k].f == 0 && (rows[k].w & 0xFF) == 0);
        weight[k] = (uint16_t)(whole[k] ? rows[k].w >> 8 : rows[k].w);
    }
    for (; i + pixels <= count; i += pixels, x += pixels) {
        auto bytes = [&](const uint8_t* r) { return hn::Or(Bytes(d, r + (size_t)x * 4), alpha); };
        auto sum = hn::Zero(d);
        for (uint32_t k = 0; k < n; ++k) {
            auto v = bytes(rows[k].row);
            if (whole[k]) {
                sum = hn::Add(sum, hn::Mul(v, hn::Set(d, weight[k])));
                continue;
            }
            v = hn::ShiftLeft<8>(v);
            if (rows[k].f)
                v = LerpWords(v, hn::ShiftLeft<8>(bytes(rows[k].next)), hn::Set(d, (uint16_t)rows[k].f));
            sum = hn::Add(sum, hn::MulHigh(v, hn::Set(d, weight[k])));
        }
        PackSum(d, sum, bits, out + i);
    }
    return i;
}

void WordColumnTaps(const TapRow* rows, uint32_t taps, bool x8, uint32_t first, uint32_t count, uint32_t fAlong,
                    uint16_t* columns, uint32_t* out, uint32_t orBits)
{
    const hn::ScalableTag<uint16_t> d;
    if (!fAlong) {
        bool five = taps == 5;
        for (uint32_t k = 0; k < taps; ++k)
            five = five && rows[k].f == 0 && (rows[k].w & 0xFF) == 0;
        uint32_t i = five ? ColumnPackOf<true>(d, rows, taps, x8, first, 0, count, out, orBits)
                          : ColumnPackOf<false>(d, rows, taps, x8, first, 0, count, out, orBits);
        ColumnPackOf<false>(TexelTag(), rows, taps, x8, first + i, i, count, out, orBits);
        return;
    }
    const uint32_t n = count + 1;
    const uint32_t x = ColumnWordsOf(d, rows, taps, x8, first, first + n, columns);
    ColumnWordsOf(TexelTag(), rows, taps, x8, x, first + n, columns + 4 * (size_t)(x - first));
    const uint32_t i = PackWordsOf(d, columns, fAlong, 0, count, out, orBits);
    PackWordsOf(TexelTag(), columns, fAlong, i, count, out, orBits);
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

HWY_EXPORT(WordLinePositions);
HWY_EXPORT(WordRowTaps);
HWY_EXPORT(WordColumnTaps);

void WordLinePositions(int64_t start, int64_t step, int64_t top, uint32_t n, int32_t* index, uint64_t* weight,
                       int32_t range[2])
{
    HWY_DYNAMIC_DISPATCH(WordLinePositions)(start, step, top, n, index, weight, range);
}

void WordRowTaps(const UnitLevel& l, bool x8, uint32_t y, uint32_t f, int32_t lo, int32_t hi, const int32_t* index,
                 const uint64_t* weight, uint32_t samples, const uint16_t* w, uint32_t taps, uint32_t count,
                 uint16_t* row, uint16_t* sample, uint32_t* out, uint32_t orBits)
{
    HWY_DYNAMIC_DISPATCH(WordRowTaps)(l, x8, y, f, lo, hi, index, weight, samples, w, taps, count, row, sample, out,
                                      orBits);
}

void WordColumnTaps(const TapRow* rows, uint32_t taps, bool x8, uint32_t first, uint32_t count, uint32_t fAlong,
                    uint16_t* columns, uint32_t* out, uint32_t orBits)
{
    HWY_DYNAMIC_DISPATCH(WordColumnTaps)(rows, taps, x8, first, count, fAlong, columns, out, orBits);
}

} // namespace os::raster::detail
#endif
