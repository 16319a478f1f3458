// Software rasteriser: primitives from clip space to pixels. Clipping in homogeneous space
// (z >= 0, z <= w, w > 1e-6, then the guard band), the viewport, snapping to 1/256 pixel,
// culling by the winding on the screen, 64-bit edge functions with the top-left rule, planes of
// the interpolants, and the walk over rows (one colour a span) or aligned 2 x 2 quads.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/raster/RasterInternal.h"
#include "platform/raster/RasterPipelineRows.h"

namespace os::raster::detail {

using namespace os::d3d;

namespace {

constexpr uint32_t kPlaneCount = 7;

int64_t FloorDiv(int64_t a, int64_t b)  // b > 0
{
    int64_t q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

// The nearest 1/256 pixel, halves up; v is inside the guard band.
int64_t Snap(double v)
{
    const double t = v * 256.0 + 0.5;
    const int64_t i = (int64_t)t;
    return (double)i > t ? i - 1 : i;
}

int32_t Clamp32(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : (int32_t)v); }

constexpr size_t kPixelStride = sizeof(os::d3dx::PixelQuadRegisters::Pixel) / sizeof(float);

} // namespace

bool Pipeline::Prepare(const DrawPacket& packet, const VertexLayout& layout, PixelStage& pixels)
{
    mLayout = &layout;
    mPixels = &pixels;
    const DWORD* rs = packet.renderStates;
    mCull = rs[D3DRS_CULLMODE];
    float bias;
    std::memcpy(&bias, &rs[D3DRS_DEPTHBIAS], 4);
    mDepthBias = std::isfinite(bias) ? bias : 0.0;
    const D3DVIEWPORT9& vp = packet.viewport;
    mVpX = vp.X;
    mVpY = vp.Y;
    mVpW = vp.Width;
    mVpH = vp.Height;
    mMinZ = std::isfinite(vp.MinZ) ? vp.MinZ : 0.0;
    mMaxZ = std::isfinite(vp.MaxZ) ? vp.MaxZ : 1.0;
    // Pixels land inside the viewport, the target and a bound depth surface.
    int64_t x1 = (int64_t)vp.X + vp.Width, y1 = (int64_t)vp.Y + vp.Height;
    x1 = std::min<int64_t>(x1, packet.targets[0].width);
    y1 = std::min<int64_t>(y1, packet.targets[0].height);
    if (packet.depthStencil.bits) {
        x1 = std::min<int64_t>(x1, packet.depthStencil.width);
        y1 = std::min<int64_t>(y1, packet.depthStencil.height);
    }
    if (vp.Width == 0 || vp.Height == 0 || (int64_t)vp.X >= x1 || (int64_t)vp.Y >= y1)
        return false;
    mClipX0 = (int32_t)vp.X;
    mClipY0 = (int32_t)vp.Y;
    mClipX1 = (int32_t)x1;
    mClipY1 = (int32_t)y1;
    // The left and top bounds are the negated right and bottom ones (-1 - t is -(1 + t) in
    // any rounding to nearest), so that the batched clip tests may compare |x| and |y|.
    mGuard[1] = 1.0 + 2.0 * kGuardBand / mVpW;
    mGuard[2] = 1.0 + 2.0 * kGuardBand / mVpH;
    mGuard[0] = -mGuard[1];
    mGuard[3] = -mGuard[2];
    // Snapped positions inside the band fit 32 bits (with room) for most viewports.
    const double farthest = std::max({std::fabs(mVpX - kGuardBand - 1.0), std::fabs(mVpX + mVpW + kGuardBand + 1.0),
                                      std::fabs(mVpY - kGuardBand - 1.0), std::fabs(mVpY + mVpH + kGuardBand + 1.0)});
    mSnap32 = farthest * 256.0 + 2.0 < 2147483648.0;
    mSnap30 = farthest * 256.0 + 2.0 < 1073741824.0;
    mRegs = os::d3dx::PixelQuadRegisters();
    mSmallValid = false;
    if (pixels.RowProgram())
        mRowRegs = os::d3dx::PixelRowRegisters();
    return true;
}

bool Pipeline::Load(const float* in, ClipVertex* out) const
{
    for (int i = 0; i < 4; ++i) {
        if (!std::isfinite(in[i]))
            return false;
        out->p[i] = in[i];
    }
    std::memcpy(out->v, in + 4, sizeof(float) * mLayout->liveCount);
    return true;
}

double Pipeline::Distance(const ClipVertex& v, uint32_t plane) const
{
    const double x = v.p[0], y = v.p[1], z = v.p[2], w = v.p[3];
    switch (plane) {
    case 0: return z;
    case 1: return w - z;
    case 2: return w - kMinW;
    case 3: return x - mGuard[0] * w;
    case 4: return mGuard[1] * w - x;
    case 5: return mGuard[2] * w - y;
    default: return y - mGuard[3] * w;
    }
}

uint32_t Pipeline::Outcode(double x, double y, double z, double w) const
{
    return (z < 0.0 ? 1u : 0u) | (w - z < 0.0 ? 2u : 0u) | (w - kMinW < 0.0 ? 4u : 0u) |
           (x - mGuard[0] * w < 0.0 ? 8u : 0u) | (mGuard[1] * w - x < 0.0 ? 16u : 0u) |
           (mGuard[2] * w - y < 0.0 ? 32u : 0u) | (y - mGuard[3] * w < 0.0 ? 64u : 0u);
}

void Pipeline::Lerp(const ClipVertex& a, const ClipVertex& b, double t, ClipVertex* out) const
{
    for (int i = 0; i < 4; ++i)
        out->p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
    const float tf = (float)t;
    for (uint32_t i = 0; i < mLayout->liveCount; ++i)
        out->v[i] = a.v[i] + (b.v[i] - a.v[i]) * tf;
}

bool Pipeline::Triangle(const float* a, const float* b, const float* c, bool flip)
{
    const float* corners[3] = {a, b, c};
    uint32_t codes[3];
    for (int i = 0; i < 3; ++i) {
        const float* p = corners[i];
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || !std::isfinite(p[3]))
            return false;
        codes[i] = Outcode(p[0], p[1], p[2], p[3]);
    }
    if (codes[0] & codes[1] & codes[2])
        return true;
    const uint32_t crossed = codes[0] | codes[1] | codes[2];
    if (!crossed) {
        // Inside every plane: straight to the screen, the varyings read where they lie.
        ScreenVertex s[3];
        for (int i = 0; i < 3; ++i)
            ToScreen(corners[i][0], corners[i][1], corners[i][2], corners[i][3], corners[i] + 4, &s[i]);
        DrawScreenPolygon(s, 3, flip, a + 4);
        return true;
    }
    ClipVertex v[3];
    Load(a, &v[0]);
    Load(b, &v[1]);
    Load(c, &v[2]);
    // Sutherland-Hodgman over the planes crossed; each intersection is computed from the inside
    // vertex, so that neighbours sharing an edge cut it at the same point.
    ClipVertex buffers[2][3 + kPlaneCount];
    ClipVertex* in = buffers[0];
    ClipVertex* out = buffers[1];
    std::memcpy(in, v, sizeof v);
    uint32_t count = 3;
    for (uint32_t plane = 0; plane < kPlaneCount && count >= 3; ++plane) {
        if (!(crossed & (1u << plane)))
            continue;
        uint32_t n = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const ClipVertex& p = in[i];
            const ClipVertex& q = in[(i + 1) % count];
            const double dp = Distance(p, plane), dq = Distance(q, plane);
            if (dp >= 0.0)
                out[n++] = p;
            if ((dp >= 0.0) != (dq >= 0.0)) {
                if (dp >= 0.0)
                    Lerp(p, q, dp / (dp - dq), &out[n++]);
                else
                    Lerp(q, p, dq / (dq - dp), &out[n++]);
            }
        }
        std::swap(in, out);
        count = n;
    }
    if (count >= 3)
        DrawPolygon(in, count, flip, a + 4);
    return true;
}

