// Software rasteriser: the triangles of a list, one batch of prepared vertices at a time. A
// triangle inside every plane whose varyings are the same at its three vertices and whose box
// spans a few pixels is covered here: its edge functions relative to its own box in 32 bits,
// the columns of a row tested four at a time, the colour shaded once for a run of triangles
// with the same varyings. Everything else goes the one-triangle way. With the wider
// instructions, eight triangles are set up at a time from compact snapped positions (for the
// common vertex made straight from its stream), and the plain ones of at most 4 x 4 pixels are
// covered in lanes, their rows' four words read, blended and written back. With the 512-bit
// instructions, sixteen at a time.
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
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

// 0xF when the three vertices' varyings from first to count are the same floats (as floats
// compare), four at a time: the triangle then needs no planes.
inline uint32_t SameVaryings(const float* va, const float* vb, const float* vc, uint32_t first, uint32_t count)
{
    uint32_t same = 0xF;
    for (uint32_t j = first; j < count; j += 4) {
        const __m128 x = _mm_loadu_ps(va + j);
        same &= (uint32_t)_mm_movemask_ps(
            _mm_and_ps(_mm_cmpeq_ps(x, _mm_loadu_ps(vb + j)), _mm_cmpeq_ps(x, _mm_loadu_ps(vc + j))));
    }
    return same;
}

} // namespace

bool SetTriangleBatches(bool on)
{
    const bool was = gTriangleBatches;
    gTriangleBatches = on;
    return was;
}

#if defined(__x86_64__) && defined(__GNUC__)
namespace {
const bool kWideAvailable = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
}();
bool gWideTriangles = true;
const bool kWidestAvailable = [] {
    __builtin_cpu_init();
    return kWideAvailable && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
}();
bool gWidestLists = true;
} // namespace

bool SetWidestLists(bool on)
{
    const bool was = gWidestLists;
    gWidestLists = on;
    return was;
}

bool SetWideTriangles(bool on)
{
    const bool was = gWideTriangles;
    gWideTriangles = on;
    return was;
}

bool WideTriangles() { return gWideTriangles && kWideAvailable; }

uint32_t MachineWidth() { return kWidestAvailable ? 512 : (kWideAvailable ? 256 : 128); }
#else
bool SetWideTriangles(bool) { return false; }
bool SetWidestLists(bool) { return false; }
bool WideTriangles() { return false; }
uint32_t MachineWidth() { return 128; }
#endif

uint32_t Pipeline::TriangleList(const float* vertices, const PreparedVertex* prepared, uint32_t count)
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (mListCompact)
        return TriangleListWide(vertices, prepared, count);
#endif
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
            const uint32_t same = SameVaryings(va, vb, vc, firstCompared, liveCount);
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

bool Pipeline::CanPrepareListStreams() const
{
#if defined(__x86_64__) && defined(__GNUC__)
    return gTriangleBatches && gWideTriangles && kWideAvailable && mSnap30 && mPixels->CanShadeConstant();
#else
    return false;
#endif
}

void Pipeline::PrepareListStreams(const VertexProcessor::PositionColour& input, uint64_t first, uint32_t count,
                                  VertexProcessor* processor, float* vertices)
{
    mListCompact = true;
    mListWords = true;
    mListFloatsReady = false;
    mListProcessor = processor;
    mListFirst = (int64_t)first;
    mListCount = count;
    mListFloats = vertices;
#if defined(__x86_64__) && defined(__GNUC__)
    if (gWidestLists && kWidestAvailable)
        PrepareListStreamsWidest(input, first, count);
    else
        PrepareListStreamsWide(input, first, count);
#endif
}

void Pipeline::PrepareList(const float* vertices, uint32_t count, PreparedVertex* out)
{
    mListCompact = false;
    mListWords = false;
    mListFloatsReady = true;
#if defined(__x86_64__) && defined(__GNUC__)
    if (gTriangleBatches && gWideTriangles && kWideAvailable && mSnap30 && mPixels->CanShadeConstant() &&
        count <= kListBatch) {
        PrepareListCompact(vertices, count);
        mListCompact = true;
        return;
    }
#endif
    PrepareVertices(vertices, count, out);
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
#if defined(__x86_64__) && defined(__GNUC__)
    if (gWideTriangles && kWideAvailable)
        i = PrepareVertexQuads(vertices, count, out);
#endif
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
bool Pipeline::SmallColour(const float* varyings)
{
    // Shaded again only when the varyings differ from the last small triangle's.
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
    return mSmallPasses;
}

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
    if (!SmallColour(varyings))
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
    // A row's pixels inside a triangle are one run, given by the bits of its covered columns.
    const auto writeRun = [&](int32_t y, uint32_t inside) -> uint64_t {
        const int32_t x0 = bx0 + __builtin_ctz(inside), x1 = bx0 + 32 - __builtin_clz(inside);
        if (plain)
            return mPixels->FillSpan(y, x0, x1);
        return mPixels->WriteSpan(y, x0, x1, z + zdy * ((double)y + 0.5 - a.y), zdx, a.x);
    };
    if (columns <= 4) {
        // One group of four columns a row.
        __m128i r0 = _mm_add_epi32(_mm_set1_epi32(e[0]), _mm_setr_epi32(0, -stepX[0], -2 * stepX[0], -3 * stepX[0]));
        __m128i r1 = _mm_add_epi32(_mm_set1_epi32(e[1]), _mm_setr_epi32(0, -stepX[1], -2 * stepX[1], -3 * stepX[1]));
        __m128i r2 = _mm_add_epi32(_mm_set1_epi32(e[2]), _mm_setr_epi32(0, -stepX[2], -2 * stepX[2], -3 * stepX[2]));
        const __m128i s0 = _mm_set1_epi32(stepY[0]), s1 = _mm_set1_epi32(stepY[1]), s2 = _mm_set1_epi32(stepY[2]);
        if (plain && bx0 + 4 <= mClipX1) {
            // All four columns lie inside the clip rectangle: a row is written as a block, the
            // covered lanes taking the colour's word and the others keeping theirs (a row's
            // covered pixels are the run the spans would fill).
            const __m128i colour = _mm_set1_epi32((int32_t)mPixels->ConstantWord());
            const __m128i beyond = _mm_cmpgt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(columns - 1));
            uint8_t* row = mPixels->TargetAt(bx0, by0);
            const uint64_t pitch = mPixels->TargetPitch();
            __m128i outsideCount = _mm_setzero_si128();  // minus the lanes left alone
            for (int32_t y = by0; y <= by1; ++y, row += pitch) {
                const __m128i outside =
                    _mm_or_si128(_mm_srai_epi32(_mm_or_si128(_mm_or_si128(r0, r1), r2), 31), beyond);
                r0 = _mm_add_epi32(r0, s0);
                r1 = _mm_add_epi32(r1, s1);
                r2 = _mm_add_epi32(r2, s2);
                const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(row),
                                 _mm_or_si128(_mm_and_si128(outside, old), _mm_andnot_si128(outside, colour)));
                outsideCount = _mm_add_epi32(outsideCount, outside);
            }
            outsideCount = _mm_add_epi32(outsideCount, _mm_shuffle_epi32(outsideCount, _MM_SHUFFLE(1, 0, 3, 2)));
            outsideCount = _mm_add_epi32(outsideCount, _mm_shuffle_epi32(outsideCount, _MM_SHUFFLE(2, 3, 0, 1)));
            pixelsWritten += (uint64_t)(4 * (by1 - by0 + 1) + _mm_cvtsi128_si32(outsideCount));
            return true;
        }
        for (int32_t y = by0; y <= by1; ++y) {
            const uint32_t outside =
                (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(_mm_or_si128(r0, r1), r2)));
            r0 = _mm_add_epi32(r0, s0);
            r1 = _mm_add_epi32(r1, s1);
            r2 = _mm_add_epi32(r2, s2);
            const uint32_t inside = ~outside & columnMask;
            if (inside)
                written += writeRun(y, inside);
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
            if (inside)
                written += writeRun(y, inside);
        }
    }
    pixelsWritten += written;
    return true;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)

namespace {
__attribute__((target("avx2"))) inline __m256i LoadLanes(const int32_t* v)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(v));
}
__attribute__((target("avx2"))) inline void StoreLanes(int32_t* v, __m256i x)
{
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), x);
}
// Bit b in the lanes of a comparison's mask.
__attribute__((target("avx2"))) inline __m256i CodeBit(__m256d mask, int64_t b)
{
    return _mm256_and_si256(_mm256_castpd_si256(mask), _mm256_set1_epi64x(b));
}
// Bit k of `bits` (k < 8) as nibble k, all four bits set.
inline uint32_t Nibbles(uint32_t bits)
{
    uint32_t x = bits & 0xFF;
    x = (x | (x << 12)) & 0x000F000Fu;
    x = (x | (x << 6)) & 0x03030303u;
    x = (x | (x << 3)) & 0x11111111u;
    return x * 15;
}
// Bit k set where nibble k of `word` is not zero.
inline uint32_t NonZeroNibbles(uint32_t word)
{
    uint32_t x = word | (word >> 1);
    x = (x | (x >> 2)) & 0x11111111u;
    x = (x | (x >> 3)) & 0x03030303u;
    x = (x | (x >> 6)) & 0x000F000Fu;
    return (x | (x >> 12)) & 0xFFu;
}
// For triangle k of a group: the left shifts taking bit 4k + c of a row's word to the sign of
// lane c.
alignas(16) const int32_t kToSign[8][4] = {{31, 30, 29, 28}, {27, 26, 25, 24}, {23, 22, 21, 20}, {19, 18, 17, 16},
                                           {15, 14, 13, 12}, {11, 10, 9, 8},   {7, 6, 5, 4},     {3, 2, 1, 0}};
inline bool SameWords(const float* a, const float* b, uint32_t count) { return std::memcmp(a, b, count * sizeof(float)) == 0; }
// The lanes of the four columns set in a nibble.
alignas(16) const int32_t kColumnLanes[16][4] = {
    {0, 0, 0, 0},   {-1, 0, 0, 0},   {0, -1, 0, 0},   {-1, -1, 0, 0},   {0, 0, -1, 0},   {-1, 0, -1, 0},
    {0, -1, -1, 0}, {-1, -1, -1, 0}, {0, 0, 0, -1},   {-1, 0, 0, -1},   {0, -1, 0, -1},  {-1, -1, 0, -1},
    {0, 0, -1, -1}, {-1, 0, -1, -1}, {0, -1, -1, -1}, {-1, -1, -1, -1}};
