// Software rasteriser: the triangles of a list, one batch of prepared vertices at a time. A
// triangle inside every plane whose varyings are the same at its three vertices and whose box
// spans a few pixels is covered here: its edge functions relative to its own box in 32 bits,
// the columns of a row tested four at a time, the colour shaded once for a run of triangles
// with the same varyings. Everything else goes the one-triangle way. A compact batch (snapped
// positions, for the common vertex made straight from its stream) sets up a vector's worth of
// triangles at a time, and the plain ones of at most 4 x 4 pixels are covered in lanes, their
// rows' four words read, blended and written back.
//
// The kernels are compiled once per vector target (this file includes itself through
// foreach_target.h) as Pipeline::BatchLanes<target>, whose lanes are as many as the target's
// vectors hold; every target gives the same pixels and counts. The entry points dispatch once
// per batch; the rest of the file is compiled once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/RasterBatch.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "platform/raster/RasterInternal.h"

#ifndef OS_RASTER_BATCH_SHARED
#define OS_RASTER_BATCH_SHARED
namespace os::raster::detail {

using namespace os::d3d;

namespace {

bool gTriangleBatches = true;

// Snapped coordinates are inside the guard band (below 2^31 in 1/256 pixel when the viewport
// keeps them to 32 bits, and far below 2^62 otherwise): floor and ceiling of v / 256 by shifts.
inline int64_t Floor256(int64_t v) { return v >> 8; }
inline int64_t Ceil256(int64_t v) { return -((-v) >> 8); }

inline int32_t ClampBound(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : (int32_t)v); }

// Whether the three vertices' varyings from first to count are the same floats (as floats
// compare), in whole registers of four.
inline bool SameVaryings(const float* va, const float* vb, const float* vc, uint32_t first, uint32_t count)
{
    bool same = true;
    for (uint32_t j = first; j < count; j += 4)
        for (uint32_t k = j; k < j + 4; ++k)
            same &= va[k] == vb[k] && va[k] == vc[k];
    return same;
}

// The same bits in the first `count` floats; in whole registers of four.
inline bool SameWords(const float* a, const float* b, uint32_t count) { return std::memcmp(a, b, count * sizeof(float)) == 0; }
inline bool SameRegisters(const float* a, const float* b, uint32_t count)
{
    return SameWords(a, b, (count + 3) & ~3u);
}

// What the screen mapping needs of the viewport and the guard band, and the bounds the compact
// tests compare with.
struct ScreenBounds {
    double g0, g1, g2, g3, vpX, vpY, vpW, vpH, left, right, top, bottom, minZ, rangeZ;
    // The right and bottom bounds of |x| and |y| for w = 1 as the largest floats not above them
    // (a float compares with the bound as with that float).
    float g1f, g2f;
};

// The largest float not above v (v positive).
inline float FloatBelow(double v)
{
    const float f = (float)v;
    return (double)f > v ? std::nextafter(f, 0.0f) : f;
}

inline ScreenBounds MakeScreenBounds(const double guard[4], double vpX, double vpY, double vpW, double vpH, double minZ,
                                     double maxZ)
{
    return {guard[0],
            guard[1],
            guard[2],
            guard[3],
            vpX,
            vpY,
            vpW,
            vpH,
            vpX - kGuardBand - 1.0,
            vpX + vpW + kGuardBand + 1.0,
            vpY - kGuardBand - 1.0,
            vpY + vpH + kGuardBand + 1.0,
            minZ,
            maxZ - minZ,
            FloatBelow(guard[1]),
            FloatBelow(guard[2])};
}

} // namespace
} // namespace os::raster::detail
#endif // OS_RASTER_BATCH_SHARED

HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The bits of a mask, lane i as bit i (at most 16 lanes). The bytes are read back one at a
// time, as they were written: a wider load of them would wait for the stores.
template <class D, class M>
inline uint64_t MaskBits(D d, M mask)
{
    static_assert(hn::MaxLanes(D()) <= 16, "at most 16 lanes");
    uint8_t bytes[2];
    hn::StoreMaskBits(d, mask, bytes);
    if constexpr (hn::MaxLanes(D()) <= 8)
        return bytes[0];
    else
        return bytes[0] | (uint64_t)(hn::Lanes(d) > 8 ? bytes[1] : 0) << 8;
}

// The screen mapping and snap of Lanes(dd) vertices' clip positions (x, y, w) in double lanes:
// the snapped X and Y. `unit` where every w is 1.
template <class DD, class V>
inline void MapLanes(DD dd, const ScreenBounds& k, V x, V y, V w, bool unit, int32_t* X, int32_t* Y)
{
    const hn::Rebind<int32_t, DD> di;
    const auto one = hn::Set(dd, 1.0), half = hn::Set(dd, 0.5);
    // x / w and y / w as x (1 / w): where every w is 1, 1 / w is 1 and the products are x and y.
    V nx = x, ny = y;
    if (!unit) {
        const auto rw = hn::Div(one, w);
        nx = hn::Mul(x, rw);
        ny = hn::Mul(y, rw);
    }
    auto sx = hn::Add(hn::Set(dd, k.vpX), hn::Mul(hn::Mul(hn::Add(one, nx), half), hn::Set(dd, k.vpW)));
    ny = hn::Neg(ny);
    auto sy = hn::Add(hn::Set(dd, k.vpY), hn::Mul(hn::Mul(hn::Add(one, ny), half), hn::Set(dd, k.vpH)));
    sx = hn::Min(hn::Max(sx, hn::Set(dd, k.left)), hn::Set(dd, k.right));
    sy = hn::Min(hn::Max(sy, hn::Set(dd, k.top)), hn::Set(dd, k.bottom));
    // The snap's floor, exact below 2^31.
    const auto scale = hn::Set(dd, 256.0);
    hn::StoreU(hn::DemoteTo(di, hn::Floor(hn::Add(hn::Mul(sx, scale), half))), di, X);
    hn::StoreU(hn::DemoteTo(di, hn::Floor(hn::Add(hn::Mul(sy, scale), half))), di, Y);
}

// Lanes(dd) vertices' clip positions (x, y, z, w) in double lanes, for the position alone: the
// snapped X and Y, and -1 where the vertex is finite and inside every plane, else 0 (a vertex
// outside any plane only needs to be known as such; its X and Y are never read).
template <class DD, class V>
inline void CompactLanes(DD dd, const ScreenBounds& k, V x, V y, V z, V w, int32_t* X, int32_t* Y, int32_t* inside)
{
    const hn::Rebind<int32_t, DD> di;
    const auto zero = hn::Zero(dd);
    // Outcode's planes as comparisons that fail for NaN: z >= 0, w >= z, w >= kMinW, and |x|
    // and |y| within the right and bottom bounds times w (the left and top bounds are their
    // negations). With w also below infinity, x, y and z (bounded by it) are finite too.
    const auto in = hn::And(
        hn::And(hn::And(hn::Ge(z, zero), hn::Ge(w, z)),
                hn::And(hn::Ge(w, hn::Set(dd, kMinW)), hn::Le(w, hn::Set(dd, std::numeric_limits<double>::max())))),
        hn::And(hn::Le(hn::Abs(x), hn::Mul(hn::Set(dd, k.g1), w)), hn::Le(hn::Abs(y), hn::Mul(hn::Set(dd, k.g2), w))));
    hn::StoreU(hn::DemoteTo(di, hn::IfThenElseZero(in, hn::Set(dd, -1.0))), di, inside);
    MapLanes(dd, k, x, y, w, hn::AllTrue(dd, hn::Eq(w, hn::Set(dd, 1.0))), X, Y);
}

} // namespace HWY_NAMESPACE

