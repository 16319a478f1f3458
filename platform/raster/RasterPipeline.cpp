// Software rasteriser: primitives from clip space to pixels. Clipping in homogeneous space
// (z >= 0, z <= w, w > 1e-6, then the guard band), the viewport, snapping to 1/256 pixel,
// culling by the winding on the screen, 64-bit edge functions with the top-left rule, planes of
// the interpolants, and the walk over rows (one colour a span) or aligned 2 x 2 quads.
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/raster/RasterInternal.h"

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

#if defined(__SSE2__)
constexpr size_t kPixelStride = sizeof(os::d3dx::PixelQuadRegisters::Pixel) / sizeof(float);

// Four pixels' values of one plane (a lane a pixel) into their registers at out; with a second
// plane of the next component (a coordinate's u and v), both as pairs.
inline void StoreFourPixels(float* out, __m128 a, const __m128* b)
{
    if (b) {
        const __m128 lo = _mm_unpacklo_ps(a, *b), hi = _mm_unpackhi_ps(a, *b);
        _mm_storel_pi(reinterpret_cast<__m64*>(out), lo);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + kPixelStride), lo);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * kPixelStride), hi);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 3 * kPixelStride), hi);
    } else {
        _mm_store_ss(out, a);
        _mm_store_ss(out + kPixelStride, _mm_shuffle_ps(a, a, _MM_SHUFFLE(1, 1, 1, 1)));
        _mm_store_ss(out + 2 * kPixelStride, _mm_movehl_ps(a, a));
        _mm_store_ss(out + 3 * kPixelStride, _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3)));
    }
}

#if defined(__x86_64__)
// The pair loop of a row without perspective (row + dx x offset for both planes, the offsets
// stepped from `start`, exact) eight pixels at a time, the same operations lane by lane;
// answers how many groups of four it stored (an even number, at most `groups`).
__attribute__((target("avx2"))) uint32_t StorePairsEights(float* out, __m128 start, __m128 row, __m128 dx,
                                                          __m128 row2, __m128 dx2, uint32_t groups)
{
    const __m256 r = _mm256_set_m128(row, row), d = _mm256_set_m128(dx, dx);
    const __m256 r2 = _mm256_set_m128(row2, row2), d2 = _mm256_set_m128(dx2, dx2);
    const __m256 eight = _mm256_set1_ps(8.0f);
    __m256 o = _mm256_set_m128(_mm_add_ps(start, _mm_set1_ps(4.0f)), start);
    uint32_t g = 0;
    for (; g + 2 <= groups; g += 2, o = _mm256_add_ps(o, eight), out += 8 * kPixelStride) {
        const __m256 a = _mm256_add_ps(r, _mm256_mul_ps(d, o)), b = _mm256_add_ps(r2, _mm256_mul_ps(d2, o));
        const __m256 lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
        const __m128 lo0 = _mm256_castps256_ps128(lo), hi0 = _mm256_castps256_ps128(hi);
        const __m128 lo1 = _mm256_extractf128_ps(lo, 1), hi1 = _mm256_extractf128_ps(hi, 1);
        _mm_storel_pi(reinterpret_cast<__m64*>(out), lo0);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + kPixelStride), lo0);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 2 * kPixelStride), hi0);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 3 * kPixelStride), hi0);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 4 * kPixelStride), lo1);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 5 * kPixelStride), lo1);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 6 * kPixelStride), hi1);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 7 * kPixelStride), hi1);
    }
    return g;
}
#endif
#endif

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
#if defined(__SSE2__)
    if (mSnap32) {
        // x and y a lane each, in the same operations: 1 - py q as 1 + (-py q), the clamps as
        // max and min (NaN takes the bound, as below), the snap's floor in 32 bits.
        const __m128d a = _mm_xor_pd(_mm_mul_pd(_mm_setr_pd(px, py), _mm_set1_pd(q)), _mm_setr_pd(0.0, -0.0));
        const __m128d t = _mm_mul_pd(_mm_mul_pd(_mm_add_pd(_mm_set1_pd(1.0), a), _mm_set1_pd(0.5)),
                                     _mm_setr_pd(mVpW, mVpH));
        __m128d p = _mm_add_pd(_mm_setr_pd(mVpX, mVpY), t);
        p = _mm_max_pd(p, _mm_setr_pd(mVpX - kGuardBand - 1.0, mVpY - kGuardBand - 1.0));
        p = _mm_min_pd(p, _mm_setr_pd(mVpX + mVpW + kGuardBand + 1.0, mVpY + mVpH + kGuardBand + 1.0));
        const __m128d scaled = _mm_add_pd(_mm_mul_pd(p, _mm_set1_pd(256.0)), _mm_set1_pd(0.5));
        __m128i snapped = _mm_cvttpd_epi32(scaled);
        const __m128d above = _mm_cmpgt_pd(_mm_cvtepi32_pd(snapped), scaled);
        snapped = _mm_add_epi32(snapped, _mm_shuffle_epi32(_mm_castpd_si128(above), _MM_SHUFFLE(3, 3, 2, 0)));
        s->X = _mm_cvtsi128_si32(snapped);
        s->Y = _mm_cvtsi128_si32(_mm_shuffle_epi32(snapped, _MM_SHUFFLE(1, 1, 1, 1)));
        const __m128d pixels = _mm_mul_pd(_mm_cvtepi32_pd(snapped), _mm_set1_pd(1.0 / 256.0));
        _mm_storel_pd(&s->x, pixels);
        _mm_storeh_pd(&s->y, pixels);
        s->z = mMinZ + pz * q * (mMaxZ - mMinZ);
        s->q = q;
        s->v = v;
        return;
    }