// ceil((v - 128) / 256) in each lane.
__attribute__((target("avx2"))) inline __m256i Ceil256Lanes(__m256i v)
{
    return _mm256_sub_epi32(_mm256_setzero_si256(), _mm256_srai_epi32(_mm256_sub_epi32(_mm256_set1_epi32(128), v), 8));
}
} // namespace

__attribute__((target("avx2"))) uint32_t Pipeline::PrepareVertexQuads(const float* vertices, uint32_t count,
                                                                      PreparedVertex* out) const
{
    static_assert(offsetof(ScreenVertex, Y) == offsetof(ScreenVertex, X) + 8 &&
                      offsetof(ScreenVertex, y) == offsetof(ScreenVertex, x) + 8 &&
                      offsetof(ScreenVertex, z) == offsetof(ScreenVertex, x) + 16 &&
                      offsetof(ScreenVertex, q) == offsetof(ScreenVertex, x) + 24,
                  "a screen vertex keeps X, Y and x, y, z, q together");
    const uint32_t stride = mLayout->stride;
    // PrepareVertexPairs' operations, lane i for vertex i of the four.
    const __m256d zero = _mm256_setzero_pd(), minW = _mm256_set1_pd(kMinW), one = _mm256_set1_pd(1.0);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d g0 = _mm256_set1_pd(mGuard[0]), g1 = _mm256_set1_pd(mGuard[1]), g2 = _mm256_set1_pd(mGuard[2]),
                  g3 = _mm256_set1_pd(mGuard[3]);
    const __m256d vpX = _mm256_set1_pd(mVpX), vpY = _mm256_set1_pd(mVpY), vpW = _mm256_set1_pd(mVpW),
                  vpH = _mm256_set1_pd(mVpH);
    const __m256d left = _mm256_set1_pd(mVpX - kGuardBand - 1.0), right = _mm256_set1_pd(mVpX + mVpW + kGuardBand + 1.0);
    const __m256d top = _mm256_set1_pd(mVpY - kGuardBand - 1.0), bottom = _mm256_set1_pd(mVpY + mVpH + kGuardBand + 1.0);
    const __m256d scale = _mm256_set1_pd(256.0), unscale = _mm256_set1_pd(1.0 / 256.0);
    const __m256d minZ = _mm256_set1_pd(mMinZ), rangeZ = _mm256_set1_pd(mMaxZ - mMinZ);
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const float* p = vertices + (size_t)i * stride;
        __m128 r0 = _mm_loadu_ps(p), r1 = _mm_loadu_ps(p + stride), r2 = _mm_loadu_ps(p + 2 * stride),
               r3 = _mm_loadu_ps(p + 3 * stride);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        // Not finite: every exponent bit set in one of the vertex's x, y, z, w.
        auto infinite = [&](__m128 v) {
            return _mm_cmpeq_epi32(_mm_and_si128(_mm_castps_si128(v), exponent), exponent);
        };
        const uint32_t notFinite = (uint32_t)_mm_movemask_ps(_mm_castsi128_ps(
            _mm_or_si128(_mm_or_si128(infinite(r0), infinite(r1)), _mm_or_si128(infinite(r2), infinite(r3)))));
        const __m256d x = _mm256_cvtps_pd(r0), y = _mm256_cvtps_pd(r1), z = _mm256_cvtps_pd(r2),
                      w = _mm256_cvtps_pd(r3);
        __m256i code = CodeBit(_mm256_cmp_pd(z, zero, _CMP_LT_OQ), 1);
        code = _mm256_or_si256(code, CodeBit(_mm256_cmp_pd(_mm256_sub_pd(w, z), zero, _CMP_LT_OQ), 2));
        code = _mm256_or_si256(code, CodeBit(_mm256_cmp_pd(_mm256_sub_pd(w, minW), zero, _CMP_LT_OQ), 4));
        code = _mm256_or_si256(code, CodeBit(_mm256_cmp_pd(_mm256_sub_pd(x, _mm256_mul_pd(g0, w)), zero, _CMP_LT_OQ), 8));
        code = _mm256_or_si256(code, CodeBit(_mm256_cmp_pd(_mm256_sub_pd(_mm256_mul_pd(g1, w), x), zero, _CMP_LT_OQ), 16));
        code = _mm256_or_si256(code, CodeBit(_mm256_cmp_pd(_mm256_sub_pd(_mm256_mul_pd(g2, w), y), zero, _CMP_LT_OQ), 32));
        code = _mm256_or_si256(code, CodeBit(_mm256_cmp_pd(_mm256_sub_pd(y, _mm256_mul_pd(g3, w)), zero, _CMP_LT_OQ), 64));
        const __m256d rw = _mm256_div_pd(one, w);
        __m256d sx = _mm256_add_pd(vpX, _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(one, _mm256_mul_pd(x, rw)), half), vpW));
        const __m256d ny = _mm256_xor_pd(_mm256_mul_pd(y, rw), _mm256_set1_pd(-0.0));
        __m256d sy = _mm256_add_pd(vpY, _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(one, ny), half), vpH));
        sx = _mm256_min_pd(_mm256_max_pd(sx, left), right);
        sy = _mm256_min_pd(_mm256_max_pd(sy, top), bottom);
        // The snap's floor, exact below 2^31.
        const __m128i snapX = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(sx, scale), half)));
        const __m128i snapY = _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(sy, scale), half)));
        const __m256d px = _mm256_mul_pd(_mm256_cvtepi32_pd(snapX), unscale);
        const __m256d py = _mm256_mul_pd(_mm256_cvtepi32_pd(snapY), unscale);
        const __m256d pz = _mm256_add_pd(minZ, _mm256_mul_pd(_mm256_mul_pd(z, rw), rangeZ));
        // Each vertex's (x, y, z, q) and (X, Y).
        const __m256d xy01 = _mm256_unpacklo_pd(px, py), xy23 = _mm256_unpackhi_pd(px, py);  // x0 y0 x2 y2, x1 y1 x3 y3
        const __m256d zq01 = _mm256_unpacklo_pd(pz, rw), zq23 = _mm256_unpackhi_pd(pz, rw);
        const __m256d v0 = _mm256_permute2f128_pd(xy01, zq01, 0x20), v2 = _mm256_permute2f128_pd(xy01, zq01, 0x31);
        const __m256d v1 = _mm256_permute2f128_pd(xy23, zq23, 0x20), v3 = _mm256_permute2f128_pd(xy23, zq23, 0x31);
        const __m256i XY01 = _mm256_cvtepi32_epi64(_mm_unpacklo_epi32(snapX, snapY));
        const __m256i XY23 = _mm256_cvtepi32_epi64(_mm_unpackhi_epi32(snapX, snapY));
        alignas(32) int64_t codes[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(codes), code);
        const __m256d fourths[4] = {v0, v1, v2, v3};
        const __m128i whole[4] = {_mm256_castsi256_si128(XY01), _mm256_extracti128_si256(XY01, 1),
                                  _mm256_castsi256_si128(XY23), _mm256_extracti128_si256(XY23, 1)};
        for (int k = 0; k < 4; ++k) {
            PreparedVertex& v = out[i + k];
            v.finite = ((notFinite >> k) & 1) == 0;
            v.code = (uint32_t)codes[k];
            _mm_storeu_si128(reinterpret_cast<__m128i*>(&v.s.X), whole[k]);
            _mm256_storeu_pd(&v.s.x, fourths[k]);
            v.s.v = p + (size_t)k * stride + 4;
        }
    }
    return i;
}

namespace {
// What PrepareVertexQuads' operations need of the viewport and the guard band, in lanes, and
// the bounds the compact tests compare with.
struct ScreenLanes {
    __m256d zero, minW, one, half, g1, g2, vpX, vpY, vpW, vpH, left, right, top, bottom, scale, largest, magnitude;
};

__attribute__((target("avx2"))) inline ScreenLanes MakeScreenLanes(const double guard[4], double vpX, double vpY,
                                                                   double vpW, double vpH)
{
    return {_mm256_setzero_pd(),
            _mm256_set1_pd(kMinW),
            _mm256_set1_pd(1.0),
            _mm256_set1_pd(0.5),
            _mm256_set1_pd(guard[1]),
            _mm256_set1_pd(guard[2]),
            _mm256_set1_pd(vpX),
            _mm256_set1_pd(vpY),
            _mm256_set1_pd(vpW),
            _mm256_set1_pd(vpH),
            _mm256_set1_pd(vpX - kGuardBand - 1.0),
            _mm256_set1_pd(vpX + vpW + kGuardBand + 1.0),
            _mm256_set1_pd(vpY - kGuardBand - 1.0),
            _mm256_set1_pd(vpY + vpH + kGuardBand + 1.0),
            _mm256_set1_pd(256.0),
            _mm256_set1_pd(std::numeric_limits<double>::max()),
            _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MAX))};
}

// PrepareVertexQuads' operations for the clip positions (x, y, z, w) of four vertices, a lane
// each, for the position alone: the snapped X and Y, and -1 where the vertex is finite and
// inside every plane, else 0 (a vertex outside any plane only needs to be known as such).
__attribute__((target("avx2"))) inline void CompactFour(const ScreenLanes& k, __m128 fx, __m128 fy, __m128 fz,
                                                        __m128 fw, int32_t* X, int32_t* Y, int32_t* inside)
{
    const __m256d x = _mm256_cvtps_pd(fx), y = _mm256_cvtps_pd(fy), z = _mm256_cvtps_pd(fz), w = _mm256_cvtps_pd(fw);
    // Outcode's planes as comparisons that fail for NaN: z >= 0, w >= z, w >= kMinW, and |x|
    // and |y| within the right and bottom bounds times w (the left and top bounds are their
    // negations). With w also below infinity, x, y and z (bounded by it) are finite too.
    const __m256d in = _mm256_and_pd(
        _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(z, k.zero, _CMP_GE_OQ), _mm256_cmp_pd(w, z, _CMP_GE_OQ)),
                      _mm256_and_pd(_mm256_cmp_pd(w, k.minW, _CMP_GE_OQ), _mm256_cmp_pd(w, k.largest, _CMP_LE_OQ))),
        _mm256_and_pd(_mm256_cmp_pd(_mm256_and_pd(x, k.magnitude), _mm256_mul_pd(k.g1, w), _CMP_LE_OQ),
                      _mm256_cmp_pd(_mm256_and_pd(y, k.magnitude), _mm256_mul_pd(k.g2, w), _CMP_LE_OQ)));
    // x / w and y / w as x (1 / w): where every w is 1, 1 / w is 1 and the products are x and y.
    __m256d nx = x, ny = y;
    if (_mm256_movemask_pd(_mm256_cmp_pd(w, k.one, _CMP_NEQ_UQ))) {
        const __m256d rw = _mm256_div_pd(k.one, w);
        nx = _mm256_mul_pd(x, rw);
        ny = _mm256_mul_pd(y, rw);
    }
    __m256d sx = _mm256_add_pd(k.vpX, _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(k.one, nx), k.half), k.vpW));
    ny = _mm256_xor_pd(ny, _mm256_set1_pd(-0.0));
    __m256d sy = _mm256_add_pd(k.vpY, _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(k.one, ny), k.half), k.vpH));
    sx = _mm256_min_pd(_mm256_max_pd(sx, k.left), k.right);
    sy = _mm256_min_pd(_mm256_max_pd(sy, k.top), k.bottom);
    _mm_store_si128(reinterpret_cast<__m128i*>(X),
                    _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(sx, k.scale), k.half))));
    _mm_store_si128(reinterpret_cast<__m128i*>(Y),
                    _mm256_cvttpd_epi32(_mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(sy, k.scale), k.half))));
    _mm_store_si128(reinterpret_cast<__m128i*>(inside),
                    _mm_load_si128(reinterpret_cast<const __m128i*>(kColumnLanes[_mm256_movemask_pd(in)])));
}
} // namespace

