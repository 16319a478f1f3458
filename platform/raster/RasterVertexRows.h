#pragma once
// Software rasteriser: the vertex processor's kernel for the common vertex without a program,
// compiled once per vector target and dispatched to the best one the processor runs
// (RasterVertexRows.cpp). Every target gives the same bytes as the plain per-vertex code.
#include <cstdint>

namespace os::raster::detail {

// A colour register of the common vertex: four bytes B, G, R, A at `bytes` + n x `stride` for
// vertex n, or the fixed value when `fixed` is set.
struct ColourSource {
    const uint8_t* bytes;
    uint64_t stride;
    const float* fixed;
};

// `count` vertices from their streams (vertex 0 at the pointers given) into `out`, `stride`
// floats a vertex: the position of three floats at `position` + n x `positionStride` times the
// row-vector matrix m (x m[0] + y m[1] + z m[2] + m[3], in that order), then each colour as
// (r, g, b, a), a byte divided by 255 in float.
void CommonVertices(const float m[4][4], const uint8_t* position, uint64_t positionStride,
                    const ColourSource* colours, uint32_t colourCount, uint64_t count, float* out, uint32_t stride);

} // namespace os::raster::detail