#endif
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
#if defined(__SSE2__)
    // dx and dy a lane each, in the same operations: one subtraction, product and division for
    // both.
    const __m128d across = _mm_setr_pd(e2y, e1x), back = _mm_setr_pd(e1y, e2x), dets = _mm_set1_pd(det);
    auto plane = [&](double va, double vb, double vc, double* dx, double* dy) {
        const __m128d d = _mm_sub_pd(_mm_setr_pd(vb, vc), _mm_set1_pd(va));
        const __m128d swapped = _mm_shuffle_pd(d, d, 1);
        const __m128d r = _mm_div_pd(_mm_sub_pd(_mm_mul_pd(d, across), _mm_mul_pd(swapped, back)), dets);
        _mm_store_sd(dx, r);
        _mm_storeh_pd(dy, r);
    };
#else
    auto plane = [&](double va, double vb, double vc, double* dx, double* dy) {
        *dx = ((vb - va) * e2y - (vc - va) * e1y) / det;
        *dy = ((vc - va) * e1x - (vb - va) * e2x) / det;
    };
#endif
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
#if defined(__SSE2__)
    for (; compared + 4 <= layout.liveCount; compared += 4) {
        const __m128 va = _mm_loadu_ps(a.v + compared), vb = _mm_loadu_ps(b.v + compared),
                     vc = _mm_loadu_ps(c.v + compared);
        same |= (uint64_t)_mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(va, vb), _mm_cmpeq_ps(va, vc))) << compared;
    }
#endif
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
#if defined(__SSE2__)
        if (mBoundX1 - mBoundX0 < 16 && maxX - minX <= 17 * 256 && maxY - minY <= 17 * 256) {
            ConstantRowsSmall();
            return;
        }
#endif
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

