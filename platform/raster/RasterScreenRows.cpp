// Software rasteriser: rows of screen passes. A pixel program that reads nothing but its texture
// coordinates and offers a screen row function gets, for each row part of an affine primitive
// drawn plainly without depth, its coordinate sets as planes (one float a pixel, made as the
// register rows make them) and writes its results into one contiguous row, packed once: no
// per-pixel register files, no gathers of coordinates out of them.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/raster/RasterInternal.h"

namespace os::raster::detail {

#if defined(__SSE2__)
namespace {

#if defined(__x86_64__)
// PlaneAvx2's planes sixteen floats at a time with the 512-bit instructions (the offsets exact
// either way, so the same values); answers the fours written (whole fours of sixteen).
__attribute__((target("avx512f"))) uint32_t PlaneAvx512(float* to, float value, float dx, float start,
                                                        uint32_t groups)
{
    const __m512 v = _mm512_set1_ps(value), d = _mm512_set1_ps(dx), sixteen = _mm512_set1_ps(16.0f);
    __m512 o = _mm512_add_ps(_mm512_set1_ps(start),
                             _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    uint32_t g = 0;
    for (; g + 4 <= groups; g += 4, o = _mm512_add_ps(o, sixteen))
        _mm512_storeu_ps(to + 4 * g, _mm512_add_ps(v, _mm512_mul_ps(d, o)));
    return g;
}

// A plane's first `groups` fours, eight floats at a time: value + dx x (start + i), the offsets
// stepped by whole pixels (exact), the same operations on each lane as the four-lane loop.
__attribute__((target("avx2"))) void PlaneAvx2(float* to, float value, float dx, float start, uint32_t groups)
{
    const __m256 v = _mm256_set1_ps(value), d = _mm256_set1_ps(dx), eight = _mm256_set1_ps(8.0f);
    const uint32_t done = WidestSampling() ? PlaneAvx512(to, value, dx, start, groups) : 0;
    __m256 o = _mm256_add_ps(_mm256_set1_ps(start + (float)(4 * done)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    for (uint32_t g = done; g < groups; g += 2, o = _mm256_add_ps(o, eight))
        _mm256_store_ps(to + 4 * g, _mm256_add_ps(v, _mm256_mul_ps(d, o)));
}
#endif

} // namespace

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
#if defined(__x86_64__)
    const bool wide = WideSampling();
#else
    const bool wide = false;
#endif
    const __m128 steps = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), four = _mm_set1_ps(4.0f);
    uint32_t written = 0;
    for (int32_t xs = x0; xs < x1; xs += (int32_t)kPixelRowLength) {
        const uint32_t n = (uint32_t)std::min<int32_t>((int32_t)kPixelRowLength, x1 - xs);
        const uint32_t groups = (n + 3) / 4;
        // The pixels' offsets from the origin, exact in float, stepped by whole pixels (exact).
        const float first = (float)((double)xs + 0.5 - mOriginX);
        const __m128 start = _mm_add_ps(_mm_set1_ps(first), steps);
        for (uint32_t m = 0; m < madeCount; ++m) {
            const Made& plane = made[m];
            float* to = plane.to;
            const __m128 value = _mm_set1_ps(plane.value), dx = _mm_set1_ps(plane.dx);
            if (!plane.steps) {
                // Filled once a row: the first part is the longest, and programs only read planes.
                if (xs == x0)
                    for (uint32_t g = 0; g < groups; ++g)
                        _mm_store_ps(to + 4 * g, value);
                continue;
            }
            uint32_t g = 0;
#if defined(__x86_64__)
            if (wide) {
                // Whole eights (the planes have room for them past the row).
                PlaneAvx2(to, plane.value, plane.dx, first, groups);
                continue;
            }
#endif
            __m128 o = start;
            for (; g < groups; ++g, o = _mm_add_ps(o, four))
                _mm_store_ps(to + 4 * g, _mm_add_ps(value, _mm_mul_ps(dx, o)));
        }
        row.count = n;
        written += mPixels->ShadeWriteScreenRow(row, y, xs);
    }
    pixelsWritten += written;
}
#endif

} // namespace os::raster::detail