bool Pipeline::Triangle(const float* a, const float* b, const float* c, const PreparedVertex& pa,
                        const PreparedVertex& pb, const PreparedVertex& pc, bool flip)
{
    if (!pa.finite || !pb.finite || !pc.finite)
        return false;
    if (pa.code & pb.code & pc.code)
        return true;
    if (pa.code | pb.code | pc.code)
        return Triangle(a, b, c, flip);
    const ScreenVertex s[3] = {pa.s, pb.s, pc.s};
    DrawScreenPolygon(s, 3, flip, a + 4);
    return true;
}

void Pipeline::ToScreen(double px, double py, double pz, double pw, const float* v, ScreenVertex* s) const
{
    // Clipping leaves w above kMinW and the point inside the guard band, but a cut between
    // coordinates near the float range's end may lose every digit: such a point is kept to the
    // band (and NaN goes to its corner), so that no snapped coordinate can overflow.
    // w = 1 (no perspective) is common: its reciprocal without the division.
    const double q = pw == 1.0 ? 1.0 : (pw >= kMinW ? 1.0 / pw : 1.0 / kMinW);
    double x = mVpX + (px * q + 1.0) * 0.5 * mVpW;
    double y = mVpY + (1.0 - py * q) * 0.5 * mVpH;
    const double left = mVpX - kGuardBand - 1.0, right = mVpX + mVpW + kGuardBand + 1.0;
    const double top = mVpY - kGuardBand - 1.0, bottom = mVpY + mVpH + kGuardBand + 1.0;
    if (!(x >= left))
        x = left;
    if (!(x <= right))
        x = right;
    if (!(y >= top))
        y = top;
    if (!(y <= bottom))
        y = bottom;
    s->X = Snap(x);
    s->Y = Snap(y);
    s->x = (double)s->X / 256.0;
    s->y = (double)s->Y / 256.0;
    s->z = mMinZ + pz * q * (mMaxZ - mMinZ);
    s->q = q;
    s->v = v;
}

void Pipeline::PrepareVertices(const float* vertices, uint32_t count, PreparedVertex* out) const
{
    const uint32_t stride = mLayout->stride;
    // (One vertex alone goes straight to the plain path: the pairs' set-up would take longer.)
    const uint32_t paired = count >= 2 ? PrepareVertexPairs(vertices, count, out) : 0;
    vertices += (size_t)paired * stride;
    for (uint32_t i = paired; i < count; ++i, vertices += stride) {
        const float* p = vertices;
        PreparedVertex& v = out[i];
        v.finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]);
        if (!v.finite)
            continue;
        v.code = Outcode(p[0], p[1], p[2], p[3]);
        if (v.code == 0)
            ToScreen(p[0], p[1], p[2], p[3], p + 4, &v.s);
    }
}

void Pipeline::DrawPolygon(const ClipVertex* polygon, uint32_t count, bool flip, const float* provoking)
{
    ScreenVertex s[3 + kPlaneCount];
    for (uint32_t i = 0; i < count; ++i)
        ToScreen(polygon[i].p[0], polygon[i].p[1], polygon[i].p[2], polygon[i].p[3], polygon[i].v, &s[i]);
    DrawScreenPolygon(s, count, flip, provoking);
}

void Pipeline::DrawScreenPolygon(const ScreenVertex* s, uint32_t count, bool flip, const float* provoking)
{
    auto area = [&](uint32_t i, uint32_t j, uint32_t k) {
        return (s[j].X - s[i].X) * (s[k].Y - s[i].Y) - (s[k].X - s[i].X) * (s[j].Y - s[i].Y);
    };
    int64_t total = 0;
    for (uint32_t i = 1; i + 1 < count; ++i)
        total += area(0, i, i + 1);
    if (total == 0)
        return;
    // Positive area: clockwise on the screen (y down).
    const bool clockwise = (total > 0) != flip;
    if ((mCull == D3DCULL_CW && clockwise) || (mCull == D3DCULL_CCW && !clockwise))
        return;
    ++primitivesDrawn;
    for (uint32_t i = 1; i + 1 < count; ++i) {
        const int64_t a = area(0, i, i + 1);
        // A piece that snapping turned over (or flattened) is left out.
        if (a == 0 || (a > 0) != (total > 0))
            continue;
        if (a > 0)
            DrawScreenTriangle(s[0], s[i], s[i + 1], provoking);
        else
            DrawScreenTriangle(s[0], s[i + 1], s[i], provoking);
    }
}