#if defined(__SSE2__)
void Pipeline::ConstantRowsSmall()
{
    // The triangle spans at most 17 pixels each way, so every edge function at a pixel centre
    // of its bounds (at most 4352 x 4608 twice, in 1/256 pixel) fits in 32 bits: the 16 columns
    // are tested four at a time, the edge functions stepped from row to row as RowSpan's. A
    // column is inside when no edge function is negative (no sign bit in their or).
    const int64_t lo = mBoundX0;
    const int32_t columns = mBoundX1 - mBoundX0 + 1;
    const uint32_t columnMask = (uint32_t)((1ull << columns) - 1);
    const int32_t groups = (columns + 3) / 4;
    const int64_t cy = (int64_t)mBoundY0 * 256 + 128;
    int32_t e[3], stepY[3];
    __m128i offsets[3][4];
    for (int i = 0; i < 3; ++i) {
        const Edge& edge = mEdges[i];
        e[i] = (int32_t)(edge.dx * (cy - edge.y) - edge.dy * (lo * 256 + 128 - edge.x) - edge.bias);
        stepY[i] = (int32_t)(edge.dx * 256);
        const int32_t s = (int32_t)(edge.dy * 256);
        offsets[i][0] = _mm_set_epi32(-3 * s, -2 * s, -s, 0);
        const __m128i four = _mm_set1_epi32(-4 * s);
        for (int g = 1; g < groups; ++g)
            offsets[i][g] = _mm_add_epi32(offsets[i][g - 1], four);
    }
    const bool plain = mPixels->PlainSpans();
    for (int32_t y = mBoundY0; y <= mBoundY1; ++y) {
        const __m128i r0 = _mm_set1_epi32(e[0]), r1 = _mm_set1_epi32(e[1]), r2 = _mm_set1_epi32(e[2]);
        uint32_t outside = 0;
        for (int32_t g = 0; g < groups; ++g) {
            const __m128i v = _mm_or_si128(_mm_or_si128(_mm_add_epi32(r0, offsets[0][g]), _mm_add_epi32(r1, offsets[1][g])),
                                           _mm_add_epi32(r2, offsets[2][g]));
            outside |= (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(v)) << (4 * g);
        }
        e[0] += stepY[0];
        e[1] += stepY[1];
        e[2] += stepY[2];
        const uint32_t inside = ~outside & columnMask;
        if (!inside)
            continue;
        // The row's pixels from the first inside to the last, as RowSpan gives them.
        const int32_t x0 = mBoundX0 + __builtin_ctz(inside), x1 = mBoundX0 + 32 - __builtin_clz(inside);
        if (plain)
            pixelsWritten += mPixels->FillSpan(y, x0, x1);
        else
            pixelsWritten += mPixels->WriteSpan(y, x0, x1, mZ + mZdy * ((double)y + 0.5 - mOriginY), mZdx, mOriginX);
    }
}
#endif

namespace {
bool gDirectQuads = true;
} // namespace

bool SetDirectQuads(bool on)
{
    const bool before = gDirectQuads;
    gDirectQuads = on;
    return before;
}

#if defined(__SSE2__)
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
    const __m128 base = _mm_setr_ps(pu ? pu->base : 0.0f, pv ? pv->base : 0.0f, mQ, 0.0f);
    const __m128 dy = _mm_setr_ps(pu ? pu->dy : 0.0f, pv ? pv->dy : 0.0f, mQdy, 0.0f);
    const __m128 planes = _mm_castsi128_ps(_mm_setr_epi32(pu ? -1 : 0, pv ? -1 : 0, -1, 0));
    const __m128 fixed = _mm_andnot_ps(planes, _mm_setr_ps(mRegs.pixels[0].t[set].x, mRegs.pixels[0].t[set].y, 0.0f, 0.0f));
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
            _mm_store_ps(row.parts[0], _mm_or_ps(_mm_and_ps(_mm_add_ps(base, _mm_mul_ps(dy, _mm_set1_ps(fy))), planes), fixed));
            _mm_store_ps(row.parts[1], _mm_or_ps(_mm_and_ps(_mm_add_ps(base, _mm_mul_ps(dy, _mm_set1_ps(fy1))), planes), fixed));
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
#endif

