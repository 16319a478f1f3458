// The run forms of the most used vertex programs, a vertex in each lane of a vector register.
//
// The lane kernels are compiled once per vector target (this file includes itself through
// foreach_target.h) and chosen at run time; the rest of the file is compiled once. Every lane
// gets the bits the one-vertex form gives its vertex: the same operations in the same order, no
// contraction of a product and a sum, and nothing whose result depends on the target.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "render/effects/programs/VertexProgramRuns.cpp"
#include "hwy/foreach_target.h" // IWYU pragma: keep
#include "hwy/highway.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "render/effects/programs/VertexProgramRuns.h"
#include "render/effects/programs/VertexShaderPrograms.h"

#ifndef QV_VERTEX_PROGRAM_RUNS_SHARED
#define QV_VERTEX_PROGRAM_RUNS_SHARED
namespace vertex_programs::runs {

using os::d3dx::D3DXVECTOR4;
using os::d3dx::kVertexConstantRegisters;
// Read in place of a missing constant file: every register (0, 0, 0, 0), as a missing file reads.
const float kNoConstants[kVertexConstantRegisters][4] = {};

// A colour as the run leaves it: v > 0 ? (v < 1 ? v : 1) : 0 (NaN gives 0).
inline float ClampColour(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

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

} // namespace vertex_programs::runs
#endif // QV_VERTEX_PROGRAM_RUNS_SHARED

HWY_BEFORE_NAMESPACE();
namespace vertex_programs {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using os::d3dx::D3DXVECTOR4;
using os::d3dx::kVertexConstantRegisters;
using os::d3dx::VertexRegisters;
using runs::BoneSource;
using runs::LocateBone;

using D = hn::ScalableTag<float>;
using DI = hn::RebindToSigned<D>;
using F = hn::Vec<D>;
using I = hn::Vec<DI>;
using M = hn::Mask<D>;
constexpr size_t kLanes = hn::MaxLanes(D());

HWY_INLINE F Splat(float f) { return hn::Set(D(), f); }
HWY_INLINE F Keep(M mask, F v) { return hn::IfThenElseZero(mask, v); }
// v > 0 ? (v < 1 ? v : 1) : 0 lane by lane (NaN gives 0).
HWY_INLINE F Clamp(F v) { return hn::IfThenElseZero(v > hn::Zero(D()), hn::Min(v, Splat(1.0f))); }

// ---- Registers to lanes and back ----------------------------------------------------------------

// The registers p[0], p[4], p[8], ... in one vector, a register in each 128-bit block.
template <class DD>
HWY_INLINE hn::Vec<DD> Blocks(DD d, const float* const* p)
{
    if constexpr (hn::MaxLanes(DD()) <= 4) {
        return hn::LoadU(d, p[0]);
    } else {
        const hn::Half<DD> dh;
        return hn::Combine(d, Blocks(dh, p + hn::MaxLanes(DD()) / 2), Blocks(dh, p));
    }
}
// The 128-bit blocks of v into the registers p[0], p[4], p[8], ...
template <class DD>
HWY_INLINE void StoreBlocks(DD d, hn::Vec<DD> v, float* const* p)
{
    if constexpr (hn::MaxLanes(DD()) <= 4) {
        hn::StoreU(v, d, p[0]);
    } else {
        const hn::Half<DD> dh;
        StoreBlocks(dh, hn::LowerHalf(dh, v), p);
        StoreBlocks(dh, hn::UpperHalf(dh, v), p + hn::MaxLanes(DD()) / 2);
    }
}

// Pairs of lanes (a0 a1 b0 b1) and (a2 a3 b2 b3) of each block.
HWY_INLINE F LowerPairs(F a, F b)
{
    const hn::Repartition<double, D> dd;
    return hn::BitCast(D(), hn::InterleaveLower(dd, hn::BitCast(dd, a), hn::BitCast(dd, b)));
}
HWY_INLINE F UpperPairs(F a, F b)
{
    const hn::Repartition<double, D> dd;
    return hn::BitCast(D(), hn::InterleaveUpper(dd, hn::BitCast(dd, a), hn::BitCast(dd, b)));
}

// kLanes registers of four floats as lanes: lane i of x is p[i][0], of y p[i][1], ... Each
// 128-bit block holds four registers and is transposed on its own.
HWY_INLINE void Gather(const float* const (&p)[kLanes], F& x, F& y, F& z, F& w)
{
    const D d;
    const F a = Blocks(d, p), b = Blocks(d, p + 1), c = Blocks(d, p + 2), e = Blocks(d, p + 3);
    const F ab0 = hn::InterleaveLower(d, a, b), ab1 = hn::InterleaveUpper(d, a, b);
    const F ce0 = hn::InterleaveLower(d, c, e), ce1 = hn::InterleaveUpper(d, c, e);
    x = LowerPairs(ab0, ce0);
    y = UpperPairs(ab0, ce0);
    z = LowerPairs(ab1, ce1);
    w = UpperPairs(ab1, ce1);
}
// Lane i back into the register at p[i].
HWY_INLINE void Scatter(float* const (&p)[kLanes], F x, F y, F z, F w)
{
    const D d;
    const F xy0 = hn::InterleaveLower(d, x, y), xy1 = hn::InterleaveUpper(d, x, y);
    const F zw0 = hn::InterleaveLower(d, z, w), zw1 = hn::InterleaveUpper(d, z, w);
    StoreBlocks(d, LowerPairs(xy0, zw0), p);
    StoreBlocks(d, UpperPairs(xy0, zw0), p + 1);
    StoreBlocks(d, LowerPairs(xy1, zw1), p + 2);
    StoreBlocks(d, UpperPairs(xy1, zw1), p + 3);
}

// Constant registers read where they are used: a broadcast from memory costs no more than a
// load of a splatted copy.
template <int First, int Count>
struct ConstantLanes {
    explicit ConstantLanes(const float (*c)[4]) : file(c) {}
    F At(int reg, int j) const { return Splat(file[reg][j]); }
    const float (*file)[4];
};

// ---- Vectors of kLanes vertices, a vertex in each lane ------------------------------------------

// (Their constructors are written out so that they are compiled for the target: implicit ones
// are not.)
struct L3 {
    L3() {}
    L3(F x_, F y_, F z_) : x(x_), y(y_), z(z_) {}
    F x, y, z;
};
struct L4 {
    L4() {}
    L4(F x_, F y_, F z_, F w_) : x(x_), y(y_), z(z_), w(w_) {}
    F x, y, z, w;
};

HWY_INLINE L3 Xyz(const L4& a) { return {a.x, a.y, a.z}; }
HWY_INLINE L3 Sub(const L3& a, const L3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
HWY_INLINE L3 Scale(const L3& a, F s) { return {a.x * s, a.y * s, a.z * s}; }
HWY_INLINE F Dot(const L3& a, const L3& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
HWY_INLINE L3 Cross(const L3& a, const L3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// c < v ? v : c lane by lane (a NaN lane gives c), as std::max(c, v) gives.
HWY_INLINE F MaxOf(F c, F v) { return hn::IfThenElse(c < v, v, c); }
// v < c ? v : c lane by lane (a NaN lane gives c), as std::min(c, v) gives.
HWY_INLINE F MinOf(F c, F v) { return hn::IfThenElse(v < c, v, c); }

// Unit length and length of each lane's vector; a length that is zero, infinite or not a number
// gives the zero vector (the one-vertex programs' Normalized and NormalizedPair).
struct Unit {
    L3 u;
    F length;
};
HWY_INLINE Unit Normalized(const L3& a)
{
    const F l = hn::Sqrt((a.x * a.x + a.y * a.y) + a.z * a.z);
    const F inv = Splat(1.0f) / l;
    const M valid = hn::And(l > hn::Zero(D()), l <= Splat(FLT_MAX));
    return {{Keep(valid, a.x * inv), Keep(valid, a.y * inv), Keep(valid, a.z * inv)}, l};
}

HWY_INLINE L4 GatherLanes(const float* const (&p)[kLanes])
{
    L4 v;
    Gather(p, v.x, v.y, v.z, v.w);
    return v;
}

// Input register `k` of kLanes vertices.
HWY_INLINE L4 Input(const VertexRegisters* r, int k)
{
    const float* p[kLanes];
    for (size_t i = 0; i < kLanes; ++i)
        p[i] = &r[i].v[k].x;
    return GatherLanes(p);
}
// Component x of input register `k` of kLanes vertices.
HWY_INLINE F InputX(const VertexRegisters* r, int k)
{
    alignas(64) float x[kLanes];
    for (size_t i = 0; i < kLanes; ++i)
        x[i] = r[i].v[k].x;
    return hn::Load(D(), x);
}

// Lanes back into one output register of each of the vertices.
template <class Slot>
HWY_INLINE void Put(VertexRegisters* r, const L4& v, Slot slot)
{
    float* p[kLanes];
    for (size_t i = 0; i < kLanes; ++i)
        p[i] = &slot(r[i]).x;
    Scatter(p, v.x, v.y, v.z, v.w);
}

// (x, y, z, w) from input register `input` of each vertex, x and y as they are, into `slot`:
// one register to another with a blend, no lanes taken apart.
template <class Slot>
HWY_INLINE void CopyUvs(VertexRegisters* r, int input, float z, float w, Slot slot)
{
    const hn::FixedTag<float, 4> d4;
    alignas(16) const float zw[4] = {0.0f, 0.0f, z, w};
    const auto last = hn::Load(d4, zw);
    const auto xy = hn::FirstN(d4, 2);
    for (size_t i = 0; i < kLanes; ++i)
        hn::StoreU(hn::IfThenElse(xy, hn::LoadU(d4, &r[i].v[input].x), last), d4, &slot(r[i]).x);
}

// Zeros in the outputs a program leaves unwritten: oD1 when `specular` is false and oT from
// `firstSet` on.
HWY_INLINE void ZeroRest(VertexRegisters* r, bool specular, int firstSet)
{
    const hn::FixedTag<float, 4> d4;
    const hn::RebindToSigned<decltype(d4)> di4;
    const auto zero = hn::Zero(d4);
    for (size_t i = 0; i < kLanes; ++i) {
        // Registers whose bits are all zero already (a buffer of registers used run after run)
        // are left as they are: reading them costs less than storing them again.
        auto bits = specular ? hn::Zero(di4) : hn::BitCast(di4, hn::LoadU(d4, &r[i].oD[1].x));
        for (int t = firstSet; t < (int)os::d3dx::kTexCoordRegisters; ++t)
            bits = hn::Or(bits, hn::BitCast(di4, hn::LoadU(d4, &r[i].oT[t].x)));
        if (hn::AllTrue(di4, hn::Eq(bits, hn::Zero(di4))))
            continue;
        if (!specular)
            hn::StoreU(zero, d4, &r[i].oD[1].x);
        for (int t = firstSet; t < (int)os::d3dx::kTexCoordRegisters; ++t)
            hn::StoreU(zero, d4, &r[i].oT[t].x);
    }
}

// p x M as TransformPoint gives it, the columns of M in registers base..base + 3.
template <class K>
HWY_INLINE F Row(const K& k, int reg, const L4& p)
{
    return ((p.x * k.At(reg, 0) + p.y * k.At(reg, 1)) + p.z * k.At(reg, 2)) + p.w * k.At(reg, 3);
}
template <class K>
HWY_INLINE L4 Transform(const K& k, int base, const L4& p)
{
    return {Row(k, base, p), Row(k, base + 1, p), Row(k, base + 2, p), Row(k, base + 3, p)};
}
// d x M with d.w = 0, as TransformDirection gives it (the w term included).
template <class K>
HWY_INLINE L3 TransformDirection(const K& k, int base, const L3& d)
{
    const L4 p = {d.x, d.y, d.z, Splat(0.0f)};
    return {Row(k, base, p), Row(k, base + 1, p), Row(k, base + 2, p)};
}

// ---- Skinning -----------------------------------------------------------------------------------

struct Skinned {
    L4 pos;
    L3 n0, n1;
};

// Three bones blended by the weights x, y, z, paired with index channels z, y, x; each term is
// added in the order of the one-vertex blend. `second` skins the second direction too. Inlined,
// so that each program's skinning is built for its own palette and directions.
HWY_INLINE Skinned Skin(const float (*c)[4], const VertexRegisters* r, const L4& pos, const L3& n0, const L3& n1,
                        int indexInput, int weightInput, int base, float scale, int stride, bool second)
{
    const DI di;
    const L4 idx = Input(r, indexInput), wt = Input(r, weightInput);
    const F index[3] = {idx.z, idx.y, idx.x};
    const F weight[3] = {wt.x, wt.y, wt.z};
    const F zero = Splat(0.0f);
    // The bones' first registers of each blend; a lane whose bone is not wholly inside the file
    // (or whose index is not a small number) takes the one-lane path.
    const float (*rows[3][kLanes])[4];
    BoneSource copies[3][kLanes];
    for (int i = 0; i < 3; ++i) {
        const F f = index[i] * Splat(scale);
        const M small = hn::And(f >= Splat(-1.0e6f), f <= Splat(1.0e6f));
        const I at = hn::Set(di, base) + hn::ConvertTo(di, Keep(small, f)) * hn::Set(di, stride);
        const hn::Mask<DI> inside =
            hn::And(hn::RebindMask(di, small),
                    hn::And(at > hn::Set(di, -1), at < hn::Set(di, (int)kVertexConstantRegisters - 3)));
        alignas(64) int32_t lanes[kLanes];
        hn::Store(at, di, lanes);
        if (hn::AllTrue(di, inside)) {
            for (size_t v = 0; v < kLanes; ++v)
                rows[i][v] = c + lanes[v];
            continue;
        }
        alignas(64) int32_t in[kLanes];
        alignas(64) float unpacked[kLanes];
        hn::Store(hn::VecFromMask(di, inside), di, in);
        hn::Store(index[i], D(), unpacked);
        for (size_t v = 0; v < kLanes; ++v) {
            if (in[v]) {
                rows[i][v] = c + lanes[v];
            } else {
                LocateBone(c, unpacked[v], scale, base, stride, &copies[i][v]);
                rows[i][v] = copies[i][v].rows;
            }
        }
    }
    // Component by component, the bones blended in order.
    F p[4], d0[3], d1[3];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
        F pk = zero, d0k = zero, d1k = zero;
#pragma GCC unroll 3
        for (int i = 0; i < 3; ++i) {
            // Register k of each lane's bone: lane v of row j is its component j.
            const float* at[kLanes];
            for (size_t v = 0; v < kLanes; ++v)
                at[v] = rows[i][v][k];
            const L4 row = GatherLanes(at);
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

// ---- Assembly programs --------------------------------------------------------------------------

// Position with w = 1 and texture coordinates (u, v, 0, 1) of an input register.
HWY_INLINE L4 Pos(const VertexRegisters* r)
{
    const L4 v = Input(r, 0);
    return {v.x, v.y, v.z, Splat(1.0f)};
}
HWY_INLINE L4 Uv(const L4& v) { return {v.x, v.y, Splat(0.0f), Splat(1.0f)}; }

// The constants the lit assembly programs read: the transforms c0-c7 and c16-c19 and the
// registers from c8 (lights, eye, specular colour) to c23.
struct AssemblyConstants : ConstantLanes<0, 24> {
    explicit AssemblyConstants(const float (*c)[4]) : ConstantLanes<0, 24>(c), c(c) {}
    L3 Vector3At(int reg) const { return {At(reg, 0), At(reg, 1), At(reg, 2)}; }

    static constexpr int kTransform = 0, kTexture = 4, kWorld = 16;
    const float (*c)[4];
};

// The assembly programs' vertex lighting: two point lights, a directional light and the ambient
// colour, halved and clamped; `firstPointTerm` the first point light's term.
HWY_INLINE L3 VertexLighting(const AssemblyConstants& c, const L3& p, const L3& n, F* firstPointTerm)
{
    const F zero = Splat(0.0f), one = Splat(1.0f);
    F terms[2];
    for (int l = 0; l < 2; ++l) {
        const int at = 10 + 2 * l;
        const L3 d3 = Sub(c.Vector3At(at), p);
        const F d = hn::Sqrt((d3.x * d3.x + d3.y * d3.y) + d3.z * d3.z);
        const F ratio = d / c.At(at + 1, 3);
        const F fall = one - hn::IfThenElse(ratio < one, ratio, one);
        const F inv = one / d;
        const M valid = hn::And(d > zero, d <= Splat(FLT_MAX));
        const F facing =
            (n.x * Keep(valid, d3.x * inv) + n.y * Keep(valid, d3.y * inv)) + n.z * Keep(valid, d3.z * inv);
        const F lit = hn::IfThenElseZero(facing > zero, facing);
        terms[l] = ((lit * c.At(at, 3)) * fall) * fall;
    }
    if (firstPointTerm)
        *firstPointTerm = terms[0];
    const F directional = Dot(n, c.Vector3At(14));
    F out[3];
    for (int ch = 0; ch < 3; ++ch) {
        F sum = c.At(11, ch) * terms[0];
        sum = sum + c.At(13, ch) * terms[1];
        sum = sum + c.At(15, ch) * directional;
        sum = sum + c.At(9, ch);
        out[ch] = Clamp(sum * Splat(0.5f));
    }
    return {out[0], out[1], out[2]};
}

HWY_INLINE void SimpleLanes(const AssemblyConstants& k, VertexRegisters* r, const L4& p, const L3& n)
{
    Put(r, Transform(k, k.kTransform, p), [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oPos; });
    // The lit colour is within 0..1 already: only the alpha needs the colour clamp.
    const L3 lit = VertexLighting(k, Xyz(p), n, nullptr);
    const F alpha = Clamp(InputX(r, 6));
    Put(r, {lit.x, lit.y, lit.z, alpha}, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oD[0]; });
    Put(r, Transform(k, k.kTexture, Uv(Input(r, 1))), [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oT[0]; });
    CopyUvs(r, 5, 0.0f, 1.0f, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oT[1]; });
    ZeroRest(r, false, 2);
}

// The specular highlight of Bump and its lookup frame (eye in c21, no light map, the specular
// colour's w).
HWY_INLINE void BumpSpecular(const AssemblyConstants& k, VertexRegisters* r, const L4& p, const L3& n, F t)
{
    const F zero = Splat(0.0f), one = Splat(1.0f);
    const L3 pw = Xyz(Transform(k, k.kWorld, p));
    const L3 nw = TransformDirection(k, k.kWorld, n);
    const Unit ls = Normalized(Sub(k.Vector3At(22), pw));
    const Unit v = Normalized(Sub(pw, k.Vector3At(21)));
    const L3 refl = Normalized(Sub(v.u, Scale(nw, Splat(2.0f) * Dot(v.u, nw)))).u;
    L3 u = Normalized(L3{zero, ls.u.z, hn::Neg(ls.u.y)}).u;
    const F weight = k.At(8, 0) + k.At(8, 3) * t;
    const F specular = k.At(23, 3) * weight;
    const F facing = hn::IfThenElseZero(Dot(refl, ls.u) >= zero, one);
    Put(r, {zero, zero, zero, Clamp(facing * specular)}, [](VertexRegisters& x) -> D3DXVECTOR4& { return x.oD[1]; });
    // A light direction along x leaves U without length: the frame then takes U = (0, 1, 0).
    const M flat = Dot(u, u) == zero;
    u = {hn::IfThenElse(flat, zero, u.x), hn::IfThenElse(flat, one, u.y), hn::IfThenElse(flat, zero, u.z)};
    const L3 w = Normalized(Cross(u, ls.u)).u;
    const F half = Splat(0.5f);
    Put(r, {half + half * Dot(w, refl), half + half * Dot(u, refl), half + half * ls.u.z, half},
        [](VertexRegisters& x) -> D3DXVECTOR4& { return x.oT[3]; });
}

HWY_INLINE void BumpLanes(const AssemblyConstants& k, VertexRegisters* r)
{
    const L4 p = Pos(r);
    const L3 n = Xyz(Input(r, 2));
    Put(r, Transform(k, k.kTransform, p), [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oPos; });
    F t0;
    const L3 lit = VertexLighting(k, Xyz(p), n, &t0);  // within 0..1, as is the alpha of 1
    Put(r, {lit.x, lit.y, lit.z, Splat(1.0f)}, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oD[0]; });
    const L4 uv = Transform(k, k.kTexture, Uv(Input(r, 1)));
    Put(r, uv, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oT[0]; });
    for (size_t i = 0; i < kLanes; ++i)
        r[i].oT[1] = r[i].oT[2] = r[i].oT[0];
    BumpSpecular(k, r, p, n, t0);
    ZeroRest(r, true, 4);
}

// ---- HLSL programs ------------------------------------------------------------------------------

// The transforms from viewProjX to viewWorldXf and the lights from light0Pos to
// ambientLightIntensity.
struct CartoonConstants : ConstantLanes<kViewProjX, kAmbientLightIntensity + 1 - kViewProjX> {
    using Lanes = ConstantLanes<kViewProjX, kAmbientLightIntensity + 1 - kViewProjX>;
    explicit CartoonConstants(const float (*c)[4]) : Lanes(c), c(c), width(Splat(1.0f - c[kSilhouetteSize][0]))
    {
        const float* m = c[kMaterialColor];
        material = {runs::ClampColour(m[0]), runs::ClampColour(m[1]), runs::ClampColour(m[2]),
                    runs::ClampColour(m[3])};
    }
    L3 Vector3At(int reg) const { return {At(reg, 0), At(reg, 1), At(reg, 2)}; }

    const float (*c)[4];
    F width;
    D3DXVECTOR4 material;  // clamped as a colour
};

// The toon intensity at p with normal n, not yet capped.
HWY_INLINE F ToonIntensity(const CartoonConstants& c, const L3& p, const L3& n)
{
    const L3 l0 = Normalized(Sub(c.Vector3At(kLight0Pos), p)).u;
    const L3 l1 = Normalized(Sub(c.Vector3At(kLight1Pos), p)).u;
    const F zero = Splat(0.0f);
    const F d0 = MaxOf(zero, Dot(n, l0)) * c.At(kLight0Intensity, 0);
    const F d1 = MaxOf(zero, Dot(n, l1)) * c.At(kLight1Intensity, 0);
    const F dd = MaxOf(zero, Dot(n, c.Vector3At(kLightDir))) * c.At(kLightDirIntensity, 0);
    return ((d0 + d1) + dd) + c.At(kAmbientLightIntensity, 0);
}

HWY_INLINE void CartoonDeformShadeLanes(const CartoonConstants& k, VertexRegisters* r)
{
    const Skinned s = Skin(k.c, r, Pos(r), Xyz(Input(r, 1)), Xyz(Input(r, 5)), 4, 3, kBonesPalette, 64.0f, 4, true);
    // The world position pulled in by the outline width along the view normal.
    const L4 w = Transform(k, kWorldXf, s.pos);
    const L3 nv = TransformDirection(k, kModelViewXf, s.n0);
    const L3 offset = TransformDirection(k, kViewWorldXf, Scale(L3{hn::Neg(nv.x), hn::Neg(nv.y), hn::Neg(nv.z)}, k.width));
    const L4 shrunk = {w.x + offset.x, w.y + offset.y, w.z + offset.z, w.w};
    Put(r, Transform(k, kViewProjX, shrunk), [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oPos; });
    const F zero = Splat(0.0f);
    const F intensity = MinOf(Splat(1.0f), ToonIntensity(k, Xyz(shrunk), s.n1));
    Put(r, {intensity, zero, zero, zero}, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oT[0]; });
    CopyUvs(r, 2, 0.0f, 0.0f, [](VertexRegisters& v) -> D3DXVECTOR4& { return v.oT[1]; });
    for (size_t i = 0; i < kLanes; ++i)
        r[i].oD[0] = k.material;
    ZeroRest(r, false, 2);
}

// The whole run through `lanes`, kLanes vertices at a time. The last vertices run in a group of
// copies filled up with the last vertex: each lane's operations are its own, so a vertex gets the
// same bits in whichever lane it runs, and nothing past the run is read or written.
template <class Constants, class Lanes>
HWY_INLINE void InLanes(VertexRegisters* r, uint32_t count, Lanes lanes)
{
    if (count == 0)
        return;
    const Constants k(r[0].c ? r[0].c : runs::kNoConstants);
    uint32_t i = 0;
    for (; i + kLanes <= count; i += kLanes)
        lanes(k, r + i);
    if (i == count)
        return;
    VertexRegisters tail[kLanes];
    for (size_t j = 0; j < kLanes; ++j)
        tail[j] = r[i + j < count ? i + j : count - 1];
    lanes(k, tail);
    for (uint32_t j = 0; i + j < count; ++j)
        r[i + j] = tail[j];
}

void SimpleRunLanes(VertexRegisters* r, uint32_t count)
{
    InLanes<AssemblyConstants>(r, count, [](const AssemblyConstants& k, VertexRegisters* v) {
        SimpleLanes(k, v, Pos(v), Xyz(Input(v, 2)));
    });
}

void SimpleDeformRunLanes(VertexRegisters* r, uint32_t count)
{
    InLanes<AssemblyConstants>(r, count, [](const AssemblyConstants& k, VertexRegisters* v) {
        const F zero = Splat(0.0f);
        const Skinned s = Skin(k.c, v, Pos(v), Xyz(Input(v, 2)), L3{zero, zero, zero}, 4, 3, kBonePaletteRegister,
                               256.0f, 1, false);
        SimpleLanes(k, v, s.pos, s.n0);
    });
}

void BumpRunLanes(VertexRegisters* r, uint32_t count)
{
    InLanes<AssemblyConstants>(r, count, [](const AssemblyConstants& k, VertexRegisters* v) { BumpLanes(k, v); });
}

void CartoonDeformShadeRunLanes(VertexRegisters* r, uint32_t count)
{
    InLanes<CartoonConstants>(r, count,
                              [](const CartoonConstants& k, VertexRegisters* v) { CartoonDeformShadeLanes(k, v); });
}

} // namespace HWY_NAMESPACE
} // namespace vertex_programs
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace vertex_programs {

HWY_EXPORT(SimpleRunLanes);
HWY_EXPORT(SimpleDeformRunLanes);
HWY_EXPORT(BumpRunLanes);
HWY_EXPORT(CartoonDeformShadeRunLanes);

void SimpleRun(const os::d3dx::ShaderProgram&, os::d3dx::VertexRegisters* r, uint32_t count)
{
    HWY_DYNAMIC_DISPATCH(SimpleRunLanes)(r, count);
}

void SimpleDeformRun(const os::d3dx::ShaderProgram&, os::d3dx::VertexRegisters* r, uint32_t count)
{
    HWY_DYNAMIC_DISPATCH(SimpleDeformRunLanes)(r, count);
}

void BumpRun(const os::d3dx::ShaderProgram&, os::d3dx::VertexRegisters* r, uint32_t count)
{
    HWY_DYNAMIC_DISPATCH(BumpRunLanes)(r, count);
}

void CartoonDeformShadeRun(const os::d3dx::ShaderProgram&, os::d3dx::VertexRegisters* r, uint32_t count)
{
    HWY_DYNAMIC_DISPATCH(CartoonDeformShadeRunLanes)(r, count);
}

} // namespace vertex_programs
#endif // HWY_ONCE