template <>
struct Pipeline::BatchLanes<HWY_TARGET> {
    // PrepareVertices for vertices i on, Lanes(dd) at a time in the lanes of the same double
    // operations (only where snapped positions fit 32 bits); answers where it stopped.
    template <class DD>
    static uint32_t PrepareVertexRun(DD dd, const Pipeline& p, const float* vertices, uint32_t i, uint32_t count,
                                     PreparedVertex* out)
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const hn::Rebind<float, DD> df;
        const hn::Rebind<int32_t, DD> di;
        const hn::Rebind<uint32_t, DD> du;
        const hn::RebindToSigned<DD> d64;
        const size_t n = hn::Lanes(dd);
        const uint32_t stride = p.mLayout->stride;
        const ScreenBounds k = MakeScreenBounds(p.mGuard, p.mVpX, p.mVpY, p.mVpW, p.mVpH, p.mMinZ, p.mMaxZ);
        // Outcode's planes and ToScreen's mapping, lane i for vertex i of the run.
        const auto zero = hn::Zero(dd), minW = hn::Set(dd, kMinW), one = hn::Set(dd, 1.0), half = hn::Set(dd, 0.5);
        const auto g0 = hn::Set(dd, k.g0), g1 = hn::Set(dd, k.g1), g2 = hn::Set(dd, k.g2), g3 = hn::Set(dd, k.g3);
        const auto scale = hn::Set(dd, 256.0), unscale = hn::Set(dd, 1.0 / 256.0);
        const auto exponent = hn::Set(du, 0x7F800000u);
        auto bit = [&](auto mask, int64_t b) { return hn::IfThenElseZero(hn::RebindMask(d64, mask), hn::Set(d64, b)); };
        alignas(64) float c[4][HWY_LANES(double)];
        alignas(64) double fx[HWY_LANES(double)], fy[HWY_LANES(double)], fz[HWY_LANES(double)], fq[HWY_LANES(double)];
        alignas(64) int32_t ix[HWY_LANES(double)], iy[HWY_LANES(double)];
        alignas(64) int64_t codes[HWY_LANES(double)];
        for (; i + n <= count; i += n) {
            const float* v = vertices + (size_t)i * stride;
            for (size_t j = 0; j < n; ++j)
                for (int m = 0; m < 4; ++m)
                    c[m][j] = v[j * stride + m];
            // Not finite: every exponent bit set in one of the vertex's x, y, z, w.
            auto infinite = [&](const float* f) {
                const auto bits = hn::BitCast(du, hn::Load(df, f));
                return hn::Eq(hn::And(bits, exponent), exponent);
            };
            const uint64_t notFinite =
                HWY_NAMESPACE::MaskBits(du, hn::Or(hn::Or(infinite(c[0]), infinite(c[1])), hn::Or(infinite(c[2]), infinite(c[3]))));
            const auto x = hn::PromoteTo(dd, hn::Load(df, c[0])), y = hn::PromoteTo(dd, hn::Load(df, c[1]));
            const auto z = hn::PromoteTo(dd, hn::Load(df, c[2])), w = hn::PromoteTo(dd, hn::Load(df, c[3]));
            auto code = bit(hn::Lt(z, zero), 1);
            code = hn::Or(code, bit(hn::Lt(hn::Sub(w, z), zero), 2));
            code = hn::Or(code, bit(hn::Lt(hn::Sub(w, minW), zero), 4));
            code = hn::Or(code, bit(hn::Lt(hn::Sub(x, hn::Mul(g0, w)), zero), 8));
            code = hn::Or(code, bit(hn::Lt(hn::Sub(hn::Mul(g1, w), x), zero), 16));
            code = hn::Or(code, bit(hn::Lt(hn::Sub(hn::Mul(g2, w), y), zero), 32));
            code = hn::Or(code, bit(hn::Lt(hn::Sub(y, hn::Mul(g3, w)), zero), 64));
            // The screen position where w >= kMinW (every vertex inside the planes): 1 / w (exactly
            // 1 for w = 1), the mapping, the clamps as max and min, the snap's floor in 32 bits.
            const auto rw = hn::Div(one, w);
            auto sx = hn::Add(hn::Set(dd, k.vpX), hn::Mul(hn::Mul(hn::Add(one, hn::Mul(x, rw)), half), hn::Set(dd, k.vpW)));
            const auto ny = hn::Neg(hn::Mul(y, rw));
            auto sy = hn::Add(hn::Set(dd, k.vpY), hn::Mul(hn::Mul(hn::Add(one, ny), half), hn::Set(dd, k.vpH)));
            sx = hn::Min(hn::Max(sx, hn::Set(dd, k.left)), hn::Set(dd, k.right));
            sy = hn::Min(hn::Max(sy, hn::Set(dd, k.top)), hn::Set(dd, k.bottom));
            const auto snapX = hn::DemoteTo(di, hn::Floor(hn::Add(hn::Mul(sx, scale), half)));
            const auto snapY = hn::DemoteTo(di, hn::Floor(hn::Add(hn::Mul(sy, scale), half)));
            hn::Store(hn::Mul(hn::PromoteTo(dd, snapX), unscale), dd, fx);
            hn::Store(hn::Mul(hn::PromoteTo(dd, snapY), unscale), dd, fy);
            hn::Store(hn::Add(hn::Set(dd, k.minZ), hn::Mul(hn::Mul(z, rw), hn::Set(dd, k.rangeZ))), dd, fz);
            hn::Store(rw, dd, fq);
            hn::Store(snapX, di, ix);
            hn::Store(snapY, di, iy);
            hn::Store(code, d64, codes);
            for (size_t j = 0; j < n; ++j) {
                PreparedVertex& o = out[i + j];
                o.finite = ((notFinite >> j) & 1) == 0;
                o.code = (uint32_t)codes[j];
                o.s.X = ix[j];
                o.s.Y = iy[j];
                o.s.x = fx[j];
                o.s.y = fy[j];
                o.s.z = fz[j];
                o.s.q = fq[j];
                o.s.v = v + j * stride + 4;
            }
        }
        return i;
    }

    static uint32_t PrepareVertexPairs(const Pipeline& p, const float* vertices, uint32_t count, PreparedVertex* out)
    {
        namespace hn = hwy::HWY_NAMESPACE;
        // Whole vectors, then pairs: the caller does the last one.
        const uint32_t i = PrepareVertexRun(hn::ScalableTag<double>(), p, vertices, 0, count, out);
        return PrepareVertexRun(hn::FixedTag<double, 2>(), p, vertices, i, count, out);
    }

    // PrepareList's snapped positions and flags, into mListX, mListY and mListInside.
    static void PrepareListCompact(Pipeline& p, const float* vertices, uint32_t count)
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const hn::ScalableTag<double> dd;
        const hn::Rebind<float, decltype(dd)> df;
        const size_t n = hn::Lanes(dd);
        const uint32_t stride = p.mLayout->stride;
        const ScreenBounds k = MakeScreenBounds(p.mGuard, p.mVpX, p.mVpY, p.mVpW, p.mVpH, p.mMinZ, p.mMaxZ);
        alignas(64) float c[4][HWY_LANES(double)];
        uint32_t i = 0;
        for (; i + n <= count; i += n) {
            const float* v = vertices + (size_t)i * stride;
            for (size_t j = 0; j < n; ++j)
                for (int m = 0; m < 4; ++m)
                    c[m][j] = v[j * stride + m];
            HWY_NAMESPACE::CompactLanes(dd, k, hn::PromoteTo(dd, hn::Load(df, c[0])), hn::PromoteTo(dd, hn::Load(df, c[1])),
                                        hn::PromoteTo(dd, hn::Load(df, c[2])), hn::PromoteTo(dd, hn::Load(df, c[3])),
                                        p.mListX + i, p.mListY + i, p.mListInside + i);
        }
        for (; i < count; ++i)
            p.CompactOne(vertices + (size_t)i * stride, i);
        for (; i < kListBatch + 8; ++i)
            p.mListX[i] = p.mListY[i] = p.mListInside[i] = 0;
    }

    // PrepareListCompact for vertices straight from their streams: each 16 bytes (x, y, z and
    // the colour word), their clip positions made as ProcessRange makes them.
    static void PrepareListStreams(Pipeline& p, const VertexProcessor::PositionColour& input, uint64_t first,
                                   uint32_t count)
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const hn::ScalableTag<float> df;
        const hn::Half<decltype(df)> dh;
        const hn::Rebind<double, decltype(dh)> dd;
        const hn::RebindToSigned<decltype(df)> di;
        const size_t n = hn::Lanes(df), half = hn::Lanes(dd);
        const ScreenBounds k = MakeScreenBounds(p.mGuard, p.mVpX, p.mVpY, p.mVpW, p.mVpH, p.mMinZ, p.mMaxZ);
        const float* m = input.matrix;
        // ProcessRange's products and sums for the clip position, component c of the vertices
        // in the lanes of one register: ((x m0c + y m1c) + z m2c) + 1 m3c.
        using VF = hn::Vec<decltype(df)>;
        VF column[4][4];
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 3; ++r)
                column[r][c] = hn::Set(df, m[4 * r + c]);
            column[3][c] = hn::Mul(hn::Set(df, 1.0f), hn::Set(df, m[12 + c]));
        }
        // Vertices i to i + n - 1 from 16 bytes each, one after another.
        auto lanes = [&](const float* packed, uint32_t i) {
            VF x, y, z, word;
            hn::LoadInterleaved4(df, packed, x, y, z, word);
            VF clip[4];
            for (int c = 0; c < 4; ++c)
                clip[c] = hn::Add(hn::Add(hn::Add(hn::Mul(x, column[0][c]), hn::Mul(y, column[1][c])), hn::Mul(z, column[2][c])),
                                  column[3][c]);
            hn::StoreU(hn::BitCast(di, word), di, p.mListColour + i);
            if (hn::AllTrue(df, hn::Eq(clip[3], hn::Set(df, 1.0f)))) {
                // Every w 1 (the common case): CompactLanes' tests where w = 1 in the float lanes
                // (z >= 0, 1 >= z, |x| and |y| within the bounds, none true for NaN), no division.
                const auto in = hn::And(hn::And(hn::Ge(clip[2], hn::Zero(df)), hn::Le(clip[2], hn::Set(df, 1.0f))),
                                        hn::And(hn::Le(hn::Abs(clip[0]), hn::Set(df, k.g1f)),
                                                hn::Le(hn::Abs(clip[1]), hn::Set(df, k.g2f))));
                hn::StoreU(hn::VecFromMask(di, hn::RebindMask(di, in)), di, p.mListInside + i);
                const auto unit = hn::Set(dd, 1.0);
                HWY_NAMESPACE::MapLanes(dd, k, hn::PromoteTo(dd, hn::LowerHalf(dh, clip[0])),
                                        hn::PromoteTo(dd, hn::LowerHalf(dh, clip[1])), unit, true, p.mListX + i,
                                        p.mListY + i);
                HWY_NAMESPACE::MapLanes(dd, k, hn::PromoteTo(dd, hn::UpperHalf(dh, clip[0])),
                                        hn::PromoteTo(dd, hn::UpperHalf(dh, clip[1])), unit, true,
                                        p.mListX + i + half, p.mListY + i + half);
                return;
            }
            HWY_NAMESPACE::CompactLanes(dd, k, hn::PromoteTo(dd, hn::LowerHalf(dh, clip[0])),
                                        hn::PromoteTo(dd, hn::LowerHalf(dh, clip[1])),
                                        hn::PromoteTo(dd, hn::LowerHalf(dh, clip[2])),
                                        hn::PromoteTo(dd, hn::LowerHalf(dh, clip[3])), p.mListX + i, p.mListY + i,
                                        p.mListInside + i);
            HWY_NAMESPACE::CompactLanes(dd, k, hn::PromoteTo(dd, hn::UpperHalf(dh, clip[0])),
                                        hn::PromoteTo(dd, hn::UpperHalf(dh, clip[1])),
                                        hn::PromoteTo(dd, hn::UpperHalf(dh, clip[2])),
                                        hn::PromoteTo(dd, hn::UpperHalf(dh, clip[3])), p.mListX + i + half,
                                        p.mListY + i + half, p.mListInside + i + half);
        };
        const uint64_t stride = input.stride;
        const uint8_t* at = input.bytes + first * stride;
        alignas(64) float packed[4 * HWY_LANES(float)];
        uint32_t i = 0;
        for (; i + n <= count; i += n, at += n * stride) {
            if (stride == 16) {
                lanes(reinterpret_cast<const float*>(at), i);
                continue;
            }
            for (size_t j = 0; j < n; ++j)
                std::memcpy(packed + 4 * j, at + j * stride, 16);
            lanes(packed, i);
        }
        if (i < count) {
            // The last few through the same operations from a copy; the lanes past them cleared
            // (a batch's vertices are a whole number of vectors: nothing is written past it).
            std::memset(packed, 0, sizeof packed);
            for (uint32_t j = 0; i + j < count; ++j)
                std::memcpy(packed + 4 * j, at + j * stride, 16);
            lanes(packed, i);
            i = count;
        }
        for (; i < kListBatch + 8; ++i)
            p.mListX[i] = p.mListY[i] = p.mListInside[i] = p.mListColour[i] = 0;
    }

    // DrawScreenTriangle for a triangle of positive area whose varyings are the same at its
    // three vertices, when its box is small enough for edge functions in 32 bits; false (nothing
    // done) when it is not.
    static bool SmallConstantTriangle(Pipeline& p, const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                      const float* varyings)
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const int64_t minX = std::min({a.X, b.X, c.X}), maxX = std::max({a.X, b.X, c.X});
        const int64_t minY = std::min({a.Y, b.Y, c.Y}), maxY = std::max({a.Y, b.Y, c.Y});
        if (maxX - minX > 17 * 256 || maxY - minY > 17 * 256)
            return false;
        // DrawScreenTriangle's pixel bounds.
        const int32_t bx0 = ClampBound(Ceil256(minX - 128), p.mClipX0, p.mClipX1);
        const int32_t bx1 = ClampBound(Floor256(maxX - 128), p.mClipX0 - 1, p.mClipX1 - 1);
        const int32_t by0 = ClampBound(Ceil256(minY - 128), p.mClipY0, p.mClipY1);
        const int32_t by1 = ClampBound(Floor256(maxY - 128), p.mClipY0 - 1, p.mClipY1 - 1);
        if (bx0 > bx1 || by0 > by1)
            return true;
        if (bx1 - bx0 >= 16)
            return false;
        if (!p.SmallColour(varyings))
            return true;

        // Edge functions at the pixel centres of the box, relative to its first centre (ox, oy).
        // The vertices lie within 17 pixels of every centre of the box (the centres lie inside the
        // vertices' box), so each coordinate below and each product (at most 4352 x 4352) is far
        // inside 32 bits, and so is every edge function of the box: the same values as the 64-bit
        // ones. E = dx (cy - y) - dy (cx - x) - bias; inside when no edge function is negative.
        const int64_t ox = (int64_t)bx0 * 256 + 128, oy = (int64_t)by0 * 256 + 128;
        const int32_t rx[3] = {(int32_t)(a.X - ox), (int32_t)(b.X - ox), (int32_t)(c.X - ox)};
        const int32_t ry[3] = {(int32_t)(a.Y - oy), (int32_t)(b.Y - oy), (int32_t)(c.Y - oy)};
        int32_t e[3], stepX[3], stepY[3];
        for (int i = 0; i < 3; ++i) {
            const int j = i == 2 ? 0 : i + 1;
            const int32_t dx = rx[j] - rx[i], dy = ry[j] - ry[i];
            // A top edge runs right along the top, a left edge runs up: those keep E = 0.
            const int32_t bias = ((dy == 0 && dx > 0) || dy < 0) ? 0 : 1;
            e[i] = dy * rx[i] - dx * ry[i] - bias;
            stepX[i] = dy * 256;
            stepY[i] = dx * 256;
        }
        const int32_t columns = bx1 - bx0 + 1;
        const uint32_t columnMask = (uint32_t)((1u << columns) - 1);
        const bool plain = p.mPixels->PlainSpans();
        // Depth as DrawScreenTriangle's planes give it, around the first vertex.
        double z = a.z + p.mDepthBias, zdx = 0.0, zdy = 0.0;
        if (!plain && p.mPixels->UsesDepth()) {
            const double e1x = b.x - a.x, e1y = b.y - a.y, e2x = c.x - a.x, e2y = c.y - a.y;
            const double det = e1x * e2y - e2x * e1y;
            zdx = ((b.z - a.z) * e2y - (c.z - a.z) * e1y) / det;
            zdy = ((c.z - a.z) * e1x - (b.z - a.z) * e2x) / det;
        }
        uint64_t written = 0;
        // A row's pixels inside a triangle are one run, given by the bits of its covered columns.
        const auto writeRun = [&](int32_t y, uint32_t inside) -> uint64_t {
            const int32_t x0 = bx0 + __builtin_ctz(inside), x1 = bx0 + 32 - __builtin_clz(inside);
            if (plain)
                return p.mPixels->FillSpan(y, x0, x1);
            return p.mPixels->WriteSpan(y, x0, x1, z + zdy * ((double)y + 0.5 - a.y), zdx, a.x);
        };
        // Four columns in the lanes: column k's E at e - k stepX.
        const hn::FixedTag<int32_t, 4> d4;
        using V4 = hn::Vec<decltype(d4)>;
        const V4 zero = hn::Zero(d4), lane = hn::Iota(d4, 0);
        auto firstColumns = [&](int i) { return hn::Sub(hn::Set(d4, e[i]), hn::Mul(lane, hn::Set(d4, stepX[i]))); };
        if (columns <= 4) {
            // One group of four columns a row.
            V4 r0 = firstColumns(0), r1 = firstColumns(1), r2 = firstColumns(2);
            const V4 s0 = hn::Set(d4, stepY[0]), s1 = hn::Set(d4, stepY[1]), s2 = hn::Set(d4, stepY[2]);
            if (plain && bx0 + 4 <= p.mClipX1) {
                // All four columns lie inside the clip rectangle: a row is written as a block, the
                // covered lanes taking the colour's word and the others keeping theirs (a row's
                // covered pixels are the run the spans would fill).
                const V4 colour = hn::Set(d4, (int32_t)p.mPixels->ConstantWord());
                const V4 beyond = hn::VecFromMask(d4, hn::Gt(lane, hn::Set(d4, columns - 1)));
                uint8_t* row = p.mPixels->TargetAt(bx0, by0);
                const uint64_t pitch = p.mPixels->TargetPitch();
                V4 outsideCount = zero;  // minus the lanes left alone
                for (int32_t y = by0; y <= by1; ++y, row += pitch) {
                    const V4 outside = hn::Or(hn::ShiftRight<31>(hn::Or(hn::Or(r0, r1), r2)), beyond);
                    r0 = hn::Add(r0, s0);
                    r1 = hn::Add(r1, s1);
                    r2 = hn::Add(r2, s2);
                    int32_t* at = reinterpret_cast<int32_t*>(row);
                    const V4 old = hn::LoadU(d4, at);
                    hn::StoreU(hn::Or(hn::And(outside, old), hn::AndNot(outside, colour)), d4, at);
                    outsideCount = hn::Add(outsideCount, outside);
                }
                p.pixelsWritten += (uint64_t)(4 * (by1 - by0 + 1) + hn::GetLane(hn::SumOfLanes(d4, outsideCount)));
                return true;
            }
            for (int32_t y = by0; y <= by1; ++y) {
                const uint32_t outside = (uint32_t)HWY_NAMESPACE::MaskBits(d4, hn::Lt(hn::Or(hn::Or(r0, r1), r2), zero));
                r0 = hn::Add(r0, s0);
                r1 = hn::Add(r1, s1);
                r2 = hn::Add(r2, s2);
                const uint32_t inside = ~outside & columnMask;
                if (inside)
                    written += writeRun(y, inside);
            }
        } else {
            const int32_t groups = (columns + 3) / 4;
            V4 rows[3][4];
            for (int i = 0; i < 3; ++i) {
                rows[i][0] = firstColumns(i);
                for (int32_t g = 1; g < groups; ++g)
                    rows[i][g] = hn::Add(rows[i][g - 1], hn::Set(d4, -4 * stepX[i]));
            }
            for (int32_t y = by0; y <= by1; ++y) {
                uint32_t outside = 0;
                for (int32_t g = 0; g < groups; ++g) {
                    const V4 v = hn::Or(hn::Or(rows[0][g], rows[1][g]), rows[2][g]);
                    outside |= (uint32_t)HWY_NAMESPACE::MaskBits(d4, hn::Lt(v, zero)) << (4 * g);
                    for (int i = 0; i < 3; ++i)
                        rows[i][g] = hn::Add(rows[i][g], hn::Set(d4, stepY[i]));
                }
                const uint32_t inside = ~outside & columnMask;
                if (inside)
                    written += writeRun(y, inside);
            }
        }
        p.pixelsWritten += written;
        return true;
    }

    // TriangleList for a batch that is not compact: the small constant-coloured triangles here,
    // the others the one-triangle way.
    static uint32_t TriangleList(Pipeline& p, const float* vertices, const PreparedVertex* prepared, uint32_t count)
    {
        if (p.mListCompact)
            return CompactList(p, vertices, count);
        const uint32_t stride = p.mLayout->stride;
        uint32_t nonFinite = 0;
        const bool small = gTriangleBatches && p.mPixels->CanShadeConstant();
        // The live varyings come in whole registers; flat shading takes the colours (the first
        // two registers) from the first vertex, so only the registers past them must agree.
        const uint32_t liveCount = p.mLayout->liveCount;
        uint32_t firstCompared = 0;
        if (p.mPixels->FlatShading())
            while (firstCompared < liveCount && p.mLayout->live[firstCompared] < kColourComponents)
                firstCompared += 4;
        for (uint32_t t = 0; t < count; ++t) {
            const float* a = vertices + (size_t)3 * t * stride;
            const float* b = a + stride;
            const float* c = b + stride;
            const PreparedVertex& pa = prepared[3 * t];
            const PreparedVertex& pb = prepared[3 * t + 1];
            const PreparedVertex& pc = prepared[3 * t + 2];
            if (small && pa.finite && pb.finite && pc.finite && !(pa.code | pb.code | pc.code)) {
                // DrawScreenPolygon for one triangle: its area, the culling, the winding.
                const ScreenVertex& sa = pa.s;
                const int64_t area = (pb.s.X - sa.X) * (pc.s.Y - sa.Y) - (pc.s.X - sa.X) * (pb.s.Y - sa.Y);
                if (area == 0)
                    continue;
                const bool clockwise = area > 0;
                if ((p.mCull == D3DCULL_CW && clockwise) || (p.mCull == D3DCULL_CCW && !clockwise))
                    continue;
                ++p.primitivesDrawn;
                const ScreenVertex& s1 = clockwise ? pb.s : pc.s;
                const ScreenVertex& s2 = clockwise ? pc.s : pb.s;
                // The same varyings at the three vertices (as floats compare): no planes.
                const float* va = a + 4;
                const float* vb = b + 4;
                const float* vc = c + 4;
                if (SameVaryings(va, vb, vc, firstCompared, liveCount) && SmallConstantTriangle(p, sa, s1, s2, va))
                    continue;
                p.mSmallValid = false;
                p.DrawScreenTriangle(sa, s1, s2, va);
                continue;
            }
            p.mSmallValid = false;
            if (!p.Triangle(a, b, c, pa, pb, pc, false))
                ++nonFinite;
        }
        return nonFinite;
    }

    // TriangleList for a compact batch, a vector's worth of triangles set up at a time (from
    // positions in 1/256 pixel below 2^30 each way: their differences fit 32 bits). `prepared`
    // is not read: a triangle going the per-triangle way prepares its vertices then.
    static uint32_t CompactList(Pipeline& p, const float* vertices, uint32_t count)
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const hn::ScalableTag<int32_t> d;
        using V = hn::Vec<decltype(d)>;
        constexpr size_t kMost = HWY_LANES(int32_t);
        const uint32_t lanes = (uint32_t)hn::Lanes(d);
        const uint32_t stride = p.mLayout->stride;
        const uint32_t liveCount = p.mLayout->liveCount;
        uint32_t firstCompared = 0;
        if (p.mPixels->FlatShading())
            while (firstCompared < liveCount && p.mLayout->live[firstCompared] < kColourComponents)
                firstCompared += 4;
        const bool plain = p.mPixels->PlainSpans();
        const int32_t cull = p.mCull == D3DCULL_CW ? 1 : (p.mCull == D3DCULL_CCW ? -1 : 0);
        uint32_t nonFinite = 0;
        // What a group's set-up gives each triangle, a lane each.
        alignas(64) int32_t state[kMost], area[kMost], box[4][kMost], edge[3][kMost], stepX[3][kMost], stepY[3][kMost];
        // Triangle k's covered pixels where it goes the fast way: bit 4r + c for column c of
        // row r of its box.
        alignas(64) int32_t cover[kMost], pixelCount[kMost];
        alignas(64) int32_t rowAt[4][kMost];
        const hn::FixedTag<int32_t, 4> d4;
        using V4 = hn::Vec<decltype(d4)>;
        // Triangle k of the group at t0 the per-triangle way, as TriangleList draws it.
        uint32_t t0 = 0;
        auto perTriangle = [&](uint32_t k) {
            p.ListFloats();
            const uint32_t t = t0 + k;
            const float* a = vertices + (size_t)3 * t * stride;
            const float* b = a + stride;
            const float* c = b + stride;
            // The rest of what the vertices' preparation gives, worked out now.
            PreparedVertex local[3];
            p.PrepareVertices(a, 3, local);
            const PreparedVertex& pa = local[0];
            const PreparedVertex& pb = local[1];
            const PreparedVertex& pc = local[2];
            if (!state[k]) {
                // Outside a plane, not finite, or larger: the one-triangle path.
                p.mSmallValid = false;
                if (!p.Triangle(a, b, c, pa, pb, pc, false))
                    ++nonFinite;
                return;
            }
            // DrawScreenPolygon for one triangle: its area, the culling, the winding.
            const int32_t twiceArea = area[k];
            if (twiceArea == 0 || (cull > 0 && twiceArea > 0) || (cull < 0 && twiceArea < 0))
                return;
            ++p.primitivesDrawn;
            const ScreenVertex& sa = pa.s;
            const ScreenVertex& s1 = twiceArea > 0 ? pb.s : pc.s;
            const ScreenVertex& s2 = twiceArea > 0 ? pc.s : pb.s;
            const float* va = a + 4;
            const float* vb = b + 4;
            const float* vc = c + 4;
            if (!SameVaryings(va, vb, vc, firstCompared, liveCount)) {
                p.mSmallValid = false;
                p.DrawScreenTriangle(sa, s1, s2, va);
                return;
            }
            const int32_t bx0 = box[0][k], bx1 = box[1][k], by0 = box[2][k], by1 = box[3][k];
            if (bx0 > bx1 || by0 > by1)
                return;
            if (!plain || bx1 - bx0 >= 4 || bx0 + 4 > p.mClipX1) {
                if (!SmallConstantTriangle(p, sa, s1, s2, va)) {
                    p.mSmallValid = false;
                    p.DrawScreenTriangle(sa, s1, s2, va);
                }
                return;
            }
            const bool known = p.mSmallValid && SameRegisters(va, p.mSmallVaryings, liveCount);
            if (!(known ? p.mSmallPasses : p.SmallColour(va)))
                return;
            // Four columns inside the clip rectangle: a row's pixels as a block, the covered
            // lanes taking the colour's word and the others keeping theirs (a row's covered
            // pixels are the run the spans would fill).
            const V4 lane = hn::Iota(d4, 0);
            V4 r[3], step[3];
            for (int i = 0; i < 3; ++i) {
                r[i] = hn::Sub(hn::Set(d4, edge[i][k]), hn::Mul(lane, hn::Set(d4, stepX[i][k])));
                step[i] = hn::Set(d4, stepY[i][k]);
            }
            const V4 colour = hn::Set(d4, (int32_t)p.mPixels->ConstantWord());
            const V4 beyond = hn::VecFromMask(d4, hn::Gt(lane, hn::Set(d4, bx1 - bx0)));
            uint8_t* row = p.mPixels->TargetAt(bx0, by0);
            const uint64_t pitch = p.mPixels->TargetPitch();
            V4 outsideCount = hn::Zero(d4);  // minus the lanes left alone
            for (int32_t y = by0; y <= by1; ++y, row += pitch) {
                const V4 outside = hn::Or(hn::ShiftRight<31>(hn::Or(hn::Or(r[0], r[1]), r[2])), beyond);
                for (int i = 0; i < 3; ++i)
                    r[i] = hn::Add(r[i], step[i]);
                int32_t* at = reinterpret_cast<int32_t*>(row);
                hn::StoreU(hn::Or(hn::And(outside, hn::LoadU(d4, at)), hn::AndNot(outside, colour)), d4, at);
                outsideCount = hn::Add(outsideCount, outside);
            }
            p.pixelsWritten += (uint64_t)(4 * (by1 - by0 + 1) + hn::GetLane(hn::SumOfLanes(d4, outsideCount)));
        };
        // Where every pixel of the clip rectangle lies less than 2^31 bytes into the target, the
        // lanes' rows are found as 32-bit offsets.
        const uint64_t targetPitch = p.mPixels->TargetPitch();
        const bool nearRows = p.mClipY1 > 0 && p.mClipX1 > 0 &&
                              (uint64_t)(p.mClipY1 - 1) * targetPitch + (uint64_t)p.mClipX1 * 4 < (1ull << 31);
        uint8_t* const target = nearRows ? p.mPixels->TargetAt(0, 0) : nullptr;
        const V pitchLanes = hn::Set(d, nearRows ? (int32_t)targetPitch : 0);
        // The clip rectangle's bounds in lanes, kept out of the groups' loop (the target's
        // stores could otherwise be taken to change them).
        const V clipX0 = hn::Set(d, p.mClipX0), clipX1 = hn::Set(d, p.mClipX1);
        const V clipY0 = hn::Set(d, p.mClipY0), clipY1 = hn::Set(d, p.mClipY1);
        const V beforeX = hn::Set(d, p.mClipX0 - 1), lastX = hn::Set(d, p.mClipX1 - 1);
        const V beforeY = hn::Set(d, p.mClipY0 - 1), lastY = hn::Set(d, p.mClipY1 - 1);
        const V zero = hn::Zero(d), one = hn::Set(d, 1), three = hn::Set(d, 3), c128 = hn::Set(d, 128);
        const V laneIndex = hn::Iota(d, 0);
        // ceil((v - 128) / 256) in each lane.
        auto ceil256 = [&](V v) { return hn::Sub(zero, hn::ShiftRight<8>(hn::Sub(c128, v))); };
        // For row r of a box: the left shifts taking bit 4r + c of its covered pixels to the
        // sign of lane c.
        V4 toSign[4];
        for (int r = 0; r < 4; ++r)
            toSign[r] = hn::Sub(hn::Set(d4, 31 - 4 * r), hn::Iota(d4, 0));
        // The varyings of the colour the group's fast triangles take.
        alignas(16) float reference[kVaryingCount];
        for (t0 = 0; t0 < count; t0 += lanes) {
            const uint32_t n = std::min<uint32_t>(lanes, count - t0);
            const uint64_t all = n == 64 ? ~0ull : (1ull << n) - 1;
            // The last small triangle's colour, where it passes and its compared varyings are
            // numbers (so that the same bits are the same floats).
            bool groupColour = plain && p.mSmallValid && p.mSmallPasses;
            if (groupColour) {
                std::memcpy(reference, p.mSmallVaryings, sizeof reference);
                // (Colour words give no such varyings: SmallWord finds a word only for quotients.)
                for (uint32_t j = p.mListWords ? liveCount : firstCompared; j < liveCount; ++j)
                    groupColour = groupColour && reference[j] == reference[j];
            }
            // Vertices 3t, 3t + 1 and 3t + 2 of the group's triangles from the batch's compact
            // arrays. A triangle is set up here when all three vertices are finite and inside
            // every plane (their positions set); the other lanes take zeros.
            const size_t first = 3 * (size_t)t0;
            V ia, ib, ic;
            hn::LoadInterleaved3(d, p.mListInside + first, ia, ib, ic);
            const auto inGroup = hn::Lt(laneIndex, hn::Set(d, (int32_t)n));
            const V okLanes = hn::IfThenElseZero(inGroup, hn::And(hn::And(ia, ib), ic));
            V ax, ay, bx, by, cx, cy;
            hn::LoadInterleaved3(d, p.mListX + first, ax, bx, cx);
            hn::LoadInterleaved3(d, p.mListY + first, ay, by, cy);
            ax = hn::And(ax, okLanes);
            ay = hn::And(ay, okLanes);
            bx = hn::And(bx, okLanes);
            by = hn::And(by, okLanes);
            cx = hn::And(cx, okLanes);
            cy = hn::And(cy, okLanes);
            const V minX = hn::Min(hn::Min(ax, bx), cx), maxX = hn::Max(hn::Max(ax, bx), cx);
            const V minY = hn::Min(hn::Min(ay, by), cy), maxY = hn::Max(hn::Max(ay, by), cy);
            // Small: the box at most 17 pixels each way, so that the area and every edge function
            // over the box fit 32 bits.
            const V limit = hn::Set(d, 17 * 256);
            const auto small = hn::AndNot(
                hn::Or(hn::Gt(hn::Sub(maxX, minX), limit), hn::Gt(hn::Sub(maxY, minY), limit)),
                hn::MaskFromVec(okLanes));
            const V d1x = hn::Sub(bx, ax), d1y = hn::Sub(by, ay);
            const V d2x = hn::Sub(cx, ax), d2y = hn::Sub(cy, ay);
            const V twice = hn::Sub(hn::Mul(d1x, d2y), hn::Mul(d2x, d1y));
            // Anticlockwise ones (negative area) are covered from a, c, b.
            {
                const auto negative = hn::Lt(twice, zero);
                const V sx = hn::IfThenElse(negative, cx, bx), sy = hn::IfThenElse(negative, cy, by);
                cx = hn::IfThenElse(negative, bx, cx);
                cy = hn::IfThenElse(negative, by, cy);
                bx = sx;
                by = sy;
            }
            // Pixel bounds: centres inside the box, inside the clip rectangle.
            const V x0 = hn::Min(hn::Max(ceil256(minX), clipX0), clipX1);
            const V x1 = hn::Min(hn::Max(hn::ShiftRight<8>(hn::Sub(maxX, c128)), beforeX), lastX);
            const V y0 = hn::Min(hn::Max(ceil256(minY), clipY0), clipY1);
            const V y1 = hn::Min(hn::Max(hn::ShiftRight<8>(hn::Sub(maxY, c128)), beforeY), lastY);
            // Edge functions relative to the box's first centre.
            const V ox = hn::Add(hn::ShiftLeft<8>(x0), c128);
            const V oy = hn::Add(hn::ShiftLeft<8>(y0), c128);
            const V rx[3] = {hn::Sub(ax, ox), hn::Sub(bx, ox), hn::Sub(cx, ox)};
            const V ry[3] = {hn::Sub(ay, oy), hn::Sub(by, oy), hn::Sub(cy, oy)};
            V e[3], sx[3], sy[3];
            for (int i = 0; i < 3; ++i) {
                const int j = i == 2 ? 0 : i + 1;
                const V dx = hn::Sub(rx[j], rx[i]), dy = hn::Sub(ry[j], ry[i]);
                // Top (dy 0, dx > 0) and left (dy < 0) edges keep E = 0: bias 0, else 1.
                const auto topLeft = hn::Or(hn::Lt(dy, zero), hn::And(hn::Eq(dy, zero), hn::Gt(dx, zero)));
                const V bias = hn::Add(one, hn::VecFromMask(d, topLeft));
                e[i] = hn::Sub(hn::Sub(hn::Mul(dy, rx[i]), hn::Mul(dx, ry[i])), bias);
                sx[i] = hn::ShiftLeft<8>(dy);
                sy[i] = hn::ShiftLeft<8>(dx);
            }
            hn::Store(x0, d, box[0]);
            hn::Store(y0, d, box[2]);
            hn::Store(y1, d, box[3]);
            const V spanX = hn::Sub(x1, x0), spanY = hn::Sub(y1, y0);

            // The group's plain triangles of the last small colour, at most 4 x 4 pixels: bit k
            // of `fast` set when triangle k is drawn (inside, small, not culled, of non-zero
            // area), its three vertices carry the varyings of that colour, and its box is empty
            // or at most four columns (inside the clip rectangle) and four rows. Their coverage
            // is worked out here for all of them at once; the others go the per-triangle way
            // below, in order.
            uint64_t fast = 0, nonEmpty = 0;
            if (groupColour) {
                uint64_t colourBits = 0;
                // The three vertices' varyings against the colour's, as bits: from the colour
                // words where the batch came straight from its streams.
                if (p.mListWords) {
                    // The word of the last group's colour again, else found anew.
                    uint32_t word = p.mWord;
                    const bool known = p.mWordValid && SameWords(p.mWordVaryings, p.mSmallVaryings, 4);
                    if (known || p.SmallWord(&word)) {
                        V wa, wb, wc;
                        hn::LoadInterleaved3(d, p.mListColour + first, wa, wb, wc);
                        const V w = hn::Set(d, (int32_t)word);
                        colourBits = HWY_NAMESPACE::MaskBits(d, hn::And(hn::And(hn::Eq(wa, w), hn::Eq(wb, w)), hn::And(hn::Eq(wc, w), inGroup)));
                    }
                } else {
                    const float* a = vertices + first * stride + 4;
                    for (uint32_t k = 0; k < n; ++k, a += 3 * stride)
                        colourBits |= (uint64_t)(SameRegisters(a, reference, liveCount) &&
                                                 SameRegisters(a + stride, reference, liveCount) &&
                                                 SameRegisters(a + 2 * stride, reference, liveCount))
                                      << k;
                }
                const auto culled = cull > 0 ? hn::Gt(twice, zero) : (cull < 0 ? hn::Lt(twice, zero) : hn::Lt(zero, zero));
                const auto empty = hn::Or(hn::Lt(spanX, zero), hn::Lt(spanY, zero));
                const auto narrow =
                    hn::AndNot(hn::Or(hn::Or(hn::Gt(spanX, three), hn::Gt(spanY, three)), hn::Gt(hn::Add(x0, hn::Set(d, 4)), clipX1)),
                               small);
                const auto drawn = hn::AndNot(hn::Or(culled, hn::Eq(twice, zero)), small);
                fast = HWY_NAMESPACE::MaskBits(d, hn::And(drawn, hn::Or(empty, narrow))) & colourBits;
            }
            if (fast) {
                // Pixel (c, r) of a box: E = e - c stepX + r stepY for each edge; outside when one
                // is negative or the pixel lies beyond the box. (Columns beyond a box of fewer than
                // four lie beyond the triangle's centres: only rows beyond the clip rectangle and
                // empty boxes need the test.)
                const V none = hn::VecFromMask(d, hn::Gt(x0, x1));
                V rowE[3] = {e[0], e[1], e[2]};
                V covered = zero, outside = zero;  // minus the pixels of the 16 outside
                for (int r = 0; r < 4; ++r) {
                    const V rowOut = hn::Or(hn::VecFromMask(d, hn::Gt(hn::Set(d, r), spanY)), none);
                    V at[3] = {rowE[0], rowE[1], rowE[2]};
                    for (int c = 0; c < 4; ++c) {
                        const V out = hn::ShiftRight<31>(hn::Or(hn::Or(at[0], at[1]), hn::Or(at[2], rowOut)));
                        covered = hn::Or(covered, hn::AndNot(out, hn::Set(d, 1 << (4 * r + c))));
                        outside = hn::Add(outside, out);
                        for (int i = 0; i < 3; ++i)
                            at[i] = hn::Sub(at[i], sx[i]);
                    }
                    for (int i = 0; i < 3; ++i)
                        rowE[i] = hn::Add(rowE[i], sy[i]);
                }
                hn::Store(covered, d, cover);
                hn::Store(hn::Add(outside, hn::Set(d, 16)), d, pixelCount);
                nonEmpty = HWY_NAMESPACE::MaskBits(d, hn::Ne(covered, zero));
                p.primitivesDrawn += (uint64_t)hwy::PopCount(fast);
                uint8_t fastBytes[8];
                std::memcpy(fastBytes, &fast, sizeof fastBytes);
                const V drawnPixels = hn::IfThenElseZero(hn::LoadMaskBits(d, fastBytes), hn::Add(outside, hn::Set(d, 16)));
                p.pixelsWritten += (uint64_t)hn::GetLane(hn::SumOfLanes(d, drawnPixels));
                if (nearRows) {
                    // Each box's rows as offsets from the target's first pixel, in lanes. Rows past
                    // the box store nothing; their addresses stay on its last row.
                    V row = hn::Add(hn::Mul(y0, pitchLanes), hn::ShiftLeft<2>(x0));
                    hn::Store(row, d, rowAt[0]);
                    for (int r = 1; r < 4; ++r) {
                        row = hn::Add(row, hn::IfThenElseZero(hn::Gt(spanY, hn::Set(d, r - 1)), pitchLanes));
                        hn::Store(row, d, rowAt[r]);
                    }
                }
            }
            const V4 colourWords = hn::Set(d4, (int32_t)p.mPixels->ConstantWord());
            const uint64_t pitch = p.mPixels->TargetPitch();
            auto writeFast = [&](uint32_t k) {
                uint8_t *row0, *row1, *row2, *row3;
                if (nearRows) {
                    row0 = target + rowAt[0][k];
                    row1 = target + rowAt[1][k];
                    row2 = target + rowAt[2][k];
                    row3 = target + rowAt[3][k];
                } else {
                    row0 = p.mPixels->TargetAt(box[0][k], box[2][k]);
                    const int32_t last = box[3][k] - box[2][k];
                    row1 = last >= 1 ? row0 + pitch : row0;
                    row2 = last >= 2 ? row1 + pitch : row1;
                    row3 = last >= 3 ? row2 + pitch : row2;
                }
                // Each row's four words read, blended and written back whole (all four lie inside
                // the clip rectangle; rows past the box write their last row's words unchanged):
                // column c of row r takes the colour where bit 4r + c, shifted to the sign, is set.
                const V4 covered = hn::Set(d4, cover[k]);
                auto blendRow = [&](uint8_t* at, V4 toSign) {
                    int32_t* words = reinterpret_cast<int32_t*>(at);
                    // (The sign spread over the lane: the library's IfNegativeThenElse reads only
                    // the sign where the target blends by it, but all bits on the 128-bit targets
                    // without such a blend.)
                    const auto take = hn::MaskFromVec(hn::BroadcastSignBit(hn::Shl(covered, toSign)));
                    hn::StoreU(hn::IfThenElse(take, colourWords, hn::LoadU(d4, words)), d4, words);
                };
                blendRow(row0, toSign[0]);
                blendRow(row1, toSign[1]);
                blendRow(row2, toSign[2]);
                blendRow(row3, toSign[3]);
            };
            if (fast == all) {
                // The whole group here, in order: the triangles covering a pixel.
                for (uint64_t m = fast & nonEmpty; m; m &= m - 1)
                    writeFast((uint32_t)hwy::Num0BitsBelowLS1Bit_Nonzero64(m));
                continue;
            }
            // What the per-triangle way reads of the set-up.
            for (int i = 0; i < 3; ++i) {
                hn::Store(e[i], d, edge[i]);
                hn::Store(sx[i], d, stepX[i]);
                hn::Store(sy[i], d, stepY[i]);
            }
            hn::Store(hn::VecFromMask(d, small), d, state);
            hn::Store(twice, d, area);
            hn::Store(x1, d, box[1]);
            for (uint32_t k = 0; k < n; ++k) {
                if ((fast >> k) & 1) {
                    if ((nonEmpty >> k) & 1)
                        writeFast(k);
                    continue;
                }
                // A triangle of the group the per-triangle way.
                perTriangle(k);
                const uint64_t later = fast >> k >> 1 << k << 1;
                if (later && !(p.mSmallValid && p.mSmallPasses && SameWords(p.mSmallVaryings, reference, liveCount))) {
                    // It left another colour (or none) current: the group's later fast ones go
                    // the per-triangle way too, their counts taken back.
                    p.primitivesDrawn -= (uint64_t)hwy::PopCount(later);
                    for (uint64_t m = later; m; m &= m - 1)
                        p.pixelsWritten -= (uint64_t)pixelCount[hwy::Num0BitsBelowLS1Bit_Nonzero64(m)];
                    fast &= ~later;
                }
            }
        }
        return nonFinite;
    }
};

