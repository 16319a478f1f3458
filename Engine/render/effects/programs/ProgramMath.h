#pragma once
// Small vector helpers the effect programs share: three-component vectors and the row-vector
// transforms by a matrix whose columns lie in four constant registers.
#include <cmath>
#include <cstring>

#include "platform/d3dx/D3DXShader.h"

namespace program_math {

using os::d3dx::D3DXVECTOR4;

struct V3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline V3 Xyz(const D3DXVECTOR4& v) { return {v.x, v.y, v.z}; }
inline V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline V3 Mul(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(V3 a) { return std::sqrt(Dot(a, a)); }
// Unit length; a vector too short to have a direction stays as it is.
inline V3 Normalize(V3 a)
{
    const float l = Length(a);
    return l >= 1e-20f ? Scale(a, 1.0f / l) : a;
}
// Clamps to 0..1; not-a-number gives 0.
inline float Saturate(float f) { return f > 0.0f ? (f < 1.0f ? f : 1.0f) : 0.0f; }

inline float Dot4(const D3DXVECTOR4& a, const D3DXVECTOR4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline D3DXVECTOR4 Add4(const D3DXVECTOR4& a, const D3DXVECTOR4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline D3DXVECTOR4 Scale4(const D3DXVECTOR4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

// Constant register `index` read in place, as VertexRegisters::C reads it: (0, 0, 0, 0) outside
// c0-c255 or with no constants bound. A fixed index leaves only the test for the file.
inline D3DXVECTOR4 Constant(const os::d3dx::VertexRegisters& r, int64_t index)
{
    if (!r.c || index < 0 || index >= (int64_t)os::d3dx::kVertexConstantRegisters)
        return {};
    const float* c = r.c[index];
    return {c[0], c[1], c[2], c[3]};
}

// Four floats in one vector register. Lane-wise arithmetic rounds each lane as the scalar
// operation would, so a sum kept in the scalar order gives the same bits.
typedef float F4 __attribute__((vector_size(16)));
inline F4 Load4(const float* p)
{
    F4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
typedef int I4 __attribute__((vector_size(16)));
inline F4 Splat(float f) { return F4{f, f, f, f}; }
inline F4 Sqrt4(F4 v) { return F4{std::sqrt(v[0]), std::sqrt(v[1]), std::sqrt(v[2]), std::sqrt(v[3])}; }
// Lanes where `mask` is set keep v, the others become +0.
inline F4 Keep(I4 mask, F4 v) { return (F4)(mask & (I4)v); }
// Stores all four lanes at once, so that a later whole-register load is forwarded from one store.
inline void Put(D3DXVECTOR4& out, F4 v) { std::memcpy(static_cast<void*>(&out), &v, sizeof v); }
inline F4 ToF4(const D3DXVECTOR4& v) { return F4{v.x, v.y, v.z, v.w}; }
inline D3DXVECTOR4 FromF4(F4 v) { return {v[0], v[1], v[2], v[3]}; }

// Four registers from `at` as the columns of a matrix: lane k of column j is c[at + k][j], so
// that p x M is one lane-wise sum in the order Dot4 adds.
struct Columns {
    F4 x, y, z, w;
};
inline Columns ColumnsAt(const float (*c)[4])
{
    // A 4x4 transpose in two rounds of lane shuffles: pairs of rows interleaved, then their halves.
    const F4 a = Load4(c[0]), b = Load4(c[1]), d = Load4(c[2]), e = Load4(c[3]);
    const F4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const F4 de0 = __builtin_shufflevector(d, e, 0, 4, 1, 5), de1 = __builtin_shufflevector(d, e, 2, 6, 3, 7);
    return {__builtin_shufflevector(ab0, de0, 0, 1, 4, 5), __builtin_shufflevector(ab0, de0, 2, 3, 6, 7),
            __builtin_shufflevector(ab1, de1, 0, 1, 4, 5), __builtin_shufflevector(ab1, de1, 2, 3, 6, 7)};
}
// (Dot4(p, c[at]), ..., Dot4(p, c[at + 3])).
inline F4 TransformBy(const Columns& m, const D3DXVECTOR4& p)
{
    return ((Splat(p.x) * m.x + Splat(p.y) * m.y) + Splat(p.z) * m.z) + Splat(p.w) * m.w;
}
// (Dot(d, c[at].xyz), ..., Dot(d, c[at + 3].xyz)).
inline F4 TransformDirectionBy(const Columns& m, float x, float y, float z)
{
    return (Splat(x) * m.x + Splat(y) * m.y) + Splat(z) * m.z;
}

// p x M, the columns of M in c[base] to c[base + 3] (a missing constant reads zeros).
inline D3DXVECTOR4 TransformPoint(const os::d3dx::VertexRegisters& r, int base, const D3DXVECTOR4& p)
{
    if (r.c && base >= 0 && base + 3 < (int)os::d3dx::kVertexConstantRegisters)
        return FromF4(TransformBy(ColumnsAt(r.c + base), p));
    return {Dot4(p, Constant(r, base)), Dot4(p, Constant(r, base + 1)), Dot4(p, Constant(r, base + 2)),
            Dot4(p, Constant(r, base + 3))};
}
inline V3 TransformDirection(const os::d3dx::VertexRegisters& r, int base, V3 d)
{
    return Xyz(TransformPoint(r, base, {d.x, d.y, d.z, 0.0f}));
}

} // namespace program_math