void Pipeline::RowSpan(int32_t y, int32_t* x0, int32_t* x1) const
{
    int64_t lo = mBoundX0, hi = (int64_t)mBoundX1 + 1;
    const int64_t cy = (int64_t)y * 256 + 128;
    if (hi - lo <= 16) {
        // A narrow triangle: its edge functions stepped along the row, no division. Its pixels
        // in a row are one run.
        int64_t e[3], step[3];
        for (int i = 0; i < 3; ++i) {
            const Edge& edge = mEdges[i];
            e[i] = edge.dx * (cy - edge.y) - edge.dy * (lo * 256 + 128 - edge.x) - edge.bias;
            step[i] = edge.dy * 256;
        }
        int64_t first = hi, last = lo - 1;
        for (int64_t x = lo; x < hi; ++x) {
            if ((e[0] | e[1] | e[2]) >= 0) {
                if (first == hi)
                    first = x;
                last = x;
            }
            e[0] -= step[0];
            e[1] -= step[1];
            e[2] -= step[2];
        }
        *x0 = (int32_t)first;
        *x1 = (int32_t)(last + 1 > first ? last + 1 : first);
        return;
    }
    for (const Edge& e : mEdges) {
        // E(x) = dx (cy - y) - dy (x 256 + 128 - x0) = row - dy 256 x.
        const int64_t row = e.dx * (cy - e.y) - e.dy * (128 - e.x);
        if (e.dy == 0) {
            if (row < e.bias)
                lo = hi;
        } else if (e.dy < 0) {
            lo = std::max(lo, CeilDiv(e.bias - row, -e.dy * 256));
        } else {
            hi = std::min(hi, FloorDiv(row - e.bias, e.dy * 256) + 1);
        }
    }
    *x0 = (int32_t)lo;
    *x1 = (int32_t)(hi > lo ? hi : lo);
}

void Pipeline::DrawScreenTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                  const float* provoking)
{
    // Pixel bounds: centres inside the triangle's box, inside the clip rectangle.
    const int64_t minX = std::min({a.X, b.X, c.X}), maxX = std::max({a.X, b.X, c.X});
    const int64_t minY = std::min({a.Y, b.Y, c.Y}), maxY = std::max({a.Y, b.Y, c.Y});
    mBoundX0 = Clamp32(CeilDiv(minX - 128, 256), mClipX0, mClipX1);
    mBoundX1 = Clamp32(FloorDiv(maxX - 128, 256), mClipX0 - 1, mClipX1 - 1);
    mBoundY0 = Clamp32(CeilDiv(minY - 128, 256), mClipY0, mClipY1);
    mBoundY1 = Clamp32(FloorDiv(maxY - 128, 256), mClipY0 - 1, mClipY1 - 1);
    if (mBoundX0 > mBoundX1 || mBoundY0 > mBoundY1)
        return;
    const ScreenVertex* v[3] = {&a, &b, &c};
    for (int i = 0; i < 3; ++i) {
        const ScreenVertex& p = *v[i];
        const ScreenVertex& q = *v[(i + 1) % 3];
        Edge& e = mEdges[i];
        e.dx = q.X - p.X;
        e.dy = q.Y - p.Y;
        e.x = p.X;
        e.y = p.Y;
        // Inside lies to the right of the direction on the screen: a top edge runs right
        // along the top, a left edge runs up.
        const bool topLeft = (e.dy == 0 && e.dx > 0) || e.dy < 0;
        e.bias = topLeft ? 0 : 1;
    }

    // Planes around the first vertex.
    mOriginX = a.x;
    mOriginY = a.y;
    const double e1x = b.x - a.x, e1y = b.y - a.y, e2x = c.x - a.x, e2y = c.y - a.y;
    const double det = e1x * e2y - e2x * e1y;
    auto plane = [&](double va, double vb, double vc, double* dx, double* dy) {
        *dx = ((vb - va) * e2y - (vc - va) * e1y) / det;
        *dy = ((vc - va) * e1x - (vb - va) * e2x) / det;
    };
    mZ = a.z + mDepthBias;
    mZdx = mZdy = 0.0;
    if (mPixels->UsesDepth())
        plane(a.z, b.z, c.z, &mZdx, &mZdy);
    mPerspective = !(a.q == b.q && a.q == c.q);
    if (mPerspective) {
        double dx, dy;
        plane(a.q, b.q, c.q, &dx, &dy);
        mQ = (float)a.q;
        mQdx = (float)dx;
        mQdy = (float)dy;
    }
    // Varyings: constants go into the registers once; the others get planes.
    const VertexLayout& layout = *mLayout;
    const bool flat = mPixels->FlatShading();
    // What the stage may read of the constants is zero unless a live component sets it (the
    // colours always; past them only what the stage reads).
    float constants[kVaryingCount];
    const uint32_t readable = std::max(kColourComponents, mPixels->WantedCount());
    for (uint32_t k = 0; k < readable; ++k)
        constants[k] = 0.0f;
    mPlaneCount = 0;
    // The components with planes, by component number.
    uint64_t varyingComponents = 0;
    static_assert(kVaryingCount <= 64, "a component's bit in one word");
    // Which live components are the same at the three vertices, four compared at a time
    // (ordered equality, as ==: NaN never equal, -0 equal to 0).
    uint64_t same = 0;
    uint32_t compared = 0;
    for (; compared < layout.liveCount; ++compared)
        same |= (uint64_t)(a.v[compared] == b.v[compared] && a.v[compared] == c.v[compared]) << compared;
    for (uint32_t j = 0; j < layout.liveCount; ++j) {
        const uint32_t k = layout.live[j];
        const float va = a.v[j], vb = b.v[j], vc = c.v[j];
        float value;
        if (flat && k < kColourComponents) {
            value = provoking[j];
        } else if ((same >> j) & 1) {
            value = va;
        } else {
            varyingComponents |= 1ull << k;
            Plane& p = mPlanes[mPlaneCount++];
            p.component = k;
            double dx, dy;
            if (mPerspective) {
                plane(va * a.q, vb * b.q, vc * c.q, &dx, &dy);
                p.base = (float)(va * a.q);
            } else {
                plane(va, vb, vc, &dx, &dy);
                p.base = va;
            }
            p.dx = (float)dx;
            p.dy = (float)dy;
            continue;
        }
        constants[k] = value;
    }

    if (mPlaneCount == 0 && mPixels->CanShadeConstant()) {
        if (!mPixels->ShadeConstant(constants))
            return;
        if (mBoundX1 - mBoundX0 < 16 && maxX - minX <= 17 * 256 && maxY - minY <= 17 * 256) {
            ConstantRowsSmall();
            return;
        }
        if (mBoundX1 - mBoundX0 < 16) {
            // A narrow triangle (most small ones): RowSpan's edge functions at the row's first
            // column, stepped from row to row, and its columns as one mask.
            const int64_t lo = mBoundX0;
            const int32_t columns = mBoundX1 - mBoundX0 + 1;
            const int64_t cy = (int64_t)mBoundY0 * 256 + 128;
            int64_t e[3], stepX[3], stepY[3];
            for (int i = 0; i < 3; ++i) {
                const Edge& edge = mEdges[i];
                e[i] = edge.dx * (cy - edge.y) - edge.dy * (lo * 256 + 128 - edge.x) - edge.bias;
                stepX[i] = edge.dy * 256;
                stepY[i] = edge.dx * 256;
            }
            for (int32_t y = mBoundY0; y <= mBoundY1; ++y) {
                int64_t f0 = e[0], f1 = e[1], f2 = e[2];
                uint32_t inside = 0;
                for (int32_t x = 0; x < columns; ++x) {
                    inside |= (uint32_t)((f0 | f1 | f2) >= 0) << x;
                    f0 -= stepX[0];
                    f1 -= stepX[1];
                    f2 -= stepX[2];
                }
                e[0] += stepY[0];
                e[1] += stepY[1];
                e[2] += stepY[2];
                if (!inside)
                    continue;
                // The row's pixels are one run.
                const int32_t x0 = mBoundX0 + __builtin_ctz(inside), x1 = mBoundX0 + 32 - __builtin_clz(inside);
                pixelsWritten += mPixels->WriteSpan(y, x0, x1, mZ + mZdy * ((double)y + 0.5 - mOriginY), mZdx, mOriginX);
            }
            return;
        }
        for (int32_t y = mBoundY0; y <= mBoundY1; ++y) {
            int32_t x0, x1;
            RowSpan(y, &x0, &x1);
            if (x0 < x1)
                pixelsWritten += mPixels->WriteSpan(y, x0, x1, mZ + mZdy * ((double)y + 0.5 - mOriginY), mZdx, mOriginX);
        }
        return;
    }
    // An affine triangle whose lone stage reads its texture under a fixed diffuse colour: rows.
    const int set = mPixels->DirectSet();
    if (set >= 0 && !mPerspective) {
        const uint32_t ku = 8 + 4 * (uint32_t)set, kv = ku + 1;
        const Plane* pu = nullptr;
        const Plane* pv = nullptr;
        bool diffuseVaries = false;
        for (uint32_t p = 0; p < mPlaneCount; ++p) {
            const uint32_t k = mPlanes[p].component;
            diffuseVaries = diffuseVaries || k < 4;
            if (k == ku)
                pu = &mPlanes[p];
            if (k == kv)
                pv = &mPlanes[p];
        }
        if (!diffuseVaries) {
            const Plane u = pu ? *pu : Plane{constants[ku], 0.0f, 0.0f, ku};
            const Plane v = pv ? *pv : Plane{constants[kv], 0.0f, 0.0f, kv};
            mPixels->BeginDirectSpans(u.dx, u.dy, v.dx, v.dy, constants);
            for (int32_t y = mBoundY0; y <= mBoundY1; ++y) {
                int32_t x0, x1;
                RowSpan(y, &x0, &x1);
                if (x0 >= x1)
                    continue;
                // The coordinates as the quads compute them: base + dy y + dx x, in float.
                const float fy = (float)((double)y + 0.5 - mOriginY);
                pixelsWritten += mPixels->WriteDirectSpan(y, x0, x1, u.base + u.dy * fy, u.dx, v.base + v.dy * fy,
                                                          v.dx, mZ + mZdy * ((double)y + 0.5 - mOriginY), mZdx,
                                                          mOriginX);
            }
            return;
        }
    }
    if (mPixels->RowProgram()) {
        ShadeTriangleRows(constants);
        return;
    }
    // The constants go into every pixel of the quads once.
    for (uint32_t j = 0; j < layout.liveCount; ++j) {
        const uint32_t k = layout.live[j];
        if (!((varyingComponents >> k) & 1))
            for (auto& pixel : mRegs.pixels)
                (&pixel.v[0].x)[k] = constants[k];
    }
    ShadeTriangleQuads();
}

