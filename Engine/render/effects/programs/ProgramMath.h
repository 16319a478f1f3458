#pragma once
// Small vector helpers the effect programs share: three-component vectors and the row-vector
// transforms by a matrix whose columns lie in four constant registers.
#include <cmath>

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

// p x M, the columns of M in c[base] to c[base + 3] (a missing constant reads zeros).
inline D3DXVECTOR4 TransformPoint(const os::d3dx::VertexRegisters& r, int base, const D3DXVECTOR4& p)
{
    return {Dot4(p, r.C(base)), Dot4(p, r.C(base + 1)), Dot4(p, r.C(base + 2)), Dot4(p, r.C(base + 3))};
}
inline V3 TransformDirection(const os::d3dx::VertexRegisters& r, int base, V3 d)
{
    return Xyz(TransformPoint(r, base, {d.x, d.y, d.z, 0.0f}));
}

} // namespace program_math
