#pragma once
// Software rasteriser: the texture units' row kernels, compiled once per vector target and
// chosen at run time (RasterSamplerRows.cpp). Every target gives the same bits: each value goes
// through the same operations in the same order whatever the width.
#include <cstddef>
#include <cstdint>

#include "platform/raster/RasterInternal.h"

namespace os::raster::detail {

// Texels [x, end) of a row of 32-bit texels (B, G, R, A bytes) at `source` as four floats a
// texel r, g, b, a into `row` (texel x at row + 4x), each byte b as b / 255 (the float
// division's bits); alpha 1 for X8R8G8B8.
void ConvertTexelRow(const uint8_t* source, float* row, uint32_t x, uint32_t end, bool x8);

// ConvertTexelRow into channel planes `stride` floats apart (r at planes[x], g at
// planes[stride + x], ...). Answers `end`.
uint32_t ConvertTexelPlanes(const uint8_t* source, float* planes, size_t stride, uint32_t x, uint32_t end, bool x8);

// First texel and weight, along an axis of `size` texels, of the coordinates p[0, padded) (whole
// groups of four) plus `offset` (added in float): x = c size - 0.5 in double, its truncation and
// what is left past it. Bit i of the answer is set where coordinate i's two texels lie inside
// (0 <= x < size - 1); `range` (least, greatest) takes in the first texels of those. Lanes
// outside get texel 0 and weight 0.
uint64_t AxisTexelsRow(const float* p, uint32_t padded, float offset, double size, int32_t* index, float* weight,
                       int32_t range[2]);

// AxisTexelsRow for several offsets (at most 8, the taps of a row): offset k's texels and
// weights at index[k * pitch] and weight[k * pitch], its bits in inside[k]; the range takes in
// all of them.
void AxisTapsRow(const float* p, uint32_t padded, const float* offsets, uint32_t taps, double size, int32_t* index,
                 float* weight, size_t pitch, int32_t range[2], uint64_t* inside);

// Whether every p[i], i < count, lies within `limit` of the line from + i by (in double:
// |p[i] - (from + i by)| <= limit; not-a-number fails).
bool OnLine(const float* p, uint32_t count, double from, double by, double limit);

// Whether every p[i], i < count, as a texel position (p[i] size - 0.5) lies within `limit` of
// start + i.
bool OnTexelLine(const float* p, uint32_t count, double size, double start, double limit);

// out[i] = w0 rows[0][at + i] + w1 rows[1][at + i] + ..., summed in that order, for i < n (a
// multiple of four).
void CombineLines(const float* const* rows, const float* weights, uint32_t rowCount, size_t at, size_t n, float* out);

// The first `fours` fours of texels of channel planes (`pitch` floats apart) as four floats a
// texel into `out`.
void InterleavePlanes(const float* planes, size_t pitch, uint32_t fours, float* out);

// Samples s < count along a row of four floats a texel: texels ix[s] - x0 and the next lerped by
// fx[s] (a + (b - a) t), into the four floats `outStride` bytes apart.
void AlongRowSamples(const float* row, const int32_t* ix, const float* fx, int32_t x0, uint32_t count, uint8_t* out,
                     size_t outStride);

// Weighted taps of neighbouring samples (pixel i: samples i to i + taps - 1 of `sample`, four
// floats each), summed from zero in the taps' order, into the four floats `outStride` bytes
// apart.
void TapSums(const float* sample, const float* weights, uint32_t taps, uint32_t count, uint8_t* out,
             size_t outStride);

// Pixel i < count of a row a texel a pixel: texel i of `row` lerped towards texel i + 1 by
// `weight` (texel i itself for a weight of 0), from channel planes (`pitch` floats apart) or
// four floats a texel, into the four floats `outStride` bytes apart.
void AlongTexelSteps(const float* row, bool planar, size_t pitch, float weight, uint32_t count, uint8_t* out,
                     size_t outStride);

// Point samples of a row of 32-bit texels (coordinates u, v `inStride` bytes apart from `in`):
// each coordinate times the level's size in double, inside where 0 <= c < size, the texel at
// the truncation, its channels (as ConvertTexelRow) stored `outStride` bytes apart. Pixels
// whose texels leave the level are not written: their indices go into `far` (room for
// `count`), how many is the answer.
uint32_t PointTexelRow(const UnitLevel& l, bool x8, const uint8_t* in, size_t inStride, uint32_t count, uint8_t* out,
                       size_t outStride, uint8_t* far);

// Converted texel rows as channel planes `stride` floats apart, rows minY and on (row y at
// rows[y - minY]), each padded past its texels by 32 floats.
struct PlaneRows {
    const float* const* rows;
    uint32_t minY;
    size_t stride;
    const float* Row(uint32_t y) const { return rows[y - minY]; }
};

// Bilinear samples of a row's pixels from channel planes, a vector of pixels at a time: pixel i
// reads texels ix[i] and the next of rows iy[i] and the next, weights wx[i] and wy[i] (arrays
// `padded` long; lanes past count copies of the last pixel), each lerp a + (b - a) t in float as
// a pixel at a time. Only the pixels set in `inside` whose vector's pixels are all inside, on
// one texel row and within a window of two vectors of texels are written (four floats
// `outStride` bytes apart); answers the others (bit i), which are left for the caller.
uint64_t BilinearPlaneRow(const PlaneRows& texels, const int32_t* ix, const int32_t* iy, const float* wx,
                          const float* wy, uint64_t inside, uint32_t count, uint32_t padded, uint8_t* out,
                          size_t outStride);

// The weighted taps of a row's pixels from channel planes (along x for axis 0, y for axis 1),
// summed from zero in the taps' order as a pixel at a time: ia[k * tapPitch + i] and wa[...] are
// tap k's texel and weight of pixel i along the axis, ib and wb the texel and weight across.
// Pixels set in `all` (every tap inside) are written as BilinearPlaneRow writes them; answers
// the others.
uint64_t TapsPlaneRow(const PlaneRows& texels, uint32_t axis, const int32_t* ia, const float* wa, size_t tapPitch,
                      const int32_t* ib, const float* wb, const float* weights, uint32_t taps, uint64_t all,
                      uint32_t count, uint32_t padded, uint8_t* out, size_t outStride);

} // namespace os::raster::detail
