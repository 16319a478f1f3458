#include "render/effects/programs/ScreenPrograms.h"

#include "render/effects/programs/ProgramMath.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define QV_SCREEN_AVX2 1
#else
#define QV_SCREEN_AVX2 0
#endif

using namespace os::d3dx;
using namespace program_math;

const float kBlurWeights[5] = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};

namespace {

void ScreenVertex(const ShaderProgram& program, VertexRegisters& r)
{
    const D3DXVECTOR4 p = {r.v[0].x, r.v[0].y, r.v[0].z, 1.0f};
    r.oPos = TransformPoint(r, program.RegisterOf("sWorldViewProjectionMatrix"), p);
    r.oT[0] = {r.v[1].x, r.v[1].y, 0.0f, 1.0f};
}

void SampleAtCoords(PixelQuadRegisters& r, os::d3d::UINT sampler, D3DXVECTOR4 out[4])
{
    D3DXVECTOR4 uv[4];
    for (int i = 0; i < 4; ++i)
        uv[i] = r.pixels[i].t[0];
    r.Sample(sampler, uv, out);
}

void CopyPixel(const ShaderProgram&, PixelQuadRegisters& r)
{
    D3DXVECTOR4 c[4];
    SampleAtCoords(r, 0, c);
    for (int i = 0; i < 4; ++i)
        r.pixels[i].oC0 = c[i];
}

// Five taps -2..2 steps apart along u (options 0) or v (options 1).
void BlurPixel(const ShaderProgram& program, PixelQuadRegisters& r)
{
    const bool alongV = program.desc.options == 1;
    const float step = r.C(program.RegisterOf(alongV ? "sDeltaV" : "sDeltaU")).x;
    D3DXVECTOR4 sum[4] = {};
    for (int k = 0; k < 5; ++k) {
        D3DXVECTOR4 uv[4], c[4];
        for (int i = 0; i < 4; ++i) {
            uv[i] = r.pixels[i].t[0];
            (alongV ? uv[i].y : uv[i].x) += (float)(k - 2) * step;
        }
        r.Sample(0, uv, c);
        for (int i = 0; i < 4; ++i)
            sum[i] = Add4(sum[i], Scale4(c[i], kBlurWeights[k]));
    }
    for (int i = 0; i < 4; ++i)
        r.pixels[i].oC0 = sum[i];
}

D3DXVECTOR4 Lerp4(const D3DXVECTOR4& a, const D3DXVECTOR4& b, float t)
{
    return Add4(a, Scale4(Add4(b, Scale4(a, -1.0f)), t));
}

// Factor 0 is the sharp picture, 0.5 blur level 1, 1 blur level 2; the alpha stays the picture's.
void DepthOfFieldPixel(const ShaderProgram&, PixelQuadRegisters& r)
{
    D3DXVECTOR4 sharp[4], blur1[4], blur2[4];
    SampleAtCoords(r, 0, sharp);
    SampleAtCoords(r, 1, blur1);
    SampleAtCoords(r, 2, blur2);
    for (int i = 0; i < 4; ++i) {
        const float f = Saturate(sharp[i].w);
        D3DXVECTOR4 c = f < 0.5f ? Lerp4(sharp[i], blur1[i], 2.0f * f) : Lerp4(blur1[i], blur2[i], 2.0f * f - 1.0f);
        c.w = sharp[i].w;
        r.pixels[i].oC0 = c;
    }
}

void ScreenGlowPixel(const ShaderProgram&, PixelQuadRegisters& r)
{
    D3DXVECTOR4 picture[4], glow[4];
    SampleAtCoords(r, 0, picture);
    SampleAtCoords(r, 1, glow);
    for (int i = 0; i < 4; ++i)
        r.pixels[i].oC0 = {Saturate(picture[i].x + glow[i].x), Saturate(picture[i].y + glow[i].y),
                           Saturate(picture[i].z + glow[i].z), picture[i].w};
}

void DimSelectionPixel(const ShaderProgram& program, PixelQuadRegisters& r)
{
    D3DXVECTOR4 selection[4], picture[4];
    SampleAtCoords(r, 0, selection);
    SampleAtCoords(r, 1, picture);
    const float amount = Saturate(r.C(program.RegisterOf("sDimSelectionIntensity")).x);
    for (int i = 0; i < 4; ++i) {
        const float keep = 1.0f - amount * (1.0f - Saturate(selection[i].w));
        r.pixels[i].oC0 = {picture[i].x * keep, picture[i].y * keep, picture[i].z * keep, picture[i].w};
    }
}

// The same programs a row at a time: the rasteriser runs them so where no sample needs its
// neighbours (the screen passes sample one level). Each pixel gets what the quad form gives it.

// A row's samples at the pixels' coordinates t0, as r.Sample gives them, read where the
// coordinates lie (no copy).
void SampleRowAtCoords(PixelRowRegisters& r, os::d3d::UINT sampler, D3DXVECTOR4* out)
{
    const uint32_t n = r.count < kPixelRowLength ? r.count : kPixelRowLength;
    if (!r.samplers || sampler >= kPixelSamplers) {
        for (uint32_t i = 0; i < n; ++i)
            out[i] = {};
        return;
    }
    r.samplers->SampleRowStrided(sampler, &r.pixels[0].t[0], sizeof(PixelQuadRegisters::Pixel), n, out,
                                 sizeof(D3DXVECTOR4));
}

// Room for a row's samples, left as it is: every pixel's sample is written before it is read.
struct RowSamples {
    alignas(16) unsigned char bytes[kPixelRowLength * sizeof(D3DXVECTOR4)];
    D3DXVECTOR4* data() { return reinterpret_cast<D3DXVECTOR4*>(bytes); }
    D3DXVECTOR4& operator[](uint32_t i) { return reinterpret_cast<D3DXVECTOR4*>(bytes)[i]; }
};

void CopyRow(const ShaderProgram&, PixelRowRegisters& r) { r.SampleIntoOutputs(0, 0); }

void BlurRow(const ShaderProgram& program, PixelRowRegisters& r)
{
    const bool alongV = program.desc.options == 1;
    const float step = r.C(program.RegisterOf(alongV ? "sDeltaV" : "sDeltaU")).x;
    float offsets[5];
    for (int k = 0; k < 5; ++k)
        offsets[k] = (float)(k - 2) * step;
    // The sampler's own weighted taps where it has them: the same sums.
    if (r.SampleTapsIntoOutputs(0, 0, alongV ? 1 : 0, offsets, kBlurWeights, 5))
        return;
    D3DXVECTOR4 sum[kPixelRowLength] = {};
    for (int k = 0; k < 5; ++k) {
        D3DXVECTOR4 uv[kPixelRowLength], c[kPixelRowLength];
        for (uint32_t i = 0; i < r.count; ++i) {
            uv[i] = r.pixels[i].t[0];
            (alongV ? uv[i].y : uv[i].x) += offsets[k];
        }
        r.Sample(0, uv, c);
        for (uint32_t i = 0; i < r.count; ++i)
            sum[i] = Add4(sum[i], Scale4(c[i], kBlurWeights[k]));
    }
    for (uint32_t i = 0; i < r.count; ++i)
        r.pixels[i].oC0 = sum[i];
}

#if defined(__SSE2__)
// A pixel's x, y and z from c and its w from w.
inline __m128 WithW(__m128 c, __m128 w)
{
    const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    return _mm_or_ps(_mm_and_ps(xyz, c), _mm_andnot_ps(xyz, w));
}
#endif

void DepthOfFieldRow(const ShaderProgram&, PixelRowRegisters& r)
{
    RowSamples sharp, blur1, blur2;
    SampleRowAtCoords(r, 0, sharp.data());
    SampleRowAtCoords(r, 1, blur1.data());
    SampleRowAtCoords(r, 2, blur2.data());
    for (uint32_t i = 0; i < r.count; ++i) {
        const float f = Saturate(sharp[i].w);
        D3DXVECTOR4 c = f < 0.5f ? Lerp4(sharp[i], blur1[i], 2.0f * f) : Lerp4(blur1[i], blur2[i], 2.0f * f - 1.0f);
        c.w = sharp[i].w;
        r.pixels[i].oC0 = c;
    }
}

void ScreenGlowRow(const ShaderProgram&, PixelRowRegisters& r)
{
    RowSamples picture, glow;
    SampleRowAtCoords(r, 0, picture.data());
    SampleRowAtCoords(r, 1, glow.data());
#if defined(__SSE2__)
    // Saturate on the four channels at once: max(x, 0) gives x > 0 ? x : 0 (not-a-number 0),
    // then min with 1.
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    for (uint32_t i = 0; i < r.count; ++i) {
        const __m128 p = _mm_load_ps(&picture[i].x);
        const __m128 sum = _mm_add_ps(p, _mm_load_ps(&glow[i].x));
        _mm_storeu_ps(&r.pixels[i].oC0.x, WithW(_mm_min_ps(_mm_max_ps(sum, zero), one), p));
    }
#else
    for (uint32_t i = 0; i < r.count; ++i)
        r.pixels[i].oC0 = {Saturate(picture[i].x + glow[i].x), Saturate(picture[i].y + glow[i].y),
                           Saturate(picture[i].z + glow[i].z), picture[i].w};
#endif
}

void DimSelectionRow(const ShaderProgram& program, PixelRowRegisters& r)
{
    RowSamples selection, picture;
    SampleRowAtCoords(r, 0, selection.data());
    SampleRowAtCoords(r, 1, picture.data());
    const float amount = Saturate(r.C(program.RegisterOf("sDimSelectionIntensity")).x);
    for (uint32_t i = 0; i < r.count; ++i) {
        const float keep = 1.0f - amount * (1.0f - Saturate(selection[i].w));
        r.pixels[i].oC0 = {picture[i].x * keep, picture[i].y * keep, picture[i].z * keep, picture[i].w};
    }
}

// The same programs on screen rows: coordinates t0 as planes, results into r.out.

void BlurScreenRow(const ShaderProgram& program, PixelScreenRow& r)
{
    const bool alongV = program.desc.options == 1;
    const float step = r.C(program.RegisterOf(alongV ? "sDeltaV" : "sDeltaU")).x;
    float offsets[5];
    for (int k = 0; k < 5; ++k)
        offsets[k] = (float)(k - 2) * step;
    // Packed straight into the target's row where the sampler can (within a channel step of the
    // float sums), else the sums in float.
    if (r.SampleTapsIntoWords(0, 0, alongV ? 1 : 0, offsets, kBlurWeights, 5))
        return;
    if (r.SampleTaps(0, 0, alongV ? 1 : 0, offsets, kBlurWeights, 5, r.out))
        return;
    const uint32_t n = r.count < kPixelRowLength ? r.count : kPixelRowLength;
    if (!r.u[0] || !r.v[0]) {
        for (uint32_t i = 0; i < n; ++i)
            r.out[i] = {};
        return;
    }
    // Each tap at the moved coordinates, summed from zero in the taps' order.
    RowSamples c;
    float moved[kPixelRowLength];
    for (uint32_t i = 0; i < n; ++i)
        r.out[i] = {};
    for (int k = 0; k < 5; ++k) {
        const float* along = alongV ? r.v[0] : r.u[0];
        for (uint32_t i = 0; i < n; ++i)
            moved[i] = along[i] + offsets[k];
        if (alongV)
            r.SampleAt(0, r.u[0], moved, false, c.data());
        else
            r.SampleAt(0, moved, r.v[0], (r.vSame & 1) != 0, c.data());
        for (uint32_t i = 0; i < n; ++i)
            r.out[i] = Add4(r.out[i], Scale4(c[i], kBlurWeights[k]));
    }
}

#if QV_SCREEN_AVX2
bool ScreenProgramsHaveAvx2()
{
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

// The depth-of-field row of DepthOfFieldScreenRow two pixels a register: the same operations on
// each lane; answers how many pixels it wrote (an even number).
__attribute__((target("avx2"))) uint32_t DepthOfFieldPairs(const D3DXVECTOR4* sharp, const D3DXVECTOR4* blur1,
                                                           uint32_t count, D3DXVECTOR4* out)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 two = _mm256_set1_ps(2.0f);
    const __m256 xyz = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    uint32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 s = _mm256_loadu_ps(&sharp[i].x), b1 = _mm256_loadu_ps(&blur1[i].x);
        const __m256 b2 = _mm256_loadu_ps(&out[i].x);
        const __m256 f = _mm256_min_ps(_mm256_max_ps(_mm256_permute_ps(s, _MM_SHUFFLE(3, 3, 3, 3)), zero), one);
        const __m256 low = _mm256_cmp_ps(f, half, _CMP_LT_OQ);
        const __m256 twice = _mm256_mul_ps(two, f);
        const __m256 t = _mm256_blendv_ps(_mm256_sub_ps(twice, one), twice, low);
        const __m256 a = _mm256_blendv_ps(b1, s, low), b = _mm256_blendv_ps(b2, b1, low);
        _mm256_storeu_ps(&out[i].x, _mm256_blendv_ps(s, _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t)), xyz));
    }
    return i;
}

