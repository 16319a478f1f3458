/*
 * Works out in plain arithmetic which pixels a triangle or line should cover and what a small
 * frame should look like, for comparison with the rasteriser. The coverage functions snap
 * positions to whole 1/256-pixel units and decide in integers, so edge cases come out exactly.
 * ReferenceRenderer works in doubles instead: each Triangle call updates the depth, colour and
 * writer arrays together, so the result depends on drawing order. OnEdge then reads the writers to
 * point out pixels where the two ways may fairly differ.
 */
#include "support/RasterReference.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace test {

namespace {

using Wide = __int128;

// The products are taken in 128 bits, so multiplying two 64-bit differences cannot overflow.
Wide Cross(int64_t ax, int64_t ay, int64_t bx, int64_t by) { return (Wide)ax * by - (Wide)ay * bx; }

// Integer division would round towards zero: -1 / 256 gives 0 there, but -1 here. The divisor must
// not be zero; a negative one is made positive first.
int64_t FloorDivide(int64_t a, int64_t b)
{
    if (b < 0) {
        a = -a;
        b = -b;
    }
    return (int64_t)std::floor((long double)a / (long double)b);
}

} // namespace

// Adding a half before the floor sends halves up for negative values too: 1/512 becomes 1, and
// -1/512 becomes 0.
int64_t SnapToSubpixel(double v) { return (int64_t)std::floor(v * 256.0 + 0.5); }

bool TriangleCoversPixel(const double x[3], const double y[3], int32_t px, int32_t py)
{
    int64_t X[3], Y[3];
    for (int i = 0; i < 3; ++i) {
        X[i] = SnapToSubpixel(x[i]);
        Y[i] = SnapToSubpixel(y[i]);
    }
    Wide area = Cross(X[1] - X[0], Y[1] - Y[0], X[2] - X[0], Y[2] - Y[0]);
    if (area == 0)
        return false;
    // Swapping two corners turns the other winding round, so that the interior has a positive side
    // value at each edge in the loop below.
    if (area < 0) {
        std::swap(X[1], X[2]);
        std::swap(Y[1], Y[2]);
    }
    // The pixel's centre in subpixel units: pixel 3 has its centre at 3 x 256 + 128 = 896.
    const int64_t cx = (int64_t)px * 256 + 128, cy = (int64_t)py * 256 + 128;
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int64_t dx = X[j] - X[i], dy = Y[j] - Y[i];
        const Wide side = Cross(dx, dy, cx - X[i], cy - Y[i]);
        if (side < 0)
            return false;
        if (side == 0) {
            // On the edge: the interior lies towards +y of a top edge, towards +x of a left one.
            const bool top = dy == 0 && dx > 0;
            const bool left = dy < 0;
            // Two triangles on opposite sides of a shared edge walk it in opposite directions, so
            // exactly one of them sees it as top or left. A centre on that edge is therefore
            // covered once, with neither a gap nor a double draw.
            if (!top && !left)
                return false;
        }
    }
    return true;
}

bool LineCoversPixel(double x0, double y0, double x1, double y1, int32_t px, int32_t py)
{
    const int64_t X0 = SnapToSubpixel(x0), Y0 = SnapToSubpixel(y0);
    const int64_t X1 = SnapToSubpixel(x1), Y1 = SnapToSubpixel(y1);
    const int64_t dX = X1 - X0, dY = Y1 - Y0;
    if (dX == 0 && dY == 0)
        return false;
    // A perfect diagonal counts as x-major. The major difference cannot be zero, since lines
    // without length have already returned.
    const bool xMajor = std::llabs(dX) >= std::llabs(dY);
    const int64_t along = xMajor ? px : py, across = xMajor ? py : px;
    const int64_t m0 = xMajor ? X0 : Y0, m1 = xMajor ? X1 : Y1, n0 = xMajor ? Y0 : X0;
    const int64_t dm = m1 - m0, dn = xMajor ? dY : dX;
    const int64_t centre = along * 256 + 128;
    // The start is included and the end left out in the direction of drawing, so reversing a line
    // can change which end pixel it covers.
    const bool inside = dm > 0 ? (centre >= m0 && centre < m1) : (centre <= m0 && centre > m1);
    if (!inside)
        return false;
    // The crossing point is put over one denominator so that it is rounded only once. For a line
    // from (0, 0) to (4, 2), column 2 has its centre at 640, and 640 x 512 / (1024 x 256) = 1.25
    // gives row 1.
    return FloorDivide(n0 * dm + (centre - m0) * dn, dm * 256) == across;
}

ReferenceRenderer::ReferenceRenderer(uint32_t width, uint32_t height, uint32_t clearBgra)
    : mWidth(width), mHeight(height), mPixels((size_t)width * height, clearBgra), mDepth((size_t)width * height, 1.0),
      mWriters((size_t)width * height, 0)
{
    if (width > 256 || height > 256)
        throw std::invalid_argument("the reference renders at most 256 x 256");
}