namespace HWY_NAMESPACE {

uint32_t BatchTriangleList(Pipeline& p, const float* vertices, const Pipeline::PreparedVertex* prepared, uint32_t count)
{
    return Pipeline::BatchLanes<HWY_TARGET>::TriangleList(p, vertices, prepared, count);
}

uint32_t BatchVertexPairs(const Pipeline& p, const float* vertices, uint32_t count, Pipeline::PreparedVertex* out)
{
    return Pipeline::BatchLanes<HWY_TARGET>::PrepareVertexPairs(p, vertices, count, out);
}

void BatchListCompact(Pipeline& p, const float* vertices, uint32_t count)
{
    Pipeline::BatchLanes<HWY_TARGET>::PrepareListCompact(p, vertices, count);
}

void BatchListStreams(Pipeline& p, const VertexProcessor::PositionColour& input, uint64_t first, uint32_t count)
{
    Pipeline::BatchLanes<HWY_TARGET>::PrepareListStreams(p, input, first, count);
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

HWY_EXPORT(BatchTriangleList);
HWY_EXPORT(BatchVertexPairs);
HWY_EXPORT(BatchListCompact);
HWY_EXPORT(BatchListStreams);

namespace {
} // namespace

bool SetTriangleBatches(bool on)
{
    const bool was = gTriangleBatches;
    gTriangleBatches = on;
    return was;
}

uint32_t Pipeline::TriangleList(const float* vertices, const PreparedVertex* prepared, uint32_t count)
{
    return HWY_DYNAMIC_DISPATCH(BatchTriangleList)(*this, vertices, prepared, count);
}

bool Pipeline::CanPrepareListStreams() const { return gTriangleBatches && mSnap30 && mPixels->CanShadeConstant(); }

void Pipeline::PrepareListStreams(const VertexProcessor::PositionColour& input, uint64_t first, uint32_t count,
                                  VertexProcessor* processor, float* vertices)
{
    mListCompact = true;
    mListWords = true;
    mListFloatsReady = false;
    mListProcessor = processor;
    mListFirst = (int64_t)first;
    mListCount = count;
    mListFloats = vertices;
    HWY_DYNAMIC_DISPATCH(BatchListStreams)(*this, input, first, count);
}

void Pipeline::PrepareList(const float* vertices, uint32_t count, PreparedVertex* out)
{
    mListCompact = false;
    mListWords = false;
    mListFloatsReady = true;
    if (gTriangleBatches && mSnap30 && mPixels->CanShadeConstant() && count <= kListBatch) {
        HWY_DYNAMIC_DISPATCH(BatchListCompact)(*this, vertices, count);
        mListCompact = true;
        return;
    }
    PrepareVertices(vertices, count, out);
}

uint32_t Pipeline::PrepareVertexPairs(const float* vertices, uint32_t count, PreparedVertex* out) const
{
    if (!gTriangleBatches || !mSnap32)
        return 0;
    return HWY_DYNAMIC_DISPATCH(BatchVertexPairs)(*this, vertices, count, out);
}

bool Pipeline::SmallColour(const float* varyings)
{
    // Shaded again only when the varyings differ from the last small triangle's.
    const uint32_t liveCount = mLayout->liveCount;
    if (!(mSmallValid && SameRegisters(varyings, mSmallVaryings, liveCount))) {
        // What the stage may read of the constants is zero unless a live component sets it.
        float constants[kVaryingCount];
        const uint32_t readable = std::max(kColourComponents, mPixels->WantedCount());
        for (uint32_t k = 0; k < readable; ++k)
            constants[k] = 0.0f;
        for (uint32_t j = 0; j < liveCount; ++j)
            constants[mLayout->live[j]] = varyings[j];
        mSmallPasses = mPixels->ShadeConstant(constants);
        std::memcpy(mSmallVaryings, varyings, liveCount * sizeof(float));
        mSmallValid = true;
    }
    return mSmallPasses;
}

// A vertex of PrepareList's compact arrays one at a time, as PrepareVertices does it.
void Pipeline::CompactOne(const float* p, uint32_t i)
{
    mListX[i] = mListY[i] = mListInside[i] = 0;
    if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3])) ||
        Outcode(p[0], p[1], p[2], p[3]) != 0)
        return;
    ScreenVertex s;
    ToScreen(p[0], p[1], p[2], p[3], p + 4, &s);
    mListX[i] = (int32_t)s.X;
    mListY[i] = (int32_t)s.Y;
    mListInside[i] = -1;
}

bool Pipeline::SmallWord(uint32_t* word)
{
    if (mWordValid && std::memcmp(mWordVaryings, mSmallVaryings, sizeof mWordVaryings) == 0) {
        *word = mWord;
        return true;
    }
    // Lanes R, G, B, A of bytes B, G, R, A: each component a byte's quotient by 255.
    static const int kShift[4] = {16, 8, 0, 24};
    uint32_t w = 0;
    for (int j = 0; j < 4; ++j) {
        const float v = mSmallVaryings[j];
        if (!(v >= 0.0f && v <= 1.0f))
            return false;
        const uint32_t b = (uint32_t)(v * 255.0f + 0.5f);
        const float back = (float)b / 255.0f;
        if (std::memcmp(&back, &v, sizeof v) != 0)
            return false;
        w |= b << kShift[j];
    }
    std::memcpy(mWordVaryings, mSmallVaryings, sizeof mWordVaryings);
    mWord = w;
    mWordValid = true;
    *word = w;
    return true;
}

} // namespace os::raster::detail
#endif // HWY_ONCE