// Zeroes each of the four planes from `count` to the next whole eight: the rows below work in
// whole eights, and samplers write only up to `count`.
void ClearPlaneTails(float* planes, size_t pitch, uint32_t count)
{
    const size_t from = count < pitch ? count : pitch;
    const size_t end = ((from + 7u) & ~size_t(7)) < pitch ? ((from + 7u) & ~size_t(7)) : pitch;
    for (size_t ch = 0; ch < 4; ++ch)
        for (size_t i = from; i < end; ++i)
            planes[ch * pitch + i] = 0.0f;
}

// The depth-of-field row on channel planes, eight pixels a register (the operations of
// DepthOfFieldPairs on each value, so the same bits): false, nothing kept, where a sampler has
// no planes for the row.
__attribute__((target("avx2"))) bool DepthOfFieldPlanes(PixelScreenRow& r)
{
    constexpr size_t kPitch = PixelScreenRow::kPlanePitch;
    alignas(32) float sharp[4 * kPitch], blur1[4 * kPitch];
    float* out = r.outPlanes;
    if (!out || !r.SamplePlanes(0, 0, sharp, kPitch) || !r.SamplePlanes(1, 0, blur1, kPitch) ||
        !r.SamplePlanes(2, 0, out, kPitch))
        return false;
    for (float* planes : {sharp, blur1, out})
        ClearPlaneTails(planes, kPitch, r.count);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const __m256 two = _mm256_set1_ps(2.0f);
    // Whole eights: the planes have room past the row (the lanes past it are not packed).
    for (uint32_t i = 0; i < r.count; i += 8) {
        const __m256 alpha = _mm256_loadu_ps(sharp + 3 * kPitch + i);
        const __m256 f = _mm256_min_ps(_mm256_max_ps(alpha, zero), one);
        const __m256 low = _mm256_cmp_ps(f, half, _CMP_LT_OQ);
        const __m256 twice = _mm256_mul_ps(two, f);
        const __m256 t = _mm256_blendv_ps(_mm256_sub_ps(twice, one), twice, low);
        for (size_t ch = 0; ch < 3; ++ch) {
            const __m256 s = _mm256_loadu_ps(sharp + ch * kPitch + i), b1 = _mm256_loadu_ps(blur1 + ch * kPitch + i);
            const __m256 b2 = _mm256_loadu_ps(out + ch * kPitch + i);
            const __m256 a = _mm256_blendv_ps(b1, s, low), b = _mm256_blendv_ps(b2, b1, low);
            _mm256_storeu_ps(out + ch * kPitch + i, _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), t)));
        }
        _mm256_storeu_ps(out + 3 * kPitch + i, alpha);
    }
    r.planarOut = true;
    return true;
}
#endif