void Pipeline::ConstantRowsSmall()
{
    // The triangle spans at most 17 pixels each way, so every edge function at a pixel centre
    // of its bounds (at most 4352 x 4608 twice, in 1/256 pixel) fits in 32 bits: the 16 columns
    // are tested a vector at a time, the edge functions stepped from row to row as RowSpan's.
    const int64_t lo = mBoundX0;
    const int32_t columns = mBoundX1 - mBoundX0 + 1;
    const int32_t rows = mBoundY1 - mBoundY0 + 1;  // at most 18
    const int64_t cy = (int64_t)mBoundY0 * 256 + 128;
    int32_t e[3], stepX[3], stepY[3];
    for (int i = 0; i < 3; ++i) {
        const Edge& edge = mEdges[i];
        e[i] = (int32_t)(edge.dx * (cy - edge.y) - edge.dy * (lo * 256 + 128 - edge.x) - edge.bias);
        stepX[i] = (int32_t)(edge.dy * 256);
        stepY[i] = (int32_t)(edge.dx * 256);
    }
    uint32_t inside[18];
    SmallTriangleRows(e, stepX, stepY, columns, rows, inside);
    const bool plain = mPixels->PlainSpans();
    for (int32_t r = 0; r < rows; ++r) {
        if (!inside[r])
            continue;
        // The row's pixels from the first inside to the last, as RowSpan gives them.
        const int32_t y = mBoundY0 + r;
        const int32_t x0 = mBoundX0 + __builtin_ctz(inside[r]), x1 = mBoundX0 + 32 - __builtin_clz(inside[r]);
        if (plain)
            pixelsWritten += mPixels->FillSpan(y, x0, x1);
        else
            pixelsWritten += mPixels->WriteSpan(y, x0, x1, mZ + mZdy * ((double)y + 0.5 - mOriginY), mZdx, mOriginX);
    }
}

namespace {
bool gDirectQuads = true;
} // namespace

bool SetDirectQuads(bool on)
{
    const bool before = gDirectQuads;
    gDirectQuads = on;
    return before;
}

namespace {

// An edge's bound on a row's pixels stepped from row to row: floor(N / d) kept as the quotient
// and the remainder, N growing by the edge's step each row (no division past the first). A
// horizontal edge holds N itself (d 1, no remainder).
struct SteppedEdge {
    int64_t q, r, d, stepQ, stepR;
    void Next()
    {
        // Both remainders from the last one, so that a row waits on one addition and a select.
        const int64_t kept = r + stepR, wrapped = r + (stepR - d);
        const bool over = wrapped >= 0;
        q += stepQ + (int64_t)over;
        r = over ? wrapped : kept;
    }
};

} // namespace

