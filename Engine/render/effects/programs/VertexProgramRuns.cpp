#include "render/effects/programs/VertexProgramRuns.h"

#include <cfloat>
#include <cstdint>

#include "render/effects/programs/ProgramMath.h"
#include "render/effects/programs/VertexShaderPrograms.h"

namespace vertex_programs {
namespace runs {

using os::d3dx::D3DXVECTOR4;
using os::d3dx::kVertexConstantRegisters;
using os::d3dx::ShaderProgram;
using os::d3dx::VertexRegisters;
using program_math::F4;
using program_math::I4;
using program_math::Keep;
using program_math::Splat;

// Read in place of a missing constant file: every register (0, 0, 0, 0), as a missing file reads.
const float kNoConstants[kVertexConstantRegisters][4] = {};

// Vectors of four vertices, a vertex in each lane.
struct L3 {
    F4 x, y, z;
};
struct L4 {
    F4 x, y, z, w;
};

inline L3 Xyz(const L4& a) { return {a.x, a.y, a.z}; }
inline L3 Sub(const L3& a, const L3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline L3 Scale(const L3& a, F4 s) { return {a.x * s, a.y * s, a.z * s}; }
inline F4 Dot(const L3& a, const L3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline L3 Cross(const L3& a, const L3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// c < v ? v : c lane by lane (a NaN lane gives c), as std::max(c, v) gives.
inline F4 MaxOf(F4 c, F4 v) { return c < v ? v : c; }
// v < c ? v : c lane by lane (a NaN lane gives c), as std::min(c, v) gives.
inline F4 MinOf(F4 c, F4 v) { return v < c ? v : c; }

// Unit length and length of each lane's vector; a length that is zero, infinite or not a number
// gives the zero vector (the one-vertex programs' Normalized and NormalizedPair).
struct Unit {
    L3 u;
    F4 length;
};
inline Unit Normalized(const L3& a)
{
    const F4 l = program_math::Sqrt4((a.x * a.x + a.y * a.y) + a.z * a.z);
    const F4 inv = 1.0f / l;
    const I4 valid = (l > 0.0f) & (l <= FLT_MAX);
    return {{Keep(valid, a.x * inv), Keep(valid, a.y * inv), Keep(valid, a.z * inv)}, l};
}

// Four registers as lanes: lane i of x is a[0], of y a[1], ...
inline L4 Gather(const float* a, const float* b, const float* c, const float* d)
{
#if defined(__SSE2__)
    __m128 x = _mm_loadu_ps(a), y = _mm_loadu_ps(b), z = _mm_loadu_ps(c), w = _mm_loadu_ps(d);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    return {(F4)x, (F4)y, (F4)z, (F4)w};
#else
    return {F4{a[0], b[0], c[0], d[0]}, F4{a[1], b[1], c[1], d[1]}, F4{a[2], b[2], c[2], d[2]},
            F4{a[3], b[3], c[3], d[3]}};
#endif
}
// Input register `k` of four vertices.
inline L4 Input(const VertexRegisters* r, int k)
{
    return Gather(&r[0].v[k].x, &r[1].v[k].x, &r[2].v[k].x, &r[3].v[k].x);
}

// Lanes back into one output register of each of the four vertices.
template <class Slot>
inline void Scatter(VertexRegisters* r, const L4& v, Slot slot)
{
#if defined(__SSE2__)
    __m128 a = (__m128)v.x, b = (__m128)v.y, c = (__m128)v.z, d = (__m128)v.w;
    _MM_TRANSPOSE4_PS(a, b, c, d);
    const __m128 lanes[4] = {a, b, c, d};
    for (int i = 0; i < 4; ++i)
        _mm_storeu_ps(&slot(r[i]).x, lanes[i]);
#else
    for (int i = 0; i < 4; ++i)
        slot(r[i]) = {v.x[i], v.y[i], v.z[i], v.w[i]};
#endif
}

// A colour as the run leaves it: v > 0 ? (v < 1 ? v : 1) : 0 lane by lane (NaN gives 0).
inline F4 Clamp(F4 v)
{
#if defined(__SSE2__)
    // The maximum and minimum instructions answer their second operand unless the comparison holds.
    return (F4)_mm_min_ps(_mm_max_ps((__m128)v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
#else
    return v > 0.0f ? (v < 1.0f ? v : Splat(1.0f)) : Splat(0.0f);
#endif
}

// Zeros in the outputs a program leaves unwritten: oD1 when `specular` is false and oT from
// `firstSet` on.
inline void ZeroRest(VertexRegisters* r, bool specular, int firstSet)
{
    // Whole-register stores (a loop of zeros would become a call to memset a vertex).
    const F4 zero = Splat(0.0f);
    for (int i = 0; i < 4; ++i) {
        if (!specular)
            program_math::Put(r[i].oD[1], zero);
        for (int t = firstSet; t < (int)os::d3dx::kTexCoordRegisters; ++t)
            program_math::Put(r[i].oT[t], zero);
    }
}

// A matrix of four constant registers, each component splatted: row k is register base + k.
struct Matrix {
    F4 m[4][4];
};
inline Matrix MatrixAt(const float (*c)[4], int base)
{
    Matrix m;
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            m.m[k][j] = Splat(c[base + k][j]);
    return m;
}
inline F4 Row(const F4 (&row)[4], const L4& p) { return ((p.x * row[0] + p.y * row[1]) + p.z * row[2]) + p.w * row[3]; }
// p x M as TransformPoint gives it.
inline L4 Transform(const Matrix& m, const L4& p) { return {Row(m.m[0], p), Row(m.m[1], p), Row(m.m[2], p), Row(m.m[3], p)}; }
// d x M with d.w = 0, as TransformDirection gives it (the w term included).
inline L3 TransformDirection(const Matrix& m, const L3& d)
{
    const L4 p = {d.x, d.y, d.z, Splat(0.0f)};
    return {Row(m.m[0], p), Row(m.m[1], p), Row(m.m[2], p)};
}


// ---- Skinning ---------------------------------------------------------------------------------

// Where a bone's four registers are read from: the file itself, or a copy when they reach past
// it (a register past the file reads zeros).
struct BoneSource {
    const float (*rows)[4];
    float copy[4][4];
};

// The register a relative address reaches from an unpacked index byte scaled by `scale`; a value
// that is not a small number reaches past the register file.
inline int64_t RelativeRegister(float unpacked, float scale)
{
    const float f = unpacked * scale;
    if (!(f >= -1.0e6f && f <= 1.0e6f))
        return 1 << 20;
    return (int64_t)f;
}

inline I4 Splat4(int i) { return I4{i, i, i, i}; }
// Each lane truncated toward zero, as a conversion to an integer does (lanes within +-1e6).
inline I4 Truncate(F4 f)
{
#if defined(__SSE2__)
    return (I4)_mm_cvttps_epi32((__m128)f);
#else
    return I4{(int)f[0], (int)f[1], (int)f[2], (int)f[3]};
#endif
}

inline bool AllSet(I4 mask)
{
#if defined(__SSE2__)
    return _mm_movemask_ps((__m128)mask) == 0xF;
#else
    return mask[0] && mask[1] && mask[2] && mask[3];
#endif
}

inline void LocateBone(const float (*c)[4], float index, float scale, int base, int stride, BoneSource* b)
{
    const int64_t reg = RelativeRegister(index, scale);
    const int64_t at = reg >= (1 << 20) ? reg : base + reg * stride;
    if (at >= 0 && at + 3 < (int64_t)kVertexConstantRegisters) {
        b->rows = c + at;
        return;
    }
    for (int k = 0; k < 4; ++k) {
        const int64_t n = at + k;
        for (int j = 0; j < 4; ++j)
            b->copy[k][j] = n >= 0 && n < (int64_t)kVertexConstantRegisters ? c[n][j] : 0.0f;
    }
    b->rows = b->copy;
}

struct Skinned {
    L4 pos;
    L3 n0, n1;
};

// Three bones blended by the weights x, y, z, paired with index channels z, y, x; each term is
// added in the order of the one-vertex blend. `second` skins the second direction too.
inline Skinned Skin(const float (*c)[4], const VertexRegisters* r, const L4& pos, const L3& n0, const L3& n1,
                    int indexInput, int weightInput, int base, float scale, int stride, bool second)
{
    const L4 idx = Input(r, indexInput), wt = Input(r, weightInput);
    const F4 index[3] = {idx.z, idx.y, idx.x};
    const F4 weight[3] = {wt.x, wt.y, wt.z};
    const F4 zero = Splat(0.0f);
    // The four bones' first registers of each blend; a lane whose bone is not wholly inside the
    // file (or whose index is not a small number) takes the one-lane path.
    const float (*rows[3][4])[4];
    BoneSource copies[3][4];
    for (int i = 0; i < 3; ++i) {
        const F4 f = index[i] * scale;
        const I4 small = (f >= -1.0e6f) & (f <= 1.0e6f);
        const I4 at = Splat4(base) + Truncate(Keep(small, f)) * stride;
        const I4 inside = small & (at >= 0) & (at <= (int)kVertexConstantRegisters - 4);
        if (AllSet(inside)) {
            for (int v = 0; v < 4; ++v)
                rows[i][v] = c + at[v];
            continue;
        }
        for (int v = 0; v < 4; ++v) {
            if (inside[v]) {
                rows[i][v] = c + at[v];
            } else {
                LocateBone(c, index[i][v], scale, base, stride, &copies[i][v]);
                rows[i][v] = copies[i][v].rows;
            }
        }
    }
    // Component by component, the bones blended in order.
    F4 p[4], d0[3], d1[3];
    for (int k = 0; k < 4; ++k) {
        F4 pk = zero, d0k = zero, d1k = zero;
        for (int i = 0; i < 3; ++i) {
            // Register k of each lane's bone: lane v of row j is its component j.
            const L4 row = Gather(rows[i][0][k], rows[i][1][k], rows[i][2][k], rows[i][3][k]);
            pk = pk + (((pos.x * row.x + pos.y * row.y) + pos.z * row.z) + pos.w * row.w) * weight[i];
            if (k < 3) {
                d0k = d0k + ((n0.x * row.x + n0.y * row.y) + n0.z * row.z) * weight[i];
                if (second)
                    d1k = d1k + ((n1.x * row.x + n1.y * row.y) + n1.z * row.z) * weight[i];
            }
        }
        p[k] = pk;
        if (k < 3) {
            d0[k] = d0k;
            d1[k] = d1k;
        }
    }
    return {{p[0], p[1], p[2], p[3]}, {d0[0], d0[1], d0[2]}, {d1[0], d1[1], d1[2]}};
}

// ---- Assembly programs ------------------------------------------------------------------------

// Position with w = 1 and texture coordinates (u, v, 0, 1) of an input register.
inline L4 Pos(const VertexRegisters* r) { const L4 v = Input(r, 0); return {v.x, v.y, v.z, Splat(1.0f)}; }
inline L4 Uv(const L4& v) { return {v.x, v.y, Splat(0.0f), Splat(1.0f)}; }
// (v.x, v.y, z, w) of one vertex, straight from register to register.
inline void CopyUv(const D3DXVECTOR4& v, F4 z, F4 w, D3DXVECTOR4& out)
{
    const F4 in = program_math::Load4(&v.x);
    program_math::Put(out, F4{in[0], in[1], z[0], w[0]});
}

// The constants the lit assembly programs read, splatted once for the run: the transforms and
// the registers from c8 (lights, eye, specular colour) to c23.
struct AssemblyConstants {
    explicit AssemblyConstants(const float (*c)[4])
        : c(c), transform(MatrixAt(c, 0)), texture(MatrixAt(c, 4)), world(MatrixAt(c, 16))
    {
        for (int reg = kFirst; reg < kFirst + kCount; ++reg)
            for (int j = 0; j < 4; ++j)
                splat[reg - kFirst][j] = Splat(c[reg][j]);
    }
    F4 Lane(int reg, int j) const { return splat[reg - kFirst][j]; }
    L3 Vector3At(int reg) const { return {Lane(reg, 0), Lane(reg, 1), Lane(reg, 2)}; }

    static constexpr int kFirst = 8, kCount = 16;
    const float (*c)[4];
    Matrix transform, texture, world;
    F4 splat[kCount][4];
};

// The assembly programs' vertex lighting: two point lights, a directional light and the ambient
// colour, halved and clamped; `firstPointTerm` the first point light's term.
inline L3 VertexLighting(const AssemblyConstants& c, const L3& p, const L3& n, F4* firstPointTerm)
{
    F4 terms[2];
    for (int l = 0; l < 2; ++l) {
        const int at = 10 + 2 * l;
        const L3 d3 = Sub(c.Vector3At(at), p);
        const F4 d = program_math::Sqrt4((d3.x * d3.x + d3.y * d3.y) + d3.z * d3.z);
        const F4 ratio = d / c.Lane(at + 1, 3);
        const F4 fall = 1.0f - (ratio < 1.0f ? ratio : Splat(1.0f));
        const F4 inv = 1.0f / d;
        const I4 valid = (d > 0.0f) & (d <= FLT_MAX);
        const F4 facing =
            (n.x * Keep(valid, d3.x * inv) + n.y * Keep(valid, d3.y * inv)) + n.z * Keep(valid, d3.z * inv);
        const F4 lit = facing > 0.0f ? facing : Splat(0.0f);
        terms[l] = ((lit * c.Lane(at, 3)) * fall) * fall;
    }
    if (firstPointTerm)
        *firstPointTerm = terms[0];
    const F4 directional = Dot(n, c.Vector3At(14));
    F4 out[3];
    for (int ch = 0; ch < 3; ++ch) {
        F4 sum = c.Lane(11, ch) * terms[0];
        sum = sum + c.Lane(13, ch) * terms[1];
        sum = sum + c.Lane(15, ch) * directional;
        sum = sum + c.Lane(9, ch);
        const F4 half = sum * 0.5f;
        out[ch] = half > 0.0f ? (half < 1.0f ? half : Splat(1.0f)) : Splat(0.0f);
    }
    return {out[0], out[1], out[2]};
}

void SimpleFour(const AssemblyConstants& k, VertexRegisters* r, const L4& p, const L3& n)
{
    Scatter(r, Transform(k.transform, p), [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oPos; });
    // The lit colour is within 0..1 already: only the alpha needs the colour clamp.
    const L3 lit = VertexLighting(k, Xyz(p), n, nullptr);
    const F4 alpha = Clamp(F4{r[0].v[6].x, r[1].v[6].x, r[2].v[6].x, r[3].v[6].x});
    Scatter(r, {lit.x, lit.y, lit.z, alpha}, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oD[0]; });
    Scatter(r, Transform(k.texture, Uv(Input(r, 1))), [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oT[0]; });
    for (int i = 0; i < 4; ++i)
        CopyUv(r[i].v[5], Splat(0.0f), Splat(1.0f), r[i].oT[1]);
    ZeroRest(r, false, 2);
}

// The specular highlight of Bump and its lookup frame (eye in c21, no light map, the specular
// colour's w).
void BumpSpecular(const AssemblyConstants& k, VertexRegisters* r, const L4& p, const L3& n, F4 t)
{
    const L3 pw = Xyz(Transform(k.world, p));
    const L3 nw = TransformDirection(k.world, n);
    const Unit ls = Normalized(Sub(k.Vector3At(22), pw));
    const Unit v = Normalized(Sub(pw, k.Vector3At(21)));
    const L3 refl = Normalized(Sub(v.u, Scale(nw, 2.0f * Dot(v.u, nw)))).u;
    L3 u = Normalized(L3{Splat(0.0f), ls.u.z, -ls.u.y}).u;
    const F4 weight = k.Lane(8, 0) + k.Lane(8, 3) * t;
    const F4 specular = k.Lane(23, 3) * weight;
    const F4 facing = Dot(refl, ls.u) >= 0.0f ? Splat(1.0f) : Splat(0.0f);
    const F4 zero = Splat(0.0f);
    Scatter(r, {zero, zero, zero, Clamp(facing * specular)},
            [](VertexRegisters& x) -> D3DXVECTOR4& { return x.oD[1]; });
    // A light direction along x leaves U without length: the frame then takes U = (0, 1, 0).
    const I4 flat = Dot(u, u) == 0.0f;
    u = {flat ? zero : u.x, flat ? Splat(1.0f) : u.y, flat ? zero : u.z};
    const L3 w = Normalized(Cross(u, ls.u)).u;
    const F4 half = Splat(0.5f);
    Scatter(r, {half + half * Dot(w, refl), half + half * Dot(u, refl), half + half * ls.u.z, half},
            [](VertexRegisters& x) -> D3DXVECTOR4& { return x.oT[3]; });
}

void BumpFour(const AssemblyConstants& k, VertexRegisters* r)
{
    const L4 p = Pos(r);
    const L3 n = Xyz(Input(r, 2));
    Scatter(r, Transform(k.transform, p), [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oPos; });
    F4 t0;
    const L3 lit = VertexLighting(k, Xyz(p), n, &t0);  // within 0..1, as is the alpha of 1
    Scatter(r, {lit.x, lit.y, lit.z, Splat(1.0f)}, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oD[0]; });
    const L4 uv = Transform(k.texture, Uv(Input(r, 1)));
    Scatter(r, uv, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oT[0]; });
    for (int i = 0; i < 4; ++i)
        r[i].oT[1] = r[i].oT[2] = r[i].oT[0];
    BumpSpecular(k, r, p, n, t0);
    ZeroRest(r, true, 4);
}

// ---- HLSL programs ----------------------------------------------------------------------------

struct CartoonConstants {
    explicit CartoonConstants(const float (*c)[4])
        : c(c), viewProj(MatrixAt(c, kViewProjX)), world(MatrixAt(c, kWorldXf)), modelView(MatrixAt(c, kModelViewXf)),
          viewWorld(MatrixAt(c, kViewWorldXf)), width(Splat(1.0f - c[kSilhouetteSize][0]))
    {
        const F4 m = Clamp(program_math::Load4(c[kMaterialColor]));
        material = {m[0], m[1], m[2], m[3]};
        for (int reg = kFirst; reg < kFirst + kCount; ++reg)
            for (int j = 0; j < 4; ++j)
                splat[reg - kFirst][j] = Splat(c[reg][j]);
    }
    F4 Lane(int reg, int j) const { return splat[reg - kFirst][j]; }
    L3 Vector3At(int reg) const { return {Lane(reg, 0), Lane(reg, 1), Lane(reg, 2)}; }

    // The lights, from light0Pos to ambientLightIntensity.
    static constexpr int kFirst = kLight0Pos, kCount = kAmbientLightIntensity + 1 - kLight0Pos;
    F4 splat[kCount][4];
    const float (*c)[4];
    Matrix viewProj, world, modelView, viewWorld;
    F4 width;
    D3DXVECTOR4 material;  // clamped as a colour
};

// The toon intensity at p with normal n, not yet capped.
F4 ToonIntensity(const CartoonConstants& c, const L3& p, const L3& n)
{
    const L3 l0 = Normalized(Sub(c.Vector3At(kLight0Pos), p)).u;
    const L3 l1 = Normalized(Sub(c.Vector3At(kLight1Pos), p)).u;
    const F4 zero = Splat(0.0f);
    const F4 d0 = MaxOf(zero, Dot(n, l0)) * c.Lane(kLight0Intensity, 0);
    const F4 d1 = MaxOf(zero, Dot(n, l1)) * c.Lane(kLight1Intensity, 0);
    const F4 dd = MaxOf(zero, Dot(n, c.Vector3At(kLightDir))) * c.Lane(kLightDirIntensity, 0);
    return ((d0 + d1) + dd) + c.Lane(kAmbientLightIntensity, 0);
}

void CartoonDeformShadeFour(const CartoonConstants& k, VertexRegisters* r)
{
    const Skinned s = Skin(k.c, r, Pos(r), Xyz(Input(r, 1)), Xyz(Input(r, 5)), 4, 3, kBonesPalette, 64.0f, 4, true);
    // The world position pulled in by the outline width along the view normal.
    const L4 w = Transform(k.world, s.pos);
    const L3 nv = TransformDirection(k.modelView, s.n0);
    const L3 offset = TransformDirection(k.viewWorld, Scale(L3{-nv.x, -nv.y, -nv.z}, k.width));
    const L4 shrunk = {w.x + offset.x, w.y + offset.y, w.z + offset.z, w.w};
    Scatter(r, Transform(k.viewProj, shrunk), [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oPos; });
    const F4 zero = Splat(0.0f);
    const F4 intensity = MinOf(Splat(1.0f), ToonIntensity(k, Xyz(shrunk), s.n1));
    Scatter(r, {intensity, zero, zero, zero}, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oT[0]; });
    for (int i = 0; i < 4; ++i)
        CopyUv(r[i].v[2], zero, zero, r[i].oT[1]);
    for (int i = 0; i < 4; ++i)
        r[i].oD[0] = k.material;
    ZeroRest(r, false, 2);
}

// Fours through `four`, the rest one at a time through the program's one-vertex form; every
// output written, the colours clamped.
template <class Constants, class Four>
void InFours(const ShaderProgram& program, VertexRegisters* r, uint32_t count, Four four)
{
    const Constants k(r[0].c ? r[0].c : kNoConstants);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4)
        four(k, r + i);
    for (; i < count; ++i)
        os::d3dx::RunVertexProgram(program, r[i]);
}

} // namespace runs

void SimpleRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count)
{
    using namespace runs;
    InFours<AssemblyConstants>(program, r, count, [](const AssemblyConstants& k, VertexRegisters* v) {
        SimpleFour(k, v, Pos(v), Xyz(Input(v, 2)));
    });
}

void SimpleDeformRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count)
{
    using namespace runs;
    InFours<AssemblyConstants>(program, r, count, [](const AssemblyConstants& k, VertexRegisters* v) {
        const F4 zero = Splat(0.0f);
        const Skinned s = Skin(k.c, v, Pos(v), Xyz(Input(v, 2)), L3{zero, zero, zero}, 4, 3, kBonePaletteRegister,
                               256.0f, 1, false);
        SimpleFour(k, v, s.pos, s.n0);
    });
}

void BumpRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count)
{
    runs::InFours<runs::AssemblyConstants>(program, r, count, runs::BumpFour);
}

void CartoonDeformShadeRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count)
{
    runs::InFours<runs::CartoonConstants>(program, r, count, runs::CartoonDeformShadeFour);
}

} // namespace vertex_programs