void DepthOfFieldScreenRow(const ShaderProgram&, PixelScreenRow& r)
{
#if QV_SCREEN_AVX2
    if (ScreenProgramsHaveAvx2() && DepthOfFieldPlanes(r))
        return;
#endif
    RowSamples sharp, blur1;
    r.Sample(0, 0, sharp.data());
    r.Sample(1, 0, blur1.data());
    // The second blur level straight into the outputs.
    D3DXVECTOR4* blur2 = r.out;
    r.Sample(2, 0, blur2);
#if defined(__SSE2__)
    // Lerp4's operations four channels at once without branches: a + (b - a) t (b + a x -1 is
    // b - a exactly); the factor saturated as Saturate does (max with 0 first takes a
    // not-a-number to 0).
    uint32_t i = 0;
#if QV_SCREEN_AVX2
    if (ScreenProgramsHaveAvx2())
        i = DepthOfFieldPairs(sharp.data(), blur1.data(), r.count, r.out);
#endif
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), two = _mm_set1_ps(2.0f);
    for (; i < r.count; ++i) {
        const __m128 s = _mm_load_ps(&sharp[i].x), b1 = _mm_load_ps(&blur1[i].x), b2 = _mm_loadu_ps(&blur2[i].x);
        const __m128 f = _mm_min_ps(_mm_max_ps(_mm_shuffle_ps(s, s, _MM_SHUFFLE(3, 3, 3, 3)), zero), one);
        const __m128 low = _mm_cmplt_ps(f, half);
        const __m128 twice = _mm_mul_ps(two, f);
        const __m128 t = _mm_or_ps(_mm_and_ps(low, twice), _mm_andnot_ps(low, _mm_sub_ps(twice, one)));
        const __m128 a = _mm_or_ps(_mm_and_ps(low, s), _mm_andnot_ps(low, b1));
        const __m128 b = _mm_or_ps(_mm_and_ps(low, b1), _mm_andnot_ps(low, b2));
        _mm_storeu_ps(&r.out[i].x, WithW(_mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)), s));
    }
    return;