bool Pipeline::ShadeDirectQuads()
{
    const int set = mPixels->DirectSet();
    if (!gDirectQuads || set < 0 || !mPixels->DirectQuads())
        return false;
    const uint32_t ku = 8 + 4 * (uint32_t)set, kv = ku + 1;
    const Plane* pu = nullptr;
    const Plane* pv = nullptr;
    for (uint32_t p = 0; p < mPlaneCount; ++p) {
        const uint32_t k = mPlanes[p].component;
        if (k < 4)
            return false;  // the diffuse colour varies
        if (k == ku)
            pu = &mPlanes[p];
        if (k == kv)
            pv = &mPlanes[p];
    }
    // The quads' offsets (multiples of 1/256, the origin snapped) are exact in float below 2^16
    // pixels, and so are their steps by whole pixels; the rows go four columns at a time. The
    // rows' offsets likewise, so each row's is the last one's plus one.
    const int32_t firstY = mBoundY0 & ~1, lastY = mBoundY1 | 1;
    const double first = (double)(mBoundX0 & ~1) + 0.5 - mOriginX, last = (double)mBoundX1 + 4.5 - mOriginX;
    const double top = (double)firstY + 0.5 - mOriginY, bottom = (double)lastY + 0.5 - mOriginY;
    if (!(std::fabs(first) < 65536.0 && std::fabs(last) < 65536.0 && std::fabs(top) < 65536.0 &&
          std::fabs(bottom) < 65536.0))
        return false;
    // RowSpan's bounds of each edge stepped from row to row: kind 0 horizontal (the row empty
    // while N < 0), 1 bounds the start, 2 bounds the end.
    SteppedEdge edges[3];
    int kinds[3];
    const int64_t cy0 = (int64_t)firstY * 256 + 128;
    for (int i = 0; i < 3; ++i) {
        const Edge& e = mEdges[i];
        SteppedEdge& st = edges[i];
        // N = row - bias, row = dx (cy - y) - dy (128 - x): E(x) = row - dy 256 x.
        const int64_t n = e.dx * (cy0 - e.y) - e.dy * (128 - e.x) - e.bias, step = e.dx * 256;
        if (e.dy == 0) {
            st = {n, 0, 1, step, 0};
            kinds[i] = 0;
            continue;
        }
        kinds[i] = e.dy < 0 ? 1 : 2;
        st.d = (e.dy < 0 ? -e.dy : e.dy) * 256;
        st.q = FloorDiv(n, st.d);
        st.r = n - st.q * st.d;
        st.stepQ = FloorDiv(step, st.d);
        st.stepR = step - st.stepQ * st.d;
    }
    const float* diffuse = &mRegs.pixels[0].v[0].x;
    DirectQuadSteps steps;
    steps.uPlane = pu != nullptr;
    steps.vPlane = pv != nullptr;
    steps.udx = pu ? pu->dx : 0.0f;
    steps.vdx = pv ? pv->dx : 0.0f;
    steps.qdx = mQdx;
    steps.zdx = mZdx;
    steps.xLimit = mClipX1;
    // Each row's parts (u, v, q) as BeginQuadRow makes them: base + dy fy in the lanes, a
    // coordinate without a plane the constant itself.
    const float base[3] = {pu ? pu->base : 0.0f, pv ? pv->base : 0.0f, mQ};
    const float dy[3] = {pu ? pu->dy : 0.0f, pv ? pv->dy : 0.0f, mQdy};
    const bool planes[3] = {pu != nullptr, pv != nullptr, true};
    const float fixed[3] = {mRegs.pixels[0].t[set].x, mRegs.pixels[0].t[set].y, 0.0f};
    auto parts = [&](float y, float* to) {
        for (int c = 0; c < 3; ++c)
            to[c] = planes[c] ? base[c] + dy[c] * y : fixed[c];
        to[3] = 0.0f;
    };
    // The rows go by chunks of row pairs: each edge's bounds over the chunk's rows (one edge in
    // the registers at a time), then the chunk's row pairs to the pixel stage at once.
    constexpr int kRows = 16;
    DirectQuadRow rows[kRows];
    int64_t lo[2 * kRows], hi[2 * kRows];
    const int64_t boundX0 = mBoundX0, boundX1 = (int64_t)mBoundX1 + 1;
    const double originX = mOriginX, z = mZ, zdy = mZdy;
    float fy = (float)top;
    for (int32_t cy = firstY; cy <= lastY; cy += 2 * kRows) {
        const int n = std::min(2 * kRows, lastY + 1 - cy);
        // An edge that bounds the start and one that bounds the end set both bounds together;
        // the other edges narrow them.
        int first = -1, second = -1;
        for (int k = 0; k < 3; ++k) {
            if (kinds[k] == 1 && first < 0)
                first = k;
            if (kinds[k] == 2 && second < 0)
                second = k;
        }
        if (first >= 0 && second >= 0) {
            SteppedEdge a = edges[first], b = edges[second];
            // A vertical edge (no step) bounds every row alike.
            if (a.stepQ == 0 && a.stepR == 0) {
                const int64_t start = std::max(boundX0, -a.q);
                for (int i = 0; i < n; ++i, b.Next()) {
                    lo[i] = start;
                    hi[i] = std::min(boundX1, b.q + 1);
                }
            } else if (b.stepQ == 0 && b.stepR == 0) {
                const int64_t end = std::min(boundX1, b.q + 1);
                for (int i = 0; i < n; ++i, a.Next()) {
                    lo[i] = std::max(boundX0, -a.q);
                    hi[i] = end;
                }
            } else {
                for (int i = 0; i < n; ++i, a.Next(), b.Next()) {
                    lo[i] = std::max(boundX0, -a.q);
                    hi[i] = std::min(boundX1, b.q + 1);
                }
            }
            edges[first] = a;
            edges[second] = b;
        } else {
            first = second = -1;
            for (int i = 0; i < n; ++i) {
                lo[i] = boundX0;
                hi[i] = boundX1;
            }
        }
        for (int k = 0; k < 3; ++k) {
            if (k == first || k == second)
                continue;
            SteppedEdge e = edges[k];
            if (kinds[k] == 1) {
                for (int i = 0; i < n; ++i, e.Next())
                    lo[i] = std::max(lo[i], -e.q);
            } else if (kinds[k] == 2) {
                for (int i = 0; i < n; ++i, e.Next())
                    hi[i] = std::min(hi[i], e.q + 1);
            } else if (e.q < 0 || e.q + (n - 1) * e.stepQ < 0) {
                for (int i = 0; i < n; ++i, e.q += e.stepQ)
                    hi[i] = e.q < 0 ? INT64_MIN : hi[i];
            } else {
                // N grows by the same step each row: at least 0 at both ends, so at every row.
                e.q += n * e.stepQ;
            }
            edges[k] = e;
        }
        // Rows outside the bounds: the first when it starts odd, the last when it ends even.
        if (cy < mBoundY0)
            lo[0] = hi[0] = 0;
        if (cy + n - 1 > mBoundY1)
            lo[n - 1] = hi[n - 1] = 0;
        uint32_t count = 0;
        for (int i = 0; i < n; i += 2, fy += 2.0f) {
            DirectQuadRow& row = rows[count];
            const bool row0 = lo[i] < hi[i], row1 = lo[i + 1] < hi[i + 1];
            if (!row0 && !row1)
                continue;
            row.spans[0][0] = (int32_t)lo[i];
            row.spans[0][1] = (int32_t)(row0 ? hi[i] : lo[i]);
            row.spans[1][0] = (int32_t)lo[i + 1];
            row.spans[1][1] = (int32_t)(row1 ? hi[i + 1] : lo[i + 1]);
            const int32_t x0 = std::min(row0 ? row.spans[0][0] : INT32_MAX, row1 ? row.spans[1][0] : INT32_MAX) & ~1;
            row.x0 = x0;
            row.x1 = std::max(row0 ? row.spans[0][1] : INT32_MIN, row1 ? row.spans[1][1] : INT32_MIN);
            row.y = cy + i;
            row.offset0 = (float)((double)x0 + 0.5 - originX);
            const float fy1 = fy + 1.0f;
            parts(fy, row.parts[0]);
            parts(fy1, row.parts[1]);
            // The row offsets are exact, so these are the depths of (y + 0.5 - origin) in double.
            row.zRow[0] = z + zdy * (double)fy;
            row.zRow[1] = z + zdy * (double)fy1;
            if (row.x1 - x0 > kDirectQuadColumns) {
                // A wide row pair goes as pieces of at most that many columns, each row's span cut
                // to its piece.
                const DirectQuadRow whole = row;
                for (int32_t xs = x0; xs < whole.x1; xs += kDirectQuadColumns) {
                    DirectQuadRow& piece = rows[count];
                    piece = whole;
                    piece.x0 = xs;
                    piece.x1 = std::min(whole.x1, xs + kDirectQuadColumns);
                    bool any = false;
                    for (int r = 0; r < 2; ++r) {
                        const int32_t a = std::max(whole.spans[r][0], xs), b = std::min(whole.spans[r][1], piece.x1);
                        piece.spans[r][0] = a < b ? a : 0;
                        piece.spans[r][1] = a < b ? b : 0;
                        any = any || a < b;
                    }
                    if (!any)
                        continue;
                    piece.offset0 = (float)((double)xs + 0.5 - originX);
                    if (++count == kRows) {
                        pixelsWritten += mPixels->WriteDirectQuads(steps, rows, count, diffuse);
                        count = 0;
                    }
                }
                continue;
            }
            if (++count == kRows) {
                pixelsWritten += mPixels->WriteDirectQuads(steps, rows, count, diffuse);
                count = 0;
            }
        }
        if (count)
            pixelsWritten += mPixels->WriteDirectQuads(steps, rows, count, diffuse);
    }
    return true;
}