void Pipeline::ShadeTriangleQuads()
{
#if defined(__SSE2__)
    // A perspective triangle's lone texture stage: rows of quads, several at a time.
    if (mPerspective && ShadeDirectQuads())
        return;
#endif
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
#if defined(__SSE2__)
        BeginQuadRow(fy);
#endif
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
#if defined(__SSE2__)
            InterpolateQuad(fx);
            for (uint32_t i = 0; i < 4; ++i)
                depth[i] = zRow[i >> 1] + mZdx * ((double)(qx + (int32_t)(i & 1)) + 0.5 - mOriginX);
#else
            for (uint32_t i = 0; i < 4; ++i) {
                const float px = fx[i & 1], py = fy[i >> 1];
                InterpolatePlanes(&mRegs.pixels[i].v[0].x, px, py);
                depth[i] = zRow[i >> 1] + mZdx * ((double)(qx + (int32_t)(i & 1)) + 0.5 - mOriginX);
            }
#endif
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
#if defined(__SSE2__)
    // The offsets are multiples of 1/256 (the origin is snapped, the centres at halves): below
    // 2^16 pixels each way they are exact in float, and so are their steps by whole pixels.
    const bool floatOffsets = std::fabs((double)mBoundX0 + 0.5 - mOriginX) < 65536.0 &&
                              std::fabs((double)mBoundX1 + 0.5 - mOriginX) < 65536.0;
    // Screen passes' rows: the coordinates as planes, no register files.
    const uint32_t screenSets = floatOffsets && !mPerspective && !usesDepth ? mPixels->ScreenRowSets() : 0;
    // Programs that read one coordinate set: that set's registers alone, one pixel's after another.
    const int coordSet = floatOffsets ? mPixels->CoordRowSet() : -1;
#endif
    for (int32_t y = mBoundY0; y <= mBoundY1; ++y) {
        int32_t x0, x1;
        RowSpan(y, &x0, &x1);
        if (x0 >= x1)
            continue;
#if defined(__SSE2__)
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
#endif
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

#if defined(__SSE2__)
void Pipeline::BeginQuadRow(const float fy[2])
{
    // Each plane's row part (base + dy y), and 1 / w's, for the rows of the quads' lanes.
    const __m128 py = _mm_setr_ps(fy[0], fy[0], fy[1], fy[1]);
    for (uint32_t p = 0; p < mPlaneCount; ++p)
        _mm_store_ps(mQuadRows[p],
                     _mm_add_ps(_mm_set1_ps(mPlanes[p].base), _mm_mul_ps(_mm_set1_ps(mPlanes[p].dy), py)));
    _mm_store_ps(mQuadRows[kVaryingCount], _mm_add_ps(_mm_set1_ps(mQ), _mm_mul_ps(_mm_set1_ps(mQdy), py)));
}

void Pipeline::InterpolateQuad(const float fx[2])
{
    // InterpolatePlanes for the quad's four pixels, a lane each, in the same operations (the
    // row parts from BeginQuadRow).
    const __m128 px = _mm_setr_ps(fx[0], fx[1], fx[0], fx[1]);
    __m128 w = _mm_set1_ps(1.0f);
    if (mPerspective)
        w = _mm_div_ps(w, _mm_add_ps(_mm_load_ps(mQuadRows[kVaryingCount]), _mm_mul_ps(_mm_set1_ps(mQdx), px)));
    for (uint32_t p = 0; p < mPlaneCount; ++p) {
        auto values = [&](uint32_t plane) {
            const __m128 v = _mm_add_ps(_mm_load_ps(mQuadRows[plane]), _mm_mul_ps(_mm_set1_ps(mPlanes[plane].dx), px));
            return mPerspective ? _mm_mul_ps(v, w) : v;
        };
        const uint32_t k = mPlanes[p].component;
        float* out = &mRegs.pixels[0].v[0].x + k;
        const __m128 a = values(p);
        if (p + 1 < mPlaneCount && mPlanes[p + 1].component == k + 1) {
            // Neighbouring components (a coordinate's u and v) are stored as pairs.
            const __m128 b = values(++p);
            StoreFourPixels(out, a, &b);
        } else {
            StoreFourPixels(out, a, nullptr);
        }
    }
}

void Pipeline::ShadeRowsFloat(int32_t y, int32_t x0, int32_t x1, bool usesDepth)
{
    using os::d3dx::kPixelRowLength;
    // What the general loop computes, four pixels at a time: the offsets stepped in float
    // (exact), each plane's row part first, then dx times the offset (times 1 / q).
    const float py = (float)((double)y + 0.5 - mOriginY);
    const double zRow = mZ + mZdy * ((double)y + 0.5 - mOriginY);
    const __m128 steps = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f), four = _mm_set1_ps(4.0f);
    const __m128 qRow = _mm_set1_ps(mQ + mQdy * py), qdx = _mm_set1_ps(mQdx), one = _mm_set1_ps(1.0f);
    alignas(16) float px[kPixelRowLength];
    alignas(16) float w[kPixelRowLength];
    double depth[kPixelRowLength];
    os::d3dx::PixelQuadRegisters::Pixel* pixels = mRowRegs.pixels;
    for (int32_t xs = x0; xs < x1; xs += (int32_t)kPixelRowLength) {
        const uint32_t n = (uint32_t)std::min<int32_t>((int32_t)kPixelRowLength, x1 - xs);
        const uint32_t groups = (n + 3) / 4;  // the last group's extra pixels are never read
        const __m128 start = _mm_add_ps(_mm_set1_ps((float)((double)xs + 0.5 - mOriginX)), steps);
        if (mPerspective || usesDepth) {
            __m128 offset = start;
            for (uint32_t g = 0; g < groups; ++g, offset = _mm_add_ps(offset, four)) {
                _mm_store_ps(px + 4 * g, offset);
                if (mPerspective)
                    _mm_store_ps(w + 4 * g, _mm_div_ps(one, _mm_add_ps(qRow, _mm_mul_ps(qdx, offset))));
            }
        }
        for (uint32_t p = 0; p < mPlaneCount; ++p) {
            const Plane& pl = mPlanes[p];
            const __m128 row = _mm_set1_ps(pl.base + pl.dy * py), dx = _mm_set1_ps(pl.dx);
            const uint32_t k = pl.component;
            // Two planes of neighbouring components (a coordinate's u and v) are stored as pairs.
            const bool pair = p + 1 < mPlaneCount && mPlanes[p + 1].component == k + 1;
            const Plane& next = pair ? mPlanes[p + 1] : pl;
            const __m128 row2 = _mm_set1_ps(next.base + next.dy * py), dx2 = _mm_set1_ps(next.dx);
            if (!mPerspective) {
                // The offsets stepped in the loop as above (the same sums).
                float* out = &pixels[0].v[0].x + k;
                __m128 o = start;
                if (pair) {
                    uint32_t g = 0;
#if defined(__x86_64__)
                    if (groups >= 2 && WideSampling()) {
                        // Eight at a time; the offsets go on from where it stopped (exact).
                        g = StorePairsEights(out, o, row, dx, row2, dx2, groups);
                        out += 4 * g * kPixelStride;
                        o = _mm_add_ps(start, _mm_set1_ps(4.0f * (float)g));
                    }
#endif
                    for (; g < groups; ++g, o = _mm_add_ps(o, four), out += 4 * kPixelStride) {
                        const __m128 b = _mm_add_ps(row2, _mm_mul_ps(dx2, o));
                        StoreFourPixels(out, _mm_add_ps(row, _mm_mul_ps(dx, o)), &b);
                    }
                    ++p;
                } else {
                    for (uint32_t g = 0; g < groups; ++g, o = _mm_add_ps(o, four), out += 4 * kPixelStride)
                        StoreFourPixels(out, _mm_add_ps(row, _mm_mul_ps(dx, o)), nullptr);
                }
                continue;
            }
            for (uint32_t g = 0; g < groups; ++g) {
                const __m128 o = _mm_load_ps(px + 4 * g);
                __m128 a = _mm_add_ps(row, _mm_mul_ps(dx, o));
                __m128 b = _mm_add_ps(row2, _mm_mul_ps(dx2, o));
                if (mPerspective) {
                    const __m128 q = _mm_load_ps(w + 4 * g);
                    a = _mm_mul_ps(a, q);
                    b = _mm_mul_ps(b, q);
                }
                StoreFourPixels(&pixels[4 * g].v[0].x + k, a, pair ? &b : nullptr);
            }
            if (pair)
                ++p;
        }
        if (usesDepth)
            for (uint32_t i = 0; i < n; ++i)
                depth[i] = zRow + mZdx * (double)px[i];
        mRowRegs.count = n;
        pixelsWritten += mPixels->ShadeWriteRow(mRowRegs, y, xs, depth);
    }
}

namespace {

// Where a coordinate row's four components come from: planes (row + dx x offset, times 1 / q in
// perspective) or constants, and the rows' offsets from the first vertex.
struct CoordSources {
    float row[4], dx[4], value[4];
    bool plane[4];
    bool perspective;
    // x and y planes, z and w constants, no perspective (a screen pass's set).
    bool pair;
    float qRow, qdx;
};

// Pixels 4g to 4g + 3 of components a (x), b (y), c (z), d (w) as four registers of a set each,
// stored one after another.
inline void StoreFourSets(float* out, __m128 a, __m128 b, __m128 c, __m128 d)
{
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_store_ps(out, a);
    _mm_store_ps(out + 4, b);
    _mm_store_ps(out + 8, c);
    _mm_store_ps(out + 12, d);
}

// A coordinate row's sets from offset `start` on, four pixels at a time: the operations of
// ShadeRowsFloat, lane by lane. `groups` groups of four; the offsets into px when it is given.
void CoordGroupsSse2(const CoordSources& sources, float start, uint32_t groups, float* out, float* px)
{
    const CoordSources s = sources;  // a copy the stores cannot reach
    const __m128 four = _mm_set1_ps(4.0f), one = _mm_set1_ps(1.0f);
    const __m128 qRow = _mm_set1_ps(s.qRow), qdx = _mm_set1_ps(s.qdx);
    __m128 o = _mm_add_ps(_mm_set1_ps(start), _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f));
    for (uint32_t g = 0; g < groups; ++g, o = _mm_add_ps(o, four), out += 16) {
        if (px)
            _mm_store_ps(px + 4 * g, o);
        __m128 w = one;
        if (s.perspective)
            w = _mm_div_ps(one, _mm_add_ps(qRow, _mm_mul_ps(qdx, o)));
        __m128 v[4];
        for (int k = 0; k < 4; ++k) {
            if (!s.plane[k]) {
                v[k] = _mm_set1_ps(s.value[k]);
                continue;
            }
            v[k] = _mm_add_ps(_mm_set1_ps(s.row[k]), _mm_mul_ps(_mm_set1_ps(s.dx[k]), o));
            if (s.perspective)
                v[k] = _mm_mul_ps(v[k], w);
        }
        StoreFourSets(out, v[0], v[1], v[2], v[3]);
    }
}

#if defined(__x86_64__)
// CoordGroupsSse2 eight pixels at a time; answers how many groups of four it stored (even).
__attribute__((target("avx2"))) uint32_t CoordGroupsAvx2(const CoordSources& sources, float start, uint32_t groups,
                                                         float* out, float* px)
{
    const CoordSources s = sources;
    const __m256 eight = _mm256_set1_ps(8.0f), one = _mm256_set1_ps(1.0f);
    const __m256 qRow = _mm256_set1_ps(s.qRow), qdx = _mm256_set1_ps(s.qdx);
    __m256 o = _mm256_add_ps(_mm256_set1_ps(start), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    uint32_t g = 0;
    if (s.pair) {
        // x and y of each pixel beside the constant z and w.
        const __m256 row0 = _mm256_set1_ps(s.row[0]), dx0 = _mm256_set1_ps(s.dx[0]);
        const __m256 row1 = _mm256_set1_ps(s.row[1]), dx1 = _mm256_set1_ps(s.dx[1]);
        const __m256 zw = _mm256_setr_ps(s.value[2], s.value[3], s.value[2], s.value[3], s.value[2], s.value[3],
                                         s.value[2], s.value[3]);
        for (; g + 2 <= groups; g += 2, o = _mm256_add_ps(o, eight), out += 32) {
            if (px)
                _mm256_storeu_ps(px + 4 * g, o);
            const __m256 a = _mm256_add_ps(row0, _mm256_mul_ps(dx0, o));
            const __m256 b = _mm256_add_ps(row1, _mm256_mul_ps(dx1, o));
            const __m256 lo = _mm256_unpacklo_ps(a, b), hi = _mm256_unpackhi_ps(a, b);
            // Pixel K in the low half of pK, pixel K + 4 in its high half.
            const __m256 p0 = _mm256_shuffle_ps(lo, zw, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 p1 = _mm256_shuffle_ps(lo, zw, _MM_SHUFFLE(1, 0, 3, 2));
            const __m256 p2 = _mm256_shuffle_ps(hi, zw, _MM_SHUFFLE(1, 0, 1, 0));
            const __m256 p3 = _mm256_shuffle_ps(hi, zw, _MM_SHUFFLE(1, 0, 3, 2));
            _mm256_store_ps(out, _mm256_permute2f128_ps(p0, p1, 0x20));
            _mm256_store_ps(out + 8, _mm256_permute2f128_ps(p2, p3, 0x20));
            _mm256_store_ps(out + 16, _mm256_permute2f128_ps(p0, p1, 0x31));
            _mm256_store_ps(out + 24, _mm256_permute2f128_ps(p2, p3, 0x31));
        }
        return g;
    }
    for (; g + 2 <= groups; g += 2, o = _mm256_add_ps(o, eight), out += 32) {
        if (px)
            _mm256_storeu_ps(px + 4 * g, o);
        __m256 w = one;
        if (s.perspective)
            w = _mm256_div_ps(one, _mm256_add_ps(qRow, _mm256_mul_ps(qdx, o)));
        __m256 v[4];
        for (int k = 0; k < 4; ++k) {
            if (!s.plane[k]) {
                v[k] = _mm256_set1_ps(s.value[k]);
                continue;
            }
            v[k] = _mm256_add_ps(_mm256_set1_ps(s.row[k]), _mm256_mul_ps(_mm256_set1_ps(s.dx[k]), o));
            if (s.perspective)
                v[k] = _mm256_mul_ps(v[k], w);
        }
        // Transposed: pK holds pixel K in its low half and pixel K + 4 in its high one.
        const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
        const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
        const __m256 p0 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
        const __m256 p1 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t0), _mm256_castps_pd(t2)));
        const __m256 p2 = _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
        const __m256 p3 = _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(t1), _mm256_castps_pd(t3)));
        _mm256_store_ps(out, _mm256_permute2f128_ps(p0, p1, 0x20));
        _mm256_store_ps(out + 8, _mm256_permute2f128_ps(p2, p3, 0x20));
        _mm256_store_ps(out + 16, _mm256_permute2f128_ps(p0, p1, 0x31));
        _mm256_store_ps(out + 24, _mm256_permute2f128_ps(p2, p3, 0x31));
    }
    return g;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
