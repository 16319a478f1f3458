// Software rasteriser: the pipeline's row kernels (see RasterPipelineRows.h). The kernels are
// compiled once per vector target (this file includes itself through foreach_target.h); the
// dispatching entry points once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/RasterPipelineRows.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <cstring>

#include "platform/raster/RasterInternal.h"
#include "platform/raster/RasterPipelineRows.h"

HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Four pixels' values of a plane in the lanes of one register: the per-pixel operations of the
// plain code, four pixels at a time on every target.
using Four = hn::CappedTag<float, 4>;
using FourVec = hn::Vec<Four>;

constexpr size_t kPixelStride = sizeof(os::d3dx::PixelQuadRegisters::Pixel) / sizeof(float);

// Four pixels' values of one plane into their registers at out, a lane a pixel.
HWY_INLINE void StoreFour(float* out, FourVec a)
{
    const Four d;
    alignas(16) float lanes[4];
    hn::Store(a, d, lanes);
    out[0] = lanes[0];
    out[kPixelStride] = lanes[1];
    out[2 * kPixelStride] = lanes[2];
    out[3 * kPixelStride] = lanes[3];
}

// The same for two planes of neighbouring components (a coordinate's u and v), as pairs: each
// pixel's pair moved as one 64-bit lane (its bits as they are).
HWY_INLINE void StoreFourPairs(float* out, FourVec a, FourVec b)
{
    const Four d;
    const hn::Repartition<double, Four> dd;
    const auto lo = hn::BitCast(dd, hn::InterleaveLower(d, a, b)), hi = hn::BitCast(dd, hn::InterleaveUpper(d, a, b));
    const double pairs[4] = {hn::GetLane(lo), hn::ExtractLane(lo, 1), hn::GetLane(hi), hn::ExtractLane(hi, 1)};
    for (int i = 0; i < 4; ++i)
        std::memcpy(out + i * kPixelStride, &pairs[i], sizeof(double));
}

// The `count` (a multiple of 4) offsets start + i into px, whole vectors first, then the last fours.
// Each is start plus its whole number of pixels (exact), so that no vector waits on the last.
HWY_INLINE void Offsets(float* px, float start, uint32_t count)
{
    const hn::ScalableTag<float> d;
    const hn::RebindToSigned<decltype(d)> di;
    const size_t lanes = hn::Lanes(d);
    const auto from = hn::Set(d, start);
    auto i = hn::Iota(di, 0);
    size_t at = 0;
    for (; at + lanes <= count; at += lanes, i = hn::Add(i, hn::Set(di, (int32_t)lanes)))
        hn::StoreU(hn::Add(from, hn::ConvertTo(d, i)), d, px + at);
    const Four d4;
    const hn::RebindToSigned<Four> di4;
    auto i4 = hn::Add(hn::Iota(di4, 0), hn::Set(di4, (int32_t)at));
    for (; at < count; at += 4, i4 = hn::Add(i4, hn::Set(di4, 4)))
        hn::StoreU(hn::Add(hn::Set(d4, start), hn::ConvertTo(d4, i4)), d4, px + at);
}

// Offsets start + i (exact) of the pixels in the lanes, a vector at a time from pixel `first`
// on: each made from its whole number of pixels, so that no vector waits on the last.
template <class D>
class OffsetSteps {
public:
    OffsetSteps(D d, float start, uint32_t first)
        : mStart(hn::Set(d, start)), mStep(hn::Set(hn::RebindToSigned<D>(), (int32_t)hn::Lanes(d))),
          mIndex(hn::Add(hn::Iota(hn::RebindToSigned<D>(), 0), hn::Set(hn::RebindToSigned<D>(), (int32_t)first)))
    {
    }
    // This vector's offsets; the next call gives the next vector's.
    hn::Vec<D> Next()
    {
        const hn::Vec<D> at = hn::Add(mStart, hn::ConvertTo(D(), mIndex));
        mIndex = hn::Add(mIndex, mStep);
        return at;
    }

private:
    hn::Vec<D> mStart;
    hn::Vec<hn::RebindToSigned<D>> mStep, mIndex;
};

