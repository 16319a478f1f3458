#pragma once
// 3D-device stand-in: the formats that hold memory, and their sizes. A block format (DXT) keeps
// 4x4 texels in 8 or 16 bytes; a row of such blocks is its pitch. Any other format is unknown to
// the stand-in and refused where memory is asked for it.
#include <cstdint>

#include "platform/d3d/D3DTypes.h"

namespace os::d3d {

struct FormatInfo {
    D3DFORMAT format = D3DFMT_UNKNOWN;
    uint32_t bytes = 0;  // per texel, or per 4x4 block
    bool block = false;
};

// Null for a format without memory in the stand-in.
const FormatInfo* FindFormat(D3DFORMAT format);
bool IsKnownFormat(D3DFORMAT format);
bool IsBlockFormat(D3DFORMAT format);
// Bytes of one row of texels (one row of blocks); 0 for an unknown format.
uint64_t RowPitch(D3DFORMAT format, uint32_t width);
// Rows of the pitch a level holds: its height, or its block rows.
uint32_t PitchRows(D3DFORMAT format, uint32_t height);
// Bytes of a whole width x height image.
uint64_t ImageBytes(D3DFORMAT format, uint32_t width, uint32_t height);
// The side of level `level` of a chain that starts at `side`: halved and rounded down, at least 1.
uint32_t LevelSide(uint32_t side, uint32_t level);
// Levels of a full chain down to 1x1.
uint32_t FullChainLevels(uint32_t width, uint32_t height);

} // namespace os::d3d
