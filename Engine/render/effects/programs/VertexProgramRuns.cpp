#include "render/effects/programs/VertexProgramRuns.h"

#include <cfloat>
#include <cstdint>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "render/effects/programs/ProgramMath.h"
#include "render/effects/programs/VertexShaderPrograms.h"

// Where the compiler can build functions for a wider instruction set than the build's and the
// processor tells at run time what it has, the runs also come eight vertices at a time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QV_EIGHT_LANES 1
#else
#define QV_EIGHT_LANES 0
#endif

namespace vertex_programs {
namespace runs {

using os::d3dx::D3DXVECTOR4;
using os::d3dx::kVertexConstantRegisters;
using program_math::F4;

// Read in place of a missing constant file: every register (0, 0, 0, 0), as a missing file reads.
const float kNoConstants[kVertexConstantRegisters][4] = {};

// A colour as the run leaves it: v > 0 ? (v < 1 ? v : 1) : 0 lane by lane (NaN gives 0).
inline F4 ClampColour(F4 v)
{
#if defined(__SSE2__)
    // The maximum and minimum instructions answer their second operand unless the comparison holds.
    return (F4)_mm_min_ps(_mm_max_ps((__m128)v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
#else
    return v > 0.0f ? (v < 1.0f ? v : program_math::Splat(1.0f)) : program_math::Splat(0.0f);
#endif
}

// Whether every bit of the four lanes is zero.
inline bool AllZero(program_math::I4 bits)
{
#if defined(__SSE2__)
    return _mm_movemask_epi8(_mm_cmpeq_epi32((__m128i)bits, _mm_setzero_si128())) == 0xFFFF;
#else
    return (bits[0] | bits[1] | bits[2] | bits[3]) == 0;
#endif
}

// (v.x, v.y, z, w) of one vertex, straight from register to register.
inline void CopyUv(const D3DXVECTOR4& v, float z, float w, D3DXVECTOR4& out)
{
    const F4 in = program_math::Load4(&v.x);
    program_math::Put(out, F4{in[0], in[1], z, w});
}

// ---- Bones past the register file ------------------------------------------------------------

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

} // namespace runs

// ---- Four lanes: the build's own instructions -------------------------------------------------

namespace lanes4 {

constexpr int kLanes = 4;
using F = program_math::F4;
using I = program_math::I4;
using program_math::Splat;

inline I Splat4(int i) { return I{i, i, i, i}; }
inline F Sqrt(F v) { return program_math::Sqrt4(v); }
inline F Clamp(F v) { return runs::ClampColour(v); }
// Each lane truncated toward zero, as a conversion to an integer does (lanes within +-1e6).
inline I Truncate(F f)
{
#if defined(__SSE2__)
    return (I)_mm_cvttps_epi32((__m128)f);
#else
    return I{(int)f[0], (int)f[1], (int)f[2], (int)f[3]};
#endif
}
inline bool AllSet(I mask)
{
#if defined(__SSE2__)
    return _mm_movemask_ps((__m128)mask) == 0xF;
#else
    return mask[0] && mask[1] && mask[2] && mask[3];
#endif
}

// Four registers as lanes: lane i of x is p[i][0], of y p[i][1], ...
inline void Gather(const float* const (&p)[kLanes], F& x, F& y, F& z, F& w)
{
#if defined(__SSE2__)
    __m128 a = _mm_loadu_ps(p[0]), b = _mm_loadu_ps(p[1]), c = _mm_loadu_ps(p[2]), d = _mm_loadu_ps(p[3]);
    _MM_TRANSPOSE4_PS(a, b, c, d);
    x = (F)a, y = (F)b, z = (F)c, w = (F)d;
#else
    x = F{p[0][0], p[1][0], p[2][0], p[3][0]};
    y = F{p[0][1], p[1][1], p[2][1], p[3][1]};
    z = F{p[0][2], p[1][2], p[2][2], p[3][2]};
    w = F{p[0][3], p[1][3], p[2][3], p[3][3]};
#endif
}
// Lane i back into the register at p[i].
inline void Scatter(float* const (&p)[kLanes], F x, F y, F z, F w)
{
#if defined(__SSE2__)
    __m128 a = (__m128)x, b = (__m128)y, c = (__m128)z, d = (__m128)w;
    _MM_TRANSPOSE4_PS(a, b, c, d);
    _mm_storeu_ps(p[0], a);
    _mm_storeu_ps(p[1], b);
    _mm_storeu_ps(p[2], c);
    _mm_storeu_ps(p[3], d);
#else
    for (int i = 0; i < kLanes; ++i)
        p[i][0] = x[i], p[i][1] = y[i], p[i][2] = z[i], p[i][3] = w[i];
#endif
}

// Constant registers First..First+Count-1 splatted once for the run.
template <int First, int Count>
struct ConstantLanes {
    explicit ConstantLanes(const float (*c)[4])
    {
        for (int reg = 0; reg < Count; ++reg)
            for (int j = 0; j < 4; ++j)
                splat[reg][j] = Splat(c[First + reg][j]);
    }
    F At(int reg, int j) const { return splat[reg - First][j]; }
    F splat[Count][4];
};

#include "render/effects/programs/VertexProgramLanes.inc"

} // namespace lanes4

// ---- Eight lanes: AVX2, chosen at run time ----------------------------------------------------

#if QV_EIGHT_LANES
#pragma GCC push_options
#pragma GCC target("avx2")
namespace lanes8 {

// The same arithmetic as four lanes, eight at a time: the 256-bit forms of the instructions round
// each lane as the 128-bit ones do, and the build contracts no product into a fused one.
constexpr int kLanes = 8;
typedef float F __attribute__((vector_size(32)));
typedef int I __attribute__((vector_size(32)));

inline F Splat(float f) { return (F)_mm256_set1_ps(f); }
inline I Splat4(int i) { return (I)_mm256_set1_epi32(i); }
inline F Sqrt(F v) { return (F)_mm256_sqrt_ps((__m256)v); }
inline F Clamp(F v) { return (F)_mm256_min_ps(_mm256_max_ps((__m256)v, _mm256_setzero_ps()), _mm256_set1_ps(1.0f)); }
inline I Truncate(F f) { return (I)_mm256_cvttps_epi32((__m256)f); }
inline bool AllSet(I mask) { return _mm256_movemask_ps((__m256)mask) == 0xFF; }

// Eight registers as lanes: lane i of x is p[i][0], of y p[i][1], ... Registers i and i + 4 share
// a 256-bit row, and each 128-bit half is transposed as in four lanes.
inline void Gather(const float* const (&p)[kLanes], F& x, F& y, F& z, F& w)
{
    const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[0])), _mm_loadu_ps(p[4]), 1);
    const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[1])), _mm_loadu_ps(p[5]), 1);
    const __m256 c = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[2])), _mm_loadu_ps(p[6]), 1);
    const __m256 d = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p[3])), _mm_loadu_ps(p[7]), 1);
    const __m256 ab0 = _mm256_unpacklo_ps(a, b), ab1 = _mm256_unpackhi_ps(a, b);
    const __m256 cd0 = _mm256_unpacklo_ps(c, d), cd1 = _mm256_unpackhi_ps(c, d);
    x = (F)_mm256_shuffle_ps(ab0, cd0, 0x44);
    y = (F)_mm256_shuffle_ps(ab0, cd0, 0xEE);
    z = (F)_mm256_shuffle_ps(ab1, cd1, 0x44);
    w = (F)_mm256_shuffle_ps(ab1, cd1, 0xEE);
}
// Lane i back into the register at p[i].
inline void Scatter(float* const (&p)[kLanes], F x, F y, F z, F w)
{
    const __m256 xy0 = _mm256_unpacklo_ps((__m256)x, (__m256)y), xy1 = _mm256_unpackhi_ps((__m256)x, (__m256)y);
    const __m256 zw0 = _mm256_unpacklo_ps((__m256)z, (__m256)w), zw1 = _mm256_unpackhi_ps((__m256)z, (__m256)w);
    const __m256 a = _mm256_shuffle_ps(xy0, zw0, 0x44), b = _mm256_shuffle_ps(xy0, zw0, 0xEE);
    const __m256 c = _mm256_shuffle_ps(xy1, zw1, 0x44), d = _mm256_shuffle_ps(xy1, zw1, 0xEE);
    _mm_storeu_ps(p[0], _mm256_castps256_ps128(a));
    _mm_storeu_ps(p[1], _mm256_castps256_ps128(b));
    _mm_storeu_ps(p[2], _mm256_castps256_ps128(c));
    _mm_storeu_ps(p[3], _mm256_castps256_ps128(d));
    _mm_storeu_ps(p[4], _mm256_extractf128_ps(a, 1));
    _mm_storeu_ps(p[5], _mm256_extractf128_ps(b, 1));
    _mm_storeu_ps(p[6], _mm256_extractf128_ps(c, 1));
    _mm_storeu_ps(p[7], _mm256_extractf128_ps(d, 1));
}

