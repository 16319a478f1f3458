// Software rasteriser: the triangles of a list, one batch of prepared vertices at a time. A
// triangle inside every plane whose varyings are the same at its three vertices and whose box
// spans a few pixels is covered here: its edge functions relative to its own box in 32 bits,
// the columns of a row tested four at a time, the colour shaded once for a run of triangles
// with the same varyings. Everything else goes the one-triangle way.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/raster/RasterInternal.h"

namespace os::raster::detail {

using namespace os::d3d;

namespace {

bool gTriangleBatches = true;

// Snapped coordinates are inside the guard band (below 2^31 in 1/256 pixel when the viewport
// keeps them to 32 bits, and far below 2^62 otherwise): floor and ceiling of v / 256 by shifts.
inline int64_t Floor256(int64_t v) { return v >> 8; }
inline int64_t Ceil256(int64_t v) { return -((-v) >> 8); }

inline int32_t ClampBound(int64_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : (int32_t)v); }

} // namespace

bool SetTriangleBatches(bool on)
{
    const bool was = gTriangleBatches;
    gTriangleBatches = on;
    return was;
}

uint32_t Pipeline::TriangleList(const float* vertices, const PreparedVertex* prepared, uint32_t count)
{
    const uint32_t stride = mLayout->stride;
    uint32_t nonFinite = 0;
#if defined(__SSE2__)
    const bool small = gTriangleBatches && mPixels->CanShadeConstant();
    // The live varyings come in whole registers; flat shading takes the colours (the first
    // two registers) from the first vertex, so only the registers past them must agree.
    const uint32_t liveCount = mLayout->liveCount;
    uint32_t firstCompared = 0;
    if (mPixels->FlatShading())
        while (firstCompared < liveCount && mLayout->live[firstCompared] < kColourComponents)
            firstCompared += 4;
#endif
    for (uint32_t t = 0; t < count; ++t) {
        const float* a = vertices + (size_t)3 * t * stride;
        const float* b = a + stride;
        const float* c = b + stride;
        const PreparedVertex& pa = prepared[3 * t];
        const PreparedVertex& pb = prepared[3 * t + 1];
        const PreparedVertex& pc = prepared[3 * t + 2];
#if defined(__SSE2__)
        if (small && pa.finite && pb.finite && pc.finite && !(pa.code | pb.code | pc.code)) {
            // DrawScreenPolygon for one triangle: its area, the culling, the winding.
            const ScreenVertex& sa = pa.s;
            const int64_t area = (pb.s.X - sa.X) * (pc.s.Y - sa.Y) - (pc.s.X - sa.X) * (pb.s.Y - sa.Y);
            if (area == 0)
                continue;
            const bool clockwise = area > 0;
            if ((mCull == D3DCULL_CW && clockwise) || (mCull == D3DCULL_CCW && !clockwise))
                continue;
            ++primitivesDrawn;
            const ScreenVertex& s1 = clockwise ? pb.s : pc.s;
            const ScreenVertex& s2 = clockwise ? pc.s : pb.s;
            // The same varyings at the three vertices (as floats compare): no planes.
            const float* va = a + 4;
            const float* vb = b + 4;
            const float* vc = c + 4;
            uint32_t same = 0xF;
            for (uint32_t j = firstCompared; j < liveCount; j += 4) {
                const __m128 x = _mm_loadu_ps(va + j);
                same &= (uint32_t)_mm_movemask_ps(
                    _mm_and_ps(_mm_cmpeq_ps(x, _mm_loadu_ps(vb + j)), _mm_cmpeq_ps(x, _mm_loadu_ps(vc + j))));
            }
            if (same == 0xF && SmallConstantTriangle(sa, s1, s2, va))
                continue;
            mSmallValid = false;
            DrawScreenTriangle(sa, s1, s2, va);
            continue;
        }
        mSmallValid = false;
#endif
        if (!Triangle(a, b, c, pa, pb, pc, false))
            ++nonFinite;
    }
    return nonFinite;
}

