#pragma once
// Image library stand-in: the filters that scale 8-bit B, G, R, A images, with the library's
// published filter numbers. The low byte of a filter value names the filter; the flags above it
// (mirroring, dithering, sRGB) are accepted and change nothing here.
#include <cstdint>

#include "platform/d3dx/D3DXImageFiles.h"

namespace os::d3dx {

constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
constexpr uint32_t D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
constexpr uint32_t D3DX_FROM_FILE = 0xFFFFFFFDu;

constexpr uint32_t D3DX_FILTER_NONE = 1;
constexpr uint32_t D3DX_FILTER_POINT = 2;
constexpr uint32_t D3DX_FILTER_LINEAR = 3;
constexpr uint32_t D3DX_FILTER_TRIANGLE = 4;
constexpr uint32_t D3DX_FILTER_BOX = 5;
constexpr uint32_t D3DX_FILTER_MIRROR_U = 1u << 16;
constexpr uint32_t D3DX_FILTER_MIRROR_V = 2u << 16;
constexpr uint32_t D3DX_FILTER_MIRROR_W = 4u << 16;
constexpr uint32_t D3DX_FILTER_MIRROR = 7u << 16;
constexpr uint32_t D3DX_FILTER_DITHER = 1u << 19;
constexpr uint32_t D3DX_FILTER_DITHER_DIFFUSION = 2u << 19;
constexpr uint32_t D3DX_FILTER_SRGB_IN = 1u << 21;
constexpr uint32_t D3DX_FILTER_SRGB_OUT = 2u << 21;
constexpr uint32_t D3DX_FILTER_SRGB = 3u << 21;

// The filter a value names: "default" gives `fallback` (TRIANGLE for images, BOX for mip
// chains); 0 when the value names no filter.
uint32_t FilterKind(uint32_t filter, uint32_t fallback);

// Scales `source` to width x height with a filter kind (NONE, POINT, LINEAR, TRIANGLE, BOX):
// - NONE: no scaling; the overlap is copied, the rest is zero;
// - POINT: the nearest texel to each centre;
// - LINEAR: bilinear at texel centres, edges clamped;
// - TRIANGLE: a separable tent, an area average along an axis that shrinks;
// - BOX: the rounded mean of 2x2 texels when exactly halving, else TRIANGLE.
// Same-size POINT, LINEAR, TRIANGLE and BOX copies are exact.
ImageBGRA Resample(const ImageBGRA& source, uint32_t width, uint32_t height, uint32_t kind);

} // namespace os::d3dx