void Pipeline::ShadeTriangleQuads()
{
    // A perspective triangle's lone texture stage: rows of quads, several at a time.
    if (mPerspective && ShadeDirectQuads())
        return;
    float colour[4][4];
    double depth[4];
    for (int32_t qy = mBoundY0 & ~1; qy <= mBoundY1; qy += 2) {
        int32_t spans[2][2];
        for (int r = 0; r < 2; ++r) {
            const int32_t y = qy + r;
            if (y < mBoundY0 || y > mBoundY1)
                spans[r][0] = spans[r][1] = 0;
            else
                RowSpan(y, &spans[r][0], &spans[r][1]);
        }
        const bool row0 = spans[0][0] < spans[0][1], row1 = spans[1][0] < spans[1][1];
        if (!row0 && !row1)
            continue;
        const int32_t xs = (row0 && row1 ? std::min(spans[0][0], spans[1][0]) : (row0 ? spans[0][0] : spans[1][0])) & ~1;
        const int32_t xe = row0 && row1 ? std::max(spans[0][1], spans[1][1]) : (row0 ? spans[0][1] : spans[1][1]);
        const double zRow[2] = {mZ + mZdy * ((double)qy + 0.5 - mOriginY), mZ + mZdy * ((double)qy + 1.5 - mOriginY)};
        const float fy[2] = {(float)((double)qy + 0.5 - mOriginY), (float)((double)qy + 1.5 - mOriginY)};
        BeginQuadRow(fy);
        for (int32_t qx = xs; qx < xe; qx += 2) {
            uint32_t mask = 0;
            for (uint32_t i = 0; i < 4; ++i) {
                const int32_t x = qx + (int32_t)(i & 1);
                const int32_t* span = spans[i >> 1];
                if (x >= span[0] && x < span[1])
                    mask |= 1u << i;
            }
            if (!mask)
                continue;
            const float fx[2] = {(float)((double)qx + 0.5 - mOriginX), (float)((double)qx + 1.5 - mOriginX)};
            InterpolateQuad(fx);
            for (uint32_t i = 0; i < 4; ++i)
                depth[i] = zRow[i >> 1] + mZdx * ((double)(qx + (int32_t)(i & 1)) + 0.5 - mOriginX);
            mPixels->ShadeQuad(mRegs, colour);
            pixelsWritten += mPixels->WriteQuad(qx, qy, mask, colour, depth);
        }
    }
}

