#pragma once
// Software rasteriser: the blur taps of a screen row packed into words (16-bit fixed point), the
// vector part of TextureUnit::SampleRowTapsWords. A channel value is a word of 256 x its byte (a
// texel's byte b is b << 8, 65280 at most). A lerp from a to b by a weight word f (65536 x the
// weight) is a - (a f >> 16) + (b f >> 16): within [0, 65280], a itself for f = 0. A tap's
// weight word w (65536 x the weight) scales x by (x w >> 16), the taps' sum packs as
// (sum + 128) >> 8. Each operation is on whole words, lane by lane, so every vector target gives
// the same bits.
#include <cstdint>

#include "platform/raster/RasterInternal.h"

namespace os::raster::detail {

// A tap row of the pass along v: the level's rows (the second one read where f is not 0), the
// lerp's word and the tap's weight word.
struct TapRow {
    const uint8_t* row;
    const uint8_t* next;
    uint32_t f;
    uint16_t w;
};

// Positions of n samples on a line for the pass along u, from x + 1 in 32.32 fixed point
// (sample s at start + s step), clamped to [0, top]: index[s] the whole part, the weight's word
// (the fraction's upper 16 bits, 0 within 16/65536 of a centre, the next index within 16/65536
// below it) repeated in the four channels' words of weight[s]. `range` gets the least and
// greatest index.
void WordLinePositions(int64_t start, int64_t step, int64_t top, uint32_t n, int32_t* index, uint64_t* weight,
                       int32_t range[2]);

// The pass along u of pixels [0, count): the words of the level's row y (lerped towards row y + 1
// by f) for the positions [lo, hi] (position j: texel j - 1, clamped) into `row`, the `samples`
// samples (a multiple of four) at index[s] lerped by weight[s] into `sample`, then pixel i the
// taps' weighted sum of samples i to i + taps - 1, packed into out[i] with `orBits`. `row` holds
// 4 (hi - lo + 2) words, `sample` 4 samples.
void WordRowTaps(const UnitLevel& l, bool x8, uint32_t y, uint32_t f, int32_t lo, int32_t hi, const int32_t* index,
                 const uint64_t* weight, uint32_t samples, const uint16_t* w, uint32_t taps, uint32_t count,
                 uint16_t* row, uint16_t* sample, uint32_t* out, uint32_t orBits);

// The pass along v of pixels [0, count) reading texel columns first, first + 1, ...: each tap's
// rows lerped across, weighted and summed in the taps' order once a column, then pixel i its
// column (lerped towards the next by the word fAlong where it is not 0) packed into out[i] with
// `orBits`. `columns` holds 4 (count + 1) words.
void WordColumnTaps(const TapRow* rows, uint32_t taps, bool x8, uint32_t first, uint32_t count, uint32_t fAlong,
                    uint16_t* columns, uint32_t* out, uint32_t orBits);

} // namespace os::raster::detail