#endif
    for (uint32_t i = 0; i < r.count; ++i) {
        const float f = Saturate(sharp[i].w);
        D3DXVECTOR4 c = f < 0.5f ? Lerp4(sharp[i], blur1[i], 2.0f * f) : Lerp4(blur1[i], blur2[i], 2.0f * f - 1.0f);
        c.w = sharp[i].w;
        r.out[i] = c;
    }
}

#if QV_SCREEN_AVX2
// The glow row of ScreenGlowScreenRow two pixels a register (the same operations on each lane);
// answers how many pixels it wrote.
__attribute__((target("avx2"))) uint32_t GlowPairs(const D3DXVECTOR4* glow, uint32_t count, D3DXVECTOR4* out)
{
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 xyz = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, 0, -1, -1, -1, 0));
    uint32_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const __m256 p = _mm256_loadu_ps(&out[i].x);
        const __m256 sum = _mm256_add_ps(p, _mm256_loadu_ps(&glow[i].x));
        _mm256_storeu_ps(&out[i].x, _mm256_blendv_ps(p, _mm256_min_ps(_mm256_max_ps(sum, zero), one), xyz));
    }
    return i;
}

// The glow row on channel planes, eight pixels a register (GlowPairs' operations on each value);
// false, nothing kept, where a sampler has no planes for the row.
__attribute__((target("avx2"))) bool GlowPlanes(PixelScreenRow& r)
{
    constexpr size_t kPitch = PixelScreenRow::kPlanePitch;
    alignas(32) float glow[4 * kPitch];
    float* out = r.outPlanes;
    if (!out || !r.SamplePlanes(0, 0, out, kPitch) || !r.SamplePlanes(1, 0, glow, kPitch))
        return false;
    for (float* planes : {out, glow})
        ClearPlaneTails(planes, kPitch, r.count);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    // The picture's alpha stays where it is; whole eights, as DepthOfFieldPlanes.
    for (uint32_t i = 0; i < r.count; i += 8)
        for (size_t ch = 0; ch < 3; ++ch) {
            const __m256 sum = _mm256_add_ps(_mm256_loadu_ps(out + ch * kPitch + i), _mm256_loadu_ps(glow + ch * kPitch + i));
            _mm256_storeu_ps(out + ch * kPitch + i, _mm256_min_ps(_mm256_max_ps(sum, zero), one));
        }
    r.planarOut = true;
    return true;
}
#endif