// Constant registers read where they are used: a broadcast from memory costs no more than a
// load of a splatted copy.
template <int First, int Count>
struct ConstantLanes {
    explicit ConstantLanes(const float (*c)[4]) : file(c) {}
    F At(int reg, int j) const { return Splat(file[reg][j]); }
    const float (*file)[4];
};

#include "render/effects/programs/VertexProgramLanes.inc"

} // namespace lanes8
#pragma GCC pop_options
#endif

// ---- Entry points -----------------------------------------------------------------------------

namespace {

bool gFourLanesOnly = false;

bool EightLanes()
{
#if QV_EIGHT_LANES
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has && !gFourLanesOnly;
#else
    return false;
#endif
}

// Groups of eight where the processor runs them, then of four, then the rest one at a time
// through the program's one-vertex form.
template <class Eight, class Four>
void InGroups(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count, Eight eight,
              Four four)
{
    uint32_t done = 0;
    if (EightLanes())
        done = eight(r, count);
    done += four(r + done, count - done);
    for (; done < count; ++done)
        os::d3dx::RunVertexProgram(program, r[done]);
}

#if QV_EIGHT_LANES
#define QV_RUN_IN_GROUPS(name) InGroups(program, r, count, lanes8::name, lanes4::name)
#else
#define QV_RUN_IN_GROUPS(name) InGroups(program, r, count, [](os::d3dx::VertexRegisters*, uint32_t) { return 0u; }, lanes4::name)
#endif

} // namespace

void UseFourLanesOnly(bool fourOnly) { gFourLanesOnly = fourOnly; }

void SimpleRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count)
{
    QV_RUN_IN_GROUPS(SimpleRun);
}

void SimpleDeformRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count)
{
    QV_RUN_IN_GROUPS(SimpleDeformRun);
}

void BumpRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count)
{
    QV_RUN_IN_GROUPS(BumpRun);
}

void CartoonDeformShadeRun(const os::d3dx::ShaderProgram& program, os::d3dx::VertexRegisters* r, uint32_t count)
{
    QV_RUN_IN_GROUPS(CartoonDeformShadeRun);
}

} // namespace vertex_programs

#undef QV_RUN_IN_GROUPS
#undef QV_EIGHT_LANES
