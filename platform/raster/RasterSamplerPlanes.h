#pragma once
// Software rasteriser: the vector kernels of the sampler's screen rows (v the same all along a
// row), compiled once per vector target: bilinear samples from the converted rows' channel
// planes, the texels themselves of rows on texel centres, and the rows' coordinates as planes.
// Every lane's arithmetic is the per-pixel samples' (the same bits on every target).
#include <cstddef>
#include <cstdint>

namespace os::raster::detail {

// Bilinear samples of pixels [0, count) of a row along the two channel-plane rows row0 and row1
// (channel c at c x stride floats past a row's texel, each plane readable 16 floats past any of
// its texels), across by fy: a vector of pixels at a time where all of them lie inside the level
// (x = xs[i] fw - 0.5 in double, 0 <= x < fw - 1), their texels within [least, greatest] and
// within 15 of the first one's; the texel x truncated, the weight (float)(x - texel), each lerp
// a + (b - a) t in float. The samples go to `planes` (channel c at c x pitch floats) where it is
// not null, else as four floats a pixel `outStride` bytes apart at `out`. xs holds whole 16s
// past count. The other pixels are left to the caller: answers how many, their indices in `left`.
uint32_t PlaneRowSamples(const float* row0, const float* row1, size_t stride, const float* xs, uint32_t count,
                         double fw, int32_t least, int32_t greatest, float fy, uint8_t* out, size_t outStride,
                         float* planes, size_t pitch, uint8_t* left);

// Pixels [0, count) of a row on the centres of texels [0, count) of `source` (32-bit B, G, R, A
// texels; x8: alpha 1): each pixel its texel's r, g, b, a as the converted rows hold them (byte /
// 255, correctly rounded), `outStride` bytes apart at `out`.
void TexelCentreRow(const uint8_t* source, bool x8, uint32_t count, uint8_t* out, size_t outStride);

// The x and y of coordinates [0, count) `stride` bytes apart (four floats x, y, z, w each, count
// at least 1) as the planes xs and ys. Answers bit 0 where every x holds the first one's bits,
// bit 1 where every y does.
uint32_t CoordinatePlanes(const uint8_t* in, size_t stride, uint32_t count, float* xs, float* ys);

} // namespace os::raster::detail