void ScreenGlowScreenRow(const ShaderProgram&, PixelScreenRow& r)
{
#if QV_SCREEN_AVX2
    if (ScreenProgramsHaveAvx2() && GlowPlanes(r))
        return;
#endif
    RowSamples glow;
    D3DXVECTOR4* picture = r.out;
    r.Sample(0, 0, picture);
    r.Sample(1, 0, glow.data());
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    uint32_t i = 0;
#if QV_SCREEN_AVX2
    if (ScreenProgramsHaveAvx2())
        i = GlowPairs(glow.data(), r.count, r.out);
#endif
    for (; i < r.count; ++i) {
        const __m128 p = _mm_loadu_ps(&picture[i].x);
        const __m128 sum = _mm_add_ps(p, _mm_load_ps(&glow[i].x));
        _mm_storeu_ps(&r.out[i].x, WithW(_mm_min_ps(_mm_max_ps(sum, zero), one), p));
    }
#else
    for (uint32_t i = 0; i < r.count; ++i)
        r.out[i] = {Saturate(picture[i].x + glow[i].x), Saturate(picture[i].y + glow[i].y),
                    Saturate(picture[i].z + glow[i].z), picture[i].w};
#endif
}

void DimSelectionScreenRow(const ShaderProgram& program, PixelScreenRow& r)
{
    RowSamples selection;
    D3DXVECTOR4* picture = r.out;
    r.Sample(0, 0, selection.data());
    r.Sample(1, 0, picture);
    const float amount = Saturate(r.C(program.RegisterOf("sDimSelectionIntensity")).x);
    for (uint32_t i = 0; i < r.count; ++i) {
        const float keep = 1.0f - amount * (1.0f - Saturate(selection[i].w));
        r.out[i] = {picture[i].x * keep, picture[i].y * keep, picture[i].z * keep, picture[i].w};
    }
}

