// The programs of the screen effects, in their quad, register-row and screen-row forms.
//
// The screen rows' vector kernels are compiled once per vector target (this file includes itself
// through foreach_target.h) and chosen at run time; the rest of the file is compiled once.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/effects/programs/ScreenPrograms.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include "render/effects/programs/ProgramMath.h"
#include "render/effects/programs/ScreenPrograms.h"

HWY_BEFORE_NAMESPACE();
namespace screen_programs {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using os::d3dx::D3DXVECTOR4;
using os::d3dx::PixelScreenRow;

// v > 0 ? (v < 1 ? v : 1) : 0 lane by lane, as Saturate gives it (not-a-number gives 0).
template <class D>
HWY_INLINE hn::Vec<D> Saturated(D d, hn::Vec<D> v)
{
    return hn::IfThenElseZero(v > hn::Zero(d), hn::Min(v, hn::Set(d, 1.0f)));
}

// The lanes that hold a pixel's x, y or z (each pixel four lanes from a multiple of four).
template <class D>
HWY_INLINE hn::Mask<D> ColourLanes(D d)
{
    const hn::RebindToUnsigned<D> du;
    const auto three = hn::Set(du, 3u);
    return hn::RebindMask(d, hn::And(hn::Iota(du, 0), three) != three);
}

// One vector of plane values from `i`, or only its first `n` lanes (the others neither read nor
// written) where `kTail`.
template <bool kTail>
struct PlaneLanes {
    hn::ScalableTag<float> d;
    hn::Mask<hn::ScalableTag<float>> m;
    size_t i;
    PlaneLanes(size_t i, size_t n) : m(hn::FirstN(d, n)), i(i) {}
    hn::Vec<hn::ScalableTag<float>> Load(const float* p) const
    {
        if constexpr (kTail)
            return hn::MaskedLoad(m, d, p + i);
        else
            return hn::LoadU(d, p + i);
    }
    void Store(hn::Vec<hn::ScalableTag<float>> v, float* p) const
    {
        if constexpr (kTail)
            hn::BlendedStore(v, m, d, p + i);
        else
            hn::StoreU(v, d, p + i);
    }
};

// The depth-of-field mix of one vector of plane values: Lerp4's operations without branches,
// a + (b - a) t (b + a x -1 is b - a exactly), the factor saturated as Saturate does; the
// alpha is the picture's.
template <class Lanes>
HWY_INLINE void DepthOfFieldLanes(const Lanes& l, const float* sharp, const float* blur1, float* out, size_t pitch)
{
    const auto d = l.d;
    const auto one = hn::Set(d, 1.0f);
    const auto alpha = l.Load(sharp + 3 * pitch);
    const auto f = Saturated(d, alpha);
    const auto low = f < hn::Set(d, 0.5f);
    const auto twice = hn::Set(d, 2.0f) * f;
    const auto t = hn::IfThenElse(low, twice, twice - one);
    for (size_t ch = 0; ch < 3; ++ch) {
        const auto s = l.Load(sharp + ch * pitch), b1 = l.Load(blur1 + ch * pitch), b2 = l.Load(out + ch * pitch);
        const auto a = hn::IfThenElse(low, s, b1), b = hn::IfThenElse(low, b1, b2);
        l.Store(a + (b - a) * t, out + ch * pitch);
    }
    l.Store(alpha, out + 3 * pitch);
}

// The depth-of-field screen row on channel planes: false, nothing kept, where a sampler has no
// planes for the row.
bool DepthOfFieldPlanes(PixelScreenRow& r)
{
    constexpr size_t kPitch = PixelScreenRow::kPlanePitch;
    alignas(64) float sharp[4 * kPitch], blur1[4 * kPitch];
    float* out = r.outPlanes;
    if (!out || !r.SamplePlanes(0, 0, sharp, kPitch) || !r.SamplePlanes(1, 0, blur1, kPitch) ||
        !r.SamplePlanes(2, 0, out, kPitch))
        return false;
    const size_t count = r.count < kPitch ? r.count : kPitch;
    const size_t lanes = hn::Lanes(hn::ScalableTag<float>());
    size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        DepthOfFieldLanes(PlaneLanes<false>(i, lanes), sharp, blur1, out, kPitch);
    if (i < count)
        DepthOfFieldLanes(PlaneLanes<true>(i, count - i), sharp, blur1, out, kPitch);
    r.planarOut = true;
    return true;
}

// The same mix on whole pixels, a pixel in each four lanes; `out` holds blur level 2 on entry.
template <class D>
HWY_INLINE void DepthOfFieldPixelLanes(D d, hn::Mask<D> colour, const float* sharp, const float* blur1, float* out)
{
    const auto one = hn::Set(d, 1.0f);
    const auto s = hn::LoadU(d, sharp), b1 = hn::LoadU(d, blur1), b2 = hn::LoadU(d, out);
    const auto f = Saturated(d, hn::Broadcast<3>(s));
    const auto low = f < hn::Set(d, 0.5f);
    const auto twice = hn::Set(d, 2.0f) * f;
    const auto t = hn::IfThenElse(low, twice, twice - one);
    const auto a = hn::IfThenElse(low, s, b1), b = hn::IfThenElse(low, b1, b2);
    hn::StoreU(hn::IfThenElse(colour, a + (b - a) * t, s), d, out);
}

// Whole vectors of pixels, then the last ones a pixel at a time.
void DepthOfFieldPixels(const D3DXVECTOR4* sharp, const D3DXVECTOR4* blur1, uint32_t count, D3DXVECTOR4* out)
{
    const hn::ScalableTag<float> d;
    const size_t perVector = hn::Lanes(d) / 4;
    const auto colour = ColourLanes(d);
    size_t i = 0;
    for (; i + perVector <= count; i += perVector)
        DepthOfFieldPixelLanes(d, colour, &sharp[i].x, &blur1[i].x, &out[i].x);
    const hn::FixedTag<float, 4> d4;
    const auto colour4 = ColourLanes(d4);
    for (; i < count; ++i)
        DepthOfFieldPixelLanes(d4, colour4, &sharp[i].x, &blur1[i].x, &out[i].x);
}

// The picture plus the glow, saturated, on one vector of plane values; the alpha stays.
template <class Lanes>
HWY_INLINE void GlowLanes(const Lanes& l, const float* glow, float* out, size_t pitch)
{
    for (size_t ch = 0; ch < 3; ++ch)
        l.Store(Saturated(l.d, l.Load(out + ch * pitch) + l.Load(glow + ch * pitch)), out + ch * pitch);
}

// The glow screen row on channel planes: false, nothing kept, where a sampler has no planes for
// the row.
bool GlowPlanes(PixelScreenRow& r)
{
    constexpr size_t kPitch = PixelScreenRow::kPlanePitch;
    alignas(64) float glow[4 * kPitch];
    float* out = r.outPlanes;
    if (!out || !r.SamplePlanes(0, 0, out, kPitch) || !r.SamplePlanes(1, 0, glow, kPitch))
        return false;
    const size_t count = r.count < kPitch ? r.count : kPitch;
    const size_t lanes = hn::Lanes(hn::ScalableTag<float>());
    size_t i = 0;
    for (; i + lanes <= count; i += lanes)
        GlowLanes(PlaneLanes<false>(i, lanes), glow, out, kPitch);
    if (i < count)
        GlowLanes(PlaneLanes<true>(i, count - i), glow, out, kPitch);
    r.planarOut = true;
    return true;
}

template <class D>
HWY_INLINE void GlowPixelLanes(D d, hn::Mask<D> colour, const float* glow, float* out)
{
    const auto p = hn::LoadU(d, out);
    hn::StoreU(hn::IfThenElse(colour, Saturated(d, p + hn::LoadU(d, glow)), p), d, out);
}

// The glow on whole pixels, a pixel in each four lanes; `out` holds the picture on entry.
void GlowPixels(const D3DXVECTOR4* glow, uint32_t count, D3DXVECTOR4* out)
{
    const hn::ScalableTag<float> d;
    const size_t perVector = hn::Lanes(d) / 4;
    const auto colour = ColourLanes(d);
    size_t i = 0;
    for (; i + perVector <= count; i += perVector)
        GlowPixelLanes(d, colour, &glow[i].x, &out[i].x);
    const hn::FixedTag<float, 4> d4;
    const auto colour4 = ColourLanes(d4);
    for (; i < count; ++i)
        GlowPixelLanes(d4, colour4, &glow[i].x, &out[i].x);
}

} // namespace HWY_NAMESPACE
} // namespace screen_programs
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace screen_programs {

HWY_EXPORT(DepthOfFieldPlanes);
HWY_EXPORT(DepthOfFieldPixels);
HWY_EXPORT(GlowPlanes);
HWY_EXPORT(GlowPixels);

bool RunDepthOfFieldPlanes(os::d3dx::PixelScreenRow& r) { return HWY_DYNAMIC_DISPATCH(DepthOfFieldPlanes)(r); }
void RunDepthOfFieldPixels(const os::d3dx::D3DXVECTOR4* sharp, const os::d3dx::D3DXVECTOR4* blur1, uint32_t count,
                           os::d3dx::D3DXVECTOR4* out)
{
    HWY_DYNAMIC_DISPATCH(DepthOfFieldPixels)(sharp, blur1, count, out);
}
bool RunGlowPlanes(os::d3dx::PixelScreenRow& r) { return HWY_DYNAMIC_DISPATCH(GlowPlanes)(r); }
void RunGlowPixels(const os::d3dx::D3DXVECTOR4* glow, uint32_t count, os::d3dx::D3DXVECTOR4* out)
{
    HWY_DYNAMIC_DISPATCH(GlowPixels)(glow, count, out);
}

} // namespace screen_programs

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
    for (uint32_t i = 0; i < r.count; ++i)
        r.pixels[i].oC0 = {Saturate(picture[i].x + glow[i].x), Saturate(picture[i].y + glow[i].y),
                           Saturate(picture[i].z + glow[i].z), picture[i].w};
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

// Channel planes where every sampler has them for the row, else whole pixels.
void DepthOfFieldScreenRow(const ShaderProgram&, PixelScreenRow& r)
{
    if (screen_programs::RunDepthOfFieldPlanes(r))
        return;
    RowSamples sharp, blur1;
    r.Sample(0, 0, sharp.data());
    r.Sample(1, 0, blur1.data());
    // The second blur level straight into the outputs, mixed there.
    r.Sample(2, 0, r.out);
    screen_programs::RunDepthOfFieldPixels(sharp.data(), blur1.data(), r.count, r.out);
}

void ScreenGlowScreenRow(const ShaderProgram&, PixelScreenRow& r)
{
    if (screen_programs::RunGlowPlanes(r))
        return;
    RowSamples glow;
    // The picture straight into the outputs, the glow added there.
    r.Sample(0, 0, r.out);
    r.Sample(1, 0, glow.data());
    screen_programs::RunGlowPixels(glow.data(), r.count, r.out);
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

#endif // HWY_ONCE
