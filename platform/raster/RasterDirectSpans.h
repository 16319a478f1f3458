#pragma once
// Software rasteriser: the groups of four pixels of a directly shaded row (PixelStage::
// DirectSpanAs) on a bilinear 32-bit level written plainly, compiled once per vector target
// (RasterDirectSpans.cpp): each pixel filtered four channels at a time with the scalar
// formulas' operations in their order, so the same bits on every target.
#include <cstddef>
#include <cstdint>

#include "platform/d3d/D3DTypes.h"

namespace os::raster::detail {

// What a span's groups read: its pixels, depths, colour and the level (and its float copy).
struct DirectSpanJob {
    int32_t x0;
    float first;  // the offset (x0 + 0.5 - the origin) of pixel x0, in float
    double zRow, zStep, xOrigin;
    uint32_t* targetRow;
    uint32_t* depthRow;  // null without a depth test
    os::d3d::DWORD depthFunc;
    bool depthWrite, levelDepth, lessEqual;
    uint32_t rowDepth;   // the depth of a span with zStep 0
    uint32_t alphaBits;  // 0xFF000000 on an X8 target
    // The factor of each channel (B, G, R, A) and, for alpha from the diffuse colour, the lane it
    // replaces; `scale`: whether the float groups apply them.
    float factor[4], replace[4];
    uint32_t keep[4];
    bool scale, alphaFromDiffuse, x8Texels;
    float alphaDiffuse;
    float uRow, uStep, vRow, vStep;
    // The level: its bytes, sizes and last texel indices.
    const uint8_t* bits;
    uint64_t pitch;
    double fw, fh, lastX, lastY;
    // Its float copy (rows made as they are first read, `ready`), and for a span along which v
    // stays, the row pair it reads and the weight down.
    float* texels;
    uint8_t* ready;
    size_t rowFloats;
    uint32_t width;
    const float* rowTexels;
    float fyRow;
    bool levelRow;
};

// Level row `row` of the float copy, made where it is not yet: each byte b as b / 255 (an X8
// texel's alpha 1).
void EnsureFloatRow(const DirectSpanJob& j, uint32_t row);

// Groups of four pixels from x (to x1) read from the float copy while every pixel of a group
// reads inside the level; `once`: one group at most. Answers where it stopped and adds the
// pixels written; where a group has pixels outside, `*outside` holds those (bit i pixel x + i)
// for the caller to do one by one (the rest of a level row's group done), else 0.
int32_t DirectSpanFloatGroups(const DirectSpanJob& j, int32_t x, int32_t x1, bool once, uint32_t* written,
                              uint32_t* outside);

// Groups of four pixels from x (to x1) from the level's bytes, coordinates in double, while
// every pixel of a group reads inside the level. Answers where it stopped (a group with a pixel
// outside, for the caller to do one by one, or the last whole group's end) and adds the pixels
// written.
int32_t DirectSpanByteGroups(const DirectSpanJob& j, int32_t x, int32_t x1, uint32_t* written);

} // namespace os::raster::detail
