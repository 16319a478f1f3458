#pragma once
// Software rasteriser: the pixel stage's row packs. Float colours become target words as the
// plain write makes them: each channel clamped to 0..1 (not-a-number gives 0), x 255 + 0.5,
// truncated, the bytes B, G, R, A of a word and the alpha bits or-ed in. Each entry runs the
// best vector form this processor has; every form gives the same words.
#include <cstddef>
#include <cstdint>

#include "platform/d3dx/D3DXShader.h"

namespace os::raster::detail {

// `count` pixels' oC0 (R, G, B, A) into out[0, count); each output is left zero once read, so
// that the next row's program finds it cleared. Answers count.
uint32_t PackOutputRow(os::d3dx::PixelQuadRegisters::Pixel* pixels, uint32_t count, uint32_t* out,
                       uint32_t alphaBits);

// `count` colours (R, G, B, A) one after another into out[0, count).
void PackVectorRow(const os::d3dx::D3DXVECTOR4* colours, uint32_t count, uint32_t* out, uint32_t alphaBits);

// `count` pixels from four channel planes (R, G, B, A, `pitch` floats apart) into out[0, count).
void PackPlaneRow(const float* planes, size_t pitch, uint32_t count, uint32_t* out, uint32_t alphaBits);

// One row of a float level (texels B, G, R, A as floats) read bilinearly along a row whose v
// stays.
struct LevelRowJob {
    const float* texels;  // the row pair's first texel
    size_t rowFloats;
    float uRow, uStep, px;  // px: the offset (x + 0.5 - the origin) of pixel x
    float fw, lastX, fy;
    uint32_t* target;
    uint32_t* depth;  // null without a depth test; else LESSEQUAL against `z`
    uint32_t z;
    bool depthWrite, scale;
    uint32_t alphaBits;
    float factor[4], keep[4], replace[4];
};

// Whole vectors of pixels from x while every pixel of a group reads inside the level (its texels
// and the next ones), as the four-pixel groups write them: the texel offset tx = (uRow + uStep px)
// fw - 0.5, the two rows mixed by the weight of tx's fraction and then by fy, scaled where `scale`
// (the product by factor, the `keep` bits, or `replace`), clamped and packed. Answers where it
// stopped and adds the pixels written.
int32_t LevelRowGroups(const LevelRowJob& job, int32_t x, int32_t x1, uint32_t* written);

} // namespace os::raster::detail