uint32_t Pipeline::PrepareVertexPairs(const float* vertices, uint32_t count, PreparedVertex* out) const
{
#if defined(__SSE2__)
    if (!gTriangleBatches || !mSnap32)
        return 0;
    const uint32_t stride = mLayout->stride;
    // Outcode's planes and ToScreen's mapping, lane i for vertex i of the pair.
    const __m128d zero = _mm_setzero_pd(), minW = _mm_set1_pd(kMinW), one = _mm_set1_pd(1.0);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d g0 = _mm_set1_pd(mGuard[0]), g1 = _mm_set1_pd(mGuard[1]), g2 = _mm_set1_pd(mGuard[2]),
                  g3 = _mm_set1_pd(mGuard[3]);
    const __m128d vpX = _mm_set1_pd(mVpX), vpY = _mm_set1_pd(mVpY), vpW = _mm_set1_pd(mVpW), vpH = _mm_set1_pd(mVpH);
    const __m128d left = _mm_set1_pd(mVpX - kGuardBand - 1.0), right = _mm_set1_pd(mVpX + mVpW + kGuardBand + 1.0);
    const __m128d top = _mm_set1_pd(mVpY - kGuardBand - 1.0), bottom = _mm_set1_pd(mVpY + mVpH + kGuardBand + 1.0);
    const __m128d scale = _mm_set1_pd(256.0), unscale = _mm_set1_pd(1.0 / 256.0);
    const __m128d minZ = _mm_set1_pd(mMinZ), rangeZ = _mm_set1_pd(mMaxZ - mMinZ);
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    auto bit = [](__m128d mask, int64_t b) { return _mm_and_si128(_mm_castpd_si128(mask), _mm_set1_epi64x(b)); };
    uint32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const float* p = vertices + (size_t)i * stride;
        const float* q = p + stride;
        const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(q);
        // Not finite: every exponent bit set.
        const uint32_t infinite =
            (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(a), exponent), exponent))) |
            ((uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(b), exponent), exponent)))
             << 4);
        const __m128 lo = _mm_unpacklo_ps(a, b), hi = _mm_unpackhi_ps(a, b);
        const __m128d x = _mm_cvtps_pd(lo), y = _mm_cvtps_pd(_mm_movehl_ps(lo, lo));
        const __m128d z = _mm_cvtps_pd(hi), w = _mm_cvtps_pd(_mm_movehl_ps(hi, hi));
        __m128i code = bit(_mm_cmplt_pd(z, zero), 1);
        code = _mm_or_si128(code, bit(_mm_cmplt_pd(_mm_sub_pd(w, z), zero), 2));
        code = _mm_or_si128(code, bit(_mm_cmplt_pd(_mm_sub_pd(w, minW), zero), 4));
        code = _mm_or_si128(code, bit(_mm_cmplt_pd(_mm_sub_pd(x, _mm_mul_pd(g0, w)), zero), 8));
        code = _mm_or_si128(code, bit(_mm_cmplt_pd(_mm_sub_pd(_mm_mul_pd(g1, w), x), zero), 16));
        code = _mm_or_si128(code, bit(_mm_cmplt_pd(_mm_sub_pd(_mm_mul_pd(g2, w), y), zero), 32));
        code = _mm_or_si128(code, bit(_mm_cmplt_pd(_mm_sub_pd(y, _mm_mul_pd(g3, w)), zero), 64));
        // The screen position where w >= kMinW (every vertex inside the planes): 1 / w (exactly
        // 1 for w = 1), the mapping, the clamps as max and min, the snap's floor in 32 bits.
        const __m128d rw = _mm_div_pd(one, w);
        __m128d sx = _mm_add_pd(vpX, _mm_mul_pd(_mm_mul_pd(_mm_add_pd(one, _mm_mul_pd(x, rw)), half), vpW));
        const __m128d ny = _mm_xor_pd(_mm_mul_pd(y, rw), _mm_set1_pd(-0.0));
        __m128d sy = _mm_add_pd(vpY, _mm_mul_pd(_mm_mul_pd(_mm_add_pd(one, ny), half), vpH));
        sx = _mm_min_pd(_mm_max_pd(sx, left), right);
        sy = _mm_min_pd(_mm_max_pd(sy, top), bottom);
        const __m128d scaledX = _mm_add_pd(_mm_mul_pd(sx, scale), half);
        const __m128d scaledY = _mm_add_pd(_mm_mul_pd(sy, scale), half);
        __m128i snapX = _mm_cvttpd_epi32(scaledX), snapY = _mm_cvttpd_epi32(scaledY);
        const __m128d aboveX = _mm_cmpgt_pd(_mm_cvtepi32_pd(snapX), scaledX);
        const __m128d aboveY = _mm_cmpgt_pd(_mm_cvtepi32_pd(snapY), scaledY);
        snapX = _mm_add_epi32(snapX, _mm_shuffle_epi32(_mm_castpd_si128(aboveX), _MM_SHUFFLE(3, 3, 2, 0)));
        snapY = _mm_add_epi32(snapY, _mm_shuffle_epi32(_mm_castpd_si128(aboveY), _MM_SHUFFLE(3, 3, 2, 0)));
        const __m128d px = _mm_mul_pd(_mm_cvtepi32_pd(snapX), unscale);
        const __m128d py = _mm_mul_pd(_mm_cvtepi32_pd(snapY), unscale);
        const __m128d pz = _mm_add_pd(minZ, _mm_mul_pd(_mm_mul_pd(z, rw), rangeZ));
        alignas(16) double fx[2], fy[2], fz[2], fq[2];
        alignas(16) int32_t ix[4], iy[4];
        alignas(16) int64_t codes[2];
        _mm_store_pd(fx, px);
        _mm_store_pd(fy, py);
        _mm_store_pd(fz, pz);
        _mm_store_pd(fq, rw);
        _mm_store_si128(reinterpret_cast<__m128i*>(ix), snapX);
        _mm_store_si128(reinterpret_cast<__m128i*>(iy), snapY);
        _mm_store_si128(reinterpret_cast<__m128i*>(codes), code);
        for (int k = 0; k < 2; ++k) {
            PreparedVertex& v = out[i + k];
            v.finite = ((infinite >> (4 * k)) & 0xF) == 0;
            v.code = (uint32_t)codes[k];
            v.s.X = ix[k];
            v.s.Y = iy[k];
            v.s.x = fx[k];
            v.s.y = fy[k];
            v.s.z = fz[k];
            v.s.q = fq[k];
            v.s.v = (k ? q : p) + 4;
        }
    }
    return i;