// The pair loop of RowPlaneRegisters without perspective eight pixels a register where the
// target has eight lanes (two fours stored), the same operations lane by lane; answers how many
// groups of four it stored (none on the 128-bit targets).
template <class D8>
HWY_INLINE uint32_t PairEights(D8 d8, const RowPlane& a, const RowPlane& b, float start, uint32_t groups, float* out)
{
    uint32_t g = 0;
    if constexpr (hn::MaxLanes(D8()) == 8) {
        const hn::Half<D8> dh;
        const auto rowA = hn::Set(d8, a.row), dxA = hn::Set(d8, a.dx);
        const auto rowB = hn::Set(d8, b.row), dxB = hn::Set(d8, b.dx);
        OffsetSteps<D8> offsets(d8, start, 0);
        for (; g + 2 <= groups; g += 2, out += 8 * kPixelStride) {
            const auto at = offsets.Next();
            const auto va = hn::Add(rowA, hn::Mul(dxA, at)), vb = hn::Add(rowB, hn::Mul(dxB, at));
            StoreFourPairs(out, hn::LowerHalf(dh, va), hn::LowerHalf(dh, vb));
            StoreFourPairs(out + 4 * kPixelStride, hn::UpperHalf(dh, va), hn::UpperHalf(dh, vb));
        }
    }
    return g;
}

void RowPlaneRegisters(const RowPlane* planes, uint32_t planeCount, float start, uint32_t groups, bool perspective,
                       float qRow, float qdx, float* px, float* regs)
{
    const Four d;
    // The offsets, and 1 / q's in perspective, once; the perspective planes' loops load them.
    if (px || perspective) {
        alignas(16) float own[os::d3dx::kPixelRowLength];
        if (!px)
            px = own;
        Offsets(px, start, 4 * groups);
        alignas(16) float w[os::d3dx::kPixelRowLength];
        if (perspective) {
            const FourVec one = hn::Set(d, 1.0f), qr = hn::Set(d, qRow), qd = hn::Set(d, qdx);
            for (uint32_t g = 0; g < groups; ++g)
                hn::Store(hn::Div(one, hn::Add(qr, hn::Mul(qd, hn::LoadU(d, px + 4 * g)))), d, w + 4 * g);
            for (uint32_t p = 0; p < planeCount; ++p) {
                const RowPlane& pl = planes[p];
                const uint32_t k = pl.component;
                // Two planes of neighbouring components (a coordinate's u and v) as pairs.
                const bool pair = p + 1 < planeCount && planes[p + 1].component == k + 1;
                const RowPlane& next = pair ? planes[++p] : pl;
                const FourVec row = hn::Set(d, pl.row), dx = hn::Set(d, pl.dx);
                const FourVec row2 = hn::Set(d, next.row), dx2 = hn::Set(d, next.dx);
                float* out = regs + k;
                for (uint32_t g = 0; g < groups; ++g, out += 4 * kPixelStride) {
                    const FourVec at = hn::LoadU(d, px + 4 * g), q = hn::Load(d, w + 4 * g);
                    const FourVec a = hn::Mul(hn::Add(row, hn::Mul(dx, at)), q);
                    if (pair)
                        StoreFourPairs(out, a, hn::Mul(hn::Add(row2, hn::Mul(dx2, at)), q));
                    else
                        StoreFour(out, a);
                }
            }
            return;
        }
    }
    for (uint32_t p = 0; p < planeCount; ++p) {
        const RowPlane& pl = planes[p];
        const uint32_t k = pl.component;
        const bool pair = p + 1 < planeCount && planes[p + 1].component == k + 1;
        const FourVec row = hn::Set(d, pl.row), dx = hn::Set(d, pl.dx);
        float* out = regs + k;
        if (pair) {
            const RowPlane& next = planes[++p];
            const FourVec row2 = hn::Set(d, next.row), dx2 = hn::Set(d, next.dx);
            uint32_t g = PairEights(hn::CappedTag<float, 8>(), pl, next, start, groups, out);
            out += 4 * g * kPixelStride;
            OffsetSteps<Four> offsets(d, start, 4 * g);
            for (; g < groups; ++g, out += 4 * kPixelStride) {
                const FourVec at = offsets.Next();
                StoreFourPairs(out, hn::Add(row, hn::Mul(dx, at)), hn::Add(row2, hn::Mul(dx2, at)));
            }
        } else {
            OffsetSteps<Four> offsets(d, start, 0);
            for (uint32_t g = 0; g < groups; ++g, out += 4 * kPixelStride)
                StoreFour(out, hn::Add(row, hn::Mul(dx, offsets.Next())));
        }
    }
}