// A vertex of PrepareList's compact arrays one at a time, as PrepareVertices does it.
void Pipeline::CompactOne(const float* p, uint32_t i)
{
    mListX[i] = mListY[i] = mListInside[i] = 0;
    if (!(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3])) ||
        Outcode(p[0], p[1], p[2], p[3]) != 0)
        return;
    ScreenVertex s;
    ToScreen(p[0], p[1], p[2], p[3], p + 4, &s);
    mListX[i] = (int32_t)s.X;
    mListY[i] = (int32_t)s.Y;
    mListInside[i] = -1;
}

__attribute__((target("avx2"))) void Pipeline::PrepareListCompact(const float* vertices, uint32_t count)
{
    const uint32_t stride = mLayout->stride;
    const ScreenLanes lanes = MakeScreenLanes(mGuard, mVpX, mVpY, mVpW, mVpH);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const float* p = vertices + (size_t)i * stride;
        __m128 r0 = _mm_loadu_ps(p), r1 = _mm_loadu_ps(p + stride), r2 = _mm_loadu_ps(p + 2 * stride),
               r3 = _mm_loadu_ps(p + 3 * stride);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        CompactFour(lanes, r0, r1, r2, r3, mListX + i, mListY + i, mListInside + i);
    }
    for (; i < count; ++i)
        CompactOne(vertices + (size_t)i * stride, i);
    for (; i < kListBatch + 8; ++i)
        mListX[i] = mListY[i] = mListInside[i] = 0;
}

__attribute__((target("avx2"))) void Pipeline::PrepareListStreamsWide(const VertexProcessor::PositionColour& input,
                                                                      uint64_t first, uint32_t count)
{
    const ScreenLanes lanes = MakeScreenLanes(mGuard, mVpX, mVpY, mVpW, mVpH);
    const float* m = input.matrix;
    // ProcessRange's products and sums for the clip position, component c of eight vertices in
    // the lanes of one register: ((x m0c + y m1c) + z m2c) + 1 m3c.
    __m256 column[4][4];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            column[r][c] = _mm256_set1_ps(m[4 * r + c]);
        column[3][c] = _mm256_mul_ps(_mm256_set1_ps(1.0f), _mm256_set1_ps(m[12 + c]));
    }
    // Vertices i to i + 7, vertex j's position and colour the 16 bytes at base + j stride.
    auto eight = [&](const uint8_t* base, uint64_t stride, uint32_t i) __attribute__((target("avx2"))) {
        // Vertex j's x, y, z and colour word in lane j (j and j + 4 in the two halves).
        auto load = [&](uint32_t j) __attribute__((target("avx2"))) {
            return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(base + j * stride))),
                                        _mm_loadu_ps(reinterpret_cast<const float*>(base + (j + 4) * stride)), 1);
        };
        __m256 x = load(0), y = load(1), z = load(2), word = load(3);
        {
            const __m256 t0 = _mm256_unpacklo_ps(x, y), t1 = _mm256_unpacklo_ps(z, word);
            const __m256 t2 = _mm256_unpackhi_ps(x, y), t3 = _mm256_unpackhi_ps(z, word);
            x = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
            y = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
            z = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
            word = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
        }
        __m256 clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, column[0][c]), _mm256_mul_ps(y, column[1][c])),
                                                  _mm256_mul_ps(z, column[2][c])),
                                    column[3][c]);
        _mm256_store_si256(reinterpret_cast<__m256i*>(mListColour + i), _mm256_castps_si256(word));
        CompactFour(lanes, _mm256_castps256_ps128(clip[0]), _mm256_castps256_ps128(clip[1]), _mm256_castps256_ps128(clip[2]),
                    _mm256_castps256_ps128(clip[3]), mListX + i, mListY + i, mListInside + i);
        CompactFour(lanes, _mm256_extractf128_ps(clip[0], 1), _mm256_extractf128_ps(clip[1], 1),
                    _mm256_extractf128_ps(clip[2], 1), _mm256_extractf128_ps(clip[3], 1), mListX + i + 4, mListY + i + 4,
                    mListInside + i + 4);
    };
    const uint64_t stride = input.stride;
    const uint8_t* at = input.bytes + first * stride;
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8, at += 8 * stride)
        eight(at, stride, i);
    if (i < count) {
        // The last few through the same operations from a copy; the lanes past them cleared.
        alignas(16) uint8_t copy[8][16] = {};
        for (uint32_t j = 0; i + j < count; ++j)
            std::memcpy(copy[j], at + j * stride, 16);
        eight(copy[0], 16, i);
        i = count;
    }
    for (; i < kListBatch + 8; ++i)
        mListX[i] = mListY[i] = mListInside[i] = mListColour[i] = 0;
}

// gcc 12's 512-bit intrinsics start from deliberately undefined registers, which its
// -Wmaybe-uninitialized reports.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace {
// ScreenLanes in the 512-bit registers, the mapping's constants taken 256 times: scaling by a
// power of two is exact, so (vpX + ((1 + n) 0.5) vpW) 256, clamped, is vpX 256 + (1 + n)
// (vpW 128), clamped to the bounds times 256, to the bit.
struct ScreenLanes8 {
    __m512d minW, largest, g1, g2, vpX, vpY, vpW, vpH, left, right, top, bottom;
    // The right and bottom bounds of |x| and |y| for w = 1 as the largest floats not above them.
    __m512 g1f, g2f;
};

__attribute__((target("avx512f,avx512vl,avx512dq"))) inline ScreenLanes8 MakeScreenLanes8(const double guard[4], double vpX,
                                                                                          double vpY, double vpW, double vpH)
{
    // (The bounds are above 1: a positive float's next below is its bits less one.)
    auto below = [](double v) {
        float f = (float)v;
        if ((double)f > v) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            --bits;
            std::memcpy(&f, &bits, 4);
        }
        return f;
    };
    return {_mm512_set1_pd(kMinW),
            _mm512_set1_pd(std::numeric_limits<double>::max()),
            _mm512_set1_pd(guard[1]),
            _mm512_set1_pd(guard[2]),
            _mm512_set1_pd(vpX * 256.0),
            _mm512_set1_pd(vpY * 256.0),
            _mm512_set1_pd(vpW * 128.0),
            _mm512_set1_pd(vpH * 128.0),
            _mm512_set1_pd((vpX - kGuardBand - 1.0) * 256.0),
            _mm512_set1_pd((vpX + vpW + kGuardBand + 1.0) * 256.0),
            _mm512_set1_pd((vpY - kGuardBand - 1.0) * 256.0),
            _mm512_set1_pd((vpY + vpH + kGuardBand + 1.0) * 256.0),
            _mm512_set1_ps(below(guard[1])),
            _mm512_set1_ps(below(guard[2]))};
}