void Pipeline::ShadeTriangleRows(const float* constants)
{
    using os::d3dx::kPixelRowLength;
    // The constants go into the pixels the rows use.
    const uint32_t width = std::min<uint32_t>(kPixelRowLength, (uint32_t)(mBoundX1 - mBoundX0 + 1));
    const VertexLayout& layout = *mLayout;
    for (uint32_t j = 0; j < layout.liveCount; ++j) {
        const uint32_t k = layout.live[j];
        bool varying = false;
        for (uint32_t p = 0; p < mPlaneCount && !varying; ++p)
            varying = mPlanes[p].component == k;
        if (!varying)
            for (uint32_t i = 0; i < width; ++i)
                (&mRowRegs.pixels[i].v[0].x)[k] = constants[k];
    }
    const bool usesDepth = mPixels->UsesDepth();
    double offset[kPixelRowLength];
    float px[kPixelRowLength], w[kPixelRowLength];
    double depth[kPixelRowLength];
    // The offsets are multiples of 1/256 (the origin is snapped, the centres at halves): below
    // 2^16 pixels each way they are exact in float, and so are their steps by whole pixels.
    const bool floatOffsets = std::fabs((double)mBoundX0 + 0.5 - mOriginX) < 65536.0 &&
                              std::fabs((double)mBoundX1 + 0.5 - mOriginX) < 65536.0;
    // Screen passes' rows: the coordinates as planes, no register files.
    const uint32_t screenSets = floatOffsets && !mPerspective && !usesDepth ? mPixels->ScreenRowSets() : 0;
    // Programs that read one coordinate set: that set's registers alone, one pixel's after another.
    const int coordSet = floatOffsets ? mPixels->CoordRowSet() : -1;
    for (int32_t y = mBoundY0; y <= mBoundY1; ++y) {
        int32_t x0, x1;
        RowSpan(y, &x0, &x1);
        if (x0 >= x1)
            continue;
        if (screenSets) {
            ShadeScreenRows(y, x0, x1, screenSets, constants);
            continue;
        }
        if (coordSet >= 0) {
            ShadeCoordRowsFloat(y, x0, x1, usesDepth, (uint32_t)coordSet, constants);
            continue;
        }
        if (floatOffsets) {
            ShadeRowsFloat(y, x0, x1, usesDepth);
            continue;
        }
        // As the quads: the offsets from the first vertex in double, then in float; each
        // plane's row part (base + dy y) first, as InterpolatePlanes adds it.
        const float py = (float)((double)y + 0.5 - mOriginY);
        const double zRow = mZ + mZdy * ((double)y + 0.5 - mOriginY);
        for (int32_t xs = x0; xs < x1; xs += (int32_t)kPixelRowLength) {
            const uint32_t n = (uint32_t)std::min<int32_t>((int32_t)kPixelRowLength, x1 - xs);
            for (uint32_t i = 0; i < n; ++i) {
                offset[i] = (double)(xs + (int32_t)i) + 0.5 - mOriginX;
                px[i] = (float)offset[i];
            }
            if (mPerspective) {
                const float qRow = mQ + mQdy * py;
                for (uint32_t i = 0; i < n; ++i)
                    w[i] = 1.0f / (qRow + mQdx * px[i]);
            }
            for (uint32_t p = 0; p < mPlaneCount; ++p) {
                const Plane& pl = mPlanes[p];
                const float row = pl.base + pl.dy * py;
                const uint32_t k = pl.component;
                if (mPerspective) {
                    for (uint32_t i = 0; i < n; ++i)
                        (&mRowRegs.pixels[i].v[0].x)[k] = (row + pl.dx * px[i]) * w[i];
                } else {
                    for (uint32_t i = 0; i < n; ++i)
                        (&mRowRegs.pixels[i].v[0].x)[k] = row + pl.dx * px[i];
                }
            }
            if (usesDepth)
                for (uint32_t i = 0; i < n; ++i)
                    depth[i] = zRow + mZdx * offset[i];
            mRowRegs.count = n;
            pixelsWritten += mPixels->ShadeWriteRow(mRowRegs, y, xs, depth);
        }
    }
}

void Pipeline::BeginQuadRow(const float fy[2])
{
    // Each plane's row part (base + dy y), and 1 / w's, for the rows of the quads' lanes.
    const float py[4] = {fy[0], fy[0], fy[1], fy[1]};
    for (uint32_t p = 0; p < mPlaneCount; ++p)
        for (int i = 0; i < 4; ++i)
            mQuadRows[p][i] = mPlanes[p].base + mPlanes[p].dy * py[i];
    for (int i = 0; i < 4; ++i)
        mQuadRows[kVaryingCount][i] = mQ + mQdy * py[i];
}

