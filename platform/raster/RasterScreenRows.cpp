// Software rasteriser: rows of screen passes. A pixel program that reads nothing but its texture
// coordinates and offers a screen row function gets, for each row part of an affine primitive
// drawn plainly without depth, its coordinate sets as planes (one float a pixel, made as the
// register rows make them) and writes its results into one contiguous row, packed once: no
// per-pixel register files, no gathers of coordinates out of them.
//
// The plane kernel is compiled once per vector target (this file includes itself through
// foreach_target.h); the rest of the file is compiled once, under HWY_ONCE.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "platform/raster/RasterScreenRows.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/raster/RasterInternal.h"

HWY_BEFORE_NAMESPACE();
namespace os::raster::detail {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// A plane's first `groups` fours: value + dx x (start + i), the offsets stepped by whole pixels
// (exact in float), so every lane gets the same value whatever the vector's width. Whole vectors
// first, then the last fours four lanes at a time: nothing is written past the groups.
void Plane(float* to, float value, float dx, float start, uint32_t groups)
{
    const hn::ScalableTag<float> d;
    const size_t lanes = hn::Lanes(d), count = 4 * (size_t)groups;
    const auto v = hn::Set(d, value), step = hn::Set(d, dx), by = hn::Set(d, (float)lanes);
    auto o = hn::Iota(d, start);
    size_t i = 0;
    for (; i + lanes <= count; i += lanes, o = hn::Add(o, by))
        hn::StoreU(hn::Add(v, hn::Mul(step, o)), d, to + i);
    const hn::CappedTag<float, 4> d4;
    const auto v4 = hn::Set(d4, value), step4 = hn::Set(d4, dx), four = hn::Set(d4, 4.0f);
    auto o4 = hn::Iota(d4, start + (float)i);
    for (; i < count; i += 4, o4 = hn::Add(o4, four))
        hn::StoreU(hn::Add(v4, hn::Mul(step4, o4)), d4, to + i);
}

// `groups` fours of one value.
void Fill(float* to, float value, uint32_t groups)
{
    const hn::CappedTag<float, 4> d4;
    const auto v = hn::Set(d4, value);
    for (size_t i = 0; i < 4 * (size_t)groups; i += 4)
        hn::StoreU(v, d4, to + i);
}

} // namespace HWY_NAMESPACE
} // namespace os::raster::detail
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace os::raster::detail {

HWY_EXPORT(Plane);
HWY_EXPORT(Fill);

void Pipeline::ShadeScreenRows(int32_t y, int32_t x0, int32_t x1, uint32_t sets, const float* constants)
{
    using os::d3dx::kPixelRowLength;
    using os::d3dx::kTexCoordRegisters;
    // Each wanted component's plane, or its constant value (0 where nothing sets it).
    struct Line {
        float row, dx;
        bool plane;
    };
    Line lines[kTexCoordRegisters][2];
    const uint32_t readable = std::max(kColourComponents, mPixels->WantedCount());
    const float py = (float)((double)y + 0.5 - mOriginY);
    for (uint32_t s = 0; s < kTexCoordRegisters; ++s) {
        if (!((sets >> s) & 1))
            continue;
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t k = kColourComponents + 4 * s + c;
            Line& line = lines[s][c];
            line = {k < readable ? constants[k] : 0.0f, 0.0f, false};
            for (uint32_t p = 0; p < mPlaneCount; ++p)
                if (mPlanes[p].component == k) {
                    // As the register rows: the row part first, then dx times the offset.
                    line = {mPlanes[p].base + mPlanes[p].dy * py, mPlanes[p].dx, true};
                    break;
                }
        }
    }
    alignas(32) float planes[kTexCoordRegisters][2][kPixelRowLength];
    // The results' room, left as it is: the program writes every one before the pack reads it.
    alignas(32) unsigned char out[kPixelRowLength * sizeof(os::d3dx::D3DXVECTOR4)];
    os::d3dx::PixelScreenRow row;
    row.out = reinterpret_cast<os::d3dx::D3DXVECTOR4*>(out);
    // Or, for programs that write them so, the results as channel planes (left as they are too).
    alignas(32) float outPlanes[4 * os::d3dx::PixelScreenRow::kPlanePitch];
    row.outPlanes = outPlanes;
    // A plane whose dx is 0 holds its row value in every pixel (row + 0 x offset is row for a
    // finite row other than 0); a constant holds its value.
    for (uint32_t s = 0; s < kTexCoordRegisters; ++s) {
        if (!((sets >> s) & 1))
            continue;
        row.u[s] = planes[s][0];
        row.v[s] = planes[s][1];
        for (uint32_t c = 0; c < 2; ++c) {
            const Line& line = lines[s][c];
            const bool same = !line.plane || (line.dx == 0.0f && line.row != 0.0f && std::isfinite(line.row));
            (c ? row.vSame : row.uSame) |= (same ? 1u : 0u) << s;
        }
    }
    // The planes to make for each part: those that step, and those that hold one value.
    struct Made {
        float* to;
        float value, dx;
        bool steps;
    };
    Made made[kTexCoordRegisters * 2];
    uint32_t madeCount = 0;
    for (uint32_t s = 0; s < kTexCoordRegisters; ++s) {
        if (!((sets >> s) & 1))
            continue;
        for (uint32_t c = 0; c < 2; ++c) {
            const Line& line = lines[s][c];
            made[madeCount++] = {planes[s][c], line.row, line.dx,
                                 line.plane && !(((c ? row.vSame : row.uSame) >> s) & 1)};
        }
    }
    uint32_t written = 0;
    for (int32_t xs = x0; xs < x1; xs += (int32_t)kPixelRowLength) {
        const uint32_t n = (uint32_t)std::min<int32_t>((int32_t)kPixelRowLength, x1 - xs);
        const uint32_t groups = (n + 3) / 4;
        // The pixels' offsets from the origin, exact in float, stepped by whole pixels (exact).
        const float first = (float)((double)xs + 0.5 - mOriginX);
        for (uint32_t m = 0; m < madeCount; ++m) {
            const Made& plane = made[m];
            if (plane.steps)
                HWY_DYNAMIC_DISPATCH(Plane)(plane.to, plane.value, plane.dx, first, groups);
            else if (xs == x0)
                // Filled once a row: the first part is the longest, and programs only read planes.
                HWY_DYNAMIC_DISPATCH(Fill)(plane.to, plane.value, groups);
        }
        row.count = n;
        written += mPixels->ShadeWriteScreenRow(row, y, xs);
    }
    pixelsWritten += written;
}

} // namespace os::raster::detail
#endif // HWY_ONCE