void CoordRowGroups(const CoordSources& sources, float start, uint32_t groups, float* out, float* px)
{
    const CoordSources s = sources;  // a copy the stores cannot reach
    const uint32_t count = 4 * groups;
    const hn::ScalableTag<float> d;
    const size_t lanes = hn::Lanes(d);
    if (px)
        Offsets(px, start, count);
    if (!s.perspective) {
        // A pixel's four components in each 128-bit block: a plane's lanes row + dx x offset,
        // a constant's its value; lanes / 4 pixels a vector.
        const hn::RebindToSigned<decltype(d)> di;
        alignas(16) float row[4], dx[4], value[4];
        alignas(16) int32_t plane[4];
        for (int k = 0; k < 4; ++k) {
            row[k] = s.row[k];
            dx[k] = s.dx[k];
            value[k] = s.value[k];
            plane[k] = s.plane[k] ? 1 : 0;
        }
        const auto rows = hn::LoadDup128(d, row), steps = hn::LoadDup128(d, dx), values = hn::LoadDup128(d, value);
        const auto planes = hn::RebindMask(d, hn::Ne(hn::LoadDup128(di, plane), hn::Zero(di)));
        const size_t pixels = lanes / 4;
        const auto by = hn::Set(d, (float)pixels);
        auto at = [&](decltype(by) o) { return hn::IfThenElse(planes, hn::Add(rows, hn::Mul(steps, o)), values); };
        // Each lane's pixel offset: start + its block's number, stepped by whole pixels (exact),
        // four vectors' apart so that no addition waits on the one before.
        auto o0 = hn::Add(hn::Set(d, start), hn::ConvertTo(d, hn::ShiftRight<2>(hn::Iota(di, 0))));
        auto o1 = hn::Add(o0, by), o2 = hn::Add(o1, by), o3 = hn::Add(o2, by);
        const auto by4 = hn::Set(d, (float)(4 * pixels));
        size_t i = 0;
        for (; i + 4 * pixels <= count; i += 4 * pixels, out += 4 * lanes) {
            hn::StoreU(at(o0), d, out);
            hn::StoreU(at(o1), d, out + lanes);
            hn::StoreU(at(o2), d, out + 2 * lanes);
            hn::StoreU(at(o3), d, out + 3 * lanes);
            o0 = hn::Add(o0, by4);
            o1 = hn::Add(o1, by4);
            o2 = hn::Add(o2, by4);
            o3 = hn::Add(o3, by4);
        }
        for (; i < count; i += pixels, o0 = hn::Add(o0, by), out += lanes)
            hn::StoreU(at(o0), d, out);
        return;
    }
    // In perspective, four pixels a register (one quotient a pixel), then transposed.
    const Four d4;
    const FourVec four = hn::Set(d4, 4.0f), one = hn::Set(d4, 1.0f);
    const FourVec qRow = hn::Set(d4, s.qRow), qdx = hn::Set(d4, s.qdx);
    FourVec o = hn::Add(hn::Set(d4, start), hn::Iota(d4, 0.0f));
    for (uint32_t g = 0; g < groups; ++g, o = hn::Add(o, four), out += 16) {
        const FourVec w = hn::Div(one, hn::Add(qRow, hn::Mul(qdx, o)));
        FourVec v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = s.plane[k] ? hn::Mul(hn::Add(hn::Set(d4, s.row[k]), hn::Mul(hn::Set(d4, s.dx[k]), o)), w)
                              : hn::Set(d4, s.value[k]);
        // Transposed: pixel i's x, y, z and w one after another.
        const FourVec t0 = hn::InterleaveLower(d4, v[0], v[1]), t1 = hn::InterleaveUpper(d4, v[0], v[1]);
        const FourVec t2 = hn::InterleaveLower(d4, v[2], v[3]), t3 = hn::InterleaveUpper(d4, v[2], v[3]);
        hn::StoreU(hn::ConcatLowerLower(d4, t2, t0), d4, out);
        hn::StoreU(hn::ConcatUpperUpper(d4, t2, t0), d4, out + 4);
        hn::StoreU(hn::ConcatLowerLower(d4, t3, t1), d4, out + 8);
        hn::StoreU(hn::ConcatUpperUpper(d4, t3, t1), d4, out + 12);
    }
}