#else
    return 0;
#endif
}

#if defined(__SSE2__)
bool Pipeline::SmallConstantTriangle(const ScreenVertex& a, const ScreenVertex& b, const ScreenVertex& c,
                                     const float* varyings)
{
    const int64_t minX = std::min({a.X, b.X, c.X}), maxX = std::max({a.X, b.X, c.X});
    const int64_t minY = std::min({a.Y, b.Y, c.Y}), maxY = std::max({a.Y, b.Y, c.Y});
    if (maxX - minX > 17 * 256 || maxY - minY > 17 * 256)
        return false;
    // DrawScreenTriangle's pixel bounds.
    const int32_t bx0 = ClampBound(Ceil256(minX - 128), mClipX0, mClipX1);
    const int32_t bx1 = ClampBound(Floor256(maxX - 128), mClipX0 - 1, mClipX1 - 1);
    const int32_t by0 = ClampBound(Ceil256(minY - 128), mClipY0, mClipY1);
    const int32_t by1 = ClampBound(Floor256(maxY - 128), mClipY0 - 1, mClipY1 - 1);
    if (bx0 > bx1 || by0 > by1)
        return true;
    if (bx1 - bx0 >= 16)
        return false;
    // The colour: shaded again only when the varyings differ from the last small triangle's.
    const uint32_t liveCount = mLayout->liveCount;
    bool same = mSmallValid;
    for (uint32_t j = 0; j < liveCount && same; j += 4)
        same = _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(varyings + j)),
                                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(mSmallVaryings + j)))) ==
               0xFFFF;
    if (!same) {
        // What the stage may read of the constants is zero unless a live component sets it.
        float constants[kVaryingCount];
        const uint32_t readable = std::max(kColourComponents, mPixels->WantedCount());
        for (uint32_t k = 0; k < readable; ++k)
            constants[k] = 0.0f;
        for (uint32_t j = 0; j < liveCount; ++j)
            constants[mLayout->live[j]] = varyings[j];
        mSmallPasses = mPixels->ShadeConstant(constants);
        std::memcpy(mSmallVaryings, varyings, liveCount * sizeof(float));
        mSmallValid = true;
    }
    if (!mSmallPasses)
        return true;

    // Edge functions at the pixel centres of the box, relative to its first centre (ox, oy).
    // The vertices lie within 17 pixels of every centre of the box (the centres lie inside the
    // vertices' box), so each coordinate below and each product (at most 4352 x 4352) is far
    // inside 32 bits, and so is every edge function of the box: the same values as the 64-bit
    // ones. E = dx (cy - y) - dy (cx - x) - bias; inside when no edge function is negative.
    const int64_t ox = (int64_t)bx0 * 256 + 128, oy = (int64_t)by0 * 256 + 128;
    const int32_t rx[3] = {(int32_t)(a.X - ox), (int32_t)(b.X - ox), (int32_t)(c.X - ox)};
    const int32_t ry[3] = {(int32_t)(a.Y - oy), (int32_t)(b.Y - oy), (int32_t)(c.Y - oy)};
    int32_t e[3], stepX[3], stepY[3];
    for (int i = 0; i < 3; ++i) {
        const int j = i == 2 ? 0 : i + 1;
        const int32_t dx = rx[j] - rx[i], dy = ry[j] - ry[i];
        // A top edge runs right along the top, a left edge runs up: those keep E = 0.
        const int32_t bias = ((dy == 0 && dx > 0) || dy < 0) ? 0 : 1;
        e[i] = dy * rx[i] - dx * ry[i] - bias;
        stepX[i] = dy * 256;
        stepY[i] = dx * 256;
    }
    const int32_t columns = bx1 - bx0 + 1;
    const uint32_t columnMask = (uint32_t)((1u << columns) - 1);
    const bool plain = mPixels->PlainSpans();
    // Depth as DrawScreenTriangle's planes give it, around the first vertex.
    double z = a.z + mDepthBias, zdx = 0.0, zdy = 0.0;
    if (!plain && mPixels->UsesDepth()) {
        const double e1x = b.x - a.x, e1y = b.y - a.y, e2x = c.x - a.x, e2y = c.y - a.y;
        const double det = e1x * e2y - e2x * e1y;
        zdx = ((b.z - a.z) * e2y - (c.z - a.z) * e1y) / det;
        zdy = ((c.z - a.z) * e1x - (b.z - a.z) * e2x) / det;
    }
    uint64_t written = 0;
    if (columns <= 4) {
        // One group of four columns a row.
        __m128i r0 = _mm_add_epi32(_mm_set1_epi32(e[0]), _mm_setr_epi32(0, -stepX[0], -2 * stepX[0], -3 * stepX[0]));
        __m128i r1 = _mm_add_epi32(_mm_set1_epi32(e[1]), _mm_setr_epi32(0, -stepX[1], -2 * stepX[1], -3 * stepX[1]));
        __m128i r2 = _mm_add_epi32(_mm_set1_epi32(e[2]), _mm_setr_epi32(0, -stepX[2], -2 * stepX[2], -3 * stepX[2]));
        const __m128i s0 = _mm_set1_epi32(stepY[0]), s1 = _mm_set1_epi32(stepY[1]), s2 = _mm_set1_epi32(stepY[2]);
        for (int32_t y = by0; y <= by1; ++y) {
            const uint32_t outside =
                (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_or_si128(r0, r1), r2)));
            r0 = _mm_add_epi32(r0, s0);
            r1 = _mm_add_epi32(r1, s1);
            r2 = _mm_add_epi32(r2, s2);
            const uint32_t inside = ~outside & columnMask;
            if (!inside)
                continue;
            // A row's pixels inside a triangle are one run.
            const int32_t x0 = bx0 + __builtin_ctz(inside), x1 = bx0 + 32 - __builtin_clz(inside);
            if (plain)
                written += mPixels->FillSpan(y, x0, x1);
            else
                written += mPixels->WriteSpan(y, x0, x1, z + zdy * ((double)y + 0.5 - a.y), zdx, a.x);
        }
    } else {
        const int32_t groups = (columns + 3) / 4;
        __m128i rows[3][4];
        for (int i = 0; i < 3; ++i) {
            const int32_t s = stepX[i];
            rows[i][0] = _mm_add_epi32(_mm_set1_epi32(e[i]), _mm_setr_epi32(0, -s, -2 * s, -3 * s));
            for (int32_t g = 1; g < groups; ++g)
                rows[i][g] = _mm_add_epi32(rows[i][g - 1], _mm_set1_epi32(-4 * s));
        }
        for (int32_t y = by0; y <= by1; ++y) {
            uint32_t outside = 0;
            for (int32_t g = 0; g < groups; ++g) {
                const __m128i v = _mm_or_si128(_mm_or_si128(rows[0][g], rows[1][g]), rows[2][g]);
                outside |= (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(v)) << (4 * g);
                for (int i = 0; i < 3; ++i)
                    rows[i][g] = _mm_add_epi32(rows[i][g], _mm_set1_epi32(stepY[i]));
            }
            const uint32_t inside = ~outside & columnMask;
            if (!inside)
                continue;
            const int32_t x0 = bx0 + __builtin_ctz(inside), x1 = bx0 + 32 - __builtin_clz(inside);
            if (plain)
                written += mPixels->FillSpan(y, x0, x1);
            else
                written += mPixels->WriteSpan(y, x0, x1, z + zdy * ((double)y + 0.5 - a.y), zdx, a.x);
        }
    }
    pixelsWritten += written;
    return true;
}
#endif

} // namespace os::raster::detail