void Pipeline::InterpolateQuad(const float fx[2])
{
    // InterpolatePlanes for the quad's four pixels in the same operations (the row parts from
    // BeginQuadRow).
    const float px[4] = {fx[0], fx[1], fx[0], fx[1]};
    float w[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (mPerspective)
        for (int i = 0; i < 4; ++i)
            w[i] = 1.0f / (mQuadRows[kVaryingCount][i] + mQdx * px[i]);
    for (uint32_t p = 0; p < mPlaneCount; ++p) {
        const float dx = mPlanes[p].dx;
        float v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = mQuadRows[p][i] + dx * px[i];
        if (mPerspective)
            for (int i = 0; i < 4; ++i)
                v[i] *= w[i];
        float* out = &mRegs.pixels[0].v[0].x + mPlanes[p].component;
        for (int i = 0; i < 4; ++i)
            out[i * kPixelStride] = v[i];
    }
}

void Pipeline::ShadeRowsFloat(int32_t y, int32_t x0, int32_t x1, bool usesDepth)
{
    using os::d3dx::kPixelRowLength;
    // What the general loop computes, four pixels at a time: the offsets stepped in float
    // (exact), each plane's row part first, then dx times the offset (times 1 / q).
    const float py = (float)((double)y + 0.5 - mOriginY);
    const double zRow = mZ + mZdy * ((double)y + 0.5 - mOriginY);
    RowPlane planes[kVaryingCount];
    for (uint32_t p = 0; p < mPlaneCount; ++p)
        planes[p] = {mPlanes[p].base + mPlanes[p].dy * py, mPlanes[p].dx, mPlanes[p].component};
    const float qRow = mQ + mQdy * py;
    alignas(16) float px[kPixelRowLength];
    double depth[kPixelRowLength];
    for (int32_t xs = x0; xs < x1; xs += (int32_t)kPixelRowLength) {
        const uint32_t n = (uint32_t)std::min<int32_t>((int32_t)kPixelRowLength, x1 - xs);
        const uint32_t groups = (n + 3) / 4;  // the last group's extra pixels are never read
        const float start = (float)((double)xs + 0.5 - mOriginX);
        RowPlaneRegisters(planes, mPlaneCount, start, groups, mPerspective, qRow, mQdx, usesDepth ? px : nullptr,
                          &mRowRegs.pixels[0].v[0].x);
        if (usesDepth)
            for (uint32_t i = 0; i < n; ++i)
                depth[i] = zRow + mZdx * (double)px[i];
        mRowRegs.count = n;
        pixelsWritten += mPixels->ShadeWriteRow(mRowRegs, y, xs, depth);
    }
}

void Pipeline::ShadeCoordRowsFloat(int32_t y, int32_t x0, int32_t x1, bool usesDepth, uint32_t set,
                                   const float* constants)
{
    using os::d3dx::kPixelRowLength;
    // ShadeRowsFloat's values for the set's components alone: each plane's row part first, then
    // dx times the offset (times 1 / q); components without a plane keep their constants.
    const float py = (float)((double)y + 0.5 - mOriginY);
    const double zRow = mZ + mZdy * ((double)y + 0.5 - mOriginY);
    CoordSources s;
    const uint32_t first = 8 + 4 * set;
    const uint32_t readable = mPixels->WantedCount();
    for (uint32_t k = 0; k < 4; ++k) {
        s.plane[k] = false;
        s.value[k] = first + k < readable ? constants[first + k] : 0.0f;
        s.row[k] = s.dx[k] = 0.0f;
    }
    for (uint32_t p = 0; p < mPlaneCount; ++p) {
        const Plane& pl = mPlanes[p];
        if (pl.component < first || pl.component >= first + 4)
            continue;
        const uint32_t k = pl.component - first;
        s.plane[k] = true;
        s.row[k] = pl.base + pl.dy * py;
        s.dx[k] = pl.dx;
    }
    s.perspective = mPerspective;
    s.qRow = mQ + mQdy * py;
    s.qdx = mQdx;
    alignas(64) float px[kPixelRowLength];
    double depth[kPixelRowLength];
    float* const out = &mCoordIn[0].x;
    for (int32_t xs = x0; xs < x1; xs += (int32_t)kPixelRowLength) {
        const uint32_t n = (uint32_t)std::min<int32_t>((int32_t)kPixelRowLength, x1 - xs);
        // Whole groups (the last group's extra pixels are never read; the row has room).
        const uint32_t groups = (n + 3) / 4;
        const float start = (float)((double)xs + 0.5 - mOriginX);
        CoordRowGroups(s, start, groups, out, usesDepth ? px : nullptr);
        if (usesDepth)
            for (uint32_t i = 0; i < n; ++i)
                depth[i] = zRow + mZdx * (double)px[i];
        os::d3dx::PixelCoordRow row;
        row.count = n;
        row.t = mCoordIn;
        row.oC0 = mCoordOut;
        pixelsWritten += mPixels->ShadeWriteCoordRow(row, y, xs, depth);
    }
}

bool Pipeline::Line(const float* a, const float* b)
{
    ClipVertex v[2];
    if (!Load(a, &v[0]) || !Load(b, &v[1]))
        return false;
    double t0 = 0.0, t1 = 1.0;
    for (uint32_t plane = 0; plane < kPlaneCount; ++plane) {
        const double da = Distance(v[0], plane), db = Distance(v[1], plane);
        if (da < 0.0 && db < 0.0)
            return true;
        if (da < 0.0)
            t0 = std::max(t0, da / (da - db));
        else if (db < 0.0)
            t1 = std::min(t1, da / (da - db));
    }
    if (t0 > t1)
        return true;
    ClipVertex ends[2] = {v[0], v[1]};
    if (t0 > 0.0)
        Lerp(v[0], v[1], t0, &ends[0]);
    if (t1 < 1.0)
        Lerp(v[0], v[1], t1, &ends[1]);
    DrawLineSegment(ends[0], ends[1], a + 4);
    return true;
}

void Pipeline::DrawLineSegment(const ClipVertex& a, const ClipVertex& b, const float* provoking)
{
    ScreenVertex s[2];
    ToScreen(a.p[0], a.p[1], a.p[2], a.p[3], a.v, &s[0]);
    ToScreen(b.p[0], b.p[1], b.p[2], b.p[3], b.v, &s[1]);
    const int64_t dX = s[1].X - s[0].X, dY = s[1].Y - s[0].Y;
    if (dX == 0 && dY == 0)
        return;
    ++primitivesDrawn;
    const bool xMajor = (dX < 0 ? -dX : dX) >= (dY < 0 ? -dY : dY);
    const int64_t m0 = xMajor ? s[0].X : s[0].Y, n0 = xMajor ? s[0].Y : s[0].X;
    const int64_t dm = xMajor ? dX : dY, dn = xMajor ? dY : dX;
    // Centres c 256 + 128 in [m0, m1) along the way from the start, the end left out.
    int64_t first, last;
    if (dm > 0) {
        first = CeilDiv(m0 - 128, 256);
        last = CeilDiv(m0 + dm - 128, 256) - 1;
    } else {
        first = FloorDiv(m0 + dm - 128, 256) + 1;
        last = FloorDiv(m0 - 128, 256);
    }
    const VertexLayout& layout = *mLayout;
    const bool flat = mPixels->FlatShading();
    float colour[4][4];
    for (int64_t c = first; c <= last; ++c) {
        const int64_t centre = c * 256 + 128;
        int64_t num = n0 * dm + (centre - m0) * dn, den = dm * 256;
        if (den < 0) {
            num = -num;
            den = -den;
        }
        const int64_t r = FloorDiv(num, den);
        const int64_t px = xMajor ? c : r, py = xMajor ? r : c;
        if (px < mClipX0 || px >= mClipX1 || py < mClipY0 || py >= mClipY1)
            continue;
        const double t = (double)(centre - m0) / (double)dm;
        const double q = s[0].q + t * (s[1].q - s[0].q);
        for (uint32_t j = 0; j < layout.liveCount; ++j) {
            const uint32_t k = layout.live[j];
            float value;
            if (flat && k < kColourComponents)
                value = provoking[j];
            else
                value = (float)((a.v[j] * s[0].q + t * (b.v[j] * s[1].q - a.v[j] * s[0].q)) / q);
            for (auto& pixel : mRegs.pixels)
                (&pixel.v[0].x)[k] = value;
        }
        const double z = s[0].z + t * (s[1].z - s[0].z) + mDepthBias;
        const double depth[4] = {z, z, z, z};
        mPixels->ShadeQuad(mRegs, colour);
        pixelsWritten += mPixels->WriteQuad((int32_t)px, (int32_t)py, 1, colour, depth);
    }
}

} // namespace os::raster::detail