// The screen mapping and snap of eight vertices from x / w and y / w (CompactFour's operations
// with the constants of ScreenLanes8): the snapped X and Y. 1 + (-n) is 1 - n. Without the
// clamps where every vertex whose X and Y are read lies inside the guard band's planes: there
// the mapped position is within a few units in the last place of the band, a pixel inside the
// clamps.
template <bool kClamp>
__attribute__((target("avx512f,avx512vl,avx512dq"))) inline void MapEight(const ScreenLanes8& k, __m512d nx, __m512d ny,
                                                                         int32_t* X, int32_t* Y)
{
    const __m512d one = _mm512_set1_pd(1.0), half = _mm512_set1_pd(0.5);
    __m512d sx = _mm512_add_pd(k.vpX, _mm512_mul_pd(_mm512_add_pd(one, nx), k.vpW));
    __m512d sy = _mm512_add_pd(k.vpY, _mm512_mul_pd(_mm512_sub_pd(one, ny), k.vpH));
    if (kClamp) {
        sx = _mm512_min_pd(_mm512_max_pd(sx, k.left), k.right);
        sy = _mm512_min_pd(_mm512_max_pd(sy, k.top), k.bottom);
    }
    // The snap's floor and conversion as one conversion rounding down (the same integer for
    // every value inside the clamps).
    _mm256_store_si256(reinterpret_cast<__m256i*>(X),
                       _mm512_cvt_roundpd_epi32(_mm512_add_pd(sx, half), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
    _mm256_store_si256(reinterpret_cast<__m256i*>(Y),
                       _mm512_cvt_roundpd_epi32(_mm512_add_pd(sy, half), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// Eight vertices' clip positions (x, y, z, w) in the lanes of the 512-bit registers, through
// CompactFour's operations: the snapped X and Y, -1 where finite and inside every plane.
__attribute__((target("avx512f,avx512vl,avx512dq"))) inline void CompactEight(const ScreenLanes8& k, __m256 fx, __m256 fy,
                                                                             __m256 fz, __m256 fw, int32_t* X,
                                                                             int32_t* Y, int32_t* inside)
{
    const __m512d x = _mm512_cvtps_pd(fx), y = _mm512_cvtps_pd(fy), z = _mm512_cvtps_pd(fz), w = _mm512_cvtps_pd(fw);
    const __m512d zero = _mm512_setzero_pd(), one = _mm512_set1_pd(1.0);
    const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(INT64_MAX));
    // Each comparison only where the ones before it held.
    __mmask8 in = _mm512_cmp_pd_mask(z, zero, _CMP_GE_OQ);
    in = _mm512_mask_cmp_pd_mask(in, w, z, _CMP_GE_OQ);
    in = _mm512_mask_cmp_pd_mask(in, w, k.minW, _CMP_GE_OQ);
    in = _mm512_mask_cmp_pd_mask(in, w, k.largest, _CMP_LE_OQ);
    in = _mm512_mask_cmp_pd_mask(in, _mm512_and_pd(x, magnitude), _mm512_mul_pd(k.g1, w),
                                 _CMP_LE_OQ);
    in = _mm512_mask_cmp_pd_mask(in, _mm512_and_pd(y, magnitude), _mm512_mul_pd(k.g2, w),
                                 _CMP_LE_OQ);
    __m512d nx = x, ny = y;
    if (_mm512_cmp_pd_mask(w, one, _CMP_NEQ_UQ)) {
        const __m512d rw = _mm512_div_pd(one, w);
        nx = _mm512_mul_pd(x, rw);
        ny = _mm512_mul_pd(y, rw);
    }
    MapEight<true>(k, nx, ny, X, Y);
    _mm256_store_si256(reinterpret_cast<__m256i*>(inside), _mm256_movm_epi32(in));
}

// Sixteen vertices whose w are all 1, in float lanes: CompactEight's tests where w = 1 (z >= 0,
// 1 >= z, |x| and |y| within the bounds, none true for NaN; a float compares with a double
// bound as with the largest float not above it), no division, and the mapping.
__attribute__((target("avx512f,avx512vl,avx512dq"))) inline void CompactSixteenUnit(const ScreenLanes8& k, __m512 x,
                                                                                   __m512 y, __m512 z, int32_t* X,
                                                                                   int32_t* Y, int32_t* inside)
{
    const __m512 magnitude = _mm512_castsi512_ps(_mm512_set1_epi32(INT32_MAX));
    __mmask16 in = _mm512_cmp_ps_mask(z, _mm512_setzero_ps(), _CMP_GE_OQ);
    in = _mm512_mask_cmp_ps_mask(in, z, _mm512_set1_ps(1.0f), _CMP_LE_OQ);
    in = _mm512_mask_cmp_ps_mask(in, _mm512_and_ps(x, magnitude), k.g1f, _CMP_LE_OQ);
    in = _mm512_mask_cmp_ps_mask(in, _mm512_and_ps(y, magnitude), k.g2f, _CMP_LE_OQ);
    // (A vertex outside is never read by its X and Y: the clamps are left out.)
    MapEight<false>(k, _mm512_cvtps_pd(_mm512_castps512_ps256(x)), _mm512_cvtps_pd(_mm512_castps512_ps256(y)), X, Y);
    MapEight<false>(k, _mm512_cvtps_pd(_mm512_extractf32x8_ps(x, 1)), _mm512_cvtps_pd(_mm512_extractf32x8_ps(y, 1)),
                    X + 8, Y + 8);
    _mm512_storeu_si512(inside, _mm512_movm_epi32(in));
}
} // namespace

__attribute__((target("avx512f,avx512vl,avx512dq"))) void Pipeline::PrepareListStreamsWidest(
    const VertexProcessor::PositionColour& input, uint64_t first, uint32_t count)
{
    const ScreenLanes8 lanes = MakeScreenLanes8(mGuard, mVpX, mVpY, mVpW, mVpH);
    const float* m = input.matrix;
    // PrepareListStreamsWide's products and sums, sixteen vertices in the lanes.
    __m512 column[4][4];
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 3; ++r)
            column[r][c] = _mm512_set1_ps(m[4 * r + c]);
        column[3][c] = _mm512_mul_ps(_mm512_set1_ps(1.0f), _mm512_set1_ps(m[12 + c]));
    }
    // Of two registers holding four vertices each (x, y, z, colour): the eight x then the
    // eight y, and the eight z then the eight colours.
    const __m512i xy = _mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29);
    const __m512i zw = _mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31);
    // The first halves of two registers, and the second halves.
    const __m512i low = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
    const __m512i high = _mm512_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15, 24, 25, 26, 27, 28, 29, 30, 31);
    // Vertices i to i + 15, each 16 bytes at base + j stride.
    auto sixteen = [&](const uint8_t* base, uint64_t stride, uint32_t i) __attribute__((target("avx512f,avx512vl,avx512dq"))) {
        __m512 four[4];
        if (stride == 16) {
            for (int j = 0; j < 4; ++j)
                four[j] = _mm512_loadu_ps(base + 64 * j);
        } else {
            for (int j = 0; j < 4; ++j) {
                const uint8_t* at = base + 4 * j * stride;
                const __m256 lo = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(at))),
                                                       _mm_loadu_ps(reinterpret_cast<const float*>(at + stride)), 1);
                const __m256 hi = _mm256_insertf128_ps(
                    _mm256_castps128_ps256(_mm_loadu_ps(reinterpret_cast<const float*>(at + 2 * stride))),
                    _mm_loadu_ps(reinterpret_cast<const float*>(at + 3 * stride)), 1);
                four[j] = _mm512_insertf32x8(_mm512_castps256_ps512(lo), hi, 1);
            }
        }
        const __m512 xy0 = _mm512_permutex2var_ps(four[0], xy, four[1]), xy1 = _mm512_permutex2var_ps(four[2], xy, four[3]);
        const __m512 zw0 = _mm512_permutex2var_ps(four[0], zw, four[1]), zw1 = _mm512_permutex2var_ps(four[2], zw, four[3]);
        const __m512 x = _mm512_permutex2var_ps(xy0, low, xy1), y = _mm512_permutex2var_ps(xy0, high, xy1);
        const __m512 z = _mm512_permutex2var_ps(zw0, low, zw1), word = _mm512_permutex2var_ps(zw0, high, zw1);
        __m512 clip[4];
        for (int c = 0; c < 4; ++c)
            clip[c] = _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(_mm512_mul_ps(x, column[0][c]), _mm512_mul_ps(y, column[1][c])),
                                                  _mm512_mul_ps(z, column[2][c])),
                                    column[3][c]);
        _mm512_storeu_si512(mListColour + i, _mm512_castps_si512(word));
        if (_mm512_cmp_ps_mask(clip[3], _mm512_set1_ps(1.0f), _CMP_EQ_OQ) == 0xFFFF) {
            CompactSixteenUnit(lanes, clip[0], clip[1], clip[2], mListX + i, mListY + i, mListInside + i);
            return;
        }
        CompactEight(lanes, _mm512_extractf32x8_ps(clip[0], 0), _mm512_extractf32x8_ps(clip[1], 0),
                     _mm512_extractf32x8_ps(clip[2], 0), _mm512_extractf32x8_ps(clip[3], 0), mListX + i, mListY + i,
                     mListInside + i);
        CompactEight(lanes, _mm512_extractf32x8_ps(clip[0], 1), _mm512_extractf32x8_ps(clip[1], 1),
                     _mm512_extractf32x8_ps(clip[2], 1), _mm512_extractf32x8_ps(clip[3], 1), mListX + i + 8,
                     mListY + i + 8, mListInside + i + 8);
    };
    const uint64_t stride = input.stride;
    const uint8_t* at = input.bytes + first * stride;
    uint32_t i = 0;
    for (; i + 16 <= count; i += 16, at += 16 * stride)
        sixteen(at, stride, i);
    if (i < count) {
        // The last few through the same operations from a copy; the lanes past them cleared.
        alignas(64) uint8_t copy[16][16] = {};
        for (uint32_t j = 0; i + j < count; ++j)
            std::memcpy(copy[j], at + j * stride, 16);
        sixteen(copy[0], 16, i);
        i = count;
    }
    for (; i < kListBatch + 8; ++i)
        mListX[i] = mListY[i] = mListInside[i] = mListColour[i] = 0;
}

#pragma GCC diagnostic pop

bool Pipeline::SmallWord(uint32_t* word)
{
    if (mWordValid && std::memcmp(mWordVaryings, mSmallVaryings, sizeof mWordVaryings) == 0) {
        *word = mWord;
        return true;
    }
    // Lanes R, G, B, A of bytes B, G, R, A: each component a byte's quotient by 255.
    static const int kShift[4] = {16, 8, 0, 24};
    uint32_t w = 0;
    for (int j = 0; j < 4; ++j) {
        const float v = mSmallVaryings[j];
        if (!(v >= 0.0f && v <= 1.0f))
            return false;
        const uint32_t b = (uint32_t)(v * 255.0f + 0.5f);
        const float back = (float)b / 255.0f;
        if (std::memcmp(&back, &v, sizeof v) != 0)
            return false;
        w |= b << kShift[j];
    }
    std::memcpy(mWordVaryings, mSmallVaryings, sizeof mWordVaryings);
    mWord = w;
    mWordValid = true;
    *word = w;
    return true;
}

namespace {
// Row `row` of a group's triangle: four words of the target, the colour taken except where the
// low four bits of `kept` have a bit (a load of four lanes reads no others). All four lie
// inside the clip rectangle, so the kept words are read and all four written back (masked
// stores to memory were seen to stall for a long time on some processors); a row the triangle
// covers whole reads nothing.
__attribute__((target("avx512f,avx512vl"))) inline void StoreRow(uint8_t* row, uint64_t kept, __m128i colour)
{
    __m128i* p = reinterpret_cast<__m128i*>(row);
    _mm_storeu_si128(p, _mm_mask_loadu_epi32(colour, (__mmask8)kept, p));
}

// StoreRow reading all four words (they lie inside the clip rectangle): one blend from memory.
__attribute__((target("avx512f,avx512vl"))) inline void BlendRow(uint8_t* row, uint64_t kept, __m128i colour)
{
    __m128i* p = reinterpret_cast<__m128i*>(row);
    _mm_storeu_si128(p, _mm_mask_blend_epi32((__mmask8)kept, colour, _mm_loadu_si128(p)));
}

// The rows of the group's triangles in `which` (a bit each), in order: row r of triangle k at
// target + rowAt[r][k] (rows past a box on its last row), its covered columns nibble k of
// inside[r].
__attribute__((target("avx512f,avx512vl,bmi2"), noinline)) void StoreGroupRows(uint8_t* target, const int32_t (*rowAt)[8],
                                                                          const uint32_t* inside, uint32_t which,
                                                                          uint32_t word)
{
    const __m128i colour = _mm_set1_epi32((int32_t)word);
    for (; which; which &= which - 1) {
        const uint32_t k = (uint32_t)__builtin_ctz(which), shift = 4 * k;
        for (int r = 0; r < 4; ++r)
            StoreRow(target + rowAt[r][k], ~inside[r] >> shift, colour);
    }
}
} // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace {
// For vertex o of each of sixteen triangles (entry 3k + o of 48): the first permutation takes
// those among entries 0 to 31, the second keeps them and takes the rest from entries 32 to 47.
alignas(64) const int32_t kSixteenLanes[3][2][16] = {
    {{0, 3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17, 20, 23, 26, 29}},
    {{1, 4, 7, 10, 13, 16, 19, 22, 25, 28, 31, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 18, 21, 24, 27, 30}},
    {{2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 19, 22, 25, 28, 31}}};