void ReferenceRenderer::Sample(const ReferenceTexture& t, double u, double v, double out[4]) const
{
    // Texel centres lie at halves: with a width of 4, u = 0.5 gives x = 1.5, an equal mix of
    // texels 1 and 2.
    const double x = u * t.width - 0.5, y = v * t.height - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const double fx = x - x0, fy = y - y0;
    auto address = [&](double i, uint32_t n) {
        const double size = n;
        if (t.clamp)
            return (uint32_t)std::clamp(i, 0.0, size - 1.0);
        // A neighbour may fall just outside the texture. With a width of 4, index -1 wraps to -1 +
        // 4 = 3, where clamping would give 0.
        return (uint32_t)(i - std::floor(i / size) * size);
    };
    double texel[2][2][4];
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const uint32_t tx = address(x0 + i, t.width), ty = address(y0 + j, t.height);
            const uint8_t* p = &t.bgra[((size_t)ty * t.width + tx) * 4];
            texel[j][i][0] = p[2] / 255.0;
            texel[j][i][1] = p[1] / 255.0;
            texel[j][i][2] = p[0] / 255.0;
            texel[j][i][3] = p[3] / 255.0;
        }
    for (int c = 0; c < 4; ++c) {
        const double top = texel[0][0][c] + (texel[0][1][c] - texel[0][0][c]) * fx;
        const double bottom = texel[1][0][c] + (texel[1][1][c] - texel[1][0][c]) * fx;
        out[c] = top + (bottom - top) * fy;
    }
}

void ReferenceRenderer::Triangle(const ReferenceVertex v[3], const ReferenceTexture* texture)
{
    double sx[3], sy[3], sz[3], q[3];
    for (int i = 0; i < 3; ++i) {
        // The reciprocal of w serves both the projection and the perspective correction below, so
        // w must not be zero.
        q[i] = 1.0 / v[i].position[3];
        sx[i] = (v[i].position[0] * q[i] + 1.0) * 0.5 * mWidth;
        sy[i] = (1.0 - v[i].position[1] * q[i]) * 0.5 * mHeight;
        sz[i] = v[i].position[2] * q[i];
    }
    const double area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    // Counted before the area test, so a triangle that draws nothing still uses up its number and
    // the writers match the order of calls.
    const int id = ++mTriangles;
    if (area == 0.0)
        return;
    for (uint32_t py = 0; py < mHeight; ++py)
        for (uint32_t px = 0; px < mWidth; ++px) {
            const double cx = px + 0.5, cy = py + 0.5;
            double b[3];
            for (int i = 0; i < 3; ++i) {
                const int j = (i + 1) % 3, k = (i + 2) % 3;
                // The weight of corner i comes from the edge opposite it. Dividing by the signed
                // area cancels the winding, so both windings give positive weights inside.
                b[i] = ((sx[k] - sx[j]) * (cy - sy[j]) - (sy[k] - sy[j]) * (cx - sx[j])) / area;
            }
            // Centres on an edge are accepted for whichever triangle is being drawn; there is no
            // top-left rule here.
            if (b[0] < 0.0 || b[1] < 0.0 || b[2] < 0.0)
                continue;
            const double z = b[0] * sz[0] + b[1] * sz[1] + b[2] * sz[2];
            double& stored = mDepth[(size_t)py * mWidth + px];
            if (!(z <= stored))
                continue;
            stored = z;
            mWriters[(size_t)py * mWidth + px] = id;
            // Attributes divided by w vary linearly on the screen, attributes themselves do not.
            // Halfway between corners with w of 1 and 3, the first counts for 0.5 / (0.5 + 0.1667)
            // = 0.75.
            const double w = b[0] * q[0] + b[1] * q[1] + b[2] * q[2];
            auto attribute = [&](auto get) {
                return (b[0] * q[0] * get(v[0]) + b[1] * q[1] * get(v[1]) + b[2] * q[2] * get(v[2])) / w;
            };
            double colour[4];
            for (int c = 0; c < 4; ++c)
                colour[c] = attribute([c](const ReferenceVertex& r) { return r.colour[c]; });
            if (texture) {
                const double u = attribute([](const ReferenceVertex& r) { return r.uv[0]; });
                const double t = attribute([](const ReferenceVertex& r) { return r.uv[1]; });
                double s[4];
                Sample(*texture, u, t, s);
                for (int c = 0; c < 4; ++c)
                    colour[c] *= s[c];
            }
            auto byte = [](double c) { return (uint32_t)(std::clamp(c, 0.0, 1.0) * 255.0 + 0.5); };
            mPixels[(size_t)py * mWidth + px] =
                byte(colour[2]) | (byte(colour[1]) << 8) | (byte(colour[0]) << 16) | (byte(colour[3]) << 24);
        }
}

bool ReferenceRenderer::OnEdge(uint32_t x, uint32_t y) const
{
    const int self = mWriters[(size_t)y * mWidth + x];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int64_t nx = (int64_t)x + dx, ny = (int64_t)y + dy;
            if (nx < 0 || ny < 0 || nx >= mWidth || ny >= mHeight)
                continue;
            // Unwritten pixels hold 0, so an outline against the background counts as an edge; the
            // border of the target alone does not.
            if (mWriters[(size_t)ny * mWidth + nx] != self)
                return true;
        }
    return false;
}

} // namespace test
