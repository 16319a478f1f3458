#pragma once
// What the software rasteriser should draw, worked out another way: the exact coverage of
// triangles and lines by the rasteriser's rules, and a slow renderer in double precision for
// whole frames (compared within tolerances).
#include <cstdint>
#include <vector>

namespace test {

// Positions on the 1/256-pixel grid, halves rounded up.
int64_t SnapToSubpixel(double v);

// Whether the triangle with screen positions (x, y) in pixels, y down, covers pixel (px, py):
// its snapped positions enclose the pixel's centre, or the centre lies on a top edge (level,
// with the triangle below it) or a left edge (the triangle to its right). Either winding; a
// triangle without area covers nothing.
bool TriangleCoversPixel(const double x[3], const double y[3], int32_t px, int32_t py);

// Whether the one-pixel line from (x0, y0) to (x1, y1) covers pixel (px, py): along its major
// axis the pixels whose centre lies in [start, end), each in the row (or column) where the line
// crosses the centre, rounded down.
bool LineCoversPixel(double x0, double y0, double x1, double y1, int32_t px, int32_t py);

struct ReferenceVertex {
    double position[4];  // clip space, in front of the camera (0 <= z <= w)
    double colour[4];    // r, g, b, a
    double uv[2];
};

struct ReferenceTexture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
    bool clamp = false;  // else wrap
};

// Triangles over a whole width x height target (at most 256 x 256): coverage at pixel centres,
// perspective-correct colour and texture coordinates, colour x bilinear texture, depth z/w with
// a LESSEQUAL test and write, no culling; channels written as trunc(v x 255 + 0.5).
class ReferenceRenderer {
public:
    ReferenceRenderer(uint32_t width, uint32_t height, uint32_t clearBgra);
    void Triangle(const ReferenceVertex v[3], const ReferenceTexture* texture);
    // B, G, R, A words, rows from the top.
    const std::vector<uint32_t>& Pixels() const { return mPixels; }
    // Which triangle (in drawing order, from 1) wrote each pixel; 0 for none.
    const std::vector<int>& Writers() const { return mWriters; }
    // Whether a pixel lies on an edge: it or one of its eight neighbours was written by another
    // triangle.
    bool OnEdge(uint32_t x, uint32_t y) const;

private:
    void Sample(const ReferenceTexture& t, double u, double v, double out[4]) const;

    uint32_t mWidth, mHeight;
    std::vector<uint32_t> mPixels;
    std::vector<double> mDepth;
    std::vector<int> mWriters;
    int mTriangles = 0;
};

} // namespace test