// Nibbles for sixteen bits.
inline uint64_t Nibbles16(uint32_t bits) { return Nibbles(bits & 0xFF) | (uint64_t)Nibbles((bits >> 8) & 0xFF) << 32; }
} // namespace

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,popcnt,bmi2"))) uint32_t Pipeline::ListSixteens(
    uint32_t t0, uint32_t count, uint32_t diffuse, int32_t cull, uint8_t* target, int32_t pitch)
{
    // Entries 3 t0 to 3 t0 + 47 of a compact array as vertices a, b and c of the sixteen.
    const __m512i g[3][2] = {{_mm512_load_si512(kSixteenLanes[0][0]), _mm512_load_si512(kSixteenLanes[0][1])},
                             {_mm512_load_si512(kSixteenLanes[1][0]), _mm512_load_si512(kSixteenLanes[1][1])},
                             {_mm512_load_si512(kSixteenLanes[2][0]), _mm512_load_si512(kSixteenLanes[2][1])}};
    auto lanesOf = [&](const int32_t* v, __m512i* a, __m512i* b, __m512i* c)
        __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"))) {
        const __m512i v0 = _mm512_loadu_si512(v), v1 = _mm512_loadu_si512(v + 16), v2 = _mm512_loadu_si512(v + 32);
        *a = _mm512_permutex2var_epi32(_mm512_permutex2var_epi32(v0, g[0][0], v1), g[0][1], v2);
        *b = _mm512_permutex2var_epi32(_mm512_permutex2var_epi32(v0, g[1][0], v1), g[1][1], v2);
        *c = _mm512_permutex2var_epi32(_mm512_permutex2var_epi32(v0, g[2][0], v1), g[2][1], v2);
    };
    // The clip rectangle's bounds in lanes, kept out of the groups' loop (the target's
    // stores could otherwise be taken to change them).
    const __m512i clipX0 = _mm512_set1_epi32(mClipX0), clipX1 = _mm512_set1_epi32(mClipX1);
    const __m512i clipY0 = _mm512_set1_epi32(mClipY0), clipY1 = _mm512_set1_epi32(mClipY1);
    const __m512i lastX = _mm512_set1_epi32(mClipX1 - 1), beforeX = _mm512_set1_epi32(mClipX0 - 1);
    const __m512i lastY = _mm512_set1_epi32(mClipY1 - 1), beforeY = _mm512_set1_epi32(mClipY0 - 1);
    // The vertices' colour word picks the triangles; what they write is the word the stage made
    // of that colour, as on the narrower paths (under a stage other than a plain pass of the
    // diffuse colour, or on an X8 target, the two differ).
    const uint32_t written = mPixels->ConstantWord();
    // One group of sixteen from t0: true when drawn.
    auto group = [&](uint32_t at) __attribute__((target("avx512f,avx512vl,avx512dq,avx512bw,popcnt,bmi2"))) {
        const size_t first = 3 * (size_t)at;
        // Every vertex finite and inside every plane: all 48 entries set, read in their order.
        const __m512i i0 = _mm512_loadu_si512(mListInside + first), i1 = _mm512_loadu_si512(mListInside + first + 16),
                      i2 = _mm512_loadu_si512(mListInside + first + 32);
        if (_mm512_test_epi32_mask(_mm512_ternarylogic_epi32(i0, i1, i2, 0x80), i0) != 0xFFFF)
            return false;
        __m512i ax, ay, bx, by, cx, cy;
        lanesOf(mListX + first, &ax, &bx, &cx);
        lanesOf(mListY + first, &ay, &by, &cy);
        const __m512i minX = _mm512_min_epi32(_mm512_min_epi32(ax, bx), cx);
        const __m512i maxX = _mm512_max_epi32(_mm512_max_epi32(ax, bx), cx);
        const __m512i minY = _mm512_min_epi32(_mm512_min_epi32(ay, by), cy);
        const __m512i maxY = _mm512_max_epi32(_mm512_max_epi32(ay, by), cy);
        // Every box at most 17 pixels each way (TriangleListWide's small).
        const __m512i limit = _mm512_set1_epi32(17 * 256);
        if (_mm512_mask_cmple_epi32_mask(_mm512_cmple_epi32_mask(_mm512_sub_epi32(maxX, minX), limit),
                                         _mm512_sub_epi32(maxY, minY), limit) != 0xFFFF)
            return false;
        const __m512i zero = _mm512_setzero_si512();
        const __m512i d1x = _mm512_sub_epi32(bx, ax), d1y = _mm512_sub_epi32(by, ay);
        const __m512i d2x = _mm512_sub_epi32(cx, ax), d2y = _mm512_sub_epi32(cy, ay);
        const __m512i twice = _mm512_sub_epi32(_mm512_mullo_epi32(d1x, d2y), _mm512_mullo_epi32(d2x, d1y));
        // Culled ones and those of no area draw nothing and change nothing; the others must be
        // of the colour.
        const __mmask16 culled = cull > 0 ? _mm512_cmpgt_epi32_mask(twice, zero)
                                          : (cull < 0 ? _mm512_cmplt_epi32_mask(twice, zero) : (__mmask16)0);
        const __mmask16 drawn = (__mmask16)(~(culled | _mm512_cmpeq_epi32_mask(twice, zero)) & 0xFFFF);
        {
            // Commonly all 48 vertices carry the colour (read in their order); else the drawn
            // triangles' three vertices must.
            const __m512i w = _mm512_set1_epi32((int32_t)diffuse);
            const __mmask16 all = _mm512_mask_cmpeq_epi32_mask(
                _mm512_mask_cmpeq_epi32_mask(_mm512_cmpeq_epi32_mask(_mm512_loadu_si512(mListColour + first), w),
                                             _mm512_loadu_si512(mListColour + first + 16), w),
                _mm512_loadu_si512(mListColour + first + 32), w);
            if (all != 0xFFFF) {
                __m512i wa, wb, wc;
                lanesOf(mListColour + first, &wa, &wb, &wc);
                const __mmask16 same = _mm512_mask_cmpeq_epi32_mask(
                    _mm512_mask_cmpeq_epi32_mask(_mm512_cmpeq_epi32_mask(wa, w), wb, w), wc, w);
                if (drawn & ~same)
                    return false;
            }
        }
        // Anticlockwise ones (negative area) are covered from a, c, b.
        {
            const __mmask16 negative = _mm512_cmplt_epi32_mask(twice, zero);
            const __m512i sx = _mm512_mask_blend_epi32(negative, bx, cx), sy = _mm512_mask_blend_epi32(negative, by, cy);
            cx = _mm512_mask_blend_epi32(negative, cx, bx);
            cy = _mm512_mask_blend_epi32(negative, cy, by);
            bx = sx;
            by = sy;
        }
        // Pixel bounds: centres inside the box, inside the clip rectangle.
        const __m512i c128 = _mm512_set1_epi32(128);
        auto ceil256 = [&](__m512i v) __attribute__((target("avx512f"))) {
            return _mm512_sub_epi32(zero, _mm512_srai_epi32(_mm512_sub_epi32(c128, v), 8));
        };
        const __m512i x0 = _mm512_min_epi32(_mm512_max_epi32(ceil256(minX), clipX0), clipX1);
        const __m512i x1 = _mm512_min_epi32(
            _mm512_max_epi32(_mm512_srai_epi32(_mm512_sub_epi32(maxX, c128), 8), beforeX),
            lastX);
        const __m512i y0 = _mm512_min_epi32(_mm512_max_epi32(ceil256(minY), clipY0), clipY1);
        const __m512i y1 = _mm512_min_epi32(
            _mm512_max_epi32(_mm512_srai_epi32(_mm512_sub_epi32(maxY, c128), 8), beforeY),
            lastY);
        // Drawn ones: an empty box, or at most four columns inside the clip rectangle and four rows.
        const __m512i spanX = _mm512_sub_epi32(x1, x0), spanY = _mm512_sub_epi32(y1, y0);
        const __m512i three = _mm512_set1_epi32(3);
        const __mmask16 empty = _mm512_cmplt_epi32_mask(spanX, zero) | _mm512_cmplt_epi32_mask(spanY, zero);
        const __mmask16 narrow = _mm512_mask_cmple_epi32_mask(
            _mm512_mask_cmple_epi32_mask(_mm512_cmple_epi32_mask(spanX, three), spanY, three),
            _mm512_add_epi32(x0, _mm512_set1_epi32(4)), clipX1);
        if (drawn & ~(empty | narrow))
            return false;

        // Edge functions relative to the box's first centre, as TriangleListWide sets them up.
        const __m512i ox = _mm512_add_epi32(_mm512_slli_epi32(x0, 8), c128);
        const __m512i oy = _mm512_add_epi32(_mm512_slli_epi32(y0, 8), c128);
        const __m512i rx[3] = {_mm512_sub_epi32(ax, ox), _mm512_sub_epi32(bx, ox), _mm512_sub_epi32(cx, ox)};
        const __m512i ry[3] = {_mm512_sub_epi32(ay, oy), _mm512_sub_epi32(by, oy), _mm512_sub_epi32(cy, oy)};
        __m512i e[3], sx[3], sy[3];
        for (int i = 0; i < 3; ++i) {
            const int j = i == 2 ? 0 : i + 1;
            const __m512i dx = _mm512_sub_epi32(rx[j], rx[i]), dy = _mm512_sub_epi32(ry[j], ry[i]);
            // Top (dy 0, dx > 0) and left (dy < 0) edges keep E = 0: bias 0, else 1.
            const __mmask16 topLeft =
                _mm512_cmplt_epi32_mask(dy, zero) | _mm512_mask_cmpgt_epi32_mask(_mm512_cmpeq_epi32_mask(dy, zero), dx, zero);
            const __m512i unbiased = _mm512_sub_epi32(_mm512_mullo_epi32(dy, rx[i]), _mm512_mullo_epi32(dx, ry[i]));
            e[i] = _mm512_mask_sub_epi32(unbiased, (__mmask16)~topLeft, unbiased, _mm512_set1_epi32(1));
            sx[i] = _mm512_slli_epi32(dy, 8);
            sy[i] = _mm512_slli_epi32(dx, 8);
        }
        // Row r's covered columns, nibble k for triangle k: a column's lanes with the sign set
        // where none of its edge functions is negative (cleared in rows past the box and in
        // empty boxes), packed to bytes triangle by triangle and taken as bits.
        const __mmask16 some = _mm512_cmple_epi32_mask(x0, x1);
        const __m512i order = _mm512_broadcast_i32x4(_mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
        uint64_t inside[4];
        __m512i rowE[3] = {e[0], e[1], e[2]};
        for (int r = 0; r < 4; ++r) {
            const __mmask16 rowIn = _mm512_mask_cmple_epi32_mask(some, _mm512_set1_epi32(r), spanY);
            __m512i at[3] = {rowE[0], rowE[1], rowE[2]};
            __m512i in[4];
            for (int c = 0; c < 4; ++c) {
                in[c] = _mm512_maskz_ternarylogic_epi32(rowIn, at[0], at[1], at[2], 0x01);
                if (c < 3)
                    for (int i = 0; i < 3; ++i)
                        at[i] = _mm512_sub_epi32(at[i], sx[i]);
            }
            const __m512i bytes = _mm512_packs_epi16(_mm512_packs_epi32(in[0], in[1]), _mm512_packs_epi32(in[2], in[3]));
            inside[r] = _mm512_movepi8_mask(_mm512_shuffle_epi8(bytes, order));
            for (int i = 0; i < 3; ++i)
                rowE[i] = _mm512_add_epi32(rowE[i], sy[i]);
        }
        const uint64_t nibbles = drawn == 0xFFFF ? ~0ull : Nibbles16(drawn);
        primitivesDrawn += (uint64_t)_mm_popcnt_u32(drawn);
        pixelsWritten += (uint64_t)(_mm_popcnt_u64(inside[0] & nibbles) + _mm_popcnt_u64(inside[1] & nibbles) +
                                    _mm_popcnt_u64(inside[2] & nibbles) + _mm_popcnt_u64(inside[3] & nibbles));
        // Each box's rows as offsets from the target's first pixel. Rows past the box take no
        // colour (their masks are zero); their addresses stay on its last row.
        alignas(64) int32_t rowAt[4][16];
        const __m512i pitchLanes = _mm512_set1_epi32(pitch);
        __m512i row = _mm512_add_epi32(_mm512_mullo_epi32(y0, pitchLanes), _mm512_slli_epi32(x0, 2));
        _mm512_store_si512(rowAt[0], row);
        for (int r = 1; r < 4; ++r) {
            row = _mm512_mask_add_epi32(row, _mm512_cmpge_epi32_mask(spanY, _mm512_set1_epi32(r)), row, pitchLanes);
            _mm512_store_si512(rowAt[r], row);
        }
        const __m128i colour = _mm_set1_epi32((int32_t)written);
        const uint64_t any = inside[0] | inside[1] | inside[2] | inside[3];
        // Commonly every triangle is drawn and covers a pixel (no nibble of `any` is zero).
        const uint64_t anyBits = any | any >> 1 | any >> 2 | any >> 3;
        uint32_t which = 0xFFFF;
        if (drawn != 0xFFFF || (anyBits & 0x1111111111111111ull) != 0x1111111111111111ull)
            which = drawn & (NonZeroNibbles((uint32_t)any) | NonZeroNibbles((uint32_t)(any >> 32)) << 8);
        const uint64_t kept[4] = {~inside[0], ~inside[1], ~inside[2], ~inside[3]};
        if (which == 0xFFFF) {
            // Every triangle writes (the common case): the same stores, in the same order, with
            // each triangle's offsets and shifts known.
            // (The offsets are read back from memory: one load each.)
            const int32_t(*rows)[16] = rowAt;
            __asm__("" : "+r"(rows) : : "memory");
#pragma GCC unroll 16
            for (uint32_t k = 0; k < 16; ++k)
                for (int r = 0; r < 4; ++r)
                    BlendRow(target + rows[r][k], kept[r] >> (4 * k), colour);
            return true;
        }
        for (; which; which &= which - 1) {
            const uint32_t k = (uint32_t)__builtin_ctz(which), shift = 4 * k;
            for (int r = 0; r < 4; ++r)
                StoreRow(target + rowAt[r][k], kept[r] >> shift, colour);
        }
        return true;
    };
    const uint32_t start = t0;
    for (; t0 + 16 <= count && group(t0); t0 += 16) {
    }
    return t0 - start;
}
#pragma GCC diagnostic pop