// CoordGroupsSse2 sixteen pixels at a time with the 512-bit instructions; answers how many
// groups of four it stored (a multiple of four).
__attribute__((target("avx2,avx512f"))) uint32_t CoordGroupsAvx512(const CoordSources& sources, float start,
                                                                   uint32_t groups, float* out, float* px)
{
    const CoordSources s = sources;
    const __m512 sixteen = _mm512_set1_ps(16.0f), one = _mm512_set1_ps(1.0f);
    const __m512 qRow = _mm512_set1_ps(s.qRow), qdx = _mm512_set1_ps(s.qdx);
    __m512 o = _mm512_add_ps(_mm512_set1_ps(start),
                             _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    uint32_t g = 0;
    if (s.pair) {
        // x and y of each pixel picked from the two planes, z and w blended in.
        const __m512 row0 = _mm512_set1_ps(s.row[0]), dx0 = _mm512_set1_ps(s.dx[0]);
        const __m512 row1 = _mm512_set1_ps(s.row[1]), dx1 = _mm512_set1_ps(s.dx[1]);
        const __m512 zw = _mm512_setr_ps(0, 0, s.value[2], s.value[3], 0, 0, s.value[2], s.value[3], 0, 0,
                                         s.value[2], s.value[3], 0, 0, s.value[2], s.value[3]);
        const __m512i pick[4] = {
            _mm512_setr_epi32(0, 16, 0, 0, 1, 17, 0, 0, 2, 18, 0, 0, 3, 19, 0, 0),
            _mm512_setr_epi32(4, 20, 0, 0, 5, 21, 0, 0, 6, 22, 0, 0, 7, 23, 0, 0),
            _mm512_setr_epi32(8, 24, 0, 0, 9, 25, 0, 0, 10, 26, 0, 0, 11, 27, 0, 0),
            _mm512_setr_epi32(12, 28, 0, 0, 13, 29, 0, 0, 14, 30, 0, 0, 15, 31, 0, 0)};
        for (; g + 4 <= groups; g += 4, o = _mm512_add_ps(o, sixteen), out += 64) {
            if (px)
                _mm512_storeu_ps(px + 4 * g, o);
            const __m512 a = _mm512_add_ps(row0, _mm512_mul_ps(dx0, o));
            const __m512 b = _mm512_add_ps(row1, _mm512_mul_ps(dx1, o));
            for (int j = 0; j < 4; ++j)
                _mm512_store_ps(out + 16 * j, _mm512_mask_blend_ps(0xCCCC, _mm512_permutex2var_ps(a, pick[j], b), zw));
        }
        return g;
    }
    for (; g + 4 <= groups; g += 4, o = _mm512_add_ps(o, sixteen), out += 64) {
        if (px)
            _mm512_storeu_ps(px + 4 * g, o);
        __m512 w = one;
        if (s.perspective)
            w = _mm512_div_ps(one, _mm512_add_ps(qRow, _mm512_mul_ps(qdx, o)));
        __m512 v[4];
        for (int k = 0; k < 4; ++k) {
            if (!s.plane[k]) {
                v[k] = _mm512_set1_ps(s.value[k]);
                continue;
            }
            v[k] = _mm512_add_ps(_mm512_set1_ps(s.row[k]), _mm512_mul_ps(_mm512_set1_ps(s.dx[k]), o));
            if (s.perspective)
                v[k] = _mm512_mul_ps(v[k], w);
        }
        // Transposed within 128-bit lanes: pK holds pixels K, K + 4, K + 8, K + 12; then the
        // lanes put in pixel order.
        const __m512 t0 = _mm512_unpacklo_ps(v[0], v[1]), t1 = _mm512_unpackhi_ps(v[0], v[1]);
        const __m512 t2 = _mm512_unpacklo_ps(v[2], v[3]), t3 = _mm512_unpackhi_ps(v[2], v[3]);
        const __m512 p0 = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t2)));
        const __m512 p1 = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t0), _mm512_castps_pd(t2)));
        const __m512 p2 = _mm512_castpd_ps(_mm512_unpacklo_pd(_mm512_castps_pd(t1), _mm512_castps_pd(t3)));
        const __m512 p3 = _mm512_castpd_ps(_mm512_unpackhi_pd(_mm512_castps_pd(t1), _mm512_castps_pd(t3)));
        const __m512 a = _mm512_shuffle_f32x4(p0, p1, 0x44), b = _mm512_shuffle_f32x4(p2, p3, 0x44);  // 0 4 1 5, 2 6 3 7
        const __m512 c = _mm512_shuffle_f32x4(p0, p1, 0xEE), d = _mm512_shuffle_f32x4(p2, p3, 0xEE);  // 8 12 9 13, 10 14 11 15
        _mm512_store_ps(out, _mm512_shuffle_f32x4(a, b, 0x88));
        _mm512_store_ps(out + 16, _mm512_shuffle_f32x4(a, b, 0xDD));
        _mm512_store_ps(out + 32, _mm512_shuffle_f32x4(c, d, 0x88));
        _mm512_store_ps(out + 48, _mm512_shuffle_f32x4(c, d, 0xDD));
    }
    return g;
}
#pragma GCC diagnostic pop
#endif

} // namespace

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
    s.pair = !mPerspective && s.plane[0] && s.plane[1] && !s.plane[2] && !s.plane[3];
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
        float* const offsets = usesDepth ? px : nullptr;
        uint32_t g = 0;
#if defined(__x86_64__)
        if (groups >= 4 && WidestSampling())
            g = CoordGroupsAvx512(s, start, groups, out, offsets);
        if (groups - g >= 2 && WideSampling())
            g += CoordGroupsAvx2(s, start + 4.0f * (float)g, groups - g, out + 16 * g, offsets ? offsets + 4 * g : nullptr);
#endif
        if (g < groups)
            CoordGroupsSse2(s, start + 4.0f * (float)g, groups - g, out + 16 * g, offsets ? offsets + 4 * g : nullptr);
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
#endif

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