void SmallTriangleRows(const int32_t e[3], const int32_t stepX[3], const int32_t stepY[3], int32_t columns,
                       int32_t rows, uint32_t* inside)
{
    const hn::ScalableTag<int32_t> d;
    const size_t lanes = hn::Lanes(d);
    // Each edge's offset from the first column, in whole vectors of columns (at most 16).
    alignas(64) int32_t offsets[3][16];
    for (int i = 0; i < 3; ++i)
        for (int32_t x = 0; x < 16; ++x)
            offsets[i][x] = -x * stepX[i];
    const uint32_t columnMask = (uint32_t)((1ull << columns) - 1);
    int32_t f[3] = {e[0], e[1], e[2]};
    const auto zero = hn::Zero(d);
    for (int32_t y = 0; y < rows; ++y) {
        const auto r0 = hn::Set(d, f[0]), r1 = hn::Set(d, f[1]), r2 = hn::Set(d, f[2]);
        uint32_t outside = 0;
        for (size_t x = 0; x < (size_t)columns; x += lanes) {
            // A column is outside when an edge function is negative: the sign bit of their or.
            const auto f0 = hn::Add(r0, hn::Load(d, offsets[0] + x)), f1 = hn::Add(r1, hn::Load(d, offsets[1] + x));
            const auto v = hn::Or(hn::Or(f0, f1), hn::Add(r2, hn::Load(d, offsets[2] + x)));
            uint8_t bits[8] = {};
            hn::StoreMaskBits(d, hn::Lt(v, zero), bits);
            outside |= ((uint32_t)bits[0] | ((uint32_t)bits[1] << 8)) << x;
        }
        inside[y] = ~outside & columnMask;
        f[0] += stepY[0];
        f[1] += stepY[1];
        f[2] += stepY[2];
    }
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

HWY_EXPORT(RowPlaneRegisters);
HWY_EXPORT(CoordRowGroups);
HWY_EXPORT(SmallTriangleRows);

void RowPlaneRegisters(const RowPlane* planes, uint32_t planeCount, float start, uint32_t groups, bool perspective,
                       float qRow, float qdx, float* px, float* regs)
{
    HWY_DYNAMIC_DISPATCH(RowPlaneRegisters)(planes, planeCount, start, groups, perspective, qRow, qdx, px, regs);
}

void CoordRowGroups(const CoordSources& sources, float start, uint32_t groups, float* out, float* px)
{
    HWY_DYNAMIC_DISPATCH(CoordRowGroups)(sources, start, groups, out, px);
}

void SmallTriangleRows(const int32_t e[3], const int32_t stepX[3], const int32_t stepY[3], int32_t columns,
                       int32_t rows, uint32_t* inside)
{
    HWY_DYNAMIC_DISPATCH(SmallTriangleRows)(e, stepX, stepY, columns, rows, inside);
}

} // namespace os::raster::detail
#endif // HWY_ONCE