__attribute__((target("avx2,popcnt"))) uint32_t Pipeline::TriangleListWide(const float* vertices,
                                                                    const PreparedVertex* prepared, uint32_t count)
{
    const uint32_t stride = mLayout->stride;
    const uint32_t liveCount = mLayout->liveCount;
    uint32_t firstCompared = 0;
    if (mPixels->FlatShading())
        while (firstCompared < liveCount && mLayout->live[firstCompared] < kColourComponents)
            firstCompared += 4;
    const bool plain = mPixels->PlainSpans();
    const int32_t cull = mCull == D3DCULL_CW ? 1 : (mCull == D3DCULL_CCW ? -1 : 0);
    uint32_t nonFinite = 0;
    // What a group's set-up gives each triangle, a lane each (from positions in 1/256 pixel,
    // below 2^30 each way: their differences fit 32 bits). `prepared` is not read: the batch
    // is compact, and a triangle going the per-triangle way prepares its vertices then.
    alignas(32) int32_t ok[8];
    alignas(32) int32_t state[8], area[8], box[4][8], edge[3][8], stepX[3][8], stepY[3][8];
    // Triangle k of the group at t0 the per-triangle way, as TriangleList draws it.
    uint32_t t0 = 0;
    auto perTriangle = [&](uint32_t k) __attribute__((target("avx2"))) {
        ListFloats();
        const uint32_t t = t0 + k;
        const float* a = vertices + (size_t)3 * t * stride;
        const float* b = a + stride;
        const float* c = b + stride;
        // The rest of what the vertices' preparation gives, worked out now.
        PreparedVertex local[3];
        PrepareVertices(a, 3, local);
        const PreparedVertex& pa = local[0];
        const PreparedVertex& pb = local[1];
        const PreparedVertex& pc = local[2];
        if (!state[k]) {
            // Outside a plane, not finite, or larger: the one-triangle path.
            mSmallValid = false;
            if (!Triangle(a, b, c, pa, pb, pc, false))
                ++nonFinite;
            return;
        }
        // DrawScreenPolygon for one triangle: its area, the culling, the winding.
        const int32_t twiceArea = area[k];
        if (twiceArea == 0 || (cull > 0 && twiceArea > 0) || (cull < 0 && twiceArea < 0))
            return;
        ++primitivesDrawn;
        const ScreenVertex& sa = pa.s;
        const ScreenVertex& s1 = twiceArea > 0 ? pb.s : pc.s;
        const ScreenVertex& s2 = twiceArea > 0 ? pc.s : pb.s;
        const float* va = a + 4;
        const float* vb = b + 4;
        const float* vc = c + 4;
        const uint32_t same = SameVaryings(va, vb, vc, firstCompared, liveCount);
        if (same != 0xF) {
            mSmallValid = false;
            DrawScreenTriangle(sa, s1, s2, va);
            return;
        }
        const int32_t bx0 = box[0][k], bx1 = box[1][k], by0 = box[2][k], by1 = box[3][k];
        if (bx0 > bx1 || by0 > by1)
            return;
        if (!plain || bx1 - bx0 >= 4 || bx0 + 4 > mClipX1) {
            if (!SmallConstantTriangle(sa, s1, s2, va)) {
                mSmallValid = false;
                DrawScreenTriangle(sa, s1, s2, va);
            }
            return;
        }
        bool known = mSmallValid;
        for (uint32_t j = 0; j < liveCount && known; j += 4)
            known = _mm_movemask_epi8(_mm_cmpeq_epi32(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(va + j)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(mSmallVaryings + j)))) == 0xFFFF;
        if (!(known ? mSmallPasses : SmallColour(va)))
            return;
        // Four columns inside the clip rectangle: two rows' pixels at a time as a block (the
        // first row in the low lanes), the covered lanes taking the colour's word and the
        // others keeping theirs (a row's covered pixels are the run the spans would fill).
        const __m256i columns = _mm256_setr_epi32(0, -1, -2, -3, 0, -1, -2, -3);
        const __m256i second = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
        __m256i r[3], step[3];
        for (int i = 0; i < 3; ++i) {
            const __m256i sy = _mm256_set1_epi32(stepY[i][k]);
            r[i] = _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(edge[i][k]),
                                                     _mm256_mullo_epi32(_mm256_set1_epi32(stepX[i][k]), columns)),
                                    _mm256_mullo_epi32(sy, second));
            step[i] = _mm256_add_epi32(sy, sy);
        }
        const __m256i colour = _mm256_set1_epi32((int32_t)mPixels->ConstantWord());
        const __m256i beyond =
            _mm256_cmpgt_epi32(_mm256_setr_epi32(0, 1, 2, 3, 0, 1, 2, 3), _mm256_set1_epi32(bx1 - bx0));
        uint8_t* row = mPixels->TargetAt(bx0, by0);
        const uint64_t pitch = mPixels->TargetPitch();
        __m256i outsideCount = _mm256_setzero_si256();  // minus the lanes left alone
        int32_t y = by0;
        for (; y < by1; y += 2, row += 2 * pitch) {
            const __m256i outside = _mm256_or_si256(
                _mm256_srai_epi32(_mm256_or_si256(_mm256_or_si256(r[0], r[1]), r[2]), 31), beyond);
            r[0] = _mm256_add_epi32(r[0], step[0]);
            r[1] = _mm256_add_epi32(r[1], step[1]);
            r[2] = _mm256_add_epi32(r[2], step[2]);
            __m128i* lo = reinterpret_cast<__m128i*>(row);
            __m128i* hi = reinterpret_cast<__m128i*>(row + pitch);
            const __m256i old = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(lo)), _mm_loadu_si128(hi), 1);
            const __m256i now = _mm256_blendv_epi8(colour, old, outside);
            _mm_storeu_si128(lo, _mm256_castsi256_si128(now));
            _mm_storeu_si128(hi, _mm256_extracti128_si256(now, 1));
            outsideCount = _mm256_add_epi32(outsideCount, outside);
        }
        __m128i count4 = _mm_add_epi32(_mm256_castsi256_si128(outsideCount), _mm256_extracti128_si256(outsideCount, 1));
        if (y == by1) {
            // The last row alone.
            const __m128i outside = _mm_or_si128(
                _mm_srai_epi32(_mm_or_si128(_mm_or_si128(_mm256_castsi256_si128(r[0]), _mm256_castsi256_si128(r[1])),
                                            _mm256_castsi256_si128(r[2])),
                               31),
                _mm256_castsi256_si128(beyond));
            __m128i* lo = reinterpret_cast<__m128i*>(row);
            _mm_storeu_si128(lo, _mm_blendv_epi8(_mm256_castsi256_si128(colour), _mm_loadu_si128(lo), outside));
            count4 = _mm_add_epi32(count4, outside);
        }
        count4 = _mm_add_epi32(count4, _mm_shuffle_epi32(count4, _MM_SHUFFLE(1, 0, 3, 2)));
        count4 = _mm_add_epi32(count4, _mm_shuffle_epi32(count4, _MM_SHUFFLE(2, 3, 0, 1)));
        pixelsWritten += (uint64_t)(4 * (by1 - by0 + 1) + _mm_cvtsi128_si32(count4));
    };
    // Where every pixel of the clip rectangle lies less than 2^31 bytes into the target, the
    // lanes' rows are found as 32-bit offsets.
    const uint64_t targetPitch = mPixels->TargetPitch();
    const bool nearRows = mClipY1 > 0 && mClipX1 > 0 &&
                          (uint64_t)(mClipY1 - 1) * targetPitch + (uint64_t)mClipX1 * 4 < (1ull << 31);
    uint8_t* const target = nearRows ? mPixels->TargetAt(0, 0) : nullptr;
    const __m256i pitchLanes = _mm256_set1_epi32(nearRows ? (int32_t)targetPitch : 0);
    alignas(32) int32_t rowAt[4][8];
    // The rows of a whole group with the 512-bit instructions' mask registers.
    const bool maskedRows = nearRows && gWidestLists && kWidestAvailable;
    // The varyings of the colour the group's fast triangles take.
    alignas(16) float reference[kVaryingCount];
    // Sixteen triangles at a time where the 512-bit instructions and the batch's colour words
    // allow: when all of them are plain and of the current colour (else the two eights below).
    const bool sixteen = maskedRows && mListWords && plain;
    for (t0 = 0; t0 < count; t0 += 8) {
        if (sixteen && t0 + 16 <= count && mSmallValid && mSmallPasses) {
            // The vertices' colour word of the current colour (what the stage makes of it is
            // the pixel stage's ConstantWord).
            uint32_t diffuse;
            const bool known = mWordValid && std::memcmp(mWordVaryings, mSmallVaryings, sizeof mWordVaryings) == 0;
            if (known)
                diffuse = mWord;
            if (known || SmallWord(&diffuse))
                if (const uint32_t done = ListSixteens(t0, count, diffuse, cull, target, (int32_t)targetPitch)) {
                    t0 += done - 8;
                    continue;
                }
        }
        const uint32_t n = std::min<uint32_t>(8, count - t0);
        // The last small triangle's colour, where it passes and its compared varyings are
        // numbers (so that the same bits are the same floats).
        bool groupColour = plain && mSmallValid && mSmallPasses;
        if (groupColour) {
            std::memcpy(reference, mSmallVaryings, sizeof reference);
            // (Colour words give no such varyings: SmallWord finds a word only for quotients.)
            for (uint32_t j = mListWords ? liveCount : firstCompared; j < liveCount; ++j)
                groupColour = groupColour && reference[j] == reference[j];
        }
        // Vertices 3t, 3t + 1 and 3t + 2 of the group's eight triangles from the batch's
        // compact arrays: each lane's element brought to its place by two blends, then put in
        // order by one permutation. A triangle is set up here when all three vertices are
        // finite and inside every plane (their positions set); the other lanes take zeros.
        auto lanesOf = [&](const int32_t* v, __m256i* a, __m256i* b, __m256i* c) __attribute__((target("avx2"))) {
            const __m256i v0 = LoadLanes(v), v1 = LoadLanes(v + 8), v2 = LoadLanes(v + 16);
            *a = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(v0, v1, 0x92), v2, 0x24),
                                             _mm256_setr_epi32(0, 3, 6, 1, 4, 7, 2, 5));
            *b = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(v0, v1, 0x24), v2, 0x49),
                                             _mm256_setr_epi32(1, 4, 7, 2, 5, 0, 3, 6));
            *c = _mm256_permutevar8x32_epi32(_mm256_blend_epi32(_mm256_blend_epi32(v0, v1, 0x49), v2, 0x92),
                                             _mm256_setr_epi32(2, 5, 0, 3, 6, 1, 4, 7));
        };
        __m256i ia, ib, ic;
        lanesOf(mListInside + 3 * (size_t)t0, &ia, &ib, &ic);
        const __m256i inGroup = _mm256_cmpgt_epi32(_mm256_set1_epi32((int32_t)n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i okLanes = _mm256_and_si256(_mm256_and_si256(ia, ib), _mm256_and_si256(ic, inGroup));
        StoreLanes(ok, okLanes);
        __m256i ax, ay, bx, by, cx, cy;
        lanesOf(mListX + 3 * (size_t)t0, &ax, &bx, &cx);
        lanesOf(mListY + 3 * (size_t)t0, &ay, &by, &cy);
        ax = _mm256_and_si256(ax, okLanes);
        ay = _mm256_and_si256(ay, okLanes);
        bx = _mm256_and_si256(bx, okLanes);
        by = _mm256_and_si256(by, okLanes);
        cx = _mm256_and_si256(cx, okLanes);
        cy = _mm256_and_si256(cy, okLanes);
        const __m256i minX = _mm256_min_epi32(_mm256_min_epi32(ax, bx), cx);
        const __m256i maxX = _mm256_max_epi32(_mm256_max_epi32(ax, bx), cx);
        const __m256i minY = _mm256_min_epi32(_mm256_min_epi32(ay, by), cy);
        const __m256i maxY = _mm256_max_epi32(_mm256_max_epi32(ay, by), cy);
        // Small: the box at most 17 pixels each way, so that the area and every edge function
        // over the box fit 32 bits.
        const __m256i limit = _mm256_set1_epi32(17 * 256);
        const __m256i small = _mm256_andnot_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_sub_epi32(maxX, minX), limit),
                            _mm256_cmpgt_epi32(_mm256_sub_epi32(maxY, minY), limit)),
            LoadLanes(ok));
        const __m256i d1x = _mm256_sub_epi32(bx, ax), d1y = _mm256_sub_epi32(by, ay);
        const __m256i d2x = _mm256_sub_epi32(cx, ax), d2y = _mm256_sub_epi32(cy, ay);
        const __m256i twice = _mm256_sub_epi32(_mm256_mullo_epi32(d1x, d2y), _mm256_mullo_epi32(d2x, d1y));
        // Anticlockwise ones (negative area) are covered from a, c, b.
        const __m256i negative = _mm256_cmpgt_epi32(_mm256_setzero_si256(), twice);
        {
            const __m256i sx = _mm256_blendv_epi8(bx, cx, negative), sy = _mm256_blendv_epi8(by, cy, negative);
            cx = _mm256_blendv_epi8(cx, bx, negative);
            cy = _mm256_blendv_epi8(cy, by, negative);
            bx = sx;
            by = sy;
        }
        // Pixel bounds: centres inside the box, inside the clip rectangle.
        const __m256i c128 = _mm256_set1_epi32(128);
        const __m256i x0 = _mm256_min_epi32(_mm256_max_epi32(Ceil256Lanes(minX), _mm256_set1_epi32(mClipX0)),
                                            _mm256_set1_epi32(mClipX1));
        const __m256i x1 = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_srai_epi32(_mm256_sub_epi32(maxX, c128), 8), _mm256_set1_epi32(mClipX0 - 1)),
            _mm256_set1_epi32(mClipX1 - 1));
        const __m256i y0 = _mm256_min_epi32(_mm256_max_epi32(Ceil256Lanes(minY), _mm256_set1_epi32(mClipY0)),
                                            _mm256_set1_epi32(mClipY1));
        const __m256i y1 = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_srai_epi32(_mm256_sub_epi32(maxY, c128), 8), _mm256_set1_epi32(mClipY0 - 1)),
            _mm256_set1_epi32(mClipY1 - 1));
        // Edge functions relative to the box's first centre.
        const __m256i ox = _mm256_add_epi32(_mm256_slli_epi32(x0, 8), c128);
        const __m256i oy = _mm256_add_epi32(_mm256_slli_epi32(y0, 8), c128);
        const __m256i rx[3] = {_mm256_sub_epi32(ax, ox), _mm256_sub_epi32(bx, ox), _mm256_sub_epi32(cx, ox)};
        const __m256i ry[3] = {_mm256_sub_epi32(ay, oy), _mm256_sub_epi32(by, oy), _mm256_sub_epi32(cy, oy)};
        __m256i e[3], sx[3], sy[3];
        for (int i = 0; i < 3; ++i) {
            const int j = i == 2 ? 0 : i + 1;
            const __m256i dx = _mm256_sub_epi32(rx[j], rx[i]), dy = _mm256_sub_epi32(ry[j], ry[i]);
            // Top (dy 0, dx > 0) and left (dy < 0) edges keep E = 0: bias 0, else 1.
            const __m256i zero = _mm256_setzero_si256();
            const __m256i topLeft = _mm256_or_si256(_mm256_cmpgt_epi32(zero, dy),
                                                    _mm256_and_si256(_mm256_cmpeq_epi32(dy, zero), _mm256_cmpgt_epi32(dx, zero)));
            const __m256i bias = _mm256_add_epi32(_mm256_set1_epi32(1), topLeft);
            e[i] = _mm256_sub_epi32(_mm256_sub_epi32(_mm256_mullo_epi32(dy, rx[i]), _mm256_mullo_epi32(dx, ry[i])), bias);
            sx[i] = _mm256_slli_epi32(dy, 8);
            sy[i] = _mm256_slli_epi32(dx, 8);
        }
        StoreLanes(box[0], x0);
        StoreLanes(box[2], y0);
        StoreLanes(box[3], y1);

        // The group's plain triangles of the last small colour, at most 4 x 4 pixels: lane k of
        // `fast` set when triangle k is drawn (inside, small, not culled, of non-zero area), its
        // three vertices carry the varyings of that colour, and its box is empty or at most four
        // columns (inside the clip rectangle) and four rows. Their coverage is worked out here
        // for all eight at once; the others go the per-triangle way below, in order.
        uint32_t fast = 0;
        uint32_t inside[4] = {};  // row r of the boxes: nibble k the covered columns of triangle k
        if (groupColour) {
            uint32_t colourBits = 0;
            // The three vertices' varyings against the colour's, as bits: from the colour
            // words where the batch came straight from its streams.
            uint32_t word;
            if (mListWords) {
                // The word of the last group's colour again, else found anew.
                const bool known = mWordValid && _mm_movemask_epi8(_mm_cmpeq_epi32(
                                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(mWordVaryings)),
                                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(mSmallVaryings)))) == 0xFFFF;
                if (known)
                    word = mWord;
                if (known || SmallWord(&word)) {
                    __m256i wa, wb, wc;
                    lanesOf(mListColour + 3 * (size_t)t0, &wa, &wb, &wc);
                    const __m256i w = _mm256_set1_epi32((int32_t)word);
                    colourBits = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(
                        _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi32(wa, w), _mm256_cmpeq_epi32(wb, w)),
                                         _mm256_and_si256(_mm256_cmpeq_epi32(wc, w), inGroup))));
                }
            } else {
            auto sameAt = [&](const float* v, uint32_t j) __attribute__((target("avx2"))) {
                return _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(reference + j)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j)));
            };
            const float* a = vertices + (size_t)3 * t0 * stride + 4;
            if (liveCount == 4) {
                // One register of varyings (a colour alone, the common case).
                for (uint32_t k = 0; k < n; ++k, a += 3 * stride) {
                    const __m128i same = _mm_and_si128(_mm_and_si128(sameAt(a, 0), sameAt(a + stride, 0)), sameAt(a + 2 * stride, 0));
                    colourBits |= (uint32_t)(_mm_movemask_epi8(same) == 0xFFFF) << k;
                }
            } else {
                for (uint32_t k = 0; k < n; ++k, a += 3 * stride) {
                    __m128i same = _mm_set1_epi32(-1);
                    for (uint32_t j = 0; j < liveCount; j += 4)
                        same = _mm_and_si128(same, _mm_and_si128(_mm_and_si128(sameAt(a, j), sameAt(a + stride, j)),
                                                                 sameAt(a + 2 * stride, j)));
                    colourBits |= (uint32_t)(_mm_movemask_epi8(same) == 0xFFFF) << k;
                }
            }
            }
            const __m256i zero = _mm256_setzero_si256();
            const __m256i culled = cull > 0 ? _mm256_cmpgt_epi32(twice, zero)
                                            : (cull < 0 ? _mm256_cmpgt_epi32(zero, twice) : zero);
            const __m256i spanX = _mm256_sub_epi32(x1, x0), spanY = _mm256_sub_epi32(y1, y0);
            const __m256i three = _mm256_set1_epi32(3);
            const __m256i empty = _mm256_or_si256(_mm256_cmpgt_epi32(zero, spanX), _mm256_cmpgt_epi32(zero, spanY));
            const __m256i narrow = _mm256_andnot_si256(
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(spanX, three), _mm256_cmpgt_epi32(spanY, three)),
                                _mm256_cmpgt_epi32(_mm256_add_epi32(x0, _mm256_set1_epi32(4)), _mm256_set1_epi32(mClipX1))),
                small);
            const __m256i drawn = _mm256_andnot_si256(_mm256_or_si256(culled, _mm256_cmpeq_epi32(twice, zero)), small);
            fast = (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(drawn, _mm256_or_si256(empty, narrow)))) &
                   colourBits;
        }
        if (fast) {
            // Pixel (c, r) of a box: E = e - c stepX + r stepY for each edge; outside when one
            // is negative or the pixel lies beyond the box. (Columns beyond a box of fewer than
            // four lie beyond the triangle's centres: only rows beyond the clip rectangle and
            // empty boxes need the test.) The signs of a row's four columns for the eight
            // triangles are packed to bytes, ordered triangle by triangle, and taken as bits:
            // nibble k of the row's word is triangle k's.
            const __m256i spanY = _mm256_sub_epi32(y1, y0);
            const __m256i none = _mm256_cmpgt_epi32(x0, x1);
            const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                                   9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
            __m256i rowE[3] = {e[0], e[1], e[2]};
            for (int r = 0; r < 4; ++r) {
                const __m256i rowOut = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(r), spanY), none);
                __m256i at[3] = {rowE[0], rowE[1], rowE[2]};
                __m256i out[4];
                for (int c = 0; c < 4; ++c) {
                    out[c] = _mm256_or_si256(_mm256_or_si256(at[0], at[1]), _mm256_or_si256(at[2], rowOut));
                    for (int i = 0; i < 3; ++i)
                        at[i] = _mm256_sub_epi32(at[i], sx[i]);
                }
                const __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(out[0], out[1]), _mm256_packs_epi32(out[2], out[3]));
                inside[r] = ~(uint32_t)_mm256_movemask_epi8(_mm256_shuffle_epi8(bytes, order));
                for (int i = 0; i < 3; ++i)
                    rowE[i] = _mm256_add_epi32(rowE[i], sy[i]);
            }
            const uint32_t nibbles = Nibbles(fast);
            primitivesDrawn += (uint64_t)_mm_popcnt_u32(fast);
            pixelsWritten += (uint64_t)(_mm_popcnt_u32(inside[0] & nibbles) + _mm_popcnt_u32(inside[1] & nibbles) +
                                        _mm_popcnt_u32(inside[2] & nibbles) + _mm_popcnt_u32(inside[3] & nibbles));
        }

        // The rows' words in lanes; a blend takes a lane where its sign bit is set, so triangle
        // k's row r takes the colour where the word shifted left by 31 - 4k - c is negative.
        // (Made from the words themselves: a load of the four stored apart would wait for them.)
        const __m128i insideWords = _mm_setr_epi32((int32_t)inside[0], (int32_t)inside[1], (int32_t)inside[2], (int32_t)inside[3]);
        const uint32_t anyInside = inside[0] | inside[1] | inside[2] | inside[3];
        const __m128i colour = _mm_set1_epi32((int32_t)mPixels->ConstantWord());
        const uint64_t pitch = mPixels->TargetPitch();
        if (fast && nearRows) {
            // Each box's rows as offsets from the target's first pixel, in lanes. Rows past the
            // box store nothing; their addresses stay on its last row.
            const __m256i spanY = _mm256_sub_epi32(y1, y0);
            const __m256i first = _mm256_add_epi32(_mm256_mullo_epi32(y0, pitchLanes), _mm256_slli_epi32(x0, 2));
            const __m256i second = _mm256_add_epi32(first, _mm256_and_si256(_mm256_cmpgt_epi32(spanY, _mm256_setzero_si256()), pitchLanes));
            const __m256i third = _mm256_add_epi32(second, _mm256_and_si256(_mm256_cmpgt_epi32(spanY, _mm256_set1_epi32(1)), pitchLanes));
            StoreLanes(rowAt[0], first);
            StoreLanes(rowAt[1], second);
            StoreLanes(rowAt[2], third);
            StoreLanes(rowAt[3], _mm256_add_epi32(third, _mm256_and_si256(_mm256_cmpgt_epi32(spanY, _mm256_set1_epi32(2)), pitchLanes)));
        }
        auto writeFast = [&](uint32_t k) __attribute__((target("avx2"))) {
            uint8_t *row, *row1, *row2, *row3;
            if (nearRows) {
                row = target + rowAt[0][k];
                row1 = target + rowAt[1][k];
                row2 = target + rowAt[2][k];
                row3 = target + rowAt[3][k];
            } else {
                row = mPixels->TargetAt(box[0][k], box[2][k]);
                const int32_t last = box[3][k] - box[2][k];
                row1 = last >= 1 ? row + pitch : row;
                row2 = last >= 2 ? row1 + pitch : row1;
                row3 = last >= 3 ? row2 + pitch : row2;
            }
            const __m128i toSign = _mm_load_si128(reinterpret_cast<const __m128i*>(kToSign[k]));
            // Each row's four words read, blended and written back whole (all four lie inside
            // the clip rectangle; rows past the box write their last row's words unchanged).
            auto blendRow = [&](uint8_t* at, __m128i mask) __attribute__((target("avx2"))) {
                __m128i* q = reinterpret_cast<__m128i*>(at);
                _mm_storeu_si128(q, _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(_mm_loadu_si128(q)),
                                                                   _mm_castsi128_ps(colour), _mm_castsi128_ps(mask))));
            };
            blendRow(row, _mm_sllv_epi32(_mm_shuffle_epi32(insideWords, 0x00), toSign));
            blendRow(row1, _mm_sllv_epi32(_mm_shuffle_epi32(insideWords, 0x55), toSign));
            blendRow(row2, _mm_sllv_epi32(_mm_shuffle_epi32(insideWords, 0xAA), toSign));
            blendRow(row3, _mm_sllv_epi32(_mm_shuffle_epi32(insideWords, 0xFF), toSign));
        };
        if (fast != (1u << n) - 1) {
            // What the per-triangle way reads of the set-up.
            for (int i = 0; i < 3; ++i) {
                StoreLanes(edge[i], e[i]);
                StoreLanes(stepX[i], sx[i]);
                StoreLanes(stepY[i], sy[i]);
            }
            StoreLanes(state, small);
            StoreLanes(area, twice);
            StoreLanes(box[1], x1);
        }
        if (fast == (1u << n) - 1) {
            // The whole group here, in order: the triangles covering a pixel.
            if (maskedRows) {
                StoreGroupRows(target, rowAt, inside, fast & NonZeroNibbles(anyInside), mPixels->ConstantWord());
                continue;
            }
            for (uint32_t m = fast & NonZeroNibbles(anyInside); m; m &= m - 1)
                writeFast((uint32_t)__builtin_ctz(m));
            continue;
        }
        for (uint32_t k = 0; k < n; ++k) {
            if ((fast >> k) & 1) {
                if ((anyInside >> (4 * k)) & 0xF)
                    writeFast(k);
                continue;
            }
            // A triangle of the group the per-triangle way.
            perTriangle(k);
            const uint32_t later = fast >> k >> 1 << k << 1;
            if (later && !(mSmallValid && mSmallPasses && SameWords(mSmallVaryings, reference, liveCount))) {
                // It left another colour (or none) current: the group's later fast ones go
                // the per-triangle way too, their counts taken back.
                const uint32_t nibbles = Nibbles(later);
                primitivesDrawn -= (uint64_t)_mm_popcnt_u32(later);
                pixelsWritten -= (uint64_t)(_mm_popcnt_u32(inside[0] & nibbles) + _mm_popcnt_u32(inside[1] & nibbles) +
                                            _mm_popcnt_u32(inside[2] & nibbles) + _mm_popcnt_u32(inside[3] & nibbles));
                fast &= ~later;
            }
        }
    }
    return nonFinite;
}
#endif

} // namespace os::raster::detail
