#pragma once
// Software rasteriser: the row kernels of the pipeline, compiled once per vector target and
// dispatched to the best one the processor runs (RasterPipelineRows.cpp). Every target gives
// the same bytes: each lane's arithmetic is that of the plain per-pixel code.
#include <cstdint>

namespace os::raster::detail {

// A plane along one part of a row: row + dx x offset, the row part (base + dy y) made first.
struct RowPlane {
    float row, dx;
    uint32_t component;
};

// The registers of `groups` fours of pixels (one after another in `regs`, the first's
// component 0 at regs) for a row part whose offsets from the first vertex are exact in float:
// each plane's component row + dx x offset, times 1 / (qRow + qdx x offset) in perspective, the
// offsets start + i (exact). The offsets go into px (4 x groups floats) when it is given.
void RowPlaneRegisters(const RowPlane* planes, uint32_t planeCount, float start, uint32_t groups, bool perspective,
                       float qRow, float qdx, float* px, float* regs);

// Where a coordinate row's four components come from: planes (row + dx x offset, times 1 / q in
// perspective) or constants (value).
struct CoordSources {
    float row[4], dx[4], value[4];
    bool plane[4];
    bool perspective;
    float qRow, qdx;
};

// A coordinate row's sets (four floats a pixel, one pixel's after another) for `groups` fours of
// pixels from offset `start` on, as RowPlaneRegisters makes them; the offsets into px when it
// is given.
void CoordRowGroups(const CoordSources& sources, float start, uint32_t groups, float* out, float* px);

// The columns of a small triangle's rows inside its edges: e[i] is edge i's function at the
// first row's first column, falling by stepX[i] a column and growing by stepY[i] a row (all in
// 32 bits). Bit x of inside[r] is set when no edge function of column x (below `columns`, at
// most 16) of row r is negative.
void SmallTriangleRows(const int32_t e[3], const int32_t stepX[3], const int32_t stepY[3], int32_t columns,
                       int32_t rows, uint32_t* inside);

} // namespace os::raster::detail