void RegisterPixel(const char* name, PixelFunction function, PixelRowFunction rowFunction,
                   PixelScreenRowFunction screenRowFunction, std::vector<ShaderSamplerDesc> samplers,
                   std::vector<ShaderConstantDesc> constants = {}, uint32_t options = 0)
{
    ShaderProgramDesc d;
    d.name = name;
    d.kind = ShaderKind::Pixel;
    d.form = ShaderForm::Hlsl;
    d.entryPoint = "PS_main";
    d.profile = "ps_2_0";
    d.samplers = std::move(samplers);
    d.constants = std::move(constants);
    d.pixelFunction = function;
    d.pixelRowFunction = rowFunction;
    d.pixelScreenRowFunction = screenRowFunction;
    d.options = options;
    RegisterShaderProgram(std::move(d));
}

} // namespace

void RegisterScreenPrograms()
{
    static const bool registered = [] {
        using Class = ID3DXConstantTable::Class;
        ShaderProgramDesc vs;
        vs.name = "FullScreenVS";
        vs.form = ShaderForm::Hlsl;
        vs.entryPoint = "VS_main";
        vs.profile = "vs_1_1";
        vs.inputs = {{0 /* POSITION */, 0}, {5 /* TEXCOORD */, 0}};
        vs.constants = {{"sWorldViewProjectionMatrix", Class::MatrixColumns, 1}};
        vs.vertexFunction = ScreenVertex;
        RegisterShaderProgram(std::move(vs));

        // The copy keeps the register rows: its point-sampled runs are quicker there than through
        // the screen rows' coordinate planes.
        RegisterPixel("FullScreenCopyPS", CopyPixel, CopyRow, nullptr, {{"Sampler_sRendeTargetMap", 0}});
        const ShaderConstantDesc deltaU = {"sDeltaU", Class::Scalar, 1};
        RegisterPixel("FullScreenBlurUPS_X1", BlurPixel, BlurRow, BlurScreenRow, {{"Sampler_sRendeTargetMap", 0}},
                      {deltaU});
        RegisterPixel("FullScreenBlurUPS_X2", BlurPixel, BlurRow, BlurScreenRow, {{"Sampler_sGaussX1Map", 0}},
                      {deltaU});
        RegisterPixel("FullScreenBlurUPS_X3", BlurPixel, BlurRow, BlurScreenRow, {{"Sampler_sGaussX2Map", 0}},
                      {deltaU});
        RegisterPixel("FullScreenBlurUPS_X4", BlurPixel, BlurRow, BlurScreenRow, {{"Sampler_sGaussX3Map", 0}},
                      {deltaU});
        RegisterPixel("FullScreenBlurVPS", BlurPixel, BlurRow, BlurScreenRow, {{"Sampler_sTempTextureMap", 0}},
                      {{"sDeltaV", Class::Scalar, 1}}, 1);
        RegisterPixel("FullScreenDepthOfFieldPS", DepthOfFieldPixel, DepthOfFieldRow, DepthOfFieldScreenRow,
                      {{"Sampler_sRendeTargetMap", 0}, {"Sampler_sGaussX1Map", 1}, {"Sampler_sGaussX2Map", 2}});
        RegisterPixel("FullScreenGlowPS", ScreenGlowPixel, ScreenGlowRow, ScreenGlowScreenRow,
                      {{"Sampler_sRendeTargetMap", 0}, {"Sampler_sGaussX4Map", 1}});
        RegisterPixel("FullScreenDimSelectionPS", DimSelectionPixel, DimSelectionRow, DimSelectionScreenRow,
                      {{"Sampler_sGlowMap", 0}, {"Sampler_sRendeTargetMap", 1}},
                      {{"sDimSelectionIntensity", Class::Scalar, 1}});
        return true;
    }();
    (void)registered;
}
